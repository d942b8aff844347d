// POSIX backend: only POSIX calls here.
#pragma once
#include "platform/Environment.h"
#include "platform/FileAccess.h"
#include "platform/FileSystem.h"
#include "platform/Registry.h"

namespace platform::posix {

// A core path ("C:\x" forms never reach POSIX; "\" separates folders) as a native one.
std::string ToNative(const std::string& path);
// The registry over hive files: the user's settings, a cutter queue file that takes over queues
// found in the settings file's machine part, and a read-only machine-wide queue file below it,
// each opened at first use, plus answers for the shell-folder and number-sign keys the hive lacks.
std::unique_ptr<Registry> CreateRegistry();

class PosixEnvironment : public Environment {
 public:
  std::optional<std::string> Get(const std::string& name) override;
  bool Set(const std::string& name, const std::string& value) override;
  std::string ExecutablePath() override;
  std::string TempFolder() override;
  std::string AppDataFolder() override;
  LocalTime Now() override;
};

class PosixFileSystem : public FileSystem {
 public:
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode, bool exclusive) override;
  bool Exists(const std::string& path) override;
  bool FolderExists(const std::string& path) override;
  bool CreateFolder(const std::string& path) override;
  bool Rename(const std::string& from, const std::string& to) override;
  bool Delete(const std::string& path) override;
  // Only converts the path with ToNative; unlike the other members it reaches no file.
  std::string NativePath(const std::string& path) override { return ToNative(path); }
};

class PosixFileAccess : public FileAccess {
 public:
  // Always false: there are no access lists on this backend, so callers can test this before
  // relying on the access-list calls below.
  bool HasAccessLists() override { return false; }
  AccessResult LookupAccountName(const std::string& sidText, std::string& name) override;
  bool CurrentUserCanWrite(const std::string& path) override;
  bool OpenToOthers(const std::string& path) override;
  std::string ErrorText(uint32_t code) override;
  uint32_t LastError() override;
  AccessResult SetTakeOwnershipPrivilege(bool enable) override;
  // Like the two calls around it, reports its outcome as an AccessResult rather than a plain flag.
  AccessResult RestrictToOwner(const std::string& path) override;
  AccessResult GrantAllAccess(const std::string& path, const std::string& account) override;
};

}  // namespace platform::posix
