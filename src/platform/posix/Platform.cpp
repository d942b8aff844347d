// POSIX backend: only POSIX calls here.
#include "platform/Platform.h"

#include "platform/DeviceScan.h"
#include "platform/Network.h"
#include "platform/SerialDevice.h"
#include "platform/Spooler.h"
#include "platform/posix/PosixPlatform.h"

namespace platform {

namespace posix {
std::unique_ptr<Spooler> CreateSpooler(Registry& Hive);
}

std::unique_ptr<Platform> CreateNativePlatform() {
  auto p = std::make_unique<Platform>();
  p->registry = posix::CreateRegistry();
  p->environment = std::make_unique<posix::PosixEnvironment>();
  p->files = std::make_unique<posix::PosixFileSystem>();
  p->access = std::make_unique<posix::PosixFileAccess>();
  p->serial = CreateNativeSerialPorts();
  p->spooler = posix::CreateSpooler(*p->registry);
  p->network = CreateNativeNetwork();
  p->devices = CreateNativeDeviceScan();
  return p;
}

}  // namespace platform
