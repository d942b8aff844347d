// POSIX backend: only POSIX calls here.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/PosixPlatform.h"

namespace platform::posix {

namespace {
// Windows' code for "not supported", so the core's reports read the same.
constexpr uint32_t kNotSupported = 50;
}  // namespace

// Account lookup has no counterpart here. It always fails with the Windows "no mapping" code and
// clears name, so callers report it as they report that Windows failure.
AccessResult PosixFileAccess::LookupAccountName(const std::string& sidText, std::string& name) {
  AccessResult r;
  name.clear();
  r.api = "LookupAccountSid";
  r.code = 1332;  // no mapping between account names and security IDs
  r.lastError = r.code;
  return r;
}

// Both read and write access are required. access() checks the real user and group ids, not the
// effective ones.
bool PosixFileAccess::CurrentUserCanWrite(const std::string& path) {
  return ::access(ToNative(path).c_str(), R_OK | W_OK) == 0;
}

// True when any group or other permission bit is set. A file that cannot be stat'ed counts as not
// open.
bool PosixFileAccess::OpenToOthers(const std::string& path) {
  struct stat st {};
  if (::stat(ToNative(path).c_str(), &st) != 0) return false;
  return (st.st_mode & (S_IRWXG | S_IRWXO)) != 0;
}

// The two Windows codes this backend reports get their Windows texts; every other code is taken as
// an errno.
std::string PosixFileAccess::ErrorText(uint32_t code) {
  if (code == 1332) return "No mapping between account names and security IDs was done.";
  if (code == kNotSupported) return "The request is not supported.";
  return std::strerror(static_cast<int>(code));
}

uint32_t PosixFileAccess::LastError() { return static_cast<uint32_t>(errno); }

AccessResult PosixFileAccess::SetTakeOwnershipPrivilege(bool) {
  AccessResult r;
  r.api = "AdjustTokenPrivileges";
  r.code = r.lastError = kNotSupported;
  return r;
}

// Clears the group and other bits and keeps the owner and special bits, so mode 0754 becomes 0700.
// On failure api names chmod and code holds the errno of whichever of stat or chmod failed.
AccessResult PosixFileAccess::RestrictToOwner(const std::string& path) {
  AccessResult r;
  struct stat st {};
  std::string native = ToNative(path);
  if (::stat(native.c_str(), &st) != 0 ||
      ::chmod(native.c_str(), st.st_mode & ~(S_IRWXG | S_IRWXO)) != 0) {
    r.api = "chmod";
    r.code = r.lastError = static_cast<uint32_t>(errno);
    return r;
  }
  r.ok = true;
  return r;
}

// Like the privilege call, it only reports "not supported" under the name of the Windows call.
AccessResult PosixFileAccess::GrantAllAccess(const std::string&, const std::string&) {
  AccessResult r;
  r.api = "SetNamedSecurityInfo";
  r.code = r.lastError = kNotSupported;
  return r;
}

}  // namespace platform::posix
