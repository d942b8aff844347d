// The properties dialog of the built-in cutter driver comes from the window
// program (the program's main names it); drivers of the platform show their
// own and ignore it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "base/CutSettings.h"

namespace platform {
class Spooler;
}

// What the built-in cutter driver's properties dialog edits.
struct CutterDialogFields {
  uint32_t OrientationFlags = 0;  // rotation and mirror bits of the driver
  int32_t RepeatCount = 1;
  int32_t RepeatGap = 0;  // plotter steps
  // Shown only: where the queue's jobs go (its port, and the folder of a
  // queue that prints to files).
  std::string Port;
  std::string OutputFolder;
  // The knife's settings, kept with the queue.
  support::CutSettings Cut;
};

// The dialog, modal over the native window Owner (0: none); true when the
// user confirmed.
using CutterDialog =
    std::function<bool(uintptr_t Owner, const std::string& Queue, CutterDialogFields& Fields)>;

// Without a dialog every properties call is answered as cancelled.
void InstallDriverDialog(platform::Spooler& Spooler, CutterDialog Dialog);
