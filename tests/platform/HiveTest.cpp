// The hive file behind the POSIX registry: writers in several processes,
// damaged files, the keys Windows itself would answer.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sqlite3.h>

#include "platform/RegistryScratch.h"
#include "platform/posix/Hive.h"

using platform::RegRoot;
using platform::RegType;
namespace fs = std::filesystem;

namespace {

std::string ReadFileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

TEST(Hive, TwoProcessesWritingAtOnceLoseNothing) {
  RegistryScratch scratch;
  constexpr int kEach = 1000;
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  pid_t kids[2];
  for (int w = 0; w < 2; ++w) {
    kids[w] = ::fork();
    ASSERT_GE(kids[w], 0);
    if (kids[w] == 0) {
      ::close(gate[1]);
      int failures = 0;
      {
        auto reg = scratch.MakeRegistry();  // opens its own connection at first use
        auto key = reg->OpenUser("\\Software\\Load", true, true);
        char go;
        (void)!::read(gate[0], &go, 1);  // both start together when the gate closes
        if (!key) ::_exit(100);
        for (int i = 0; i < kEach; ++i) {
          std::string name = "w" + std::to_string(w) + "-" + std::to_string(i);
          if (!(i % 3 == 0 ? key->WriteDword(name, static_cast<uint32_t>(i))
                           : key->WriteString(name, name)))
            ++failures;
        }
      }
      ::_exit(failures > 99 ? 99 : failures);
    }
  }
  ::close(gate[0]);
  ::close(gate[1]);
  for (pid_t kid : kids) {
    int status = 0;
    ASSERT_EQ(::waitpid(kid, &status, 0), kid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "writes that reported failure";
  }
  auto key = scratch.MakeRegistry()->OpenUser("\\Software\\Load");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->ValueNames().size(), size_t(2 * kEach));
  for (int w = 0; w < 2; ++w) {
    for (int i = 0; i < kEach; ++i) {
      std::string name = "w" + std::to_string(w) + "-" + std::to_string(i);
      auto v = key->Read(name);
      if (i % 3 == 0) {
        ASSERT_EQ(v.type, RegType::Dword) << name;
        ASSERT_EQ(v.dword, uint32_t(i)) << name;
      } else {
        ASSERT_EQ(v.type, RegType::String) << name;
        ASSERT_EQ(v.data, name);
      }
    }
  }
}

// A hive with enough values to span many pages, closed so that its journal is
// folded back into the file.
std::string MakeFullHive(const std::string& file) {
  {
    auto hive = std::make_shared<platform::posix::Hive>(file);
    auto reg = platform::posix::CreateHiveRegistry(hive);
    auto key = reg->OpenUser("\\Software\\Full", true, true);
    for (int i = 0; i < 400; ++i) key->WriteString("v" + std::to_string(i), std::string(200, 'x'));
  }
  return ReadFileBytes(file);
}

std::string OtherDatabase(const std::string& file) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE keys(a); CREATE TABLE vals(b); INSERT INTO keys VALUES(1);", nullptr,
               nullptr, nullptr);
  sqlite3_close(db);
  return ReadFileBytes(file);
}

TEST(Hive, DamagedFileIsMovedAsideKeptAndReplaced) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string& file)> spoil;  // returns the spoilt bytes
  } cases[] = {
      {"garbage",
       [](const std::string& f) {
         std::string junk;
         for (int i = 0; i < 5000; ++i) junk += static_cast<char>((i * 7919) % 251);
         WriteFileBytes(f, junk);
         return junk;
       }},
      {"truncated to a third",
       [](const std::string& f) {
         std::string full = MakeFullHive(f);
         WriteFileBytes(f, full.substr(0, full.size() / 3));
         return full.substr(0, full.size() / 3);
       }},
      {"truncated inside the header",
       [](const std::string& f) {
         std::string full = MakeFullHive(f);
         WriteFileBytes(f, full.substr(0, 60));
         return full.substr(0, 60);
       }},
      {"a database of another shape", [](const std::string& f) { return OtherDatabase(f); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RegistryScratch scratch;
    std::string spoilt = c.spoil(scratch.HiveFile());

    auto hive = std::make_shared<platform::posix::Hive>(scratch.HiveFile());
    EXPECT_TRUE(hive->Persistent());
    auto aside = scratch.AsideFiles();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(hive->MovedAside(), aside[0].string());
    EXPECT_TRUE(ReadFileBytes(aside[0]) == spoilt) << "the damaged file is kept as it was";

    // The fresh hive works and is empty.
    auto reg = platform::posix::CreateHiveRegistry(hive);
    EXPECT_EQ(reg->OpenUser("\\Software\\Full"), nullptr);
    auto key = reg->OpenUser("\\Software\\After", true, true);
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->WriteDword("Ok", 1));
    EXPECT_EQ(platform::posix::CreateHiveRegistry(
                  std::make_shared<platform::posix::Hive>(scratch.HiveFile()))
                  ->OpenUser("\\Software\\After")
                  ->Read("Ok")
                  .dword,
              1u);
    EXPECT_EQ(scratch.AsideFiles().size(), 1u) << "a sound hive is not moved";
  }
}

TEST(Hive, ForeignValueKindsAreNeitherDwordNorString) {
  RegistryScratch scratch;
  {
    auto key = scratch.MakeRegistry()->OpenUser("\\Software\\Kinds", true, true);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->WriteDword("placeholder", 0));
  }
  // Rows another writer might have left: kinds and lengths the registry allows.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(scratch.HiveFile().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "INSERT INTO vals(key, name, type, data) SELECT key, 'short dword', 4, x'0100'"
                         " FROM vals WHERE name = 'placeholder';"
                         "INSERT INTO vals(key, name, type, data) SELECT key, 'qword', 11, x'0100000000000000'"
                         " FROM vals WHERE name = 'placeholder';"
                         "INSERT INTO vals(key, name, type, data) SELECT key, 'multi', 7, x'610000'"
                         " FROM vals WHERE name = 'placeholder';"
                         "INSERT INTO vals(key, name, type, data) SELECT key, 'expand', 2, '%TEMP%'"
                         " FROM vals WHERE name = 'placeholder';",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  auto key = scratch.MakeRegistry()->OpenUser("\\Software\\Kinds");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->Read("short dword").type, RegType::Binary);
  EXPECT_EQ(key->Read("qword").type, RegType::Binary);
  EXPECT_EQ(key->Read("multi").type, RegType::Binary);
  EXPECT_EQ(key->Read("expand").type, RegType::String);
  EXPECT_EQ(key->Read("expand").data, "%TEMP%");
}

TEST(Hive, UnusableFolderLeavesAHiveInMemory) {
  RegistryScratch scratch;
  // A file where the hive's folder should be: nothing can be made there.
  WriteFileBytes(scratch.Folder() / "blocker", "x");
  auto hive = std::make_shared<platform::posix::Hive>((scratch.Folder() / "blocker" / "registry.db").string());
  EXPECT_FALSE(hive->Persistent());
  auto key = platform::posix::CreateHiveRegistry(hive)->OpenUser("\\Software\\Run", true, true);
  ASSERT_TRUE(key);
  EXPECT_TRUE(key->WriteString("Name", "kept for the run"));
  EXPECT_EQ(key->Read("Name").data, "kept for the run");
  EXPECT_EQ(ReadFileBytes(scratch.Folder() / "blocker"), "x");
}

TEST(Hive, WindowsOwnKeysAnswerUntilTheHiveHoldsValues) {
  RegistryScratch scratch;
  auto reg = scratch.MakeRegistry();
  const char kFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  auto folders = reg->OpenUser(kFolders);
  ASSERT_TRUE(folders);
  auto appData = folders->Read("AppData");
  EXPECT_EQ(appData.type, RegType::String);
  EXPECT_FALSE(appData.data.empty());
  EXPECT_EQ(folders->Read("Personal").type, RegType::Missing);

  auto intl = reg->OpenUser("\\Control Panel\\International");
  ASSERT_TRUE(intl);
  EXPECT_EQ(intl->Read("sDecimal").data, ".");
  EXPECT_EQ(intl->Read("sNegativeSign").data, "-");

  ASSERT_TRUE(reg->OpenUser("\\Control Panel\\International", true, true)->WriteString("sDecimal", ","));
  ASSERT_TRUE(reg->OpenUser(kFolders, true, true)->WriteString("AppData", "/srv/appdata"));
  auto fresh = scratch.MakeRegistry();
  EXPECT_EQ(fresh->OpenUser("\\Control Panel\\International")->Read("sDecimal").data, ",");
  EXPECT_EQ(fresh->OpenUser("\\Control Panel\\International")->Read("sNegativeSign").data, "-");
  EXPECT_EQ(fresh->OpenUser(kFolders)->Read("AppData").data, "/srv/appdata");
}

TEST(Hive, DefaultPlaceFollowsTheConfigurationFolder) {
  RegistryScratch scratch;  // sets TRIMLINE_HIVE
  EXPECT_EQ(platform::posix::DefaultHivePath(), scratch.HiveFile());
  std::string saved = scratch.HiveFile();
  ::unsetenv("TRIMLINE_HIVE");
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string oldXdg = xdg ? xdg : "";
  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(platform::posix::DefaultHivePath(), "/cfg/trimline/registry.db");
  ::unsetenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (home && *home) {
    EXPECT_EQ(platform::posix::DefaultHivePath(), std::string(home) + "/.config/trimline/registry.db");
  }
  if (xdg) ::setenv("XDG_CONFIG_HOME", oldXdg.c_str(), 1);
  ::setenv("TRIMLINE_HIVE", saved.c_str(), 1);
}

}  // namespace
#endif
