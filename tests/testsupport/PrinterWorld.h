// A platform for the printer tests: an in-memory hive and the built-in
// spooler inside the fake one, which counts contexts and can give other
// answers.
#pragma once
#include <memory>
#include <optional>

#include "platform/Platform.h"
#include "platform/Spooler.h"
#include "settings/ZephPrinters.h"
#include "testsupport/FakeRegistry.h"
#include "testsupport/FakeSpooler.h"
#include "testsupport/PlatformScope.h"

#ifndef _WIN32
#include "driver/BuiltInSpooler.h"
#endif

namespace testsupport {

#ifndef _WIN32
// Installs the platform for the life of the object; a test makes its printer
// object on Spooler.
class PrinterWorld {
 public:
  PrinterWorld() : FScope(Make(Hive, Spooler)) {}
  FakeRegistry* Hive = nullptr;
  FakeSpooler* Spooler = nullptr;

 private:
  static std::unique_ptr<platform::Platform> Make(FakeRegistry*& Hive, FakeSpooler*& Spooler) {
    auto p = std::make_unique<platform::Platform>();
    auto hive = std::make_unique<FakeRegistry>();
    Hive = hive.get();
    auto spooler = std::make_unique<FakeSpooler>(driver::CreateBuiltInSpooler(*hive));
    Spooler = spooler.get();
    p->registry = std::move(hive);
    p->spooler = std::move(spooler);
    return p;
  }
  PlatformScope FScope;
};
#endif

}  // namespace testsupport
