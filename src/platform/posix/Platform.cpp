// POSIX backend: only POSIX calls here.
#include "platform/Platform.h"

#include "platform/DeviceScan.h"
#include "platform/Network.h"
#include "platform/SerialDevice.h"
#include "platform/Spooler.h"
#include "platform/posix/PosixPlatform.h"

namespace platform {

namespace posix {
namespace {

// The system offers no cutter queues of its own: the program's main puts the
// built-in spooler in place of this one.
class NoQueues : public Spooler {
 public:
  // Each query answers as a system with no cutter queues: empty lists and names, and the optional
  // results hold an empty list rather than nothing, so callers see success with zero entries.
  std::vector<std::string> PrinterNames() override { return {}; }
  std::optional<std::vector<PrinterEntry>> LocalPrinters() override {
    return std::vector<PrinterEntry>{};
  }
  std::string DefaultPrinter() override { return {}; }
  std::string DriverDirectory() override { return {}; }
  std::optional<std::vector<DriverEntry>> InstalledDrivers() override {
    return std::vector<DriverEntry>{};
  }
  // No queue can be opened, so QueueDetails and DocumentProperties are never handed a queue from
  // this spooler; they still fail on their own, with error text or -1.
  std::unique_ptr<PrinterQueue> OpenQueue(const std::string&, bool) override { return nullptr; }
  std::optional<PrinterEntry> QueueDetails(PrinterQueue&, std::string& Error) override {
    Error = "The printer name is invalid.";
    return std::nullopt;
  }
  int32_t DocumentProperties(uintptr_t, PrinterQueue&, const std::string&, void*, size_t,
                             const void*, size_t, uint32_t) override {
    return -1;
  }
  std::unique_ptr<PrinterContext> CreateContext(const std::string&, const std::string&,
                                                const void*, size_t) override {
    return nullptr;
  }
};

}  // namespace
}  // namespace posix

// Builds each service from the POSIX classes or the native factories; the spooler is always the
// empty NoQueues until the program replaces it.
std::unique_ptr<Platform> CreateNativePlatform() {
  auto p = std::make_unique<Platform>();
  // The registry opens its hive files only at first use, so creating the platform touches no
  // settings file.
  p->registry = posix::CreateRegistry();
  p->environment = std::make_unique<posix::PosixEnvironment>();
  p->files = std::make_unique<posix::PosixFileSystem>();
  p->access = std::make_unique<posix::PosixFileAccess>();
  p->serial = CreateNativeSerialPorts();
  p->spooler = std::make_unique<posix::NoQueues>();
  p->network = CreateNativeNetwork();
  p->devices = CreateNativeDeviceScan();
  return p;
}

}  // namespace platform
