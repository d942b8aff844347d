// The built-in cutter driver's settings of a job, and what its properties
// dialog edits of them. Here, at the bottom, because the platform's spooler
// and the window layer's dialog both carry them.
#pragma once
#include <cstdint>
#include <string>

#include "base/CutSettings.h"

namespace support {

// The private fields of the driver's device-mode block, and the queue's knife.
struct JobSettings {
  uint32_t OrientationFlags = 0;  // rotation and mirror bits of the driver
  int32_t RepeatCount = 1;
  int32_t RepeatGap = 0;  // plotter steps
  CutSettings Cut;
};

// A job's settings as the properties dialog shows them, with where the
// queue's jobs go beside them (shown only: its port, and the folder of a queue
// that prints to files).
struct DriverDialogFields {
  uint32_t OrientationFlags = 0;
  int32_t RepeatCount = 1;
  int32_t RepeatGap = 0;
  std::string Port;
  std::string OutputFolder;
  CutSettings Cut;

  static DriverDialogFields Of(const JobSettings& S) {
    return {S.OrientationFlags, S.RepeatCount, S.RepeatGap, {}, {}, S.Cut};
  }
  JobSettings Job() const { return {OrientationFlags, RepeatCount, RepeatGap, Cut}; }
};

}  // namespace support
