// POSIX backend: only POSIX calls here.
#include "platform/posix/Hive.h"

#include <errno.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace platform::posix {

void Database::reset() {
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

namespace {

constexpr int kBusyMilliseconds = 30000;
constexpr int64_t kRootUser = 1;
constexpr int64_t kRootMachine = 2;

// Owner of a prepared statement.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (db) rc_ = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr);
  }
  ~Statement() { sqlite3_finalize(s_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return s_ != nullptr && rc_ == SQLITE_OK; }
  int prepareCode() const { return rc_; }
  sqlite3_stmt* get() const { return s_; }
  Statement& Bind(int i, int64_t v) {
    if (s_) sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  Statement& Bind(int i, const std::string& v) {
    if (s_) sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& BindBlob(int i, const std::string& v) {
    if (s_) sqlite3_bind_blob(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error. A busy database is waited for by the
  // busy handler; what still comes back busy is retried here.
  int Step() {
    if (!s_) return rc_ == SQLITE_OK ? SQLITE_ERROR : rc_;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyMilliseconds);
    for (;;) {
      int rc = sqlite3_step(s_);
      int primary = rc & 0xff;
      if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) ||
          std::chrono::steady_clock::now() > until)
        return rc;
      sqlite3_reset(s_);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  std::string Text(int col) const {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(s_, col))) : std::string();
  }
  std::string Blob(int col) const {
    auto p = static_cast<const char*>(sqlite3_column_blob(s_, col));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(s_, col))) : std::string();
  }
  int64_t Int(int col) const { return sqlite3_column_int64(s_, col); }

 private:
  sqlite3_stmt* s_ = nullptr;
  int rc_ = SQLITE_ERROR;
};

// Runs one SQL text with retries on a busy database; returns the SQLite code.
int Exec(sqlite3* db, const char* sql) {
  if (!db) return SQLITE_MISUSE;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyMilliseconds);
  for (;;) {
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    int primary = rc & 0xff;
    if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) ||
        std::chrono::steady_clock::now() > until)
      return rc;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A write transaction taken at once (BEGIN IMMEDIATE), so two writers never
// deadlock over a read lock upgraded later; rolled back unless committed.
class WriteTransaction {
 public:
  explicit WriteTransaction(sqlite3* db) : db_(db) { open_ = Exec(db, "BEGIN IMMEDIATE") == SQLITE_OK; }
  ~WriteTransaction() {
    if (open_) Exec(db_, "ROLLBACK");
  }
  bool ok() const { return open_; }
  bool Commit() {
    if (!open_) return false;
    if (Exec(db_, "COMMIT") != SQLITE_OK) return false;
    open_ = false;
    return true;
  }

 private:
  sqlite3* db_;
  bool open_ = false;
};

std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : path) {
    if (c == '\\') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

bool IsDamage(int rc) {
  int primary = rc & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_CANTOPEN ||
         primary == SQLITE_FORMAT;
}

bool FileExists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

void MakeFolders(const std::string& file) {
  auto slash = file.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return;
  std::string dir = file.substr(0, slash);
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/') ::mkdir(dir.substr(0, i).c_str(), 0700);
  }
}

// Owner of the lock file that keeps two processes from checking and moving
// the same hive file at the same moment.
class OpenLock {
 public:
  explicit OpenLock(const std::string& file) {
    fd_ = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~OpenLock() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the lock
  }
  OpenLock(const OpenLock&) = delete;
  OpenLock& operator=(const OpenLock&) = delete;

 private:
  int fd_ = -1;
};

const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY,"
    " parent INTEGER NOT NULL,"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " UNIQUE(parent, name));"
    "CREATE TABLE IF NOT EXISTS vals("
    " key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " PRIMARY KEY(key, name)) WITHOUT ROWID;"
    "INSERT OR IGNORE INTO keys(id, parent, name) VALUES"
    " (1, 0, 'HKEY_CURRENT_USER'), (2, 0, 'HKEY_LOCAL_MACHINE');";

}  // namespace

std::string DefaultHivePath() {
  if (const char* h = std::getenv("TRIMLINE_HIVE"); h && *h) return h;
  std::string base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) {
    base = x;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : "/tmp") + "/.config";
  }
  return base + "/trimline/registry.db";
}

Hive::Hive(std::string path) : path_(std::move(path)) {
  MakeFolders(path_);
  {
    OpenLock guard(path_);
    OpenResult r = TryOpen(path_);
    if (r == OpenResult::Damaged) {
      MoveAside();
      r = TryOpen(path_);
    }
    persistent_ = r == OpenResult::Ok;
  }
  if (!persistent_) {
    std::fprintf(stderr, "Trimline: the settings hive %s cannot be used; settings last only for this run\n",
                 path_.c_str());
    TryOpen(":memory:");
  }
}

Hive::~Hive() = default;

Hive::OpenResult Hive::TryOpen(const std::string& file) {
  db_.reset();
  bool existed = file != ":memory:" && FileExists(file);
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  Database db(raw);
  if (rc != SQLITE_OK) return existed && IsDamage(rc) ? OpenResult::Damaged : OpenResult::Failed;
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_busy_timeout(db.get(), kBusyMilliseconds);

  auto judge = [&](int code) { return existed && IsDamage(code) ? OpenResult::Damaged : OpenResult::Failed; };
  const char* kProbe =
      "SELECT k.id, k.parent, k.name, v.key, v.name, v.type, v.data"
      " FROM keys k LEFT JOIN vals v ON v.key = k.id LIMIT 1";
  // Judged before anything is changed, so a file that is moved aside is kept as found.
  {
    Statement check(db.get(), "PRAGMA quick_check");
    if (!check.ok()) return judge(check.prepareCode());
    rc = check.Step();
    if (rc != SQLITE_ROW) return judge(rc);
    if (check.Text(0) != "ok") return existed ? OpenResult::Damaged : OpenResult::Failed;
  }
  {
    Statement ours(db.get(), "SELECT count(*) FROM sqlite_master WHERE name IN ('keys', 'vals')");
    if (!ours.ok() || ours.Step() != SQLITE_ROW) return judge(sqlite3_errcode(db.get()));
    // Tables of another shape under our names: not a hive.
    if (ours.Int(0) > 0 && !Statement(db.get(), kProbe).ok())
      return existed ? OpenResult::Damaged : OpenResult::Failed;
  }
  if (file != ":memory:") {
    if ((rc = Exec(db.get(), "PRAGMA journal_mode=WAL")) != SQLITE_OK) return judge(rc);
    if ((rc = Exec(db.get(), "PRAGMA synchronous=NORMAL")) != SQLITE_OK) return judge(rc);
  }
  if ((rc = Exec(db.get(), "PRAGMA foreign_keys=ON")) != SQLITE_OK) return judge(rc);
  {
    WriteTransaction tx(db.get());
    if (!tx.ok()) return judge(sqlite3_errcode(db.get()));
    if ((rc = Exec(db.get(), kSchema)) != SQLITE_OK) return judge(rc);
    if (!tx.Commit()) return judge(sqlite3_errcode(db.get()));
  }
  if (!Statement(db.get(), kProbe).ok()) return OpenResult::Failed;
  db_ = std::move(db);
  return OpenResult::Ok;
}

void Hive::MoveAside() {
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  std::string aside = path_ + ".damaged-" + stamp;
  for (int n = 2; FileExists(aside); ++n) aside = path_ + ".damaged-" + stamp + "-" + std::to_string(n);
  if (::rename(path_.c_str(), aside.c_str()) != 0) return;
  // The journal files belong to the damaged file; kept beside it.
  for (const char* suffix : {"-wal", "-shm"}) {
    std::string from = path_ + suffix;
    if (FileExists(from)) ::rename(from.c_str(), (aside + suffix).c_str());
  }
  movedAside_ = aside;
  std::fprintf(stderr, "Trimline: the settings hive %s was damaged; moved to %s, starting afresh\n",
               path_.c_str(), aside.c_str());
}

int64_t Hive::Walk(RegRoot root, const std::string& path, bool create) {
  int64_t id = root == RegRoot::CurrentUser ? kRootUser : kRootMachine;
  for (const auto& part : SplitPath(path)) {
    Statement find(db_.get(), "SELECT id FROM keys WHERE parent = ?1 AND name = ?2");
    find.Bind(1, id).Bind(2, part);
    int rc = find.Step();
    if (rc == SQLITE_ROW) {
      id = find.Int(0);
      continue;
    }
    if (rc != SQLITE_DONE || !create) return 0;
    Statement add(db_.get(), "INSERT INTO keys(parent, name) VALUES(?1, ?2)");
    add.Bind(1, id).Bind(2, part);
    if (add.Step() != SQLITE_DONE) return 0;
    id = sqlite3_last_insert_rowid(db_.get());
  }
  return id;
}

int64_t Hive::FindKey(RegRoot root, const std::string& path) {
  std::lock_guard<std::mutex> g(lock_);
  return Walk(root, path, false);
}

int64_t Hive::CreateKey(RegRoot root, const std::string& path) {
  std::lock_guard<std::mutex> g(lock_);
  WriteTransaction tx(db_.get());
  if (!tx.ok()) return 0;
  int64_t id = Walk(root, path, true);
  if (id == 0 || !tx.Commit()) return 0;
  return id;
}

bool Hive::KeyExists(int64_t key) {
  std::lock_guard<std::mutex> g(lock_);
  Statement s(db_.get(), "SELECT 1 FROM keys WHERE id = ?1");
  s.Bind(1, key);
  return s.Step() == SQLITE_ROW;
}

bool Hive::DeleteKey(RegRoot root, const std::string& path) {
  if (SplitPath(path).empty()) return false;  // the roots stay
  std::lock_guard<std::mutex> g(lock_);
  WriteTransaction tx(db_.get());
  if (!tx.ok()) return false;
  int64_t id = Walk(root, path, false);
  if (id == 0) return false;
  Statement children(db_.get(), "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
  children.Bind(1, id);
  if (children.Step() != SQLITE_DONE) return false;
  Statement del(db_.get(), "DELETE FROM keys WHERE id = ?1");
  del.Bind(1, id);
  if (del.Step() != SQLITE_DONE) return false;
  return tx.Commit();
}

RegValue Hive::Read(int64_t key, const std::string& name) {
  RegValue v;
  std::lock_guard<std::mutex> g(lock_);
  Statement s(db_.get(), "SELECT type, data FROM vals WHERE key = ?1 AND name = ?2");
  s.Bind(1, key).Bind(2, name);
  if (s.Step() != SQLITE_ROW) return v;
  int64_t type = s.Int(0);
  std::string data = s.Blob(1);
  if (type == kHiveDword && data.size() == 4) {
    v.type = RegType::Dword;
    v.dword = static_cast<uint32_t>(static_cast<unsigned char>(data[0])) |
              static_cast<uint32_t>(static_cast<unsigned char>(data[1])) << 8 |
              static_cast<uint32_t>(static_cast<unsigned char>(data[2])) << 16 |
              static_cast<uint32_t>(static_cast<unsigned char>(data[3])) << 24;
  } else if (type == kHiveString || type == kHiveExpandString) {
    v.type = RegType::String;
    v.data = std::move(data);
  } else {
    v.type = RegType::Binary;
    v.data = std::move(data);
  }
  return v;
}

bool Hive::Write(int64_t key, const std::string& name, HiveType type, const std::string& data) {
  std::lock_guard<std::mutex> g(lock_);
  // One statement, one transaction: the key must still exist (foreign key).
  Statement s(db_.get(), "INSERT OR REPLACE INTO vals(key, name, type, data) VALUES(?1, ?2, ?3, ?4)");
  s.Bind(1, key).Bind(2, name).Bind(3, static_cast<int64_t>(type)).BindBlob(4, data);
  return s.Step() == SQLITE_DONE;
}

bool Hive::DeleteValue(int64_t key, const std::string& name) {
  std::lock_guard<std::mutex> g(lock_);
  Statement s(db_.get(), "DELETE FROM vals WHERE key = ?1 AND name = ?2");
  s.Bind(1, key).Bind(2, name);
  return s.Step() == SQLITE_DONE && sqlite3_changes(db_.get()) > 0;
}

std::vector<std::string> Hive::ValueNames(int64_t key) {
  std::vector<std::string> names;
  std::lock_guard<std::mutex> g(lock_);
  Statement s(db_.get(), "SELECT name FROM vals WHERE key = ?1 ORDER BY name");
  s.Bind(1, key);
  while (s.Step() == SQLITE_ROW) names.push_back(s.Text(0));
  return names;
}

std::vector<std::string> Hive::SubKeyNames(int64_t key) {
  std::vector<std::string> names;
  std::lock_guard<std::mutex> g(lock_);
  Statement s(db_.get(), "SELECT name FROM keys WHERE parent = ?1 ORDER BY name");
  s.Bind(1, key);
  while (s.Step() == SQLITE_ROW) names.push_back(s.Text(0));
  return names;
}

}  // namespace platform::posix
