// The properties dialog of the built-in cutter driver comes from the window
// program (the program's main names it); drivers of the platform show their
// own and ignore it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "base/JobSettings.h"

namespace platform {
class Spooler;
}

// What the built-in cutter driver's properties dialog edits.
using CutterDialogFields = support::DriverDialogFields;

// The dialog, modal over the native window Owner (0: none); true when the
// user confirmed.
using CutterDialog =
    std::function<bool(uintptr_t Owner, const std::string& Queue, CutterDialogFields& Fields)>;

// Without a dialog every properties call is answered as cancelled.
void InstallDriverDialog(platform::Spooler& Spooler, CutterDialog Dialog);
