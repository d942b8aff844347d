#include "app/DriverProperties.h"

#include "platform/Spooler.h"
#include "ui/Application.h"

void InstallDriverDialog(platform::Spooler& Spooler, ui::Application& App) {
  Spooler.SetDriverDialog([&App](uintptr_t Owner, const std::string& Queue,
                                 platform::DriverDialogFields& Fields) {
    // The dialog edits a copy: a cancelled one leaves the driver's fields alone.
    ui::CutterDialogFields edited = Fields;
    if (!App.CutterPropertiesDialog(Owner, Queue, edited)) return false;
    Fields = edited;
    return true;
  });
}
