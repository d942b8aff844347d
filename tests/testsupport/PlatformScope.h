// A platform installed for the life of the object; the test makes its
// printer object and settings on it itself (TestContext). The fakes' usual
// platform goes with it.
#pragma once
#include <memory>

#include "platform/Environment.h"
#include "platform/FileSystem.h"
#include "platform/Platform.h"
#include "testsupport/FakeRegistry.h"
#include "testsupport/FakeSpooler.h"

namespace testsupport {

class PlatformScope {
 public:
  explicit PlatformScope(std::unique_ptr<platform::Platform> P = platform::CreateNativePlatform())
      : FPrevious(platform::InstallPlatform(std::move(P))) {}
  ~PlatformScope() { platform::InstallPlatform(std::move(FPrevious)); }
  PlatformScope(const PlatformScope&) = delete;
  PlatformScope& operator=(const PlatformScope&) = delete;

  platform::Platform& Get() { return platform::GetPlatform(); }

 private:
  std::unique_ptr<platform::Platform> FPrevious;
};

// The native environment and file system with the fake registry and spooler.
inline std::unique_ptr<platform::Platform> PlatformWithFakeStores(FakeRegistry*& Registry,
                                                                  FakeSpooler*& Spooler) {
  auto p = std::make_unique<platform::Platform>();
  auto native = platform::CreateNativePlatform();
  p->environment = std::move(native->environment);
  p->files = std::move(native->files);
  auto registry = std::make_unique<FakeRegistry>();
  auto spooler = std::make_unique<FakeSpooler>();
  Registry = registry.get();
  Spooler = spooler.get();
  p->registry = std::move(registry);
  p->spooler = std::move(spooler);
  return p;
}

}  // namespace testsupport
