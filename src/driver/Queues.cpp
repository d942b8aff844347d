#include "driver/Queues.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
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

std::string CutterPortOf(const std::string& Port) {
  return Port.size() > 6 && Port.compare(0, 6, kPortPrefix) == 0 ? Port.substr(6) : Port;
}

}  // namespace

PortCheck CheckQueuePort(const std::string& Port) {
  PortCheck c;
  std::string path = CutterPortOf(Port);
  if (path.empty() || path[0] != '/') return c;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      c.Refused = true;
      c.Text = "\"" + path + "\" is a folder, not a device";
    }
    return c;
  }
  int err = errno;
  if (err == ENOENT) {
    // A device comes and goes with its cable, and so may the folder of its
    // links under /dev; elsewhere a missing folder is a mistyped path.
    std::string folder = path.substr(0, std::max<size_t>(path.find_last_of('/'), 1));
    struct stat dir {};
    if (path.rfind("/dev/", 0) == 0 || (::stat(folder.c_str(), &dir) == 0 && S_ISDIR(dir.st_mode))) {
      c.Text = "\"" + path + "\" does not exist now; the queue prints there once it appears (a USB cutter plugged in)";
      return c;
    }
    c.Refused = true;
    c.Text = "\"" + path + "\" cannot be used: its folder " + folder + " does not exist";
    return c;
  }
  c.Refused = true;
  c.Text = "\"" + path + "\" cannot be used: " + std::strerror(err);
  return c;
}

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

bool Queues::AnyDefined() {
  auto root = FHive.Open(platform::RegRoot::LocalMachine, kQueuesKey, false, false);
  return root && !root->SubKeyNames().empty();
}

void Queues::CheckNameAndPort(const std::string& Name, const std::string& Port) {
  if (Name.empty() || Name.size() > 100 || Name.find_first_of("\\,") != std::string::npos ||
      std::any_of(Name.begin(), Name.end(), [](unsigned char c) { return c < 0x20; }))
    throw std::invalid_argument("Bad queue name \"" + Name +
                                "\": 1 to 100 characters, no backslash or comma");
  std::string cutterPort = CutterPortOf(Port);
  if (!IsKnownPortForm(cutterPort))
    throw std::invalid_argument("Unknown cutter port \"" + cutterPort +
                                "\": use \"FILE Output\", LAN, USB, COMn or a device path");
}

Queue Queues::Add(const std::string& Name, const std::string& Port, bool Replace) {
  CheckNameAndPort(Name, Port);
  std::string cutterPort = CutterPortOf(Port);
  if (!Replace && AnyDefined()) {
    if (auto existing = Find(Name))
      throw QueueExists("A queue \"" + existing->Name + "\" is already defined (printing to " +
                        CutterPort(existing->Port) + ")");
  }
  Queue q{Name, kPortPrefix + cutterPort};
  auto k = FHive.Open(platform::RegRoot::LocalMachine, std::string(kQueuesKey) + "\\" + Name,
                      true, true);
  if (!k || !k->WriteString("Name", q.Name) || !k->WriteString("Port", q.Port) ||
      !k->WriteString("Printer Driver", kDriverName)) {
    std::string cause = FHive.LastError(platform::RegRoot::LocalMachine);
    throw std::runtime_error("Cannot save queue \"" + Name + "\": " +
                             (cause.empty() ? "the registry hive cannot be written" : cause));
  }
  return q;
}

bool Queues::Remove(const std::string& Name) {
  auto root = FHive.Open(platform::RegRoot::LocalMachine, kQueuesKey, false, false);
  if (!root) return false;
  for (const auto& sub : root->SubKeyNames()) {
    if (Lower(sub) != Lower(Name)) continue;
    if (FHive.DeleteKey(platform::RegRoot::LocalMachine, std::string(kQueuesKey) + "\\" + sub)) return true;
    std::string cause = FHive.LastError(platform::RegRoot::LocalMachine);
    throw std::runtime_error("Cannot remove queue \"" + sub + "\": " +
                             (cause.empty() ? "the registry hive cannot be written" : cause));
  }
  return false;
}

}  // namespace driver
