// The built-in cutter driver's properties dialog on Qt Widgets (the Linux
// window program): rotation, mirrors, copies, where the queue's jobs go and
// its knife settings, modal over the native window Owner (0: none). True when
// the user confirmed; Fields then holds what was chosen.
#pragma once
#include <cstdint>
#include <string>

#include "app/DriverProperties.h"

bool ShowCutterDialog(uintptr_t Owner, const std::string& Queue, CutterDialogFields& Fields);
