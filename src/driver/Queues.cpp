#include "driver/Queues.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "driver/CutterDriver.h"
#include "driver/PortSink.h"

namespace driver {

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string ReadString(platform::RegistryKey& k, const std::string& Name) {
  platform::RegValue v = k.Read(Name);
  return v.type == platform::RegType::String ? v.data : std::string();
}

}  // namespace

std::vector<Queue> Queues::List() {
  std::vector<Queue> out;
  if (auto root = FHive.Open(platform::RegRoot::LocalMachine, kQueuesKey, false, false)) {
    for (const auto& sub : root->SubKeyNames()) {
      auto k = FHive.Open(platform::RegRoot::LocalMachine, std::string(kQueuesKey) + "\\" + sub,
                          false, false);
      if (!k) continue;
      Queue q{ReadString(*k, "Name"), ReadString(*k, "Port")};
      if (q.Name.empty()) q.Name = sub;
      out.push_back(std::move(q));
    }
  }
  if (out.empty()) out.push_back(Queue{kDefaultQueueName, std::string(kPortPrefix) + kFileOutput});
  std::sort(out.begin(), out.end(),
            [](const Queue& a, const Queue& b) { return Lower(a.Name) < Lower(b.Name); });
  return out;
}

std::optional<Queue> Queues::Find(const std::string& Name) {
  for (auto& q : List())
    if (Lower(q.Name) == Lower(Name)) return q;
  return std::nullopt;
}

Queue Queues::Add(const std::string& Name, const std::string& Port) {
  if (Name.empty() || Name.size() > 100 || Name.find_first_of("\\,") != std::string::npos ||
      std::any_of(Name.begin(), Name.end(), [](unsigned char c) { return c < 0x20; }))
    throw std::invalid_argument("Bad queue name \"" + Name +
                                "\": 1 to 100 characters, no backslash or comma");
  std::string cutterPort = Port;
  if (Port.size() > 6 && Port.compare(0, 6, kPortPrefix) == 0) cutterPort = Port.substr(6);
  if (!IsKnownPortForm(cutterPort))
    throw std::invalid_argument("Unknown cutter port \"" + cutterPort +
                                "\": use \"FILE Output\", LAN, USB, COMn or a device path");
  Queue q{Name, kPortPrefix + cutterPort};
  auto k = FHive.Open(platform::RegRoot::LocalMachine, std::string(kQueuesKey) + "\\" + Name,
                      true, true);
  if (!k || !k->WriteString("Name", q.Name) || !k->WriteString("Port", q.Port) ||
      !k->WriteString("Printer Driver", kDriverName))
    throw std::runtime_error("Cannot write queue \"" + Name + "\" to the registry hive");
  return q;
}

bool Queues::Remove(const std::string& Name) {
  auto root = FHive.Open(platform::RegRoot::LocalMachine, kQueuesKey, false, false);
  if (!root) return false;
  for (const auto& sub : root->SubKeyNames()) {
    if (Lower(sub) != Lower(Name)) continue;
    return FHive.DeleteKey(platform::RegRoot::LocalMachine, std::string(kQueuesKey) + "\\" + sub);
  }
  return false;
}

}  // namespace driver
