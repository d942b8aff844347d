// What the program's windows, its pipeline and its commands work with: the
// platform, the stored settings, the printer object and the spooler it
// prints through. Each program's main() says how it is made and hands it
// down; the code below takes the one it is given, and tests make their own.
#pragma once

class Toption;
class TPrinter;
namespace platform {
struct Platform;
class Spooler;
}  // namespace platform

struct AppContext {
  platform::Platform& Platform;
  Toption& Options;
  TPrinter& Printer;
  platform::Spooler& Spooler;
};

// The context of the process-wide objects: the installed platform, the
// printer object on its spooler and the settings read through it, each made
// on first use. Only a program's main() (and what stands in for one) calls it.
AppContext ProcessContext();
