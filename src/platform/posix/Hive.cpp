// POSIX backend: only POSIX calls here.
#include "platform/posix/Hive.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <thread>

#include "platform/Environment.h"

namespace platform::posix {

// Closes the connection, if any, and leaves the holder empty; a second call does nothing.
void Database::reset() {
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

namespace {

// 30 s: the default time that steps, SQL texts and transactions retry a busy database.
constexpr int kBusyMilliseconds = 30000;
// Ids of the two root rows that kSchema inserts; every key path starts from one of them.
constexpr int64_t kRootUser = 1;
constexpr int64_t kRootMachine = 2;

int64_t RootId(RegRoot root) { return root == RegRoot::CurrentUser ? kRootUser : kRootMachine; }

// Only the low byte, the primary code, is compared, so extended busy or locked codes count too.
bool Busy(int rc) {
  int primary = rc & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// Owner of a prepared statement.
class Statement {
 public:
  // A null db leaves the statement unprepared with rc_ at SQLITE_ERROR, so ok() is false and Step
  // returns an error without touching SQLite.
  Statement(sqlite3* db, const char* sql) {
    if (db) rc_ = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr);
  }
  ~Statement() { sqlite3_finalize(s_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return s_ != nullptr && rc_ == SQLITE_OK; }
  int prepareCode() const { return rc_; }
  // Binds return the statement so they chain. A bind on an unprepared statement is ignored.
  Statement& Bind(int i, int64_t v) {
    if (s_) sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may go away before Step. The
  // explicit size keeps embedded NULs.
  Statement& Bind(int i, const std::string& v) {
    if (s_) sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& BindBlob(int i, const std::string& v) {
    if (s_) sqlite3_bind_blob(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error. A busy database is waited for by the
  // busy handler; what still comes back busy is retried here until waitMs.
  int Step(int waitMs = kBusyMilliseconds) {
    // An unprepared statement returns its prepare error, or SQLITE_ERROR when prepare succeeded
    // but gave no statement. The deadline is checked only after a busy result, so a waitMs of 0
    // still makes one attempt. A busy statement is reset and tried again 5 ms later.
    if (!s_) return rc_ == SQLITE_OK ? SQLITE_ERROR : rc_;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
      int rc = sqlite3_step(s_);
      if (!Busy(rc) || std::chrono::steady_clock::now() > until) return rc;
      sqlite3_reset(s_);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // The column's byte count keeps text with NULs whole. A NULL column reads as an empty string.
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
int Exec(sqlite3* db, const char* sql, int waitMs = kBusyMilliseconds) {
  // A null db gives SQLITE_MISUSE. Otherwise there is always one attempt, and busy results are
  // retried every 5 ms until waitMs has passed.
  if (!db) return SQLITE_MISUSE;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (!Busy(rc) || std::chrono::steady_clock::now() > until) return rc;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A write transaction taken at once (BEGIN IMMEDIATE), so two writers never
// deadlock over a read lock upgraded later; rolled back unless committed.
class WriteTransaction {
 public:
  explicit WriteTransaction(sqlite3* db, int waitMs = kBusyMilliseconds) : db_(db) {
    code_ = Exec(db, "BEGIN IMMEDIATE", waitMs);
    // open_ records whether BEGIN succeeded. code_ keeps the failing SQLite code so callers can
    // report it.
    open_ = code_ == SQLITE_OK;
  }
  ~WriteTransaction() {
    // Rolls back with the default wait; a failed ROLLBACK is not reported.
    if (open_) Exec(db_, "ROLLBACK");
  }
  bool ok() const { return open_; }
  int code() const { return code_; }
  bool Commit() {
    if (!open_) return false;
    // After a failed COMMIT the transaction stays open, so the destructor rolls it back.
    if ((code_ = Exec(db_, "COMMIT")) != SQLITE_OK) return false;
    open_ = false;
    return true;
  }

 private:
  sqlite3* db_;
  bool open_ = false;
  int code_ = SQLITE_OK;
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

// The key under a root, made on the way when create is true; 0 when absent or failed.
int64_t WalkKeys(sqlite3* db, int64_t id, const std::vector<std::string>& parts, bool create) {
  // One lookup per part, by parent and name; names compare without case through the column's
  // NOCASE collation. A missing part is inserted only when create is set, and its new row id
  // becomes the next parent. With no parts the root id is returned unchanged. An error, or a
  // missing part without create, gives 0.
  for (const auto& part : parts) {
    Statement find(db, "SELECT id FROM keys WHERE parent = ?1 AND name = ?2");
    find.Bind(1, id).Bind(2, part);
    int rc = find.Step();
    if (rc == SQLITE_ROW) {
      id = find.Int(0);
      continue;
    }
    if (rc != SQLITE_DONE || !create) return 0;
    Statement add(db, "INSERT INTO keys(parent, name) VALUES(?1, ?2)");
    add.Bind(1, id).Bind(2, part);
    if (add.Step() != SQLITE_DONE) return 0;
    id = sqlite3_last_insert_rowid(db);
  }
  return id;
}

// What can be read of a hive's keys and values. On a damaged file a scan
// stops at the first page it cannot read, so each table is read from both
// ends and what came before the bad page is kept.
HiveTree ReadTree(sqlite3* db, const RegRoot* only) {
  // Maps id to parent and name. The descending scan stops at a bad page or at the first id the
  // ascending scan already holds (emplace fails), so each row is read once.
  std::map<int64_t, std::pair<int64_t, std::string>> keys;
  for (const char* sql : {"SELECT id, parent, name FROM keys ORDER BY id",
                          "SELECT id, parent, name FROM keys ORDER BY id DESC"}) {
    Statement s(db, sql);
    while (s.Step(0) == SQLITE_ROW && keys.emplace(s.Int(0), std::make_pair(s.Int(1), s.Text(2))).second) {
    }
  }
  // Follows parent links up to a root, collecting names, then reverses them into root-first order.
  // The bound of keys.size()+1 steps ends a cycle of parents, which gives false like a missing
  // link. When only is set, keys under the other root are dropped. Key 5 (parent 3, "B") with key
  // 3 (parent 1, "A") gives CurrentUser with path A, B.
  auto pathOf = [&](int64_t id, RegRoot& root, std::vector<std::string>& parts) {
    parts.clear();
    for (size_t depth = 0; depth <= keys.size(); ++depth) {
      if (id == kRootUser || id == kRootMachine) {
        root = id == kRootUser ? RegRoot::CurrentUser : RegRoot::LocalMachine;
        std::reverse(parts.begin(), parts.end());
        return !only || *only == root;
      }
      auto it = keys.find(id);
      if (it == keys.end()) return false;  // a broken chain leads nowhere
      parts.push_back(it->second.second);
      id = it->second.first;
    }
    return false;
  };
  HiveTree tree;
  RegRoot root;
  std::vector<std::string> parts;
  // The two root rows themselves are not listed as keys.
  for (const auto& k : keys)
    if (k.first != kRootUser && k.first != kRootMachine && pathOf(k.first, root, parts))
      tree.keys.push_back({root, parts});
  // Keyed by key id and value name, so each value is kept once and the map orders them.
  std::map<std::pair<int64_t, std::string>, HiveTree::Value> values;
  for (const char* sql : {"SELECT key, name, type, data FROM vals ORDER BY key, name",
                          "SELECT key, name, type, data FROM vals ORDER BY key DESC, name DESC"}) {
    Statement s(db, sql);
    while (s.Step(0) == SQLITE_ROW) {
      auto at = std::make_pair(s.Int(0), s.Text(1));
      if (values.count(at)) break;  // the other scan got here already
      // Values whose key cannot be traced to an accepted root are left out.
      if (pathOf(at.first, root, parts))
        values[at] = {root, parts, at.second, static_cast<int>(s.Int(2)), s.Blob(3)};
    }
  }
  for (auto& v : values) tree.values.push_back(std::move(v.second));
  return tree;
}

// Adds a tree in one transaction; the number of values written, -1 on failure.
long WriteTree(sqlite3* db, const HiveTree& tree) {
  // Keys are written first so that keys without values are carried too; each value then walks, and
  // if need be makes, its own key path. Any failure returns before Commit, and the transaction's
  // destructor rolls everything back.
  WriteTransaction tx(db);
  if (!tx.ok()) return -1;
  for (const auto& k : tree.keys)
    if (WalkKeys(db, RootId(k.root), k.path, true) == 0) return -1;
  long written = 0;
  for (const auto& v : tree.values) {
    int64_t id = WalkKeys(db, RootId(v.root), v.key, true);
    Statement s(db, "INSERT OR REPLACE INTO vals(key, name, type, data) VALUES(?1, ?2, ?3, ?4)");
    s.Bind(1, id).Bind(2, v.name).Bind(3, static_cast<int64_t>(v.type)).BindBlob(4, v.data);
    if (id == 0 || s.Step() != SQLITE_DONE) return -1;
    ++written;
  }
  // A tree without values commits and returns 0.
  return tx.Commit() ? written : -1;
}

std::string ErrnoText(int e) { return std::strerror(e); }

// getpwuid_r with a fixed 1 KiB buffer. When no entry comes back, the numeric id is shown instead,
// as "with id 1001".
std::string UserName(uid_t uid) {
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[1024];
  if (::getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found) return found->pw_name;
  return "with id " + std::to_string(uid);
}

bool FileExists(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

// Access as this process's effective user; errno tells why not.
bool Allowed(const std::string& p, int mode) { return ::faccessat(AT_FDCWD, p.c_str(), mode, AT_EACCESS) == 0; }

// "a/b/c.db" gives "a/b", "/c.db" gives "/" and "c.db" gives ".".
std::string FolderOf(const std::string& file) {
  auto slash = file.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file.substr(0, slash);
}

// Makes the folder and its parents; 0, or the errno of the step that failed.
int MakeFolders(const std::string& dir) {
  // Calls mkdir with mode 0700 at each slash and at the end; EEXIST is expected for parents
  // already there. The final stat decides: a folder there gives 0 even when some mkdir failed.
  // Otherwise the last mkdir error is returned, or the errno of that stat.
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  int err = 0;
  for (size_t i = 1; i <= dir.size(); ++i)
    if ((i == dir.size() || dir[i] == '/') && ::mkdir(dir.substr(0, i).c_str(), 0700) != 0 &&
        errno != EEXIST)
      err = errno;
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  return err ? err : errno;
}

// Why access to a file was refused, naming a foreign owner.
std::string Refusal(const std::string& what, const struct stat& st, int err) {
  // EROFS comes first because ownership does not matter there. Otherwise a foreign owner is named,
  // and only a file of this user is called read-only. The errno text follows in parentheses.
  std::string text = err == EROFS ? what + " is on a read-only file system"
                     : st.st_uid != ::geteuid() ? what + " belongs to user " + UserName(st.st_uid)
                                                : what + " is read-only";
  return text + " (" + ErrnoText(err) + ")";
}

// The first finding of an integrity check, on one line.
std::string FirstFinding(const std::string& report) {
  // Lines of the report that start with "***" are skipped. The first other line, or the last line,
  // is returned, cut to 200 characters.
  size_t start = 0;
  for (;;) {
    size_t end = report.find('\n', start);
    std::string line = report.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (line.rfind("***", 0) != 0 || end == std::string::npos) return line.substr(0, 200);
    start = end + 1;
  }
}

std::string SqliteCause(sqlite3* db, int rc) {
  // Appends the OS error behind the SQLite code when SQLite recorded one, such as the permission
  // text of an I/O error.
  std::string text = sqlite3_errstr(rc);
  int sys = db ? sqlite3_system_errno(db) : 0;
  if (sys) text += " (" + ErrnoText(sys) + ")";
  return text;
}

// Owner of the lock file that keeps two processes from checking and moving
// the same hive file at the same moment. Waits at most waitMs for it.
class OpenLock {
 public:
  // When the lock file cannot be created it is opened read-only, which flock still accepts. The
  // lock is polled every 10 ms. timedOut_ is set only when another holder still has it at the
  // deadline; other errors leave it false, and the hive is then opened without the lock.
  OpenLock(const std::string& file, int waitMs) {
    std::string name = file + ".lock";
    fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return;  // a folder this user cannot write: no writer to keep apart from
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() > until) {
        timedOut_ = errno == EWOULDBLOCK;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~OpenLock() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the lock
  }
  OpenLock(const OpenLock&) = delete;
  OpenLock& operator=(const OpenLock&) = delete;
  bool TimedOut() const { return timedOut_; }

 private:
  int fd_ = -1;
  bool timedOut_ = false;
};

// A hive file and its journal copied into a private temporary folder, so it
// can be read (and its journal replayed) without creating or changing
// anything beside the original. Removed at the end.
class PrivateCopy {
 public:
  // TMPDIR is tried first, then /tmp. error_ keeps the errno of the last failed mkdtemp. ok_ is
  // set only when the main file, and any non-empty -wal file, were both copied.
  explicit PrivateCopy(const std::string& file) {
    // A temporary folder this user cannot write falls back to /tmp.
    const char* tmp = std::getenv("TMPDIR");
    for (std::string base : {std::string(tmp && *tmp ? tmp : "/tmp"), std::string("/tmp")}) {
      std::string pattern = base + "/trimline-hive-XXXXXX";
      if (::mkdtemp(pattern.data())) {
        dir_ = pattern;
        break;
      }
      error_ = errno;
    }
    if (dir_.empty()) return;
    error_ = 0;
    path_ = dir_ + "/copy.db";
    if (!Copy(file, path_, true)) return;
    struct stat st {};
    // An absent or empty -wal holds nothing to replay, so it is not copied.
    if (::stat((file + "-wal").c_str(), &st) == 0 && st.st_size > 0 &&
        !Copy(file + "-wal", path_ + "-wal", false))
      return;
    ok_ = true;
  }
  ~PrivateCopy() {
    // Removes the copy, its journal files and any that SQLite made while reading it, then the
    // folder itself.
    if (dir_.empty()) return;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path_ + suffix).c_str());
    ::rmdir(dir_.c_str());
  }
  PrivateCopy(const PrivateCopy&) = delete;
  PrivateCopy& operator=(const PrivateCopy&) = delete;
  bool ok() const { return ok_; }
  int error() const { return error_; }
  const std::string& path() const { return path_; }

 private:
  // Copies in 64 KiB blocks, retrying EINTR and short writes. A zero-byte write or any error makes
  // the copy fail, and error_ takes errno at that point.
  bool Copy(const std::string& from, const std::string& to, bool main) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
      // A journal that vanished was folded back by its writer meanwhile.
      if (!main && errno == ENOENT) return true;
      error_ = errno;
      return false;
    }
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool done = out >= 0;
    char buf[65536];
    while (done) {
      ssize_t n = ::read(in, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        done = n == 0;
        break;
      }
      for (ssize_t put = 0; put < n && done;) {
        ssize_t w = ::write(out, buf + put, static_cast<size_t>(n - put));
        if (w < 0 && errno == EINTR) continue;
        done = w > 0;
        put += w > 0 ? w : 0;
      }
    }
    if (!done) error_ = errno;
    ::close(in);
    if (out >= 0) ::close(out);
    return done;
  }

  std::string dir_;
  std::string path_;
  bool ok_ = false;
  int error_ = 0;
};

// Key and value names compare without case. UNIQUE(parent, name) lets WalkKeys find a child in one
// lookup and keeps duplicates out. Deleting a key deletes its values through the cascade, but only
// on connections with foreign_keys on. INSERT OR IGNORE lets every open run this text again and
// still keep the two root rows (ids 1 and 2, parent 0).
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

// Only prepared, never stepped. Preparing succeeds only when both tables have every column this
// code reads, which tells a hive from another file's tables of the same names.
const char kProbe[] =
    "SELECT k.id, k.parent, k.name, v.key, v.name, v.type, v.data"
    " FROM keys k LEFT JOIN vals v ON v.key = k.id LIMIT 1";

}  // namespace

struct Hive::Outcome {
  // Failed is the default kind, so a fail result that is neither damage nor busy reports Failed.
  enum Kind { Ok, Damaged, Locked, Failed } kind = Failed;
  std::string cause;
};

// Opens a hive file for reading and writing and checks it before anything in
// it changes, so a file found damaged is kept as it was found. existed: a file
// was there before (an empty new one is never "damaged").
Hive::Outcome Hive::OpenChecked(const std::string& file, bool existed, bool wal, int waitMs,
                                Database& out) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  Database db(raw);
  auto fail = [&](int code) {
    Outcome o;
    int primary = code & 0xff;
    if (existed && (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_FORMAT))
      o.kind = Outcome::Damaged;
    else if (Busy(code))
      o.kind = Outcome::Locked;
    // The message is read from the handle before db closes it; the handle can exist even when the
    // open failed.
    o.cause = SqliteCause(db.get(), code);
    return o;
  };
  auto damaged = [&](const std::string& cause) {
    Outcome o;
    o.kind = existed ? Outcome::Damaged : Outcome::Failed;
    o.cause = cause;
    return o;
  };
  if (rc != SQLITE_OK) return fail(rc);
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_busy_timeout(db.get(), waitMs);
  {
    Statement check(db.get(), "PRAGMA quick_check");
    if (!check.ok()) return fail(check.prepareCode());
    rc = check.Step(waitMs);
    if (rc != SQLITE_ROW) return fail(rc);
    // quick_check answers with the single row "ok" when it finds nothing.
    if (check.Text(0) != "ok") return damaged("failed its integrity check: " + FirstFinding(check.Text(0)));
  }
  {
    Statement ours(db.get(), "SELECT count(*) FROM sqlite_master WHERE name IN ('keys', 'vals')");
    if (!ours.ok()) return fail(ours.prepareCode());
    if ((rc = ours.Step(waitMs)) != SQLITE_ROW) return fail(rc);
    // When neither table exists the schema is made below. Tables of these names that the probe
    // cannot prepare mark another program's file.
    if (ours.Int(0) > 0 && !Statement(db.get(), kProbe).ok())
      return damaged("it holds tables of another kind");
  }
  // WAL is set only for the live file; private copies are opened as they are.
  if (wal) {
    if ((rc = Exec(db.get(), "PRAGMA journal_mode=WAL", waitMs)) != SQLITE_OK) return fail(rc);
    if ((rc = Exec(db.get(), "PRAGMA synchronous=NORMAL", waitMs)) != SQLITE_OK) return fail(rc);
  }
  if ((rc = Exec(db.get(), "PRAGMA foreign_keys=ON", waitMs)) != SQLITE_OK) return fail(rc);
  {
    // The schema is made inside BEGIN IMMEDIATE, so two processes opening a new file do not both
    // write it at once.
    WriteTransaction tx(db.get(), waitMs);
    if (!tx.ok()) return fail(tx.code());
    if ((rc = Exec(db.get(), kSchema, waitMs)) != SQLITE_OK) return fail(rc);
    if (!tx.Commit()) return fail(tx.code());
  }
  // The last probe confirms that the tables now have the columns this code reads.
  if (!Statement(db.get(), kProbe).ok()) return fail(sqlite3_errcode(db.get()));
  sqlite3_busy_timeout(db.get(), kBusyMilliseconds);
  out = std::move(db);
  Outcome o;
  o.kind = Outcome::Ok;
  return o;
}

namespace {

// What can be read of a damaged file, added to another hive; the number of
// values carried over.
size_t Salvage(const std::string& file, sqlite3* into) {
  PrivateCopy copy(file);
  if (!copy.ok()) return 0;
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(copy.path().c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  Database db(raw);
  if (rc != SQLITE_OK) return 0;
  // Tolerates a file shorter than its header says, as a truncated one is.
  Exec(db.get(), "PRAGMA writable_schema=ON", 0);
  // All roots are read. WriteTree's -1 on failure counts as nothing carried over.
  long n = WriteTree(into, ReadTree(db.get(), nullptr));
  return n > 0 ? static_cast<size_t>(n) : 0;
}

}  // namespace

std::string DefaultHivePath() {
  // TRIMLINE_HIVE, when set and not empty, takes the place of the XDG location.
  if (const char* h = std::getenv("TRIMLINE_HIVE"); h && *h) return h;
  return NamedFolder(nullptr, "XDG_CONFIG_HOME", ".config", "/tmp") + "/trimline/registry.db";
}

std::string DefaultQueueStorePath() { return FolderOf(DefaultHivePath()) + "/queues.db"; }

// Each absolute folder of XDG_CONFIG_DIRS is tried in order, and the first that holds a store
// wins. When none holds one, the first candidate is returned anyway, so "/opt/cfg:/etc/xdg" with
// no file gives /opt/cfg/trimline/queues.db.
std::string DefaultMachineQueuePath() {
  const char* dirs = std::getenv("XDG_CONFIG_DIRS");
  std::string list = dirs && *dirs ? dirs : "/etc/xdg";
  std::string first;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(start, end - start);
    start = end + 1;
    if (dir.empty() || dir[0] != '/') continue;  // the base directory rules take absolute folders only
    std::string file = dir + "/trimline/queues.db";
    if (FileExists(file)) return file;
    if (first.empty()) first = file;
  }
  return first.empty() ? "/etc/xdg/trimline/queues.db" : first;
}

Hive::Hive(std::string path, HiveOptions options) : path_(std::move(path)), options_(std::move(options)) {
  // Any notice is printed once to stderr while the hive is built.
  Open();
  if (!notice_.empty()) std::fprintf(stderr, "Trimline: %s\n", notice_.c_str());
}

Hive::~Hive() = default;

void Hive::Open() {
  // A read-only hive is only read, into memory through a private copy. Otherwise the folder is
  // made and the open lock taken, and access is checked before opening. A missing file becomes a
  // new one (created_). A file that cannot be written, or a folder where journals cannot be made,
  // leads to ReadOnly. The open's outcome then picks normal use, repair, read-only or unavailable.
  const std::string& what = options_.what;
  struct stat st {};
  if (options_.readOnly) {
    problem_ = "the " + what + " " + path_ + " is only read; its administrator changes it";
    // A missing read-only file is simply empty, with no notice.
    if (::stat(path_.c_str(), &st) != 0 && errno == ENOENT) return StartEmpty();
    std::string damage;
    if (!ReadCopy(damage)) return;
    if (!damage.empty())
      notice_ = "The " + what + " " + path_ + " is damaged (" + damage + "); " +
                std::to_string(recovered_) + " values could be read from it. Its administrator should replace it.";
    return;
  }
  const std::string folder = FolderOf(path_);
  if (int err = MakeFolders(folder))
    return Unavailable("its folder " + folder + " cannot be made or entered (" + ErrnoText(err) + ")");
  // The guard holds the lock until Open returns, across the check, any repair and the schema
  // creation.
  OpenLock guard(path_, options_.openWaitMs);
  if (guard.TimedOut()) return ReadOnly("another process is opening it and does not finish");
  if (::stat(path_.c_str(), &st) != 0) {
    if (errno != ENOENT) return Unavailable(ErrnoText(errno));
    if (!Allowed(folder, W_OK | X_OK)) {
      int err = errno;
      struct stat dir {};
      ::stat(folder.c_str(), &dir);
      return Unavailable("it cannot be made: " + Refusal("its folder " + folder, dir, err));
    }
    created_ = true;
  } else {
    if (S_ISDIR(st.st_mode)) return Unavailable("it is a folder");
    if (!Allowed(path_, R_OK)) {
      int err = errno;
      return Unavailable(st.st_uid != ::geteuid() ? "it belongs to user " + UserName(st.st_uid) + " (" + ErrnoText(err) + ")"
                                                  : ErrnoText(err));
    }
    // Write access to the file is not enough: SQLite also makes -wal and -shm files in its folder.
    if (!Allowed(path_, W_OK)) return ReadOnly(Refusal("the file", st, errno));
    if (!Allowed(folder, W_OK | X_OK)) {
      int err = errno;
      struct stat dir {};
      ::stat(folder.c_str(), &dir);
      return ReadOnly(Refusal("its folder " + folder, dir, err));
    }
    // Journal files an earlier run left without write access (created from a
    // read-only file's mode) are given it back when they are ours.
    for (const char* suffix : {"-wal", "-shm"}) {
      std::string journal = path_ + suffix;
      struct stat j {};
      if (::stat(journal.c_str(), &j) != 0 || Allowed(journal, R_OK | W_OK)) continue;
      // Only permission and special bits are kept (07777), and owner read and write are added, so
      // 0444 becomes 0644.
      if (j.st_uid == ::geteuid()) ::chmod(journal.c_str(), (j.st_mode | S_IRUSR | S_IWUSR) & 07777);
      if (!Allowed(journal, R_OK | W_OK)) return ReadOnly(Refusal("its journal file " + journal, j, errno));
    }
  }
  Outcome r = OpenChecked(path_, !created_, true, options_.openWaitMs, db_);
  switch (r.kind) {
    case Outcome::Ok:
      writable_ = true;
      // The seed runs only for a file created by this open, after writable_ is set so that it can
      // write.
      if (created_ && options_.seed) options_.seed(*this);
      return;
    case Outcome::Damaged:
      return Repair(r.cause);
    case Outcome::Locked:
      return ReadOnly("it is locked by another process");
    case Outcome::Failed:
      // A failed new file leaves nothing to read, so no read-only copy is tried.
      if (created_) return Unavailable(r.cause);
      return ReadOnly(r.cause);
  }
}

// Reads the file through a private copy into memory. False when nothing could
// be read (the hive is then empty); damage tells what was wrong with a file
// that could be read only in part.
bool Hive::ReadCopy(std::string& damage) {
  // The in-memory database receives the copy's content; writable_ stays false.
  StartEmpty();
  PrivateCopy copy(path_);
  if (!copy.ok()) {
    Unavailable(copy.error() ? ErrnoText(copy.error()) : "it cannot be read");
    return false;
  }
  Database source;
  // existed is true, so damage in the copy is reported as damage; wal is false, so the copy is
  // opened as it is.
  Outcome r = OpenChecked(copy.path(), true, false, options_.openWaitMs, source);
  if (r.kind == Outcome::Damaged) {
    damage = r.cause;
    // Salvage carries what can be read into memory, and true is returned so the hive keeps those
    // values.
    recovered_ = Salvage(copy.path(), db_.get());
    return true;
  }
  if (r.kind != Outcome::Ok) {
    Unavailable(r.cause);
    return false;
  }
  // The online backup copies every page of the checked copy in one step (-1), replacing the empty
  // schema that StartEmpty made.
  sqlite3_backup* b = sqlite3_backup_init(db_.get(), "main", source.get(), "main");
  int rc = b ? sqlite3_backup_step(b, -1) : sqlite3_errcode(db_.get());
  if (b) sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) {
    Unavailable(SqliteCause(db_.get(), rc));
    return false;
  }
  Exec(db_.get(), "PRAGMA foreign_keys=ON");
  return true;
}

// The fallback whenever the file cannot be used as it is: until values are added, reads find only
// the two roots.
void Hive::StartEmpty() {
  writable_ = false;
  sqlite3* raw = nullptr;
  sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  db_ = Database(raw);
  Exec(db_.get(), "PRAGMA foreign_keys=ON");
  Exec(db_.get(), kSchema);
}

// Unlike ReadOnly, nothing of the file is kept. The notice says whether defaults are used (a hive
// the program writes) or nothing is available (a read-only one).
void Hive::Unavailable(const std::string& cause) {
  StartEmpty();
  const std::string& what = options_.what;
  problem_ = "the " + what + " " + path_ + " cannot be opened: " + cause;
  notice_ = "The " + what + " " + path_ + " cannot be opened: " + cause + ". " +
            (options_.readOnly ? "What it holds is not available." : "Defaults are used and changes are not saved.");
}

void Hive::ReadOnly(const std::string& cause) {
  std::string damage;
  // When even reading fails, the unavailable messages that ReadCopy set stand.
  if (!ReadCopy(damage)) return;  // nothing readable: ReadCopy said why
  const std::string& what = options_.what;
  problem_ = "the " + what + " " + path_ + " cannot be written: " + cause;
  notice_ = "The " + what + " " + path_ + " can be read but not changed: " + cause + ". Changes are not saved.";
  if (!damage.empty())
    notice_ += " It is also damaged (" + damage + "); " + std::to_string(recovered_) + " values could be read from it.";
}

void Hive::Repair(const std::string& cause) {
  // The damaged connection is closed before the rename. Once the file is set aside, a fresh file
  // is made at the path; existed is false, so it cannot be called damaged. What the damaged file
  // still holds is salvaged into it. If the fresh file cannot be opened, the salvage goes to
  // memory, and changes are not saved.
  db_.reset();
  std::string error;
  if (!MoveAside(error)) return ReadOnly("it is damaged (" + cause + ") and cannot be set aside (" + error + ")");
  const std::string& what = options_.what;
  Outcome r = OpenChecked(path_, false, true, options_.openWaitMs, db_);
  if (r.kind == Outcome::Ok) {
    writable_ = true;
    created_ = true;
  } else {
    StartEmpty();
    problem_ = "the " + what + " " + path_ + " cannot be made afresh: " + r.cause;
  }
  recovered_ = Salvage(movedAside_, db_.get());
  notice_ = "The " + what + " " + path_ + " was damaged (" + cause + ") and has been set aside as " + movedAside_ + ". ";
  notice_ += recovered_ ? std::to_string(recovered_) + " values were read from it into a fresh file."
                        : "Nothing could be read from it; a fresh file was started.";
  if (!writable_) notice_ += " Changes are not saved: " + r.cause + ".";
}

bool Hive::MoveAside(std::string& error) {
  // The aside name carries the local time to the second, with -2, -3 and so on added while a file
  // of that name exists. Journal files move only when present, and errors in renaming them are
  // ignored.
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  std::string aside = path_ + ".damaged-" + stamp;
  for (int n = 2; FileExists(aside); ++n) aside = path_ + ".damaged-" + stamp + "-" + std::to_string(n);
  if (::rename(path_.c_str(), aside.c_str()) != 0) {
    error = ErrnoText(errno);
    return false;
  }
  // The journal files belong to the damaged file; kept beside it.
  for (const char* suffix : {"-wal", "-shm"}) {
    std::string from = path_ + suffix;
    if (FileExists(from)) ::rename(from.c_str(), (aside + suffix).c_str());
  }
  movedAside_ = aside;
  return true;
}

std::string Hive::LastError() {
  std::lock_guard<std::mutex> g(lock_);
  return lastError_;
}

void Hive::SetLastError(const std::string& text) {
  std::lock_guard<std::mutex> g(lock_);
  lastError_ = text;
}

// Called with the lock held, before a write.
bool Hive::CanWrite() {
  // Success clears the last error, so text from an earlier failed write does not remain; otherwise
  // the open's problem becomes the error.
  if (writable_) {
    lastError_.clear();
    return true;
  }
  lastError_ = problem_;
  return false;
}

namespace {
// Called with the lock held, after a write that failed.
std::string WriteFailure(sqlite3* db, const std::string& what, const std::string& path) {
  // The extended code of the failed step decides: busy or locked becomes "locked by another
  // process", anything else gets SQLite's text.
  int rc = sqlite3_extended_errcode(db);
  return "the " + what + " " + path + " could not be written: " +
         (Busy(rc) ? std::string("it is locked by another process") : SqliteCause(db, rc));
}
}  // namespace

int64_t Hive::Walk(RegRoot root, const std::string& path, bool create) {
  // Callers hold lock_; this takes none itself.
  return WalkKeys(db_.get(), RootId(root), SplitPath(path), create);
}

int64_t Hive::FindKey(RegRoot root, const std::string& path) {
  std::lock_guard<std::mutex> g(lock_);
  return Walk(root, path, false);
}

int64_t Hive::CreateKey(RegRoot root, const std::string& path) {
  std::lock_guard<std::mutex> g(lock_);
  // A key that is there needs no write, so a read-only hive still opens it.
  if (int64_t id = Walk(root, path, false)) return id;
  // Only an absent key needs a writable hive. The walk is repeated inside the write transaction,
  // so a key that another process made meanwhile is found instead of inserted twice.
  if (!CanWrite()) return 0;
  WriteTransaction tx(db_.get());
  int64_t id = tx.ok() ? Walk(root, path, true) : 0;
  if (id == 0 || !tx.Commit()) {
    lastError_ = WriteFailure(db_.get(), options_.what, path_);
    return 0;
  }
  return id;
}

bool Hive::KeyExists(int64_t key) {
  std::lock_guard<std::mutex> g(lock_);
  Statement s(db_.get(), "SELECT 1 FROM keys WHERE id = ?1");
  s.Bind(1, key);
  return s.Step() == SQLITE_ROW;
}

bool Hive::DeleteKey(RegRoot root, const std::string& path) {
  // Only a key without subkeys is deleted, and its values go with it through the cascade. A
  // missing key or one with subkeys returns false, rolls back and leaves the error text empty.
  if (SplitPath(path).empty()) return false;  // the roots stay
  std::lock_guard<std::mutex> g(lock_);
  if (!CanWrite()) return false;
  WriteTransaction tx(db_.get());
  if (!tx.ok()) {
    lastError_ = WriteFailure(db_.get(), options_.what, path_);
    return false;
  }
  int64_t id = Walk(root, path, false);
  if (id == 0) return false;
  Statement children(db_.get(), "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
  children.Bind(1, id);
  // A row means a child exists; a step error refuses as well.
  if (children.Step() != SQLITE_DONE) return false;
  Statement del(db_.get(), "DELETE FROM keys WHERE id = ?1");
  del.Bind(1, id);
  if (del.Step() != SQLITE_DONE || !tx.Commit()) {
    lastError_ = WriteFailure(db_.get(), options_.what, path_);
    return false;
  }
  return true;
}

// A missing value comes back as a default RegValue. A Dword is decoded only from exactly four
// bytes, little-endian, so bytes 01 02 00 00 give 513. A Dword of another size comes back as
// binary.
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
  if (!CanWrite()) return false;
  // One statement, one transaction: the key must still exist (foreign key).
  Statement s(db_.get(), "INSERT OR REPLACE INTO vals(key, name, type, data) VALUES(?1, ?2, ?3, ?4)");
  s.Bind(1, key).Bind(2, name).Bind(3, static_cast<int64_t>(type)).BindBlob(4, data);
  if (s.Step() == SQLITE_DONE) return true;
  lastError_ = WriteFailure(db_.get(), options_.what, path_);
  return false;
}

bool Hive::DeleteValue(int64_t key, const std::string& name) {
  std::lock_guard<std::mutex> g(lock_);
  if (!CanWrite()) return false;
  Statement s(db_.get(), "DELETE FROM vals WHERE key = ?1 AND name = ?2");
  s.Bind(1, key).Bind(2, name);
  if (s.Step() != SQLITE_DONE) {
    lastError_ = WriteFailure(db_.get(), options_.what, path_);
    return false;
  }
  // True only when a row was removed; a missing value returns false with no error text.
  return sqlite3_changes(db_.get()) > 0;
}

namespace {

// The names a query over one key lists, in its order.
std::vector<std::string> NamesOf(sqlite3* db, const char* sql, int64_t key) {
  // Names come in the query's order, which follows the columns' NOCASE collation.
  std::vector<std::string> names;
  Statement s(db, sql);
  s.Bind(1, key);
  while (s.Step() == SQLITE_ROW) names.push_back(s.Text(0));
  return names;
}

}  // namespace

std::vector<std::string> Hive::ValueNames(int64_t key) {
  std::lock_guard<std::mutex> g(lock_);
  return NamesOf(db_.get(), "SELECT name FROM vals WHERE key = ?1 ORDER BY name", key);
}

std::vector<std::string> Hive::SubKeyNames(int64_t key) {
  std::lock_guard<std::mutex> g(lock_);
  return NamesOf(db_.get(), "SELECT name FROM keys WHERE parent = ?1 ORDER BY name", key);
}

HiveTree Hive::Export(RegRoot root) {
  std::lock_guard<std::mutex> g(lock_);
  // Only this root's keys and values are exported, each with this root.
  return ReadTree(db_.get(), &root);
}

bool Hive::Import(RegRoot root, const HiveTree& tree) {
  // Every key and value is moved under root, whatever root the tree carried, so a tree exported
  // from one root can be imported into the other. It is written in one transaction, and values of
  // the same name are replaced.
  HiveTree moved = tree;
  for (auto& k : moved.keys) k.root = root;
  for (auto& v : moved.values) v.root = root;
  std::lock_guard<std::mutex> g(lock_);
  if (!CanWrite()) return false;
  if (WriteTree(db_.get(), moved) >= 0) return true;
  lastError_ = WriteFailure(db_.get(), options_.what, path_);
  return false;
}

bool Hive::ClearRoot(RegRoot root) {
  std::lock_guard<std::mutex> g(lock_);
  if (!CanWrite()) return false;
  // The recursive query gathers every key below the root, and deleting them removes their values
  // through the cascade. The root row itself stays.
  Statement s(db_.get(),
              "WITH RECURSIVE below(id) AS (SELECT id FROM keys WHERE parent = ?1"
              " UNION SELECT k.id FROM keys k JOIN below b ON k.parent = b.id)"
              " DELETE FROM keys WHERE id IN below");
  s.Bind(1, RootId(root));
  if (s.Step() == SQLITE_DONE) return true;
  lastError_ = WriteFailure(db_.get(), options_.what, path_);
  return false;
}

}  // namespace platform::posix
