// Process start of the window program: the start-up order, the four windows,
// the message loop until the main window closes.
#pragma once
#include <functional>
#include <string>

#include "app/DriverProperties.h"
#include "app/QueueDialog.h"
#include "settings/AppContext.h"

namespace ui {
class Application;
}

// For timing and pictures (benchmarks, not the shipped program): a text file
// that gets the start-up time, a bitmap file that gets the main window, both
// after the first preview; with either named the window then closes.
struct FirstPreviewReport {
  std::string snapshot;
  std::string report;
  bool Wanted() const { return !snapshot.empty() || !report.empty(); }
};

// How the main window imports a drawing (TMainFrmDeps::ImportDrawing): the
// program's main sets it, before RunProgram, where its build has an importer.
void SetDrawingImport(std::function<std::string(const std::string& Drawing, const std::string& NodeFile)> Import);

// The built-in cutter driver's properties dialog of the window backend: the
// program's main sets it, before RunProgram, where its build has one.
void SetCutterDialog(CutterDialog Dialog);

// The dialog that adds a cutter queue: the program's main sets it, before
// RunProgram, where its build has one.
void SetAddQueueDialog(QueueDialog Dialog);

// How a program's main() makes its context (ProcessContext, or a test's
// own): called once, after the application and the log are up (the settings
// fit the window to the screen and log what they find) and before any window.
using TContextMaker = std::function<AppContext()>;

// Runs the program on the window backend App (already made, not yet
// installed) and the installed platform, its windows on the context
// MakeContext gives. Returns the exit code.
int RunProgram(ui::Application& App, const TContextMaker& MakeContext,
               const FirstPreviewReport& request = {});

// Milliseconds from process start to the end of the main window's first
// activation (the first preview drawn); -1 before.
double StartupMilliseconds();
