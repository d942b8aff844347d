// The Linux build's own spooler: cutter queues kept in the registry's machine
// part, each job cut by the built-in driver. The platform knows it only as its
// spooler; the program's main puts it there.
#pragma once
#include <memory>

namespace platform {
struct Platform;
class Registry;
class Spooler;
}  // namespace platform

namespace driver {

std::unique_ptr<platform::Spooler> CreateBuiltInSpooler(platform::Registry& Hive);
// The platform's spooler becomes the built-in one, over the platform's registry.
void InstallBuiltInSpooler(platform::Platform& Platform);

}  // namespace driver
