#include "app/DriverProperties.h"

#include <utility>

#include "platform/Spooler.h"

void InstallDriverDialog(platform::Spooler& Spooler, CutterDialog Dialog) {
  Spooler.SetDriverDialog([Dialog = std::move(Dialog)](uintptr_t Owner, const std::string& Queue,
                                                       platform::DriverDialogFields& Fields) {
    if (!Dialog) return false;
    CutterDialogFields f{Fields.OrientationFlags, Fields.RepeatCount, Fields.RepeatGap,
                         Fields.Port, Fields.OutputFolder, Fields.Cut};
    if (!Dialog(Owner, Queue, f)) return false;
    Fields.OrientationFlags = f.OrientationFlags;
    Fields.RepeatCount = f.RepeatCount;
    Fields.RepeatGap = f.RepeatGap;
    Fields.Cut = f.Cut;
    return true;
  });
}
