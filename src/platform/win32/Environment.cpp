// Win32 backend: only Win32 calls here.
#include "platform/win32/Win.h"
#include "platform/win32/Win32Platform.h"

namespace platform::win32 {

// Returns the system's message text for a Win32 or Winsock error code, or an empty string when the
// system has no text for it. The system allocates the buffer itself, so it is freed here with
// LocalFree once copied. Trailing CR, LF and spaces are cut, so a message ending in "\r\n" comes
// back without them.
std::string ErrorText(DWORD code) {
  char* buf = nullptr;
  DWORD n = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<char*>(&buf), 0, nullptr);
  std::string s = (n && buf) ? std::string(buf, n) : std::string();
  if (buf) ::LocalFree(buf);
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

std::optional<std::string> Win32Environment::Get(const std::string& name) {
  // With no buffer, the call returns the size needed including the terminating null, and zero when
  // the variable is not set.
  DWORD n = ::GetEnvironmentVariableA(name.c_str(), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::string s(n, '\0');
  // On success this returns the count without the null: for a value "abc" the first call gives 4
  // and this one gives 3, so the resize drops the terminator.
  n = ::GetEnvironmentVariableA(name.c_str(), s.data(), n);
  s.resize(n);
  return s;
}

bool Win32Environment::Set(const std::string& name, const std::string& value) {
  return ::SetEnvironmentVariableA(name.c_str(), value.c_str()) != 0;
}

std::string Win32Environment::ExecutablePath() {
  char buf[MAX_PATH * 2];
  DWORD n = ::GetModuleFileNameA(nullptr, buf, sizeof buf);
  return std::string(buf, n);
}

std::string Win32Environment::TempFolder() {
  char buf[MAX_PATH + 1];
  DWORD n = ::GetTempPathA(sizeof buf, buf);
  std::string s(buf, n);
  while (s.size() > 3 && s.back() == '\\') s.pop_back();
  return s;
}

std::string Win32Environment::AppDataFolder() {
  // APPDATA wins when set and non-empty; otherwise "\AppData" goes under USERPROFILE, or under
  // "C:" when neither variable is set.
  auto v = Get("APPDATA");
  if (v && !v->empty()) return *v;
  auto p = Get("USERPROFILE");
  return (p ? *p : std::string("C:")) + "\\AppData";
}

LocalTime Win32Environment::Now() {
  SYSTEMTIME t;
  ::GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

namespace {
std::string LocaleText(LCTYPE type) {
  char buf[128];
  int n = ::GetLocaleInfoA(LOCALE_USER_DEFAULT, type, buf, sizeof buf);
  // The count includes the terminating null, so one character less is copied; a count of 0
  // (failure) or 1 (empty text) gives an empty string.
  return n > 1 ? std::string(buf, n - 1) : std::string();
}
}  // namespace

LocaleFormats Win32Environment::Formats() {
  LocaleFormats f;
  std::string s = LocaleText(LOCALE_SDECIMAL);
  // Only the first character of each separator is kept; when a lookup gives nothing, the
  // LocaleFormats default stays.
  if (!s.empty()) f.decimalSeparator = s[0];
  s = LocaleText(LOCALE_STIME);
  if (!s.empty()) f.timeSeparator = s[0];
  s = LocaleText(LOCALE_SSHORTDATE);
  if (!s.empty()) f.shortDateFormat = s;
  return f;
}

}  // namespace platform::win32
