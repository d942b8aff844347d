// Win32 backend: only Win32 calls here.
#include "platform/Platform.h"

#include "platform/DeviceScan.h"
#include "platform/Network.h"
#include "platform/SerialDevice.h"
#include "platform/Spooler.h"
#include "platform/win32/Win32Platform.h"

namespace platform {

namespace win32 {
std::unique_ptr<Spooler> CreateSpooler();
}

// Fills every service of a Platform with its native implementation. Environment, file system and
// file access are made directly here, and the other five come from factory functions.
std::unique_ptr<Platform> CreateNativePlatform() {
  auto p = std::make_unique<Platform>();
  p->registry = win32::CreateRegistry();
  p->environment = std::make_unique<win32::Win32Environment>();
  p->files = std::make_unique<win32::Win32FileSystem>();
  p->access = std::make_unique<win32::Win32FileAccess>();
  p->serial = CreateNativeSerialPorts();
  p->spooler = win32::CreateSpooler();
  p->network = CreateNativeNetwork();
  p->devices = CreateNativeDeviceScan();
  return p;
}

}  // namespace platform
