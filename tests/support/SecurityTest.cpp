/*
 * Tests the security helpers with a fake access service placed into the native platform.
 * FakeAccess returns whatever results the case set and counts restrict and grant calls. Each case
 * reads the log file back to check the lines the helpers wrote. SetUp points the log unit at a
 * scratch folder and writes "start". Logged then drops the three opening lines and the stamps. The
 * last test runs the platform's real access service.
 */
#include "support/Security.h"

#include <gtest/gtest.h>

#include <regex>

#include "platform/FileAccess.h"
#include "support/LogOutput.h"
#include "testsupport/ScratchFolder.h"

namespace {

// An access service whose answers the test sets, recording what was asked.
class FakeAccess : public platform::FileAccess {
 public:
  bool lists = true;
  bool canWrite = true;
  bool openToOthers = false;
  // LastError returns this value. The failure lines of LogApiResult and LogApiCode show it, which
  // is where "error code 5" in the first expected line comes from.
  uint32_t lastError = 5;
  // Results returned by the lookup, privilege, restrict and grant calls. Each keeps the type's
  // default until a case sets Ok() or Fail().
  platform::AccessResult lookup, privilege, restrict, grant;
  std::string lookupName = "Jeder";
  int grants = 0, restricts = 0;

  bool HasAccessLists() override { return lists; }
  platform::AccessResult LookupAccountName(const std::string&, std::string& name) override {
    // The name is filled only on success, so a failed lookup leaves the Everyone name empty.
    name = lookup.ok ? lookupName : "";
    return lookup;
  }
  bool CurrentUserCanWrite(const std::string&) override { return canWrite; }
  bool OpenToOthers(const std::string&) override { return openToOthers; }
  std::string ErrorText(uint32_t code) override { return "text of " + std::to_string(code); }
  uint32_t LastError() override { return lastError; }
  platform::AccessResult SetTakeOwnershipPrivilege(bool) override { return privilege; }
  platform::AccessResult RestrictToOwner(const std::string&) override {
    ++restricts;
    // A successful restrict also clears openToOthers, so the case can see that the file was
    // narrowed.
    if (restrict.ok) openToOthers = false;
    return restrict;
  }
  platform::AccessResult GrantAllAccess(const std::string&, const std::string&) override {
    ++grants;
    return grant;
  }
};

// A failing result that names the call, its returned code and the last error to report. ok keeps
// its default.
platform::AccessResult Fail(const char* api, uint32_t code, uint32_t last) {
  platform::AccessResult r;
  r.api = api;
  r.code = code;
  r.lastError = last;
  return r;
}

platform::AccessResult Ok() {
  platform::AccessResult r;
  r.ok = true;
  return r;
}

// The native platform with the fake access service, and the log in a scratch folder.
class SecurityTest : public ::testing::Test {
 protected:
  // access_ is declared before platform_. It is set to null first and then filled by Make through
  // the reference. In the other order its initializer would run after Make and null it again.
  FakeAccess* access_ = nullptr;
  testsupport::NativePlatform platform_{Make(access_)};
  testsupport::ScratchFolder scratch_;

  static std::unique_ptr<platform::Platform> Make(FakeAccess*& out) {
    auto p = platform::CreateNativePlatform();
    auto a = std::make_unique<FakeAccess>();
    out = a.get();
    p->access = std::move(a);
    return p;
  }
  void SetUp() override {
    SetLogUnitForTests(scratch_.Path(), "sec");
    GetLogOutput()->Write("start");  // the log file exists before any case runs
  }
  // Drops the log output so no case keeps the previous case's instance.
  void TearDown() override { ResetLogOutputForTests(); }

  // The texts logged after "start", without their stamps.
  std::vector<std::string> Logged() {
    std::vector<std::string> out;
    std::string text = testsupport::ReadFile(scratch_.Path() + "sec.log");
    auto lines = testsupport::CrLfLines(text);
    // The separators are matched by '.' so any locale time separator passes.
    std::regex stamp(R"(^\d\d\.\d\d.\d\d.\d\d\.\d{3}:)");
    // Starting at 3 skips the header, "File Opened" and "start".
    for (size_t i = 3; i < lines.size(); ++i) out.push_back(std::regex_replace(lines[i], stamp, ""));
    return out;
  }
};

TEST_F(SecurityTest, ApiLinesNameTheCallAndTheLastError) {
  // A success logs nothing. A failure logs the result, LastError with its text, and the call name.
  EXPECT_TRUE(LogApiResult(true, "SetFileSecurity"));
  EXPECT_EQ(LogApiCode(0, "SetEntriesInAcl"), 0u);
  EXPECT_FALSE(LogApiResult(false, "SetFileSecurity"));
  access_->lastError = 1337;
  EXPECT_EQ(LogApiCode(1332, "SetEntriesInAcl"), 1332u);
  EXPECT_EQ(Logged(), (std::vector<std::string>{
                          "result false error code 5:text of 5 from SetFileSecurity",
                          "result 1332 error code 1337:text of 1337 from SetEntriesInAcl"}));
}

TEST_F(SecurityTest, SetPathSecurityNullNeverGrantsOtherAccounts) {
  access_->openToOthers = false;
  // When the file is not open to others the call succeeds and records the path, with nothing
  // granted or restricted.
  EXPECT_TRUE(SetPathSecurityNull("C:\\u\\a.log", true));
  EXPECT_EQ(SecuredPath(), "C:\\u\\a.log");
  EXPECT_EQ(access_->grants, 0);
  EXPECT_EQ(access_->restricts, 0);

  // A folder that would let others in: the file is narrowed to its owner.
  access_->openToOthers = true;
  access_->restrict = Ok();
  EXPECT_TRUE(SetPathSecurityNull("C:\\u\\b.log", true));
  EXPECT_EQ(access_->restricts, 1);
  EXPECT_FALSE(access_->openToOthers);

  access_->openToOthers = true;
  access_->restrict = Fail("SetFileSecurity", 5, 5);
  // A failed restrict returns false and logs the call's result and a RestrictToOwner line.
  EXPECT_FALSE(SetPathSecurityNull("C:\\u\\c.log", true));
  access_->canWrite = false;
  // When the current user cannot write, the result is false. The TakeOwnerShip line is logged only
  // when the last argument is true.
  EXPECT_FALSE(SetPathSecurityNull("C:\\u\\d.log", true));
  EXPECT_FALSE(SetPathSecurityNull("C:\\u\\e.log", false));
  // No case ever grants access to other accounts.
  EXPECT_EQ(access_->grants, 0);
  EXPECT_EQ(Logged(), (std::vector<std::string>{
                          "result 5 error code 5:text of 5 from SetFileSecurity",
                          "SetPathSecurityNull RestrictToOwner failed :C:\\u\\c.log",
                          "SetPathSecurityNull TakeOwnerShip failed :C:\\u\\d.log"}));
}

// Without access lists, SetPathSecurityNull reports success even for a file open to others. The
// other helpers return false or 0, and no line is logged.
TEST_F(SecurityTest, WithoutAccessListsNothingIsTouched) {
  access_->lists = false;
  access_->openToOthers = true;
  EXPECT_TRUE(SetPathSecurityNull("x", true));
  EXPECT_FALSE(TakeOwnership("x", true));
  EXPECT_FALSE(AssertTakeOwnership(true, true));
  EXPECT_EQ(SetGenericAllInAcl(1, "x", "Everyone", true), 0u);
  EXPECT_EQ(access_->grants + access_->restricts, 0);
  EXPECT_TRUE(Logged().empty());
}

// For the first two steps, both the call's result and a step line are logged.
// AdjustTokenPrivileges gets one combined line.
TEST_F(SecurityTest, AssertTakeOwnershipReportsEachFailingStep) {
  access_->privilege = Ok();
  EXPECT_TRUE(AssertTakeOwnership(true, true));
  access_->privilege = Fail("OpenProcessToken", 6, 6);
  EXPECT_FALSE(AssertTakeOwnership(true, true));
  access_->privilege = Fail("LookupPrivilegeValue", 1313, 1313);
  EXPECT_FALSE(AssertTakeOwnership(true, true));
  access_->privilege = Fail("AdjustTokenPrivileges", 1300, 1300);
  EXPECT_FALSE(AssertTakeOwnership(true, true));
  EXPECT_FALSE(AssertTakeOwnership(false, false));  // call line only without Report
  EXPECT_EQ(Logged(), (std::vector<std::string>{
                          "result false error code 6:text of 6 from OpenProcessToken",
                          "AssertTakeOwnership:OpenProcessToken failed",
                          "result false error code 1313:text of 1313 from LookupPrivilegeValue",
                          "AssertTakeOwnership:LookupPrivilegeValue failed",
                          "AssertTakeOwnership:error code 1300:text of 1300 from AdjustTokenPrivileges"}));
}

// A successful lookup stores lookupName as the Everyone name, and a failed one clears it. Only the
// ConvertStringSidToSid failure with a nonzero last error is logged, and under the name
// LookupAlias.
TEST_F(SecurityTest, LookupAliasFindsTheLocalName) {
  access_->lookup = Ok();
  EXPECT_TRUE(LookupAlias("WD", true));
  EXPECT_EQ(EveryoneAccountName(), "Jeder");
  access_->lookup = Fail("LookupAccountSid", 1332, 1332);
  EXPECT_FALSE(LookupAlias("WD", true));
  EXPECT_EQ(EveryoneAccountName(), "");
  access_->lookup = Fail("ConvertStringSidToSid", 1337, 1337);
  EXPECT_FALSE(LookupAlias("S-bad", true));
  access_->lookup = Fail("ConvertStringSidToSid", 1337, 0);
  EXPECT_FALSE(LookupAlias("S-bad", true));
  EXPECT_EQ(Logged(), (std::vector<std::string>{
                          "LookupAlias:error code 1337:text of 1337 from LookupAlias"}));
}

TEST_F(SecurityTest, SetGenericAllInAclCodesAndReports) {
  // An empty path returns 87 without reaching the access service.
  EXPECT_EQ(SetGenericAllInAcl(1, "", "Everyone", true), 87u);
  EXPECT_EQ(access_->grants, 0);
  access_->grant = Ok();
  EXPECT_EQ(SetGenericAllInAcl(1, "C:\\f", "Jeder", true), 0u);
  struct Case {
    const char* api;
    uint32_t code;
    const char* report;
  } cases[] = {
      {"GetNamedSecurityInfo", 2, nullptr},
      {"GetExplicitEntriesFromACL", 1336, "SetGenericAllInAcl GetExplicitEntriesFromACL failed :C:\\f"},
      {"SetEntriesInAcl", 1332, "SetGenericAllInAcl SetEntriesInAcl failed :C:\\f"},
      {"SetNamedSecurityInfo", 5, nullptr},
  };
  std::vector<std::string> want;
  for (const auto& c : cases) {
    access_->grant = Fail(c.api, c.code, 0);
    EXPECT_EQ(SetGenericAllInAcl(1, "C:\\f", "Jeder", true), c.code) << c.api;
    // The error code in these lines is the result's own last error, 0 here, not the 5 that
    // LastError returns.
    want.push_back("result " + std::to_string(c.code) + " error code 0:text of 0 from " + c.api);
    // Only the two middle steps add a report line naming the path.
    if (c.report) want.push_back(c.report);
  }
  access_->grant = Fail("SetEntriesInAcl", 1332, 0);
  // With the report flag false, only the call's result line is written.
  EXPECT_EQ(SetGenericAllInAcl(1, "C:\\f", "Jeder", false), 1332u);
  want.push_back("result 1332 error code 0:text of 0 from SetEntriesInAcl");
  EXPECT_EQ(Logged(), want);
}

// The real access service of the build.
TEST(NativeSecurity, WorldAccountAndPrivateLogFile) {
  testsupport::NativePlatform p;
  testsupport::ScratchFolder scratch;
  auto* access = p.Get().access.get();
  // The WD alias resolves exactly where the platform has access lists.
  bool found = LookupAlias("WD", false);
  EXPECT_EQ(found, access->HasAccessLists());
  if (found) EXPECT_FALSE(EveryoneAccountName().empty());
  EXPECT_FALSE(LookupAlias("not a sid", false));
  // An empty path yields 87 only where access lists exist, and 0 elsewhere.
  EXPECT_EQ(SetGenericAllInAcl(1, "", "Everyone", false), access->HasAccessLists() ? 87u : 0u);

  TLogOutput log(scratch.Path(), "P");
  log.Write("one");
  EXPECT_TRUE(SetPathSecurityNull(log.FileName(), false));
  EXPECT_TRUE(access->CurrentUserCanWrite(log.FileName()));
  EXPECT_FALSE(access->OpenToOthers(log.FileName()));
  // Taking ownership succeeds exactly where access lists exist.
  EXPECT_EQ(TakeOwnership(log.FileName(), false), access->HasAccessLists());

  // Whatever the account may hold, switching the privilege off again works
  // whenever switching it on did.
  bool on = AssertTakeOwnership(true, false);
  if (on) EXPECT_TRUE(AssertTakeOwnership(false, false));
  if (!access->HasAccessLists()) EXPECT_FALSE(on);
}

}  // namespace
