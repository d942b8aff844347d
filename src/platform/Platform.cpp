#include "platform/Platform.h"

#include <mutex>

#include "platform/DeviceScan.h"
#include "platform/Environment.h"
#include "platform/FileAccess.h"
#include "platform/FileSystem.h"
#include "platform/Network.h"
#include "platform/Registry.h"
#include "platform/SerialDevice.h"
#include "platform/Spooler.h"

namespace platform {

Platform::Platform() = default;
Platform::~Platform() = default;
Platform::Platform(Platform&&) noexcept = default;
Platform& Platform::operator=(Platform&&) noexcept = default;

namespace {
std::mutex g_lock;
std::unique_ptr<Platform> g_platform;
}  // namespace

std::unique_ptr<Platform> InstallPlatform(std::unique_ptr<Platform> p) {
  std::lock_guard<std::mutex> lock(g_lock);
  std::swap(p, g_platform);
  return p;
}

Platform& GetPlatform() {
  std::lock_guard<std::mutex> lock(g_lock);
  if (!g_platform) g_platform = CreateNativePlatform();
  return *g_platform;
}

}  // namespace platform
