/*
 * Keeps cutter queues in a registry-style hive, one subkey per queue under kQueuesKey holding
 * Name, Port, driver and the knife values as strings. KnifeValues and SetKnifeValue turn
 * CutSettings into those strings and back. They go through kCutNumbers (member pointers with
 * inclusive ranges) and two name tables whose index is the enum value. Queues lists, finds, adds
 * and removes queues, and stands in a default queue on FILE Output while none is defined. Refused
 * writes become runtime_error carrying the hive's last error. CheckQueuePort stats a device path
 * before a queue is made on it.
 */
#include "driver/Queues.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "driver/CutterDriver.h"
#include "driver/PortSink.h"
#include "support/Text.h"

namespace driver {

namespace {

// A missing or non-string value reads as "", which SetKnifeValue then rejects, so the setting
// keeps its default.
std::string ReadString(platform::RegistryKey& k, const std::string& Name) {
  platform::RegValue v = k.Read(Name);
  return v.type == platform::RegType::String ? v.data : std::string();
}

// The knife's settings as the queue's values: numbers in the shortest form
// that reads back the same, in any locale.
struct CutNumber {
  const char* Name;
  double support::CutSettings::*Field;
  double Min, Max;
};
// Shared by KnifeValues, which clamps to these ranges, and SetKnifeValue, which rejects anything
// outside them.
constexpr CutNumber kCutNumbers[] = {
    {"OvercutMm", &support::CutSettings::OvercutMm, 0, 5},
    {"BladeOffsetMm", &support::CutSettings::BladeOffsetMm, 0, 2},
    {"CornerAngleDeg", &support::CutSettings::CornerAngleDeg, 0, 180},
    {"WeedBorderMm", &support::CutSettings::WeedBorderMm, 0, 100},
    {"FeedMm", &support::CutSettings::FeedMm, 0, 1000},
};
// Indexed by size_t of the enum, so the order of names must match the enum's order.
constexpr const char* kOrderNames[] = {"inner-first", "file"};
constexpr const char* kAfterNames[] = {"feed", "park", "stay"};

// Plain to_chars gives the shortest text that reads back exactly, with no locale: 0.5 gives "0.5"
// and 5 gives "5".
std::string Number(double v) {
  char b[32];
  auto r = std::to_chars(b, b + sizeof b, v);
  return std::string(b, r.ptr);
}

std::string Choices(const char* const* Names, size_t Count) {
  std::string out;
  // "feed, park or stay" for three names, "inner-first or file" for two.
  for (size_t i = 0; i < Count; ++i) out += (i ? i + 1 == Count ? " or " : ", " : "") + std::string(Names[i]);
  return out;
}

support::CutSettings ReadCut(platform::RegistryKey& k) {
  support::CutSettings c;
  // Default settings are used only to enumerate names; errors are ignored, so a bad or missing
  // value leaves that field at its default.
  for (const auto& [name, text] : KnifeValues(c)) SetKnifeValue(c, name, ReadString(k, name));
  return c;
}

// The queue's key under kQueuesKey, its name compared without regard to case;
// empty when no such queue is defined.
std::string QueueKeyName(platform::Registry& Hive, const std::string& Name) {
  // Returns the stored spelling of the subkey, which later Open and DeleteKey calls use instead of
  // the caller's spelling.
  if (auto root = Hive.Open(platform::RegRoot::LocalMachine, kQueuesKey, false, false))
    for (const auto& sub : root->SubKeyNames())
      if (SameTextNoCase(sub, Name)) return sub;
  return {};
}

// A write the queue store refused, with the store's own cause.
[[noreturn]] void StoreRefused(platform::Registry& Hive, const std::string& What) {
  std::string cause = Hive.LastError(platform::RegRoot::LocalMachine);
  throw std::runtime_error(What + ": " + (cause.empty() ? "the registry hive cannot be written" : cause));
}

std::string CutterPortOf(const std::string& Port) {
  // Strips the prefix only when it matches exactly (case-sensitive) and text follows: "TRIML:USB"
  // gives "USB", while "USB" and "TRIML:" come back unchanged.
  return Port.size() > 6 && Port.compare(0, 6, kPortPrefix) == 0 ? Port.substr(6) : Port;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> KnifeValues(const support::CutSettings& C) {
  std::vector<std::pair<std::string, std::string>> out;
  // Clamping makes every written value one that SetKnifeValue takes back, for example an OvercutMm
  // of 7 is stored as "5".
  for (const auto& n : kCutNumbers) out.emplace_back(n.Name, Number(std::clamp(C.*n.Field, n.Min, n.Max)));
  out.emplace_back("CutOrder", kOrderNames[size_t(C.Order)]);
  out.emplace_back("AfterJob", kAfterNames[size_t(C.After)]);
  return out;
}

std::string SetKnifeValue(support::CutSettings& C, const std::string& Name, const std::string& Text) {
  for (const auto& n : kCutNumbers) {
    if (Name != n.Name) continue;
    double d = 0;
    // from_chars skips no spaces and must consume all the text: "1.5mm" and " 1" fail, while "inf"
    // and "nan" parse but fail isfinite. An out-of-range value reads "must be a number from 0 to
    // 5".
    auto r = std::from_chars(Text.data(), Text.data() + Text.size(), d);
    if (Text.empty() || r.ec != std::errc() || r.ptr != Text.data() + Text.size() ||
        !std::isfinite(d) || d < n.Min || d > n.Max)
      return "must be a number from " + Number(n.Min) + " to " + Number(n.Max);
    C.*n.Field = d;
    return "";
  }
  auto pick = [&](const char* const* Names, size_t Count, auto& Field) {
    for (size_t i = 0; i < Count; ++i)
      if (Text == Names[i]) {
        // Turns the matching index into Field's enum type.
        Field = std::remove_reference_t<decltype(Field)>(i);
        return std::string();
      }
    return "must be " + Choices(Names, Count);
  };
  if (Name == "CutOrder") return pick(kOrderNames, std::size(kOrderNames), C.Order);
  if (Name == "AfterJob") return pick(kAfterNames, std::size(kAfterNames), C.After);
  return "no such knife setting";
}

PortCheck CheckQueuePort(const std::string& Port) {
  PortCheck c;
  std::string path = CutterPortOf(Port);
  // Only absolute paths are checked, after the prefix is stripped.
  if (path.empty() || path[0] != '/') return c;
  struct stat st {};
  // An existing path is refused only when it is a folder; a device node or file passes with no
  // text.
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
    // Under /dev a missing path is always only a warning; elsewhere it is a warning only when its
    // folder exists.
    if (path.rfind("/dev/", 0) == 0 || (::stat(folder.c_str(), &dir) == 0 && S_ISDIR(dir.st_mode))) {
      c.Text = "\"" + path + "\" does not exist now; the queue prints there once it appears (a USB cutter plugged in)";
      return c;
    }
    c.Refused = true;
    c.Text = "\"" + path + "\" cannot be used: its folder " + folder + " does not exist";
    return c;
  }
  // Other stat errors (for example permission denied) refuse the port with the system's text.
  c.Refused = true;
  c.Text = "\"" + path + "\" cannot be used: " + std::strerror(err);
  return c;
}

std::vector<Queue> Queues::List() {
  std::vector<Queue> out;
  // Subkeys that fail to open are skipped, and a queue with no Name takes its subkey's name.
  if (auto root = FHive.Open(platform::RegRoot::LocalMachine, kQueuesKey, false, false)) {
    for (const auto& sub : root->SubKeyNames()) {
      auto k = FHive.Open(platform::RegRoot::LocalMachine, std::string(kQueuesKey) + "\\" + sub,
                          false, false);
      if (!k) continue;
      Queue q{ReadString(*k, "Name"), ReadString(*k, "Port"), ReadCut(*k)};
      if (q.Name.empty()) q.Name = sub;
      out.push_back(std::move(q));
    }
  }
  if (out.empty()) out.push_back(Queue{kDefaultQueueName, std::string(kPortPrefix) + kFileOutput, {}});
  std::sort(out.begin(), out.end(),
            [](const Queue& a, const Queue& b) { return LessNoCase(a.Name, b.Name); });
  return out;
}

std::optional<Queue> Queues::Find(const std::string& Name) {
  for (auto& q : List())
    if (SameTextNoCase(q.Name, Name)) return q;
  return std::nullopt;
}

bool Queues::AnyDefined() {
  auto root = FHive.Open(platform::RegRoot::LocalMachine, kQueuesKey, false, false);
  return root && !root->SubKeyNames().empty();
}

void Queues::CheckNameAndPort(const std::string& Name, const std::string& Port) {
  // A backslash would split the key path. Control characters and names over 100 characters are
  // refused too.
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
  // The prefix is always added, so a port given with or without it is stored the same way.
  Queue q{Name, kPortPrefix + cutterPort, {}};
  auto k = FHive.Open(platform::RegRoot::LocalMachine, std::string(kQueuesKey) + "\\" + Name,
                      true, true);
  // The writes stop at the first refusal, which may leave earlier values already stored.
  if (!k || !k->WriteString("Name", q.Name) || !k->WriteString("Port", q.Port) ||
      !k->WriteString("Printer Driver", kDriverName)) {
    StoreRefused(FHive, "Cannot save queue \"" + Name + "\"");
  }
  return q;
}

void Queues::SetCut(const std::string& Name, const support::CutSettings& Cut) {
  std::string key = QueueKeyName(FHive, Name);
  if (key.empty() && SameTextNoCase(Name, kDefaultQueueName) && !AnyDefined())
    key = Add(kDefaultQueueName, kFileOutput, false).Name;  // the stand-in becomes a queue
  if (key.empty()) throw std::invalid_argument("No queue \"" + Name + "\" is defined");
  auto k = FHive.Open(platform::RegRoot::LocalMachine, std::string(kQueuesKey) + "\\" + key, true,
                      true);
  bool written = bool(k);
  // Once one write fails, the rest are skipped through short-circuiting.
  for (const auto& [name, text] : KnifeValues(Cut)) written = written && k->WriteString(name, text);
  if (!written) StoreRefused(FHive, "Cannot save the knife settings of queue \"" + key + "\"");
}

bool Queues::Remove(const std::string& Name) {
  const std::string key = QueueKeyName(FHive, Name);
  if (key.empty()) return false;
  // StoreRefused never returns, so no return follows it.
  if (FHive.DeleteKey(platform::RegRoot::LocalMachine, std::string(kQueuesKey) + "\\" + key)) return true;
  StoreRefused(FHive, "Cannot remove queue \"" + key + "\"");
}

}  // namespace driver
