// Value kinds the settings code never writes but a real registry may hold:
// each must read as something other than a DWORD or a string.
#ifdef _WIN32
#include <gtest/gtest.h>

#include "platform/win32/Win.h"
#include "testsupport/RegistryScratch.h"

using platform::RegType;

namespace {

TEST(RegistryWin32, ForeignValueKindsAreNeitherDwordNorString) {
  testsupport::RegistryScratch scratch;
  auto reg = scratch.MakeRegistry();
  const char kPath[] = "Software\\Trimline Registry Kinds";
  // Removes any key left from an earlier run; the result is not checked, since the key is usually
  // absent.
  reg->DeleteKey(platform::RegRoot::CurrentUser, kPath);
  HKEY raw = nullptr;
  // Uses the Win32 call directly, because the registry wrapper writes only DWORDs, strings and
  // binary.
  ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, kPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &raw,
                              nullptr),
            ERROR_SUCCESS);
  // Wraps the raw handle for the writes below.
  platform::win32::Hkey key(raw);
  struct Case {
    const char* name;
    DWORD kind;
    std::string bytes;
    RegType expected;
  } cases[] = {
      {"short dword", REG_DWORD, std::string("\x01\x00", 2), RegType::Binary},
      {"qword", REG_QWORD, std::string(8, '\x01'), RegType::Binary},
      {"big-endian dword", REG_DWORD_BIG_ENDIAN, std::string("\0\0\0\x01", 4), RegType::Binary},
      {"multi string", REG_MULTI_SZ, std::string("a\0b\0\0", 5), RegType::Binary},
      {"none", REG_NONE, std::string("x", 1), RegType::Binary},
      {"expandable string", REG_EXPAND_SZ, std::string("%TEMP%\0", 7), RegType::String},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(::RegSetValueExA(key.get(), c.name, 0, c.kind, reinterpret_cast<const BYTE*>(c.bytes.data()),
                               static_cast<DWORD>(c.bytes.size())),
              ERROR_SUCCESS)
        << c.name;
  }
  auto opened = reg->OpenUser(kPath);
  ASSERT_TRUE(opened);
  for (const auto& c : cases) EXPECT_EQ(opened->Read(c.name).type, c.expected) << c.name;
  EXPECT_EQ(opened->Read("expandable string").data, "%TEMP%");
  // Removes the key so later runs start from scratch.
  EXPECT_TRUE(reg->DeleteKey(platform::RegRoot::CurrentUser, kPath));
}

}  // namespace
#endif
