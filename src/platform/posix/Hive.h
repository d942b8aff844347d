// POSIX backend: only POSIX calls here.
// The registry hive: keys and typed values in one SQLite database file.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Registry.h"

struct sqlite3;

namespace platform::posix {

// Where the hive lives: $TRIMLINE_HIVE, else $XDG_CONFIG_HOME/trimline/registry.db,
// else ~/.config/trimline/registry.db.
std::string DefaultHivePath();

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

// One hive file. Every write is its own transaction; several processes may
// write at once (WAL, busy wait and retries). A file that is damaged or not a
// hive is moved aside at opening and a fresh hive is started; when even that
// fails the hive lives in memory for the run. Safe to use from several threads.
class Hive {
 public:
  explicit Hive(std::string path);
  ~Hive();

  const std::string& Path() const { return path_; }
  // The name the damaged file was given when it was moved aside (empty if none).
  const std::string& MovedAside() const { return movedAside_; }
  // False when the hive could not be kept in its file and lives in memory.
  bool Persistent() const { return persistent_; }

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

 private:
  enum class OpenResult { Ok, Damaged, Failed };
  OpenResult TryOpen(const std::string& file);
  void MoveAside();
  int64_t Walk(RegRoot root, const std::string& path, bool create);

  std::string path_;
  std::string movedAside_;
  bool persistent_ = false;
  std::mutex lock_;
  Database db_;
};

// A registry over a hive (no virtual keys).
std::unique_ptr<Registry> CreateHiveRegistry(std::shared_ptr<Hive> hive);

}  // namespace platform::posix
