// Access control of files: who may read and write a path.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

struct AccessResult {
  bool ok = false;
  uint32_t code = 0;        // the OS error code when not ok
  std::string api;          // the failing call
  std::string message;      // the OS message text for code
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
  // are granted access to the path.
  virtual bool OpenToOthers(const std::string& path) = 0;
  // The OS message text of an error code.
  virtual std::string ErrorText(uint32_t code) = 0;
};

}  // namespace platform
