// Win32 backend: only Win32 calls here.
#include <aclapi.h>
#include <sddl.h>

#include "platform/win32/Win.h"
#include "platform/win32/Win32Platform.h"

namespace platform::win32 {

AccessResult Win32FileAccess::LookupAccountName(const std::string& sidText, std::string& name) {
  AccessResult r;
  name.clear();
  PSID sid = nullptr;
  if (!::ConvertStringSidToSidA(sidText.c_str(), &sid)) {
    r.code = ::GetLastError();
    r.api = "ConvertStringSidToSid";
    r.message = ErrorText(r.code);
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
    r.code = ::GetLastError();
    r.api = "LookupAccountSid";
    r.message = ErrorText(r.code);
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

}  // namespace platform::win32
