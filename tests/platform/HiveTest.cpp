// The hive file behind the POSIX registry: writers in several processes,
// damaged files, the keys Windows itself would answer.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <sqlite3.h>

#include "platform/posix/Hive.h"
#include "testsupport/RegistryScratch.h"
#include "testsupport/TwoProcesses.h"

using platform::RegRoot;
using platform::RegType;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string, because
// the stream simply reads nothing.
std::string ReadFileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncates and rewrites the file, or creates it, so the bytes on disk are exactly the given
// string, embedded NULs included.
void WriteFileBytes(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Checks that two processes writing to the same hive at the same time each get every write
// confirmed, and that all 2000 values can then be read back with their kind and data.
TEST(Hive, TwoProcessesWritingAtOnceLoseNothing) {
  testsupport::RegistryScratch scratch;
  constexpr int kEach = 1000;
  // Each process runs the lambda with its own w and returns its count of failed writes, so the
  // check below expects a zero from each of the two processes.
  auto codes = testsupport::RunInTwoProcesses([&scratch](int w) {
    int failures = 0;
    // Each process makes its own registry from the scratch area rather than sharing one opened
    // before the processes started.
    auto reg = scratch.MakeRegistry();  // opens its own connection at first use
    auto key = reg->OpenUser("\\Software\\Load", true, true);
    // A code that cannot be confused with zero failures, so a key that cannot be made fails the
    // check below.
    if (!key) return 100;
    for (int i = 0; i < kEach; ++i) {
      // The w prefix keeps the two processes' names apart; process 0 writes w0-0 to w0-999 and
      // process 1 writes w1-0 to w1-999.
      std::string name = "w" + std::to_string(w) + "-" + std::to_string(i);
      // Every third value is a DWORD and the rest are strings holding their own name: i = 3 stores
      // DWORD 3 under "w0-3", and i = 4 stores the string "w0-4".
      if (!(i % 3 == 0 ? key->WriteDword(name, static_cast<uint32_t>(i)) : key->WriteString(name, name)))
        ++failures;
    }
    return failures;
  });
  // Compares both process results at once, so the failure message shows which process failed.
  EXPECT_EQ(codes, (std::array<int, 2>{0, 0})) << "writes that reported failure";
  // A fresh registry opened after both processes have ended reads what actually reached the file.
  auto key = scratch.MakeRegistry()->OpenUser("\\Software\\Load");
  ASSERT_TRUE(key);
  // 2 * 1000 = 2000 distinct names, so one lost write makes this count come up short.
  EXPECT_EQ(key->ValueNames().size(), size_t(2 * kEach));
  for (int w = 0; w < 2; ++w) {
    for (int i = 0; i < kEach; ++i) {
      std::string name = "w" + std::to_string(w) + "-" + std::to_string(i);
      auto v = key->Read(name);
      // Repeats the writer's own choice of i % 3, so every value is checked against the kind it
      // was written as.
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
    // The hive, registry and key live only in this inner block, so they are destroyed before the
    // file's bytes are read below.
    auto hive = std::make_shared<platform::posix::Hive>(file);
    auto reg = platform::posix::CreateHiveRegistry(hive);
    auto key = reg->OpenUser("\\Software\\Full", true, true);
    // 400 values of 200 bytes each give about 80,000 bytes of data, far more than one 4096-byte
    // block, so there is a middle page to damage later.
    for (int i = 0; i < 400; ++i) key->WriteString("v" + std::to_string(i), std::string(200, 'x'));
  }
  return ReadFileBytes(file);
}

// Makes a valid SQLite file that has tables named keys and vals but with other columns, so the
// file opens as a database yet cannot serve as a hive. The sqlite3 call results are not checked.
std::string OtherDatabase(const std::string& file) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE keys(a); CREATE TABLE vals(b); INSERT INTO keys VALUES(1);", nullptr,
               nullptr, nullptr);
  sqlite3_close(db);
  return ReadFileBytes(file);
}

// Each case spoils the hive file a different way, then checks that opening it moves the file aside
// byte for byte, reports the damage, carries over only intact values, and leaves a fresh working
// hive.
TEST(Hive, DamagedFileIsMovedAsideKeptAndWhatCanBeReadCarriedOver) {
  struct Case {
    const char* what;
    // Writes the spoilt file at the given path and returns the exact bytes it left there, so they
    // can be compared with the file that was set aside.
    std::function<std::string(const std::string& file)> spoil;  // returns the spoilt bytes
    // True only where the test expects some but not all values to be carried over.
    bool someRecovered;
  } cases[] = {
      {"garbage",
       [](const std::string& f) {
         std::string junk;
         // A fixed pattern, so the same 5000 bytes are produced on every run.
         for (int i = 0; i < 5000; ++i) junk += static_cast<char>((i * 7919) % 251);
         WriteFileBytes(f, junk);
         return junk;
       },
       false},
      {"truncated to a third",
       [](const std::string& f) {
         std::string full = MakeFullHive(f);
         // Integer division keeps the first third of a hive that was fully written and closed,
         // cutting it off partway through its pages.
         WriteFileBytes(f, full.substr(0, full.size() / 3));
         return full.substr(0, full.size() / 3);
       },
       false},
      {"truncated inside the header",
       [](const std::string& f) {
         std::string full = MakeFullHive(f);
         // 60 bytes is shorter than the 100-byte header that every SQLite file begins with.
         WriteFileBytes(f, full.substr(0, 60));
         return full.substr(0, 60);
       },
       false},
      {"one page overwritten",
       [](const std::string& f) {
         std::string full = MakeFullHive(f);
         // Finds the start of the middle 4096-byte block. For a file of 86016 bytes: 86016 / 4096
         // = 21, then 21 / 2 = 10, then 10 * 4096 = 40960, the start of the eleventh block.
         size_t page = full.size() / 4096 / 2 * 4096;
         // Only this one block is overwritten, so values stored before and after it can still be
         // read.
         full.replace(page, 4096, std::string(4096, '\x5a'));
         WriteFileBytes(f, full);
         return full;
       },
       true},
      {"a database of another shape", [](const std::string& f) { return OtherDatabase(f); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::RegistryScratch scratch;
    // The spoiling runs before the Hive below is made, so that Hive is the first to open the
    // damaged file.
    std::string spoilt = c.spoil(scratch.HiveFile());

    auto hive = std::make_shared<platform::posix::Hive>(scratch.HiveFile());
    // Even after damage the hive stays persistent, because a new file takes the old one's place.
    EXPECT_TRUE(hive->Persistent());
    auto aside = scratch.AsideFiles();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(hive->MovedAside(), aside[0].string());
    EXPECT_TRUE(ReadFileBytes(aside[0]) == spoilt) << "the damaged file is kept as it was";
    EXPECT_NE(hive->Notice().find("The settings file " + scratch.HiveFile() + " was damaged ("), std::string::npos)
        << hive->Notice();
    EXPECT_NE(hive->Notice().find("set aside as " + aside[0].string()), std::string::npos) << hive->Notice();

    // What could be read is carried over as it was, and nothing else.
    auto reg = platform::posix::CreateHiveRegistry(hive);
    size_t carried = 0;
    // The key is opened without creating it, so when nothing was recovered it is null and carried
    // stays 0.
    if (auto full = reg->OpenUser("\\Software\\Full")) {
      for (const auto& name : full->ValueNames()) {
        // rfind with position 0 returns 0 only when the name begins with "v", as every value
        // MakeFullHive wrote does.
        ASSERT_EQ(name.rfind("v", 0), 0u) << name;
        ASSERT_EQ(full->Read(name).data, std::string(200, 'x')) << name;
        ++carried;
      }
    }
    // The count the hive reports must match what a reader can actually find: no more and no fewer.
    EXPECT_EQ(carried, hive->Recovered());
    if (c.someRecovered) {
      // Above 200 means values on both sides of the lost middle block survived, not just those
      // before it; below 400 means the lost block cost some values.
      EXPECT_GT(carried, 200u) << "both ends of the damaged page are read";
      EXPECT_LT(carried, 400u);
      EXPECT_NE(hive->Notice().find(std::to_string(carried) + " values were read from it"), std::string::npos);
    }
    // The fresh hive works.
    auto key = reg->OpenUser("\\Software\\After", true, true);
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->WriteDword("Ok", 1));
    // A second Hive on the same path must read the DWORD back, which proves the new file was
    // written to disk.
    EXPECT_EQ(platform::posix::CreateHiveRegistry(
                  std::make_shared<platform::posix::Hive>(scratch.HiveFile()))
                  ->OpenUser("\\Software\\After")
                  ->Read("Ok")
                  .dword,
              1u);
    EXPECT_EQ(scratch.AsideFiles().size(), 1u) << "a sound hive is not moved";
  }
}

// The key under LocalMachine where queues are defined; each queue is a subkey with a Port value.
const char kPrinters[] = "\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";

// A store of one file as an earlier version wrote it: the settings and the
// cutter queues side by side.
std::unique_ptr<platform::Registry> OneFileStore(const std::string& file, platform::posix::HiveOptions o = {}) {
  // A registry over that one file alone, without the separate queue file, so it shows what the
  // file itself holds.
  return platform::posix::CreateHiveRegistry(std::make_shared<platform::posix::Hive>(file, o));
}

// The ASSERTs here return from this helper only, so callers carry on after a failure here; gtest
// still marks the test as failed.
void DefineQueue(platform::Registry& reg, const std::string& name, const std::string& port) {
  auto k = reg.Open(RegRoot::LocalMachine, std::string(kPrinters) + "\\" + name, true, true);
  ASSERT_TRUE(k);
  ASSERT_TRUE(k->WriteString("Port", port));
}

// Opens without creating and read-only; "(none)" stands in for a missing queue so a failed
// comparison shows that nothing was found.
std::string QueuePort(platform::Registry& reg, const std::string& name) {
  auto k = reg.Open(RegRoot::LocalMachine, std::string(kPrinters) + "\\" + name, false, false);
  return k ? k->Read("Port").data : std::string("(none)");
}

// Returns an empty list when the printers key does not exist, so a file with no queues compares
// equal to {}.
std::vector<std::string> QueueNames(platform::Registry& reg) {
  auto k = reg.Open(RegRoot::LocalMachine, kPrinters, false, false);
  return k ? k->SubKeyNames() : std::vector<std::string>{};
}

// The queues have a file of their own: queues of an earlier version move
// there once, and damage to either file costs the other nothing.
TEST(Hive, QueuesMoveToTheirOwnFileAndEachFileIsRepairedOnItsOwn) {
  testsupport::RegistryScratch scratch;
  const fs::path queueFile = scratch.Folder() / "queues.db";
  {
    // This writes both a setting and a queue into the settings file itself, which is the one-file
    // layout that must be migrated.
    auto old = OneFileStore(scratch.HiveFile());
    ASSERT_TRUE(old->OpenUser("\\Software\\Mine", true, true)->WriteString("Who", "me"));
    DefineQueue(*old, "Shop", "TRIML:/dev/ttyUSB0");
  }
  {
    // The first registry made in the usual way moves the queue to the queue file, and must report
    // nothing while doing so.
    auto reg = scratch.MakeRegistry();
    EXPECT_EQ(QueuePort(*reg, "Shop"), "TRIML:/dev/ttyUSB0");
    EXPECT_TRUE(reg->Notices().empty());
  }
  EXPECT_TRUE(fs::exists(queueFile));
  // Seen through the settings file alone, the queue is gone, so it was moved rather than copied.
  EXPECT_EQ(QueueNames(*OneFileStore(scratch.HiveFile())), std::vector<std::string>{})
      << "taken out of the settings file";
  // A second normal start still lists Shop exactly once, so the move does not happen again.
  EXPECT_EQ(QueueNames(*scratch.MakeRegistry()), std::vector<std::string>{"Shop"}) << "moved once, not lost";

  // A damaged settings file is set aside alone: the queues stay.
  WriteFileBytes(scratch.HiveFile(), std::string(4096, '\x9c'));
  {
    auto reg = scratch.MakeRegistry();
    EXPECT_EQ(QueuePort(*reg, "Shop"), "TRIML:/dev/ttyUSB0");
    auto notices = reg->Notices();
    // Only the settings file is reported; the queue file opened cleanly.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].rfind("The settings file " + scratch.HiveFile() + " was damaged", 0), 0u) << notices[0];
    ASSERT_TRUE(reg->OpenUser("\\Software\\Mine", true, true)->WriteString("Who", "me again"));
  }
  // A damaged queue file is set aside alone: the settings stay.
  WriteFileBytes(queueFile, std::string(4096, '\x9c'));
  {
    auto reg = scratch.MakeRegistry();
    EXPECT_EQ(reg->OpenUser("\\Software\\Mine")->Read("Who").data, "me again");
    auto notices = reg->Notices();
    ASSERT_EQ(notices.size(), 1u);
    // This time the one notice names the queue file, and it is worded differently from the
    // settings-file notice.
    EXPECT_EQ(notices[0].rfind("The cutter queue file " + queueFile.string() + " was damaged", 0), 0u) << notices[0];
    // The first queue defined in the fresh queue file.
    DefineQueue(*reg, "Annex", "TRIML:LAN");
  }
  // Shop was lost with the damaged queue file; only the queue defined after the repair remains.
  EXPECT_EQ(QueueNames(*scratch.MakeRegistry()), std::vector<std::string>{"Annex"});
  // One file set aside for each of the two damages.
  EXPECT_EQ(scratch.AsideFiles().size(), 2u);
}

// The machine-wide queue file an administrator provides: its queues are
// listed, never changed or moved, and the user's own queues go to the
// user's file.
TEST(Hive, MachineWideQueuesAreOnlyRead) {
  testsupport::RegistryScratch scratch;
  // The machine-wide queue file sits under the scratch machine folder, apart from the user's own
  // folder.
  const fs::path machineFile = fs::path(scratch.MachineFolder()) / "trimline" / "queues.db";
  fs::create_directories(machineFile.parent_path());
  // The administrator's file is written by a one-file store, so it holds one queue in the hive's
  // own layout.
  DefineQueue(*OneFileStore(machineFile.string()), "Shop", "TRIML:LAN");
  // Kept so the test can later check that the file has not changed by a single byte.
  const std::string provided = ReadFileBytes(machineFile);
  {
    auto reg = scratch.MakeRegistry();
    EXPECT_EQ(QueuePort(*reg, "Shop"), "TRIML:LAN");
    // Deleting a queue that comes only from the machine-wide file is refused, and the error names
    // that file.
    EXPECT_FALSE(reg->DeleteKey(RegRoot::LocalMachine, std::string(kPrinters) + "\\Shop"));
    EXPECT_NE(reg->LastError(RegRoot::LocalMachine).find("it is defined in the machine-wide cutter queue file " +
                                                         machineFile.string() + ", which only its administrator"),
              std::string::npos)
        << reg->LastError(RegRoot::LocalMachine);
    DefineQueue(*reg, "Mine", "TRIML:USB");
    // "shop" differs from "Shop" only in case. Names match regardless of case, so this user queue
    // takes the place of the machine one.
    DefineQueue(*reg, "shop", "TRIML:COM2");  // the user's own definition goes over it
    // The machine's Shop does not also appear, because the user's "shop" covers that name.
    EXPECT_EQ(QueueNames(*reg), (std::vector<std::string>{"Mine", "shop"}));
    // A lookup under the machine's spelling returns the user's port.
    EXPECT_EQ(QueuePort(*reg, "Shop"), "TRIML:COM2");
  }
  EXPECT_TRUE(ReadFileBytes(machineFile) == provided) << "the administrator's file is never written";
  // The user's queues went to the queue file in the user's own folder.
  EXPECT_EQ(QueueNames(*OneFileStore((scratch.Folder() / "queues.db").string())),
            (std::vector<std::string>{"Mine", "shop"}));

  // Damaged: told, read as far as it goes, left where it is.
  std::string spoilt = provided;
  // Overwrites the first 16 bytes, where an SQLite file keeps its format string, so the file is no
  // longer recognised as a database.
  spoilt.replace(0, 16, std::string(16, 'x'));
  WriteFileBytes(machineFile, spoilt);
  auto reg = scratch.MakeRegistry();
  // The user's own queue file is unaffected by the damage to the machine-wide file.
  EXPECT_EQ(QueuePort(*reg, "Mine"), "TRIML:USB");
  auto notices = reg->Notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find(machineFile.string() + " is damaged"), std::string::npos) << notices[0];
  EXPECT_NE(notices[0].find("Its administrator should replace it"), std::string::npos) << notices[0];
  // The damaged machine-wide file is left in place and unchanged.
  EXPECT_TRUE(ReadFileBytes(machineFile) == spoilt);
  // Unlike the user's files, nothing is moved aside here.
  EXPECT_TRUE(scratch.AsideFiles().empty());
}

TEST(Hive, ForeignValueKindsAreNeitherDwordNorString) {
  testsupport::RegistryScratch scratch;
  {
    // The placeholder value creates the key's row so the raw SQL below can copy its key id.
    auto key = scratch.MakeRegistry()->OpenUser("\\Software\\Kinds", true, true);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->WriteDword("placeholder", 0));
  }
  // Rows another writer might have left: kinds and lengths the registry allows.
  sqlite3* db = nullptr;
  // The registry above has already gone out of scope, so the file is opened directly here with no
  // other connection open.
  ASSERT_EQ(sqlite3_open(scratch.HiveFile().c_str(), &db), SQLITE_OK);
  // Each INSERT ... SELECT takes the key column from the placeholder row, so the new rows belong
  // to the same key with the type numbers and bytes given.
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
  // Only the registry's own DWORD form reads as Dword; two bytes under the DWORD name read as
  // Binary.
  EXPECT_EQ(key->Read("short dword").type, RegType::Binary);
  EXPECT_EQ(key->Read("qword").type, RegType::Binary);
  EXPECT_EQ(key->Read("multi").type, RegType::Binary);
  // The 'expand' row reads as a plain String whose text is returned unexpanded.
  EXPECT_EQ(key->Read("expand").type, RegType::String);
  EXPECT_EQ(key->Read("expand").data, "%TEMP%");
}

TEST(Hive, UnusableFolderGivesAnEmptyHiveThatRefusesWritesWithTheCause) {
  testsupport::RegistryScratch scratch;
  // A file where the hive's folder should be: nothing can be made there.
  WriteFileBytes(scratch.Folder() / "blocker", "x");
  const std::string file = (scratch.Folder() / "blocker" / "registry.db").string();
  auto hive = std::make_shared<platform::posix::Hive>(file);
  // With no folder available the hive falls back to one that is not kept on disk.
  EXPECT_FALSE(hive->Persistent());
  EXPECT_NE(hive->Notice().find("The settings file " + file + " cannot be opened: its folder"), std::string::npos)
      << hive->Notice();
  auto reg = platform::posix::CreateHiveRegistry(hive);
  // Creating a key is refused, so nothing can be written to the unusable hive.
  EXPECT_EQ(reg->OpenUser("\\Software\\Run", true, true), nullptr);
  // The error carries the operating system's reason, here the text for a path part that is not a
  // directory.
  EXPECT_EQ(reg->LastError(RegRoot::CurrentUser),
            "the settings file " + file + " cannot be opened: its folder " + (scratch.Folder() / "blocker").string() +
                " cannot be made or entered (Not a directory)");
  // The failed attempt must not overwrite or remove the file that is in the way.
  EXPECT_EQ(ReadFileBytes(scratch.Folder() / "blocker"), "x");
}

TEST(Hive, WindowsOwnKeysAnswerUntilTheHiveHoldsValues) {
  testsupport::RegistryScratch scratch;
  auto reg = scratch.MakeRegistry();
  // Written without a leading backslash; both forms reach the same key.
  const char kFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  auto folders = reg->OpenUser(kFolders);
  ASSERT_TRUE(folders);
  auto appData = folders->Read("AppData");
  EXPECT_EQ(appData.type, RegType::String);
  // AppData is answered with a non-empty folder even though nothing has been stored.
  EXPECT_FALSE(appData.data.empty());
  // Not every Windows value is answered: Personal reads as Missing.
  EXPECT_EQ(folders->Read("Personal").type, RegType::Missing);

  auto intl = reg->OpenUser("\\Control Panel\\International");
  ASSERT_TRUE(intl);
  EXPECT_EQ(intl->Read("sDecimal").data, ".");
  EXPECT_EQ(intl->Read("sNegativeSign").data, "-");

  // Stored values take the place of the built-in answers from then on.
  ASSERT_TRUE(reg->OpenUser("\\Control Panel\\International", true, true)->WriteString("sDecimal", ","));
  ASSERT_TRUE(reg->OpenUser(kFolders, true, true)->WriteString("AppData", "/srv/appdata"));
  auto fresh = scratch.MakeRegistry();
  EXPECT_EQ(fresh->OpenUser("\\Control Panel\\International")->Read("sDecimal").data, ",");
  // The unstored sNegativeSign is still answered in a key that now holds a stored value.
  EXPECT_EQ(fresh->OpenUser("\\Control Panel\\International")->Read("sNegativeSign").data, "-");
  EXPECT_EQ(fresh->OpenUser(kFolders)->Read("AppData").data, "/srv/appdata");
}

TEST(Hive, DefaultPlaceFollowsTheConfigurationFolder) {
  testsupport::RegistryScratch scratch;  // sets TRIMLINE_HIVE
  // TRIMLINE_HIVE, which the scratch area sets, comes first.
  EXPECT_EQ(platform::posix::DefaultHivePath(), scratch.HiveFile());
  // Copied because the variable is unset next and must be restored at the end.
  std::string saved = scratch.HiveFile();
  ::unsetenv("TRIMLINE_HIVE");
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // The value is copied into a string because setenv below may invalidate the pointer getenv
  // returned; after that, xdg is only tested for null.
  std::string oldXdg = xdg ? xdg : "";
  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  // Without TRIMLINE_HIVE, the path becomes XDG_CONFIG_HOME/trimline/registry.db.
  EXPECT_EQ(platform::posix::DefaultHivePath(), "/cfg/trimline/registry.db");
  ::unsetenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // Without either variable, the path falls back to HOME/.config; the check is skipped when HOME
  // is unset or empty.
  if (home && *home) {
    EXPECT_EQ(platform::posix::DefaultHivePath(), std::string(home) + "/.config/trimline/registry.db");
  }
  // Restored only if it was set before the test, so an unset variable stays unset.
  if (xdg) ::setenv("XDG_CONFIG_HOME", oldXdg.c_str(), 1);
  ::setenv("TRIMLINE_HIVE", saved.c_str(), 1);
}

}  // namespace
#endif
