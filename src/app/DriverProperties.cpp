#include "app/DriverProperties.h"

#include "platform/Spooler.h"
#include "ui/Application.h"

void InstallDriverDialog(platform::Spooler& Spooler, ui::Application& App) {
  Spooler.SetDriverDialog([&App](uintptr_t Owner, const std::string& Queue,
                                 platform::DriverDialogFields& Fields) {
    ui::CutterDialogFields f{Fields.OrientationFlags, Fields.RepeatCount, Fields.RepeatGap,
                             Fields.Port, Fields.OutputFolder, Fields.Cut};
    if (!App.CutterPropertiesDialog(Owner, Queue, f)) return false;
    Fields.OrientationFlags = f.OrientationFlags;
    Fields.RepeatCount = f.RepeatCount;
    Fields.RepeatGap = f.RepeatGap;
    Fields.Cut = f.Cut;
    return true;
  });
}
