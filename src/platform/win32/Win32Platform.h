// Win32 backend: only Win32 calls here.
#pragma once
#include "platform/Environment.h"
#include "platform/FileAccess.h"
#include "platform/FileSystem.h"
#include "platform/Registry.h"

namespace platform::win32 {

std::unique_ptr<Registry> CreateRegistry();

class Win32Environment : public Environment {
 public:
  std::optional<std::string> Get(const std::string& name) override;
  bool Set(const std::string& name, const std::string& value) override;
  std::string ExecutablePath() override;
  std::string TempFolder() override;
  std::string AppDataFolder() override;
  LocalTime Now() override;
  LocaleFormats Formats() override;
};

class Win32FileSystem : public FileSystem {
 public:
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode, bool exclusive) override;
  bool Exists(const std::string& path) override;
  bool FolderExists(const std::string& path) override;
  bool CreateFolder(const std::string& path) override;
  bool Rename(const std::string& from, const std::string& to) override;
  bool Delete(const std::string& path) override;
  std::string NativePath(const std::string& path) override { return path; }
};

// The access-list rule of OpenToOthers: true when the list (an ACL; null:
// no list, everyone may do anything) lets an account other than the owner
// (a SID), this user, the system or the administrators write.
bool AccessListOpensToOthers(const void* dacl, const void* owner);

class Win32FileAccess : public FileAccess {
 public:
  bool HasAccessLists() override { return true; }
  AccessResult LookupAccountName(const std::string& sidText, std::string& name) override;
  bool CurrentUserCanWrite(const std::string& path) override;
  bool OpenToOthers(const std::string& path) override;
  std::string ErrorText(uint32_t code) override;
  uint32_t LastError() override;
  AccessResult SetTakeOwnershipPrivilege(bool enable) override;
  AccessResult RestrictToOwner(const std::string& path) override;
  AccessResult GrantAllAccess(const std::string& path, const std::string& account) override;
};

}  // namespace platform::win32
