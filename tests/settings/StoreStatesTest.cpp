// The settings file in every state the program may find it in, each met by
// the program's start (the store probe) run as an unprivileged user, since
// root ignores file modes: what the user is shown, what is read, whether a
// save goes through, what is moved aside, and that nothing readable is lost.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>

#include "platform/posix/Hive.h"
#include "settings/Option.h"

namespace fs = std::filesystem;

namespace {

std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Who the probe runs as: nobody when the test runs as root, else the user
// itself (the case that needs a second account is then left out).
struct Account {
  uid_t uid;
  gid_t gid;
  bool switched;
};

Account ProbeAccount() {
  if (::geteuid() != 0) return {::geteuid(), ::getegid(), false};
  const struct passwd* pw = ::getpwnam("nobody");
  return {pw ? pw->pw_uid : 65534, pw ? pw->pw_gid : 65534, true};
}

// A settings file as an earlier run left it: the height check off, the
// printer "Office", and enough other values to fill many pages.
void WriteEarlierRun(const fs::path& file) {
  auto hive = std::make_shared<platform::posix::Hive>(file.string());
  auto key = platform::posix::CreateHiveRegistry(hive)->OpenUser(kOptionsKeyPath, true, true);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->WriteDword("CheckHeight", 0));
  ASSERT_TRUE(key->WriteString("PrinterName", "Office"));
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(key->WriteBinary("Filler" + std::to_string(i), std::string(300, 'f')));
}

// One case's folders: the settings file's own folder and the user's home.
class Scene {
 public:
  explicit Scene(const Account& who) : who_(who) {
    std::string pattern = (fs::temp_directory_path() / "tl-store-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    fs::permissions(root_, fs::perms(0755));
    for (const char* sub : {"cfg", "home", "tmp"}) {
      fs::create_directory(root_ / sub);
      Give(root_ / sub);
    }
  }
  ~Scene() {
    Release();
    std::error_code ec;
    fs::permissions(Folder(), fs::perms(0755), ec);
    fs::remove_all(root_, ec);
  }
  fs::path Folder() const { return root_ / "cfg"; }
  fs::path File() const { return Folder() / "registry.db"; }
  void Give(const fs::path& p) const { ASSERT_EQ(::chown(p.c_str(), who_.uid, who_.gid), 0); }

  // Another process holds the file with an exclusive lock until Release.
  void HoldLocked() {
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    holder_ = ::fork();
    ASSERT_GE(holder_, 0);
    if (holder_ == 0) {
      ::close(ready[0]);
      ::close(done[1]);
      if (who_.switched && (::setgid(who_.gid) != 0 || ::setuid(who_.uid) != 0)) ::_exit(1);
      sqlite3* db = nullptr;
      int rc = sqlite3_open(File().c_str(), &db);
      if (rc == SQLITE_OK)
        rc = sqlite3_exec(db,
                          "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;"
                          " INSERT INTO keys(parent, name) VALUES(1, 'held by another process');",
                          nullptr, nullptr, nullptr);
      char c = rc == SQLITE_OK ? 'y' : 'n';
      (void)!::write(ready[1], &c, 1);
      (void)!::read(done[0], &c, 1);  // until the test closes its end
      ::_exit(0);                       // the transaction is never committed
    }
    ::close(ready[1]);
    ::close(done[0]);
    release_ = done[1];
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(c, 'y') << "the lock holder could not take its lock";
  }
  void Release() {
    if (holder_ <= 0) return;
    ::close(release_);
    int status = 0;
    ::waitpid(holder_, &status, 0);
    holder_ = 0;
  }

  // The probe's output: notices, what it read, how its save went.
  std::string RunProbe() const {
    fs::path out = root_ / "probe.out";
    std::string cmd = "env -i PATH=/usr/bin:/bin HOME=" + (root_ / "home").string() +
                      " TMPDIR=" + (root_ / "tmp").string() + " XDG_CONFIG_DIRS=" + (root_ / "none").string() +
                      " TRIMLINE_HIVE=" + File().string() + " " + TRIMLINE_STORE_PROBE;
    if (who_.switched)
      cmd = "setpriv --reuid=" + std::to_string(who_.uid) + " --regid=" + std::to_string(who_.gid) +
            " --clear-groups " + cmd;
    int rc = std::system((cmd + " >" + out.string() + " 2>/dev/null").c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << cmd;
    return ReadBytes(out);
  }
  std::vector<fs::path> Aside() const {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(Folder())) {
      std::string name = e.path().filename().string();
      if (name.find(".damaged-") != std::string::npos && name.find("-wal") == std::string::npos &&
          name.find("-shm") == std::string::npos)
        found.push_back(e.path());
    }
    return found;
  }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(Folder())) names.insert(e.path().filename().string());
    return names;
  }
  std::string Log() const {
    for (const auto& e : fs::recursive_directory_iterator(root_ / "home"))
      if (e.path().filename() == "store_probe.log") return ReadBytes(e.path());
    return {};
  }

 private:
  Account who_;
  fs::path root_;
  pid_t holder_ = 0;
  int release_ = -1;
};

// The notice lines of the probe's output that name the settings file.
std::vector<std::string> NoticesAbout(const std::string& out, const std::string& file) {
  std::vector<std::string> found;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("notice: ", 0) == 0 && line.find(file) != std::string::npos) found.push_back(line);
  return found;
}

std::string Saved(const fs::path& file) {
  platform::posix::HiveOptions o;
  o.readOnly = true;
  auto key = platform::posix::CreateHiveRegistry(std::make_shared<platform::posix::Hive>(file.string(), o))
                 ->OpenUser(kOptionsKeyPath);
  return key ? key->Read("PrinterName").data : std::string();
}

TEST(StoreStates, EachStateIsShownAndNothingReadableIsLost) {
  const Account who = ProbeAccount();
  struct Case {
    const char* state;
    std::function<void(Scene&)> prepare;  // runs as the test's own user
    const char* shows;                    // in the notice at start; empty: no notice
    bool readsEarlierRun;                 // else the defaults
    bool saves;
    size_t movedAside;
    bool needsAnotherUser = false;
  } cases[] = {
      {"missing", [](Scene&) {}, "", false, true, 0},
      {"empty",
       [](Scene& s) {
         std::ofstream(s.File()).flush();
         s.Give(s.File());
       },
       "", false, true, 0},
      {"damaged in the middle",
       [](Scene& s) {
         WriteEarlierRun(s.File());
         auto pages = fs::file_size(s.File()) / 4096;
         std::fstream f(s.File(), std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(static_cast<std::streamoff>(pages / 2 * 4096));
         f << std::string(4096, '\x5a');
         f.close();
         s.Give(s.File());
       },
       "was damaged", true, true, 1},
      {"not a database",
       [](Scene& s) {
         std::ofstream(s.File()) << "[settings]\ncheck height = no\n";
         s.Give(s.File());
       },
       "was damaged (file is not a database)", false, true, 1},
      {"read-only file",
       [](Scene& s) {
         WriteEarlierRun(s.File());
         s.Give(s.File());
         fs::permissions(s.File(), fs::perms(0444));
       },
       "can be read but not changed: the file is read-only (Permission denied)", true, false, 0},
      {"read-only folder",
       [](Scene& s) {
         WriteEarlierRun(s.File());
         s.Give(s.File());
         for (const auto& e : fs::directory_iterator(s.Folder())) s.Give(e.path());
         fs::permissions(s.Folder(), fs::perms(0555));
       },
       "is read-only (Permission denied)", true, false, 0},
      {"owned by another user",
       [](Scene& s) {
         WriteEarlierRun(s.File());  // the test's own user (root), mode 0600
         fs::permissions(s.File(), fs::perms(0600));
       },
       "cannot be opened: it belongs to user root (Permission denied)", false, false, 0, true},
      {"locked by another process",
       [](Scene& s) {
         WriteEarlierRun(s.File());
         s.Give(s.File());
         s.HoldLocked();
       },
       "can be read but not changed: it is locked by another process", true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    if (c.needsAnotherUser && !who.switched) continue;
    Scene scene(who);
    c.prepare(scene);
    if (::testing::Test::HasFatalFailure()) return;
    const bool existed = fs::exists(scene.File());
    const std::string before = existed ? ReadBytes(scene.File()) : "";
    const std::set<std::string> namesBefore = scene.Names();

    const std::string out = scene.RunProbe();
    scene.Release();
    const std::string file = scene.File().string();
    auto notices = NoticesAbout(out, file);

    // Shown: one notice at start naming the file and the cause, also logged.
    if (*c.shows) {
      ASSERT_FALSE(notices.empty()) << out;
      EXPECT_NE(notices[0].find(c.shows), std::string::npos) << notices[0];
      EXPECT_NE(scene.Log().find(notices[0].substr(8)), std::string::npos) << "the log has it too";
    }
    // Read: the earlier run's values, or the defaults.
    EXPECT_NE(out.find(c.readsEarlierRun ? "CheckHeight=0\nPrinterName=Office\n" : "CheckHeight=1\nPrinterName=\n"),
              std::string::npos)
        << out;
    // Saved, or refused with the file and the cause, the file as it was.
    if (c.saves) {
      EXPECT_NE(out.find("save=ok"), std::string::npos) << out;
      EXPECT_EQ(notices.size(), *c.shows ? 1u : 0u) << out;
      EXPECT_EQ(Saved(scene.File()), "Saved by the probe");
    } else {
      EXPECT_NE(out.find("save=failed\nnotice: The settings could not be saved: the settings file " + file),
                std::string::npos)
          << out;
      EXPECT_EQ(ReadBytes(scene.File()), before) << "a file that cannot be written is left alone";
      std::set<std::string> added;
      for (const auto& n : scene.Names())
        if (!namesBefore.count(n) && n != "registry.db.lock" && n.rfind("queues.db", 0) != 0) added.insert(n);
      EXPECT_TRUE(added.empty()) << "left beside it: " << *added.begin();
    }
    // Moved aside: only damage, and kept as it was found.
    auto aside = scene.Aside();
    ASSERT_EQ(aside.size(), c.movedAside);
    if (!aside.empty()) {
      EXPECT_EQ(ReadBytes(aside[0]), before);
      EXPECT_NE(notices[0].find(aside[0].string()), std::string::npos) << notices[0];
    }
  }
}

}  // namespace
#endif
