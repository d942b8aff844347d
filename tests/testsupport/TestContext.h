// What a program's main() hands down, made for one test: the printer object
// and the settings, on the platform installed when the context is first
// asked for (the test's fakes, or the spooler the test installed before),
// the settings read from its registry through that printer's list. Both go
// with the object, so no test sees or leaves what another made.
#pragma once
#include <memory>

#include "platform/Platform.h"
#include "settings/AppContext.h"
#include "settings/Option.h"
#include "settings/ZephPrinters.h"

namespace testsupport {

class TestContext {
 public:
  AppContext Get() {
    if (!FMade) FMade = std::make_unique<Made>(platform::GetPlatform());
    return {FMade->Platform, FMade->Options, FMade->Printer, FMade->Printer.Spooler()};
  }
  Toption& Options() { return Get().Options; }
  TPrinter& Printer() { return Get().Printer; }

 private:
  struct Made {
    explicit Made(platform::Platform& P) : Platform(P), Printer(*P.spooler) {
      Options.LoadOptions([this] { return Printer.PrinterTexts(); });
    }
    platform::Platform& Platform;
    TPrinter Printer;
    Toption Options;
  };
  std::unique_ptr<Made> FMade;
};

}  // namespace testsupport
