// Environment service: variables, the executable, the temporary folder, the
// clock and the user's formatting settings.
#pragma once
#include <chrono>
#include <optional>
#include <string>

namespace platform {

// A moment as the wall clock of the user shows it.
struct LocalTime {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// The user's formatting settings that the core's texts follow.
struct LocaleFormats {
  char decimalSeparator = '.';
  char timeSeparator = ':';
  // Short-date pattern in the Windows picture form: d, dd, M, MM, y, yy, yyyy
  // and literal characters.
  std::string shortDateFormat = "dd.MM.yyyy";
};

// The clock in UTC, from the standard library alone.
inline LocalTime UtcNow() {
  using namespace std::chrono;
  auto now = system_clock::now();
  auto day = floor<days>(now);
  year_month_day ymd{day};
  hh_mm_ss<milliseconds> tod{floor<milliseconds>(now - day)};
  return {int(ymd.year()),          int(unsigned(ymd.month())), int(unsigned(ymd.day())),
          int(tod.hours().count()), int(tod.minutes().count()), int(tod.seconds().count()),
          int(tod.subseconds().count())};
}

class Environment {
 public:
  virtual ~Environment() = default;
  // A process environment variable. On POSIX the Windows names the core asks
  // for (TEMP, TMP, USERPROFILE, APPDATA) are answered from their counterparts.
  virtual std::optional<std::string> Get(const std::string& name) = 0;
  virtual bool Set(const std::string& name, const std::string& value) = 0;
  // Full path of the running executable, in the core's backslash form on Windows.
  virtual std::string ExecutablePath() = 0;
  virtual std::string TempFolder() = 0;
  // Default of the "AppData" user shell folder when the registry has none.
  virtual std::string AppDataFolder() = 0;
  // Local time now. The native backends answer the user's time zone; this
  // default (for fakes) answers UTC.
  virtual LocalTime Now() { return UtcNow(); }
  virtual LocaleFormats Formats() { return {}; }
};

// A folder the user's environment names in Variable (an XDG folder), else
// Under in the home folder, or in NoHome when there is no home folder. The
// variables are Env's; with no Env (a part of the program run on its own,
// no platform installed) the process's own.
std::string NamedFolder(Environment* Env, const std::string& Variable, const std::string& Under,
                        const std::string& NoHome);

}  // namespace platform
