// The built-in spooler's cutter queues, kept in the machine-wide part of the
// registry hive: one key per queue with its name, port and driver.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/Registry.h"

namespace driver {

struct Queue {
  std::string Name;
  std::string Port;  // port-monitor prefix followed by the cutter port
};

inline constexpr const char* kQueuesKey = "\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";
// Offered when no queue is defined, so a fresh machine can cut at once.
inline constexpr const char* kDefaultQueueName = "Trimline Cutter";

class Queues {
 public:
  explicit Queues(platform::Registry& Hive) : FHive(Hive) {}

  // The defined queues by name; the default queue alone when none is defined.
  std::vector<Queue> List();
  // The queue of that name, case ignored.
  std::optional<Queue> Find(const std::string& Name);
  // Defines or redefines a queue. Port is a cutter port ("FILE Output", "LAN",
  // "USB", "COM3", "/dev/ttyUSB0"), with or without the prefix. Raises
  // std::invalid_argument for a bad name or port, std::runtime_error when the
  // hive cannot be written.
  Queue Add(const std::string& Name, const std::string& Port);
  // False when no such queue is defined.
  bool Remove(const std::string& Name);

 private:
  platform::Registry& FHive;
};

}  // namespace driver
