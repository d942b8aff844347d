#include "platform/Platform.h"

#include <mutex>
#include <stdexcept>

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
  // main() installs the native platform, tests install theirs; the core never
  // picks one itself, so the seam stays free of the backend.
  if (!g_platform) throw std::logic_error("no platform installed");
  return *g_platform;
}

}  // namespace platform
