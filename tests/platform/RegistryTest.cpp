// The native registry as the settings code uses it: typed values, keys, the
// two roots. Runs on the hive (POSIX) and on the real registry (Windows).
#include <gtest/gtest.h>

#include <string>

#include "testsupport/RegistryScratch.h"

using platform::RegRoot;
using platform::RegType;

namespace {

// One key under each root that the fixture clears before and after every test.
const char kTestKey[] = "\\Software\\Trimline Registry Test";

class RegistryTest : public ::testing::Test {
 protected:
  // Deleting first removes anything an interrupted run left behind, which matters on the real
  // Windows registry, where keys persist between runs.
  void SetUp() override {
    reg_ = scratch_.MakeRegistry();
    ASSERT_TRUE(reg_);
    for (RegRoot root : {RegRoot::CurrentUser, RegRoot::LocalMachine})
      testsupport::RegistryScratch::DeleteTree(*reg_, root, kTestKey);
  }
  void TearDown() override {
    for (RegRoot root : {RegRoot::CurrentUser, RegRoot::LocalMachine})
      testsupport::RegistryScratch::DeleteTree(*reg_, root, kTestKey);
  }
  // Declared before reg_, so reg_ is destroyed first and the registry closes before the scratch
  // area goes away.
  testsupport::RegistryScratch scratch_;
  std::unique_ptr<platform::Registry> reg_;
};

TEST_F(RegistryTest, ValuesKeepTheirTypeAndBytes) {
  auto key = reg_->OpenUser(kTestKey, true, true);
  ASSERT_TRUE(key);
  // The length constructor keeps the embedded NULs, which a string literal would cut off.
  std::string zeros("a\0b\0", 4);
  // 30000 bytes checks that a large value is kept whole.
  std::string big(30000, '\x5a');
  ASSERT_TRUE(key->WriteDword("D", 0xFFFFFFFFu));
  ASSERT_TRUE(key->WriteString("S", "Cutter on LAN"));
  ASSERT_TRUE(key->WriteString("Empty", ""));
  ASSERT_TRUE(key->WriteBinary("B", zeros));
  ASSERT_TRUE(key->WriteBinary("Big", big));
  ASSERT_TRUE(key->WriteBinary("None", ""));

  struct Case {
    const char* name;
    RegType type;
    uint32_t dword;
    std::string data;
  } cases[] = {
      {"D", RegType::Dword, 0xFFFFFFFFu, ""},
      {"d", RegType::Dword, 0xFFFFFFFFu, ""},  // names ignore case
      {"S", RegType::String, 0, "Cutter on LAN"},
      {"Empty", RegType::String, 0, ""},
      {"B", RegType::Binary, 0, zeros},
      {"Big", RegType::Binary, 0, big},
      {"None", RegType::Binary, 0, ""},
      {"Absent", RegType::Missing, 0, ""},
  };
  // Read through a second connection as well: what one writes, the other sees.
  auto again = scratch_.MakeRegistry()->OpenUser(kTestKey);
  ASSERT_TRUE(again);
  // Each case is read through both the writing key and a key from a second registry.
  for (auto* k : {key.get(), again.get()}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      platform::RegValue v = k->Read(c.name);
      EXPECT_EQ(v.type, c.type);
      if (c.type == RegType::Dword) EXPECT_EQ(v.dword, c.dword);
      else EXPECT_EQ(v.data, c.data);
    }
  }
}

TEST_F(RegistryTest, RewritingChangesTheTypeAndDeletingReportsAbsence) {
  auto key = reg_->OpenUser(kTestKey, true, true);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->WriteDword("V", 7));
  // "v" is the same name as "V" because case is ignored, so this replaces the DWORD with a string.
  ASSERT_TRUE(key->WriteString("v", "7"));
  EXPECT_EQ(key->Read("V").type, RegType::String);
  ASSERT_TRUE(key->WriteBinary("V", std::string("\x07\0\0\0", 4)));
  // The stored kind is kept, not guessed from the length: four bytes written as binary stay
  // binary.
  EXPECT_EQ(key->Read("V").type, RegType::Binary) << "four binary bytes are not a DWORD";
  EXPECT_TRUE(key->DeleteValue("V"));
  EXPECT_EQ(key->Read("V").type, RegType::Missing);
  // A second delete reports that the value was already gone.
  EXPECT_FALSE(key->DeleteValue("V"));
}

TEST_F(RegistryTest, KeysAreMadeOnRequestListedAndDeletedLeafFirst) {
  const std::string child = std::string(kTestKey) + "\\Queues\\Cutter A";
  // Neither the leaf nor the test key exists yet, so both opens without create return null.
  EXPECT_EQ(reg_->OpenUser(child), nullptr);
  EXPECT_EQ(reg_->OpenUser(kTestKey), nullptr) << "opening must not create";
  // Creating the leaf also creates Queues and the test key above it.
  auto made = reg_->OpenUser(child, true, true);
  ASSERT_TRUE(made);
  ASSERT_TRUE(made->WriteString("Port", "FILE Output"));
  ASSERT_TRUE(reg_->OpenUser(std::string(kTestKey) + "\\Queues", true, true)->WriteDword("Count", 1));

  // A lower-case path finds the key created as "Queues".
  auto parent = reg_->OpenUser(std::string(kTestKey) + "\\queues");
  ASSERT_TRUE(parent);
  EXPECT_EQ(parent->SubKeyNames(), std::vector<std::string>{"Cutter A"});
  EXPECT_EQ(parent->ValueNames(), std::vector<std::string>{"Count"});
  // The same key without the leading separator.
  ASSERT_TRUE(reg_->OpenUser(child.substr(1)));
  EXPECT_EQ(reg_->OpenUser(child.substr(1))->Read("Port").data, "FILE Output");

  // Deleting works only from the leaf up: a key that still has subkeys is refused.
  EXPECT_FALSE(reg_->DeleteKey(RegRoot::CurrentUser, std::string(kTestKey) + "\\Queues"))
      << "a key with subkeys stays";
  EXPECT_TRUE(reg_->DeleteKey(RegRoot::CurrentUser, child));
  EXPECT_EQ(reg_->OpenUser(child), nullptr);
  // The handle outlives its deleted key; writes fail and reads show Missing.
  EXPECT_FALSE(made->WriteString("Port", "USB")) << "a deleted key takes no values";
  EXPECT_EQ(made->Read("Port").type, RegType::Missing);
  // Deleting a key that no longer exists reports failure.
  EXPECT_FALSE(reg_->DeleteKey(RegRoot::CurrentUser, child));
}

TEST_F(RegistryTest, ReadOnlyKeyRefusesWrites) {
  ASSERT_TRUE(reg_->OpenUser(kTestKey, true, true)->WriteDword("X", 1));
  // Opened without write access: reads work, while writes and deletes are refused and leave the
  // value as it was.
  auto ro = reg_->OpenUser(kTestKey, false, false);
  ASSERT_TRUE(ro);
  EXPECT_EQ(ro->Read("X").dword, 1u);
  EXPECT_FALSE(ro->WriteDword("X", 2));
  EXPECT_FALSE(ro->DeleteValue("X"));
  EXPECT_EQ(ro->Read("X").dword, 1u);
}

TEST_F(RegistryTest, MachineAndUserPartsAreSeparate) {
  auto user = reg_->Open(RegRoot::CurrentUser, kTestKey, true, true);
  auto machine = reg_->Open(RegRoot::LocalMachine, kTestKey, true, true);
  ASSERT_TRUE(user && machine);
  ASSERT_TRUE(user->WriteString("Who", "user"));
  ASSERT_TRUE(machine->WriteString("Who", "machine"));
  // The same path under the two roots keeps separate values.
  EXPECT_EQ(reg_->Open(RegRoot::CurrentUser, kTestKey, false, false)->Read("Who").data, "user");
  EXPECT_EQ(reg_->Open(RegRoot::LocalMachine, kTestKey, false, false)->Read("Who").data, "machine");
}

}  // namespace
