// Process start of the window program: the start-up order, the four windows,
// the message loop until the main window closes.
#pragma once
#include <string>

namespace ui {
class Application;
}

// Runs the program on the window backend App (already made, not yet
// installed) and the installed platform. Returns the exit code.
int RunProgram(ui::Application& App);

// Milliseconds from process start to the end of the main window's first
// activation (the first preview drawn); -1 before.
double StartupMilliseconds();
