// Access control of files: who may read and write a path.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

struct AccessResult {
  bool ok = false;
  uint32_t code = 0;        // the failing call's result or error code when not ok
  uint32_t lastError = 0;   // the thread's last error right after the failing call
  std::string api;          // the failing call
};

class FileAccess {
 public:
  virtual ~FileAccess() = default;
  // True on systems that have per-file access lists (the NT family).
  virtual bool HasAccessLists() = 0;
  // Local account name of a SID given in string form ("WD" is Everyone).
  virtual AccessResult LookupAccountName(const std::string& sidText, std::string& name) = 0;
  // True when the current user may read and write the path.
  virtual bool CurrentUserCanWrite(const std::string& path) = 0;
  // True when accounts other than the owner (and the system's administrators)
  // may change the path: on systems with access lists any allowing entry
  // with write rights for another account or group; on POSIX any group or
  // other permission bit.
  virtual bool OpenToOthers(const std::string& path) = 0;
  // The OS message text of an error code.
  virtual std::string ErrorText(uint32_t code) = 0;
  // The calling thread's last OS error code.
  virtual uint32_t LastError() = 0;
  // Enables or disables the take-ownership privilege of the process token.
  virtual AccessResult SetTakeOwnershipPrivilege(bool enable) = 0;
  // Leaves the path to its owner alone: the current user, and on systems with
  // access lists the system account and the administrators; no inheritance.
  virtual AccessResult RestrictToOwner(const std::string& path) = 0;
  // Replaces the explicit entries of the path's access list by one entry
  // granting the account all access (inherited entries stay).
  virtual AccessResult GrantAllAccess(const std::string& path, const std::string& account) = 0;
};

}  // namespace platform
