/*
 * Guards the log file's access on systems with access lists, and writes failing platform calls
 * into the log. Each entry point fetches the platform's file-access service afresh and turns a
 * missing service into a quiet result rather than an error. g_lock guards the remembered account
 * name and the last secured path, which the two getters read. Failures go through ApiLine as
 * "result R error code N:text from Api", while Report lines appear only when the caller asks for
 * them. TLogOutput calls SetPathSecurityNull while holding its recursive lock, so lines logged
 * here re-enter that same log.
 */
#include "support/Security.h"

#include <exception>
#include <mutex>

#include "platform/FileAccess.h"
#include "platform/Platform.h"
#include "support/LogOutput.h"

namespace {

std::mutex g_lock;
// Returned by EveryoneAccountName until LookupAlias replaces it.
std::string g_accountName = "Everyone";
std::string g_path;

constexpr uint32_t kInvalidParameter = 87;

// Null when the platform is not set up yet, so callers can run before start-up without throwing.
platform::FileAccess* Access() {
  try {
    return platform::GetPlatform().access.get();
  } catch (...) {
    return nullptr;
  }
}

bool HasAccessLists(platform::FileAccess* a) { return a && a->HasAccessLists(); }

// Called as ::Report inside functions whose bool parameter of the same name hides it.
void Report(bool report, const std::string& text) {
  if (report) GetLogOutput()->Write(text, true, true);
}

std::string ErrorText(platform::FileAccess* a, uint32_t n) { return a ? a->ErrorText(n) : ""; }

void ApiLine(const std::string& result, uint32_t n, const std::string& api) {
  GetLogOutput()->Write("result " + result + " error code " + std::to_string(n) + ":" +
                            ErrorText(Access(), n) + " from " + api,
                        true, true);
}

}  // namespace

bool LogApiResult(bool Ok, const std::string& ApiName) {
  platform::FileAccess* a = Access();
  // The error code is taken before ApiLine writes anything.
  uint32_t n = a ? a->LastError() : 0;
  if (!Ok) ApiLine("false", n, ApiName);
  return Ok;
}

uint32_t LogApiCode(uint32_t Code, const std::string& ApiName) {
  platform::FileAccess* a = Access();
  uint32_t n = a ? a->LastError() : 0;
  if (Code != 0) ApiLine(std::to_string(Code), n, ApiName);
  return Code;
}

bool SetPathSecurityNull(const std::string& Path, bool Report) {
  platform::FileAccess* a = Access();
  // Without access lists there is nothing to narrow, so the file counts as secured.
  if (!HasAccessLists(a)) return true;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    // Recorded before any check, so SecuredPath names the path even when the function returns
    // early.
    g_path = Path;
  }
  // Granting every account full access would let anyone on the machine read
  // the trace or plant lines in it. The file stays with its user; where the
  // folder would hand it to other accounts as well, it is narrowed to them.
  if (!TakeOwnership(Path, Report)) {
    ::Report(Report, "SetPathSecurityNull TakeOwnerShip failed :" + Path);
    return false;
  }
  // A file that no other account can reach is left as it is.
  if (!a->OpenToOthers(Path)) return true;
  platform::AccessResult r = a->RestrictToOwner(Path);
  if (r.ok) return true;
  ApiLine(std::to_string(r.code), r.lastError, r.api);
  ::Report(Report, "SetPathSecurityNull RestrictToOwner failed :" + Path);
  return false;
}

bool TakeOwnership(const std::string& Path, bool Report) {
  platform::FileAccess* a = Access();
  if (!HasAccessLists(a)) return false;
  return a->CurrentUserCanWrite(Path);
}

bool AssertTakeOwnership(bool Enable, bool Report) {
  platform::FileAccess* a = Access();
  if (!HasAccessLists(a)) return false;
  platform::AccessResult r = a->SetTakeOwnershipPrivilege(Enable);
  if (r.ok) return true;
  // These two fail before the privilege is adjusted, so the platform's last error is logged; any
  // other failure carries its own code, which is reported as coming from AdjustTokenPrivileges.
  if (r.api == "OpenProcessToken" || r.api == "LookupPrivilegeValue") {
    ApiLine("false", r.lastError, r.api);
    ::Report(Report, "AssertTakeOwnership:" + r.api + " failed");
  } else {
    ::Report(Report, "AssertTakeOwnership:error code " + std::to_string(r.code) + ":" +
                         a->ErrorText(r.code) + " from AdjustTokenPrivileges");
  }
  return false;
}

bool LookupAlias(const std::string& SidText, bool Report) {
  platform::FileAccess* a = Access();
  if (!a) return false;
  std::string name;
  platform::AccessResult r = a->LookupAccountName(SidText, name);
  // Only a SID text that cannot be converted leaves the stored name untouched; any other failed
  // lookup still stores name, which may be empty, and returns false.
  if (!r.ok && r.api == "ConvertStringSidToSid") {
    if (r.lastError != 0)
      ::Report(Report, "LookupAlias:error code " + std::to_string(r.lastError) + ":" +
                           a->ErrorText(r.lastError) + " from LookupAlias");
    return false;
  }
  std::lock_guard<std::mutex> lock(g_lock);
  g_accountName = name;
  return r.ok;
}

uint32_t SetGenericAllInAcl(int32_t ObjectType, const std::string& Path,
                            const std::string& AccountName, bool Report) {
  platform::FileAccess* a = Access();
  if (!HasAccessLists(a)) return 0;
  // Any ObjectType other than 1 is refused with the same code as an empty path.
  if (Path.empty() || ObjectType != 1) return kInvalidParameter;
  uint32_t code = 0;
  // Exceptions from the platform are reported rather than passed on, and code then stays 0.
  try {
    platform::AccessResult r = a->GrantAllAccess(Path, AccountName);
    if (r.ok) return 0;
    code = r.code;
    ApiLine(std::to_string(code), r.lastError, r.api);
    if (r.api == "GetExplicitEntriesFromACL" || r.api == "SetEntriesInAcl")
      ::Report(Report, "SetGenericAllInAcl " + r.api + " failed :" + Path);
  } catch (const std::exception& e) {
    ::Report(Report, "SetGenericAllInAcl:exception on path " + Path + "\r" + e.what());
  } catch (...) {
    ::Report(Report, "SetGenericAllInAcl:exception on path " + Path + "\r");
  }
  return code;
}

std::string EveryoneAccountName() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_accountName;
}

std::string SecuredPath() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_path;
}
