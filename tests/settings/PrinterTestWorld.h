// A platform for the printer tests: an in-memory hive and the built-in
// spooler behind a decorator that counts contexts and can play a spooler
// with other answers.
#pragma once
#include <memory>
#include <optional>

#include "platform/Platform.h"
#include "platform/Spooler.h"
#include "settings/PrinterFakeRegistry.h"
#include "settings/ZephPrinters.h"

#ifndef _WIN32
namespace platform::posix {
// Takes the hive by reference; PrinterWorld passes the same fake hive that it then installs as the
// platform's registry.
std::unique_ptr<Spooler> CreateSpooler(Registry& Hive);
}
#endif

namespace testing_support {

// Forwards each call to the wrapped spooler, except that the default printer, the driver directory
// and the installed drivers can each be replaced by setting the matching answer field, and
// contexts the inner spooler returns are counted.
class ScriptedSpooler : public platform::Spooler {
 public:
  explicit ScriptedSpooler(std::unique_ptr<platform::Spooler> Inner) : FInner(std::move(Inner)) {}

  // Counts only contexts the inner spooler actually returned; a null result leaves it unchanged.
  int ContextsMade = 0;
  std::optional<std::string> DefaultAnswer;
  // The outer optional says whether to override; the inner one is the scripted answer itself, so a
  // test can script a missing driver list (an empty inner optional) as distinct from leaving the
  // inner spooler to answer.
  std::optional<std::optional<std::vector<platform::DriverEntry>>> DriversAnswer;
  std::optional<std::string> DirectoryAnswer;

  std::vector<std::string> PrinterNames() override { return FInner->PrinterNames(); }
  std::optional<std::vector<platform::PrinterEntry>> LocalPrinters() override {
    return FInner->LocalPrinters();
  }
  std::string DefaultPrinter() override {
    return DefaultAnswer ? *DefaultAnswer : FInner->DefaultPrinter();
  }
  std::string DriverDirectory() override {
    return DirectoryAnswer ? *DirectoryAnswer : FInner->DriverDirectory();
  }
  std::optional<std::vector<platform::DriverEntry>> InstalledDrivers() override {
    return DriversAnswer ? *DriversAnswer : FInner->InstalledDrivers();
  }
  std::unique_ptr<platform::PrinterQueue> OpenQueue(const std::string& Name, bool Admin) override {
    return FInner->OpenQueue(Name, Admin);
  }
  std::optional<platform::PrinterEntry> QueueDetails(platform::PrinterQueue& Q,
                                                     std::string& Error) override {
    return FInner->QueueDetails(Q, Error);
  }
  int32_t DocumentProperties(uintptr_t Owner, platform::PrinterQueue& Q, const std::string& Device,
                             void* Out, size_t OutSize, const void* In, size_t InSize,
                             uint32_t Mode) override {
    return FInner->DocumentProperties(Owner, Q, Device, Out, OutSize, In, InSize, Mode);
  }
  std::unique_ptr<platform::PrinterContext> CreateContext(const std::string& Driver,
                                                          const std::string& Device,
                                                          const void* DevMode,
                                                          size_t Size) override {
    auto c = FInner->CreateContext(Driver, Device, DevMode, Size);
    if (c) ++ContextsMade;
    return c;
  }
  void SetDriverDialog(platform::DriverDialog D) override { FInner->SetDriverDialog(std::move(D)); }

 private:
  std::unique_ptr<platform::Spooler> FInner;
};

#ifndef _WIN32
// Installs the platform for the life of the object; the printer object starts afresh.
class PrinterWorld {
 public:
  // Hive and Spooler are taken as raw pointers before ownership moves into the platform, so they
  // stay usable until the destructor swaps the old platform back.
  PrinterWorld() {
    auto p = std::make_unique<platform::Platform>();
    auto hive = std::make_unique<FakeRegistry>();
    Hive = hive.get();
    auto spooler = std::make_unique<ScriptedSpooler>(platform::posix::CreateSpooler(*hive));
    Spooler = spooler.get();
    p->registry = std::move(hive);
    p->spooler = std::move(spooler);
    // InstallPlatform hands back the platform it replaces; it is kept so the destructor can put it
    // back.
    FOld = platform::InstallPlatform(std::move(p));
    // Done after installing, so the printer object is built afresh against this world's spooler.
    ResetPrinterObjectForTests();
  }
  ~PrinterWorld() {
    // The printer object is reset first, while this world's platform is still installed; the
    // platform returned by the reinstall is then dropped, taking the fake hive and the scripted
    // spooler with it.
    ResetPrinterObjectForTests();
    platform::InstallPlatform(std::move(FOld));
  }
  // Owned by the installed platform; must not be used after this object is destroyed.
  FakeRegistry* Hive;
  ScriptedSpooler* Spooler;

 private:
  std::unique_ptr<platform::Platform> FOld;
};
#endif

}  // namespace testing_support
