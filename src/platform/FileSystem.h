// File-system service. Paths arrive in the core's form (backslashes as
// separators); each backend maps them to native paths at this boundary.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class File {
 public:
  virtual ~File() = default;
  virtual int64_t Size() = 0;
  virtual bool Seek(int64_t offset) = 0;
  virtual bool SeekEnd() = 0;
  // Bytes read, or -1 on failure.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // True when every byte was written.
  virtual bool Write(const void* data, int64_t count) = 0;
};

enum class OpenMode {
  Read,          // existing file, reading
  ReadWrite,     // existing file, reading and writing
  WriteOnly,     // existing file, writing, positioned at the start
  Create,        // create or truncate, writing
  OpenOrCreate,  // reading and writing, made when missing, never truncated
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // exclusive: no other opener may share the file while it is open (Windows
  // share mode 0; an advisory lock on POSIX). An exclusive open waits a
  // moment (about two seconds) for another exclusive opener to let go, and
  // truncates only once it holds the file.
  virtual std::unique_ptr<File> Open(const std::string& path, OpenMode mode,
                                     bool exclusive) = 0;
  virtual bool Exists(const std::string& path) = 0;
  virtual bool FolderExists(const std::string& path) = 0;
  virtual bool CreateFolder(const std::string& path) = 0;
  virtual bool Rename(const std::string& from, const std::string& to) = 0;
  virtual bool Delete(const std::string& path) = 0;
  // The native form of a core path.
  virtual std::string NativePath(const std::string& path) = 0;
};

}  // namespace platform
