// The properties dialog of the built-in cutter driver comes from the window
// layer; drivers of the platform show their own and ignore this.
#pragma once

namespace platform {
class Spooler;
}
namespace ui {
class Application;
}

void InstallDriverDialog(platform::Spooler& Spooler, ui::Application& App);
