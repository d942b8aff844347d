// The built-in spooler's cutter queues, kept in the machine part of the
// registry (on POSIX a queue file of the user's own, over one an administrator
// may provide): one key per queue with its name, port and driver.
#pragma once
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/CutSettings.h"
#include "platform/Registry.h"

namespace driver {

struct Queue {
  std::string Name;
  std::string Port;  // port-monitor prefix followed by the cutter port
  // How the knife cuts on this queue; a setting not stored (or stored out of
  // its range) is its default.
  support::CutSettings Cut;
};

inline constexpr const char* kQueuesKey = "\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";
// Offered when no queue is defined, so a fresh machine can cut at once.
inline constexpr const char* kDefaultQueueName = "Trimline Cutter";

// A queue of that name is already defined.
class QueueExists : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a cutter port given for a new queue looks like now.
struct PortCheck {
  bool Refused = false;  // the queue could never print there
  std::string Text;      // why refused, or a warning; empty when all is well
};
// A device path must exist, or be one that may come later (a USB device not
// plugged in, a link a program makes when it starts): a path under /dev or in
// a folder that exists is then a warning. Other ports are not checked.
PortCheck CheckQueuePort(const std::string& Port);

// The knife's settings as the queue keeps them: names (OvercutMm,
// BladeOffsetMm, CornerAngleDeg, WeedBorderMm, FeedMm, CutOrder, AfterJob)
// with their texts.
std::vector<std::pair<std::string, std::string>> KnifeValues(const support::CutSettings& C);
// Sets one of them from its text; empty when taken, else why not ("must be
// ..."; the setting unchanged).
std::string SetKnifeValue(support::CutSettings& C, const std::string& Name, const std::string& Text);

class Queues {
 public:
  explicit Queues(platform::Registry& Hive) : FHive(Hive) {}

  // The defined queues by name; the default queue alone when none is defined.
  std::vector<Queue> List();
  // The queue of that name, case ignored.
  std::optional<Queue> Find(const std::string& Name);
  // True when queues are defined (the default queue is not standing in).
  bool AnyDefined();
  // Defines a queue, or redefines one when Replace is set. Port is a cutter
  // port ("FILE Output", "LAN", "USB", "COM3", "/dev/ttyUSB0"), with or
  // without the prefix. Raises std::invalid_argument for a bad name or port,
  // QueueExists for a name already defined (without Replace), and
  // std::runtime_error when the store cannot be written, with its cause.
  Queue Add(const std::string& Name, const std::string& Port, bool Replace = true);
  // Raises std::invalid_argument for a name or port Add refuses.
  static void CheckNameAndPort(const std::string& Name, const std::string& Port);
  // False when no such queue is defined; raises std::runtime_error when the
  // queue cannot be removed, with the cause.
  bool Remove(const std::string& Name);
  // Keeps the knife's settings of a queue (its name, case ignored). Raises
  // std::invalid_argument for a queue not defined, std::runtime_error when
  // the store cannot be written, with the cause.
  void SetCut(const std::string& Name, const support::CutSettings& Cut);

 private:
  platform::Registry& FHive;
};

}  // namespace driver
