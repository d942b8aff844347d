// Win32 backend: only Win32 calls here.
#include "platform/win32/Win.h"
// Win.h first: it brings <windows.h> in the order the socket headers need.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/win32/Win32Platform.h"

namespace platform::win32 {

// Turns SID text into the account's name, without its domain. The name is cleared first, so every
// failure leaves it empty. On failure, code and lastError both hold the call's last error, and api
// names the call that failed.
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

// Tests write access by opening the existing file for read and write, then closing it at once
// without changes. It is false for a missing file and for any failed open, including one refused
// because another opener does not share the file.
bool Win32FileAccess::CurrentUserCanWrite(const std::string& path) {
  HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(h);
  return true;
}

namespace {

// The process user's SID, in a buffer of its own; empty when unknown.
std::string CurrentUserSid() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  Handle token(raw);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  // At least one byte is allocated, so data() points into a real buffer even when no size was
  // reported.
  std::string buf(size ? size : 1, '\0');
  if (!::GetTokenInformation(token.get(), TokenUser, buf.data(), size, &size)) return {};
  PSID sid = reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid;
  // The SID bytes are copied into the string because they live inside buf, which is freed on
  // return.
  return std::string(static_cast<const char*>(sid), ::GetLengthSid(sid));
}

// A well-known SID from its SDDL name, in a buffer of its own.
std::string WellKnownSid(const char* name) {
  PSID sid = nullptr;
  if (!::ConvertStringSidToSidA(name, &sid)) return {};
  std::string out(static_cast<const char*>(sid), ::GetLengthSid(sid));
  ::LocalFree(sid);
  return out;
}

bool SameSid(const std::string& a, PSID b) {
  // An empty string stands for a SID that could not be read, and it never matches.
  return !a.empty() && ::EqualSid(const_cast<char*>(a.data()), b);
}

// Rights that let an account change the file or who may.
constexpr ACCESS_MASK kWriteRights =
    GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER;

}  // namespace

// True when an allow entry that applies to the object itself grants any of kWriteRights to a SID
// other than the owner, the current user, LocalSystem ("SY") or the built-in Administrators
// ("BA"). A NULL list counts as open. A list whose size cannot be read counts as not open.
bool AccessListOpensToOthers(const void* list, const void* ownerSid) {
  if (!list) return true;  // a NULL list grants everyone everything
  auto* dacl = static_cast<ACL*>(const_cast<void*>(list));
  PSID owner = const_cast<void*>(ownerSid);
  // Every entry that lets someone write counts, whoever it names (Everyone,
  // Users, Authenticated Users, a single account), unless it names the
  // owner's side: the owner, this user, the system, the administrators.
  const std::string ours[] = {CurrentUserSid(), WellKnownSid("SY"), WellKnownSid("BA")};
  ACL_SIZE_INFORMATION info{};
  if (!::GetAclInformation(dacl, &info, sizeof info, AclSizeInformation)) return false;
  for (DWORD i = 0; i < info.AceCount; ++i) {
    void* ace = nullptr;
    // An entry that cannot be fetched is skipped, not counted as open.
    if (!::GetAce(dacl, i, &ace)) continue;
    auto* header = static_cast<ACE_HEADER*>(ace);
    // Deny entries open nothing; inherit-only ones apply to children alone.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (!(allowed->Mask & kWriteRights)) continue;
    // The trustee's SID is stored inline in the entry, starting at SidStart.
    PSID who = reinterpret_cast<PSID>(&allowed->SidStart);
    // The owner may be null, and then only the three SIDs in ours are exempt.
    if (owner && ::EqualSid(owner, who)) continue;
    if (std::any_of(std::begin(ours), std::end(ours), [who](const std::string& s) { return SameSid(s, who); }))
      continue;
    return true;
  }
  return false;
}

bool Win32FileAccess::OpenToOthers(const std::string& path) {
  PACL dacl = nullptr;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  // The list and owner are read together, and both point into sd. A failed read reports the file
  // as not open to others.
  if (::GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION, &owner, nullptr,
                              &dacl, nullptr, &sd) != ERROR_SUCCESS)
    return false;
  // The check must run before sd is freed, because dacl and owner live inside it.
  bool open = AccessListOpensToOthers(dacl, owner);
  ::LocalFree(sd);
  return open;
}

std::string Win32FileAccess::ErrorText(uint32_t code) { return win32::ErrorText(code); }

uint32_t Win32FileAccess::LastError() { return ::GetLastError(); }

namespace {
// Builds a failed result. The code is whatever the caller passes, either a returned status or a
// last error, while lastError is read again here, so the two can differ for calls that return
// their status.
AccessResult Failed(const char* api, uint32_t code) {
  AccessResult r;
  r.lastError = ::GetLastError();
  r.code = code;
  r.api = api;
  return r;
}
}  // namespace

// With enable false, the attributes are 0, which turns the privilege off in the process token.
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
  // Any nonzero last error counts as failure, ERROR_NOT_ALL_ASSIGNED included.
  if (n != 0) return Failed("AdjustTokenPrivileges", n);
  AccessResult r;
  r.ok = true;
  return r;
}

// Replaces the file's access list with exactly three non-inheriting full-control entries: the
// process user, LocalSystem and the built-in Administrators. The list is marked protected, so
// entries inherited from the parent folder no longer apply. Each failure names the call that
// failed.
AccessResult Win32FileAccess::RestrictToOwner(const std::string& path) {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw))
    return Failed("OpenProcessToken", ::GetLastError());
  Handle token(raw);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::string userBuf(size ? size : 1, '\0');
  if (!::GetTokenInformation(token.get(), TokenUser, userBuf.data(), size, &size))
    return Failed("GetTokenInformation", ::GetLastError());
  PSID user = reinterpret_cast<TOKEN_USER*>(userBuf.data())->User.Sid;
  PSID system = nullptr, admins = nullptr;
  // When the first conversion fails nothing is allocated yet; when the second fails, only system
  // needs freeing.
  if (!::ConvertStringSidToSidA("SY", &system) || !::ConvertStringSidToSidA("BA", &admins)) {
    AccessResult r = Failed("ConvertStringSidToSid", ::GetLastError());
    if (system) ::LocalFree(system);
    return r;
  }
  EXPLICIT_ACCESS_A ea[3] = {};
  PSID sids[3] = {user, system, admins};
  for (int i = 0; i < 3; ++i) {
    ea[i].grfAccessPermissions = GENERIC_ALL;
    // SET_ACCESS makes each entry replace any earlier one for the same trustee.
    ea[i].grfAccessMode = SET_ACCESS;
    ea[i].grfInheritance = NO_INHERITANCE;
    ea[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    ea[i].Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
    ea[i].Trustee.ptstrName = static_cast<LPSTR>(sids[i]);
  }
  AccessResult r;
  PACL acl = nullptr;
  // No existing list is passed in, so the result holds only these three entries.
  DWORD rc = ::SetEntriesInAclA(3, ea, nullptr, &acl);
  if (rc != ERROR_SUCCESS) {
    r = Failed("SetEntriesInAcl", rc);
  } else {
    // Set through a descriptor: Wine takes a file's access list this way
    // and ignores SetNamedSecurityInfo.
    SECURITY_DESCRIPTOR sd;
    // Each step runs only when the one before it succeeded, and the first failure is kept in r.
    // The acl is freed only after SetFileSecurity has used the descriptor that points to it.
    if (!::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION))
      r = Failed("InitializeSecurityDescriptor", ::GetLastError());
    else if (!::SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE))
      r = Failed("SetSecurityDescriptorDacl", ::GetLastError());
    else if (!::SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
      r = Failed("SetSecurityDescriptorControl", ::GetLastError());
    else if (!::SetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, &sd))
      r = Failed("SetFileSecurity", ::GetLastError());
    else
      r.ok = true;
    ::LocalFree(acl);
  }
  ::LocalFree(system);
  ::LocalFree(admins);
  return r;
}

// Reads the file's access list and its explicit entries. It then builds a new list from a single
// full-control, non-inheriting grant for the named account. No old list is passed, so the list
// that is set on the file holds only that one entry. Each failure names the failing call and
// carries its returned status.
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
    // The account name is copied because BuildExplicitAccessWithNameA takes a non-const char
    // pointer.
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
    // Entries are freed on the success path only; sd is freed on every path after the first read.
    if (entries) ::LocalFree(entries);
  }
  ::LocalFree(sd);
  return r;
}

}  // namespace platform::win32
