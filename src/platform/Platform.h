// The seam between the core and the operating system. No OS header here.
#pragma once
#include <memory>

namespace platform {

class Registry;
class Environment;
class FileSystem;
class FileAccess;
class Spooler;
class SerialPorts;
class Network;
class DeviceScan;

// The services of one platform, made once in main() and installed for the
// process-wide singletons. Tests install a Platform built from fakes.
struct Platform {
  std::unique_ptr<Registry> registry;
  std::unique_ptr<Environment> environment;
  std::unique_ptr<FileSystem> files;
  std::unique_ptr<FileAccess> access;
  std::unique_ptr<Spooler> spooler;
  std::unique_ptr<SerialPorts> serial;
  std::unique_ptr<Network> network;
  std::unique_ptr<DeviceScan> devices;

  Platform();
  ~Platform();
  Platform(Platform&&) noexcept;
  Platform& operator=(Platform&&) noexcept;
};

// The native services of the build (Win32 or POSIX).
std::unique_ptr<Platform> CreateNativePlatform();

// Installs the process-wide platform; returns the one it replaced.
std::unique_ptr<Platform> InstallPlatform(std::unique_ptr<Platform> p);
// The installed platform; raises std::logic_error when none is installed.
Platform& GetPlatform();

}  // namespace platform
