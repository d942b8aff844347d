// POSIX backend: only POSIX calls here.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/posix/PosixPlatform.h"

namespace platform::posix {

AccessResult PosixFileAccess::LookupAccountName(const std::string& sidText, std::string& name) {
  AccessResult r;
  name.clear();
  r.api = "LookupAccountSid";
  r.code = 1332;  // no mapping between account names and security IDs
  r.message = "No mapping between account names and security IDs was done.";
  return r;
}

bool PosixFileAccess::CurrentUserCanWrite(const std::string& path) {
  return ::access(ToNative(path).c_str(), R_OK | W_OK) == 0;
}

bool PosixFileAccess::OpenToOthers(const std::string& path) {
  struct stat st {};
  if (::stat(ToNative(path).c_str(), &st) != 0) return false;
  return (st.st_mode & (S_IRWXG | S_IRWXO)) != 0;
}

std::string PosixFileAccess::ErrorText(uint32_t code) { return std::strerror(static_cast<int>(code)); }

}  // namespace platform::posix
