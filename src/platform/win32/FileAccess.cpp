// Win32 backend: only Win32 calls here.
#include "platform/win32/Win.h"
// Win.h first: it brings <windows.h> in the order the socket headers need.
#include <aclapi.h>
#include <sddl.h>

#include "platform/win32/Win32Platform.h"

namespace platform::win32 {

AccessResult Win32FileAccess::LookupAccountName(const std::string& sidText, std::string& name) {
  AccessResult r;
  name.clear();
  PSID sid = nullptr;
  if (!::ConvertStringSidToSidA(sidText.c_str(), &sid)) {
    r.code = r.lastError = ::GetLastError();
    r.api = "ConvertStringSidToSid";
    return r;
  }
  char account[256];
  char domain[16];
  DWORD accountLen = sizeof account, domainLen = sizeof domain;
  SID_NAME_USE use;
  if (::LookupAccountSidA(nullptr, sid, account, &accountLen, domain, &domainLen, &use)) {
    name = account;
    r.ok = true;
  } else {
    r.code = r.lastError = ::GetLastError();
    r.api = "LookupAccountSid";
  }
  ::LocalFree(sid);
  return r;
}

bool Win32FileAccess::CurrentUserCanWrite(const std::string& path) {
  HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(h);
  return true;
}

bool Win32FileAccess::OpenToOthers(const std::string& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (::GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
    return false;
  bool open = (dacl == nullptr);  // a NULL list grants everyone everything
  if (!open) {
    PSID world = nullptr;
    if (::ConvertStringSidToSidA("WD", &world)) {
      ACL_SIZE_INFORMATION info{};
      if (::GetAclInformation(dacl, &info, sizeof info, AclSizeInformation)) {
        for (DWORD i = 0; i < info.AceCount && !open; ++i) {
          void* ace = nullptr;
          if (!::GetAce(dacl, i, &ace)) continue;
          auto* header = static_cast<ACE_HEADER*>(ace);
          if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
          auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
          if (::EqualSid(reinterpret_cast<PSID>(&allowed->SidStart), world)) open = true;
        }
      }
      ::LocalFree(world);
    }
  }
  ::LocalFree(sd);
  return open;
}

std::string Win32FileAccess::ErrorText(uint32_t code) { return win32::ErrorText(code); }

uint32_t Win32FileAccess::LastError() { return ::GetLastError(); }

namespace {
AccessResult Failed(const char* api, uint32_t code) {
  AccessResult r;
  r.lastError = ::GetLastError();
  r.code = code;
  r.api = api;
  return r;
}
}  // namespace

AccessResult Win32FileAccess::SetTakeOwnershipPrivilege(bool enable) {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw))
    return Failed("OpenProcessToken", ::GetLastError());
  Handle token(raw);
  TOKEN_PRIVILEGES tp{};
  if (!::LookupPrivilegeValueA(nullptr, "SeTakeOwnershipPrivilege", &tp.Privileges[0].Luid))
    return Failed("LookupPrivilegeValue", ::GetLastError());
  tp.PrivilegeCount = 1;
  tp.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
  ::SetLastError(0);
  ::AdjustTokenPrivileges(token.get(), FALSE, &tp, 0, nullptr, nullptr);
  // The call succeeds even when the privilege is not held; only the last
  // error tells (ERROR_NOT_ALL_ASSIGNED).
  DWORD n = ::GetLastError();
  if (n != 0) return Failed("AdjustTokenPrivileges", n);
  AccessResult r;
  r.ok = true;
  return r;
}

AccessResult Win32FileAccess::GrantAllAccess(const std::string& path, const std::string& account) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  DWORD rc = ::GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                     nullptr, nullptr, &dacl, nullptr, &sd);
  if (rc != ERROR_SUCCESS) return Failed("GetNamedSecurityInfo", rc);
  AccessResult r;
  ULONG count = 0;
  PEXPLICIT_ACCESS_A entries = nullptr;
  rc = ::GetExplicitEntriesFromAclA(dacl, &count, &entries);
  if (rc != ERROR_SUCCESS) {
    r = Failed("GetExplicitEntriesFromACL", rc);
  } else {
    EXPLICIT_ACCESS_A ea{};
    std::string name = account;
    ::BuildExplicitAccessWithNameA(&ea, name.data(), GENERIC_ALL, GRANT_ACCESS, NO_INHERITANCE);
    PACL fresh = nullptr;
    rc = ::SetEntriesInAclA(1, &ea, nullptr, &fresh);
    if (rc != ERROR_SUCCESS) {
      r = Failed("SetEntriesInAcl", rc);
    } else {
      rc = ::SetNamedSecurityInfoA(const_cast<char*>(path.c_str()), SE_FILE_OBJECT,
                                   DACL_SECURITY_INFORMATION, nullptr, nullptr, fresh, nullptr);
      if (rc != ERROR_SUCCESS)
        r = Failed("SetNamedSecurityInfo", rc);
      else
        r.ok = true;
      ::LocalFree(fresh);
    }
    if (entries) ::LocalFree(entries);
  }
  ::LocalFree(sd);
  return r;
}

}  // namespace platform::win32
