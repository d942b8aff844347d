#include "app/DriverProperties.h"

#include <utility>

#include "platform/Spooler.h"

void InstallDriverDialog(platform::Spooler& Spooler, CutterDialog Dialog) {
  Spooler.SetDriverDialog([Dialog = std::move(Dialog)](uintptr_t Owner, const std::string& Queue,
                                                       platform::DriverDialogFields& Fields) {
    if (!Dialog) return false;
    // The dialog edits a copy: a cancelled one leaves the driver's fields alone.
    CutterDialogFields edited = Fields;
    if (!Dialog(Owner, Queue, edited)) return false;
    Fields = edited;
    return true;
  });
}
