#include "app/DriverProperties.h"

#include "platform/Spooler.h"
#include "ui/Application.h"

void InstallDriverDialog(platform::Spooler& Spooler, ui::Application& App) {
  Spooler.SetDriverDialog([&App](uintptr_t Owner, const std::string& Queue,
                                 platform::DriverDialogFields& Fields) {
    ui::CutterDialogFields f{Fields.OrientationFlags, Fields.RepeatCount, Fields.RepeatGap};
    if (!App.CutterPropertiesDialog(Owner, Queue, f)) return false;
    Fields = platform::DriverDialogFields{f.OrientationFlags, f.RepeatCount, f.RepeatGap};
    return true;
  });
}
