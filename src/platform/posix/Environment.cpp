// POSIX backend: only POSIX calls here.
#include "platform/posix/PosixPlatform.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ctime>

namespace platform::posix {

// Real environment variables win. Only an unset name falls back to its POSIX counterpart, so a
// TEMP that is set is returned as it stands.
std::optional<std::string> PosixEnvironment::Get(const std::string& name) {
  if (const char* v = std::getenv(name.c_str())) return std::string(v);
  // The Windows names the core asks for, answered from their POSIX counterparts.
  if (name == "TEMP" || name == "TMP") return TempFolder();
  if (name == "USERPROFILE") {
    if (const char* h = std::getenv("HOME")) return std::string(h);
    return std::nullopt;
  }
  if (name == "APPDATA") return AppDataFolder();
  return std::nullopt;
}

bool PosixEnvironment::Set(const std::string& name, const std::string& value) {
  return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

// readlink adds no terminating NUL, so the length it returns bounds the string, and one byte of
// the buffer is left spare. On failure or an empty link the bare program name is returned instead
// of a path.
std::string PosixEnvironment::ExecutablePath() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "trimline";
  return std::string(buf, static_cast<size_t>(n));
}

// An empty TMPDIR counts as unset. Trailing slashes are trimmed but a lone "/" is kept, so
// "/var/tmp//" becomes "/var/tmp".
std::string PosixEnvironment::TempFolder() {
  const char* t = std::getenv("TMPDIR");
  std::string s = (t && *t) ? t : "/tmp";
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string PosixEnvironment::AppDataFolder() {
  return NamedFolder(this, "XDG_DATA_HOME", ".local/share", "/tmp");
}

// Milliseconds come from the nanosecond part, so 123456789 ns gives 123.
LocalTime PosixEnvironment::Now() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  struct tm t {};
  ::localtime_r(&ts.tv_sec, &t);
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
          t.tm_min,         t.tm_sec,     int(ts.tv_nsec / 1000000)};
}

}  // namespace platform::posix
