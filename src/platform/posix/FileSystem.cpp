// POSIX backend: only POSIX calls here.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/posix/PosixPlatform.h"

namespace platform::posix {

// Only backslashes are turned into slashes; other Windows forms pass through unchanged, so
// "logs\a.txt" becomes "logs/a.txt".
std::string ToNative(const std::string& path) {
  std::string s = path;
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

namespace {

// Owns the descriptor and closes it when destroyed.
class FdFile : public File {
 public:
  explicit FdFile(int fd) : fd_(fd) {}
  ~FdFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  int64_t Size() override {
    struct stat st {};
    return ::fstat(fd_, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
  }
  bool Seek(int64_t offset) override { return ::lseek(fd_, offset, SEEK_SET) >= 0; }
  bool SeekEnd() override { return ::lseek(fd_, 0, SEEK_END) >= 0; }
  // Loops until count bytes arrive or the file ends, retrying on EINTR. A read error after some
  // bytes returns the bytes read so far; -1 comes back only when nothing was read.
  int64_t Read(void* buffer, int64_t count) override {
    int64_t total = 0;
    auto* p = static_cast<char*>(buffer);
    while (total < count) {
      ssize_t n = ::read(fd_, p + total, static_cast<size_t>(count - total));
      if (n < 0) {
        if (errno == EINTR) continue;
        return total ? total : -1;
      }
      if (n == 0) break;
      total += n;
    }
    return total;
  }
  // Retries short writes and EINTR until every byte is written. Any other error returns false, and
  // the bytes already written stay in the file.
  bool Write(const void* data, int64_t count) override {
    const auto* p = static_cast<const char*>(data);
    while (count > 0) {
      ssize_t n = ::write(fd_, p, static_cast<size_t>(count));
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      p += n;
      count -= n;
    }
    return true;
  }

 private:
  int fd_;
};

}  // namespace

// Every descriptor is opened close-on-exec, and directories are refused. With exclusive set, a
// non-blocking exclusive flock is retried every 2 ms until 2 s after the call. If the locked file
// is no longer the one at the path, the whole open is done again.
std::unique_ptr<File> PosixFileSystem::Open(const std::string& path, OpenMode mode,
                                            bool exclusive) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::Read: flags |= O_RDONLY; break;
    case OpenMode::ReadWrite: flags |= O_RDWR; break;
    case OpenMode::WriteOnly: flags |= O_WRONLY; break;
    // Truncated below, once the lock is held: truncating at the open would
    // wipe what the lock holder is writing.
    case OpenMode::Create: flags |= O_WRONLY | O_CREAT; break;
    case OpenMode::OpenOrCreate: flags |= O_RDWR | O_CREAT; break;
  }
  const std::string native = ToNative(path);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    // New files get the owner's access only; the folder decides the rest.
    int fd = ::open(native.c_str(), flags, 0600);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
      ::close(fd);
      return nullptr;
    }
    if (exclusive) {
      bool held = true;
      while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= until) {
          held = false;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      if (!held) {
        ::close(fd);
        return nullptr;
      }
      // The holder may have renamed or removed the file meanwhile (a log's
      // rotation): the lock is then on a file no longer at the path.
      struct stat now {};
      // Device and inode are compared. When the holder renamed the file and a new one took its
      // place, the inode differs and the new file is opened while time remains.
      if (::stat(native.c_str(), &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev) {
        ::close(fd);
        if (std::chrono::steady_clock::now() < until) continue;
        return nullptr;
      }
    }
    if (mode == OpenMode::Create && ::ftruncate(fd, 0) != 0) {
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<FdFile>(fd);
  }
}

bool PosixFileSystem::Exists(const std::string& path) {
  struct stat st {};
  return ::stat(ToNative(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool PosixFileSystem::FolderExists(const std::string& path) {
  struct stat st {};
  return ::stat(ToNative(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// New folders get owner-only access (0700), and their parent must already exist.
bool PosixFileSystem::CreateFolder(const std::string& path) {
  return ::mkdir(ToNative(path).c_str(), 0700) == 0;
}

// Returns false when anything, file or folder, already exists at the target.
bool PosixFileSystem::Rename(const std::string& from, const std::string& to) {
  // Windows MoveFile does not replace an existing target; keep that.
  std::string t = ToNative(to);
  struct stat st {};
  if (::stat(t.c_str(), &st) == 0) return false;
  return ::rename(ToNative(from).c_str(), t.c_str()) == 0;
}

bool PosixFileSystem::Delete(const std::string& path) {
  return ::unlink(ToNative(path).c_str()) == 0;
}

}  // namespace platform::posix
