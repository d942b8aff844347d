// POSIX backend: only POSIX calls here.
// The registry hive: keys and typed values in one SQLite database file.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Registry.h"

struct sqlite3;

namespace platform::posix {

// Where the user's settings live: $TRIMLINE_HIVE, else
// $XDG_CONFIG_HOME/trimline/registry.db, else ~/.config/trimline/registry.db.
std::string DefaultHivePath();
// The user's own cutter queues: queues.db beside the settings file.
std::string DefaultQueueStorePath();
// Cutter queues an administrator provides for every user: trimline/queues.db in
// the first folder of $XDG_CONFIG_DIRS (else /etc/xdg) that holds one; the
// first folder's when none does.
std::string DefaultMachineQueuePath();

// Value kinds as the hive stores them (the Windows numbers, so a hive can be
// compared with an exported registry by eye).
enum HiveType : int { kHiveString = 1, kHiveExpandString = 2, kHiveBinary = 3, kHiveDword = 4 };

// Owner of a sqlite3 connection.
class Database {
 public:
  Database() = default;
  explicit Database(sqlite3* db) : db_(db) {}
  ~Database() { reset(); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  Database(Database&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  Database& operator=(Database&& o) noexcept {
    if (this != &o) {
      reset();
      db_ = o.db_;
      o.db_ = nullptr;
    }
    return *this;
  }
  sqlite3* get() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }
  void reset();

 private:
  sqlite3* db_ = nullptr;
};

// The keys and values of one root, as read from a file, for carrying them over
// into another.
struct HiveTree {
  struct Key {
    RegRoot root;
    std::vector<std::string> path;  // names from the root down
  };
  struct Value {
    RegRoot root;
    std::vector<std::string> key;
    std::string name;
    int type = 0;
    std::string data;
  };
  std::vector<Key> keys;
  std::vector<Value> values;
  bool empty() const { return keys.empty() && values.empty(); }
};

class Hive;

struct HiveOptions {
  // What the file holds, as the messages name it.
  std::string what = "settings file";
  // Only ever read (a file its administrator provides): never written, never
  // moved aside; a missing file is an empty hive and no trouble.
  bool readOnly = false;
  // How long opening waits for another process that holds the file.
  int openWaitMs = 5000;
  // Runs once on a file this opening made, before any other process sees it.
  std::function<void(Hive&)> seed;
};

// One hive file. Every write is its own transaction; several processes may
// write at once (WAL, busy wait and retries). Opening tells a damaged file (not
// a database, failed integrity check: moved aside, what can be read of it
// carried into a fresh file) from one that cannot be opened or written
// (permissions, another process's lock, a missing folder): that file is never
// touched, what can be read of it is used, and every write fails with the
// cause. Safe to use from several threads.
class Hive {
 public:
  explicit Hive(std::string path, HiveOptions options = {});
  ~Hive();

  const std::string& Path() const { return path_; }
  // What the file holds, as the messages name it.
  const std::string& What() const { return options_.what; }
  // The name the damaged file was given when it was moved aside (empty if none).
  const std::string& MovedAside() const { return movedAside_; }
  // True when writes reach the file.
  bool Persistent() const { return writable_; }
  // This opening made the file.
  bool Created() const { return created_; }
  // Values read from a damaged file.
  size_t Recovered() const { return recovered_; }
  // What the user is to be told about the file; empty when all is well.
  const std::string& Notice() const { return notice_; }
  // Why the last write, create or delete failed, naming the file and the cause.
  std::string LastError();
  void SetLastError(const std::string& text);

  // Key ids; 0 means no such key (or the call failed).
  int64_t FindKey(RegRoot root, const std::string& path);
  int64_t CreateKey(RegRoot root, const std::string& path);
  bool KeyExists(int64_t key);
  bool DeleteKey(RegRoot root, const std::string& path);

  RegValue Read(int64_t key, const std::string& name);
  bool Write(int64_t key, const std::string& name, HiveType type, const std::string& data);
  bool DeleteValue(int64_t key, const std::string& name);
  std::vector<std::string> ValueNames(int64_t key);
  std::vector<std::string> SubKeyNames(int64_t key);

  // Everything under a root.
  HiveTree Export(RegRoot root);
  // Adds a tree under a root in one transaction; false when it could not be written.
  bool Import(RegRoot root, const HiveTree& tree);
  // Deletes every key under a root.
  bool ClearRoot(RegRoot root);

 private:
  struct Outcome;
  static Outcome OpenChecked(const std::string& file, bool existed, bool wal, int waitMs, Database& out);
  void Open();
  void Repair(const std::string& cause);
  bool ReadCopy(std::string& damage);
  void StartEmpty();
  void Unavailable(const std::string& cause);
  void ReadOnly(const std::string& cause);
  bool MoveAside(std::string& error);
  bool CanWrite();
  int64_t Walk(RegRoot root, const std::string& path, bool create);

  std::string path_;
  HiveOptions options_;
  std::string movedAside_;
  bool writable_ = false;
  bool created_ = false;
  size_t recovered_ = 0;
  std::string notice_;
  std::string problem_;  // why nothing can be written
  std::string lastError_;
  std::mutex lock_;
  Database db_;
};

// A registry over one hive that holds both roots (no virtual keys).
std::unique_ptr<Registry> CreateHiveRegistry(std::shared_ptr<Hive> hive);
// A registry whose current-user root is the settings hive and whose machine
// root is the user's queue hive over the machine-wide one (may be null), as the
// program has it.
std::unique_ptr<Registry> CreateHiveRegistry(std::shared_ptr<Hive> user, std::shared_ptr<Hive> queues,
                                             std::shared_ptr<Hive> machine);

}  // namespace platform::posix
