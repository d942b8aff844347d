// Which access lists leave a file open to other accounts: every entry is
// read, not only one for Everyone.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/FileAccess.h"
#include "platform/Platform.h"
#include "platform/win32/Win32Platform.h"
// Win.h after the platform headers (windows.h renames their A/W-named
// members), before the other system headers.
#include "platform/win32/Win.h"
#include <sddl.h>

namespace {

std::string UserSidText() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  platform::win32::Handle token(raw);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::string buf(size, '\0');
  if (!::GetTokenInformation(token.get(), TokenUser, buf.data(), size, &size)) return {};
  char* text = nullptr;
  if (!::ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &text)) return {};
  std::string out = text;
  ::LocalFree(text);
  return out;
}

// A security descriptor made from its text form, freed at the end.
class Descriptor {
 public:
  explicit Descriptor(const std::string& text) {
    ok_ = ::ConvertStringSecurityDescriptorToSecurityDescriptorA(text.c_str(), SDDL_REVISION_1, &sd_, nullptr);
  }
  ~Descriptor() {
    if (sd_) ::LocalFree(sd_);
  }
  bool ok() const { return ok_; }
  PSECURITY_DESCRIPTOR get() const { return sd_; }
  PACL Dacl() const {
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ::GetSecurityDescriptorDacl(sd_, &present, &dacl, &defaulted);
    return present ? dacl : nullptr;
  }
  PSID Owner() const {
    BOOL defaulted = FALSE;
    PSID owner = nullptr;
    ::GetSecurityDescriptorOwner(sd_, &owner, &defaulted);
    return owner;
  }

 private:
  PSECURITY_DESCRIPTOR sd_ = nullptr;
  BOOL ok_ = FALSE;
};

TEST(FileAccessWin32, AnyOtherAccountThatMayWriteOpensTheList) {
  const std::string user = UserSidText();
  ASSERT_FALSE(user.empty());
  // The owner is another account than this user: it counts as the owner's side too.
  const std::string owner = "O:S-1-5-21-1-2-3-1500";
  const std::string own = "(A;;FA;;;" + user + ")(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;S-1-5-21-1-2-3-1500)";
  struct Case {
    const char* who;
    std::string dacl;
    bool open;
  } cases[] = {
      {"owner, this user, system and administrators", "D:P" + own, false},
      {"Users may read", "D:P" + own + "(A;;FR;;;BU)", false},
      {"Users may write", "D:P" + own + "(A;;FW;;;BU)", true},
      {"Users may append", "D:P" + own + "(A;;0x4;;;BU)", true},
      {"Users may change the list", "D:P" + own + "(A;;WD;;;BU)", true},
      {"Authenticated Users, full access", "D:P" + own + "(A;;FA;;;AU)", true},
      {"Everyone, generic all", "D:P" + own + "(A;;GA;;;WD)", true},
      {"another account may write", "D:P" + own + "(A;;FW;;;S-1-5-21-1-2-3-1600)", true},
      {"Users denied", "D:P" + own + "(D;;FA;;;BU)", false},
      {"Users, for children only", "D:P" + own + "(A;OICIIO;FA;;;BU)", false},
      {"an empty list", "D:P", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.who);
    Descriptor sd(owner + c.dacl);
    ASSERT_TRUE(sd.ok()) << c.dacl;
    EXPECT_EQ(platform::win32::AccessListOpensToOthers(sd.Dacl(), sd.Owner()), c.open);
  }
  EXPECT_TRUE(platform::win32::AccessListOpensToOthers(nullptr, nullptr)) << "no list: everyone may do anything";
}

// On a file the list is read from the file (what Wine keeps of a list: the
// owner and Everyone).
TEST(FileAccessWin32, OpenToOthersReadsTheFilesList) {
  auto native = platform::CreateNativePlatform();
  const std::string file =
      (std::filesystem::temp_directory_path() / ("tl-acl-" + std::to_string(::GetCurrentProcessId()))).string();
  std::ofstream(file) << "x";
  const std::string own = "D:P(A;;FA;;;" + UserSidText() + ")(A;;FA;;;SY)";
  for (const auto& [dacl, open] : {std::pair<std::string, bool>{own, false}, {own + "(A;;FA;;;WD)", true}}) {
    SCOPED_TRACE(dacl);
    Descriptor sd(dacl);
    ASSERT_TRUE(sd.ok());
    ASSERT_TRUE(::SetFileSecurityA(file.c_str(), DACL_SECURITY_INFORMATION, sd.get())) << ::GetLastError();
    EXPECT_EQ(native->access->OpenToOthers(file), open);
  }
  std::error_code ec;
  std::filesystem::remove(file, ec);
}

}  // namespace
#endif
