// Win32 backend: only Win32 calls here.
#include <algorithm>

#include "platform/win32/Win.h"
#include "platform/win32/Win32Platform.h"

namespace platform::win32 {

namespace {

// Owns a Win32 file handle and turns Size, Seek, Read and Write into calls on it. All of them
// share the handle's single file position.
class HandleFile : public File {
 public:
  explicit HandleFile(HANDLE h) : h_(h) {}
  int64_t Size() override {
    LARGE_INTEGER li;
    // Returns -1 when the size cannot be read.
    return ::GetFileSizeEx(h_.get(), &li) ? li.QuadPart : -1;
  }
  bool Seek(int64_t offset) override {
    LARGE_INTEGER li;
    li.QuadPart = offset;
    return ::SetFilePointerEx(h_.get(), li, nullptr, FILE_BEGIN) != 0;
  }
  bool SeekEnd() override {
    LARGE_INTEGER li;
    li.QuadPart = 0;
    return ::SetFilePointerEx(h_.get(), li, nullptr, FILE_END) != 0;
  }
  int64_t Read(void* buffer, int64_t count) override {
    int64_t total = 0;
    auto* p = static_cast<char*>(buffer);
    while (total < count) {
      // ReadFile takes a DWORD count, so large reads go in pieces of at most 1 GiB (1 << 30). A 3
      // GiB request, for example, becomes three reads.
      DWORD chunk = static_cast<DWORD>(std::min<int64_t>(count - total, 1 << 30));
      DWORD got = 0;
      // A failure after some data has arrived returns the partial count; -1 comes back only when
      // nothing was read.
      if (!::ReadFile(h_.get(), p + total, chunk, &got, nullptr)) return total ? total : -1;
      // Zero bytes means end of file, so a short count is returned rather than looping forever.
      if (got == 0) break;
      total += got;
    }
    return total;
  }
  bool Write(const void* data, int64_t count) override {
    const auto* p = static_cast<const char*>(data);
    while (count > 0) {
      DWORD chunk = static_cast<DWORD>(std::min<int64_t>(count, 1 << 30));
      DWORD put = 0;
      // A write that makes no progress counts as failure, which keeps the loop from spinning.
      if (!::WriteFile(h_.get(), p, chunk, &put, nullptr) || put == 0) return false;
      p += put;
      count -= put;
    }
    return true;
  }

 private:
  Handle h_;
};

}  // namespace

std::unique_ptr<File> Win32FileSystem::Open(const std::string& path, OpenMode mode,
                                            bool exclusive) {
  // Create truncates or makes the file (CREATE_ALWAYS); OpenOrCreate keeps existing contents
  // (OPEN_ALWAYS). The other modes need the file to exist already.
  DWORD access = 0, disposition = OPEN_EXISTING;
  switch (mode) {
    case OpenMode::Read: access = GENERIC_READ; break;
    case OpenMode::ReadWrite: access = GENERIC_READ | GENERIC_WRITE; break;
    case OpenMode::WriteOnly: access = GENERIC_WRITE; break;
    case OpenMode::Create: access = GENERIC_WRITE; disposition = CREATE_ALWAYS; break;
    case OpenMode::OpenOrCreate: access = GENERIC_READ | GENERIC_WRITE; disposition = OPEN_ALWAYS; break;
  }
  // An exclusive open shares nothing, so other openers are refused while this handle lives.
  DWORD share = exclusive ? 0 : (FILE_SHARE_READ | FILE_SHARE_WRITE);
  // Another exclusive opener holds the file for a moment only: wait for it.
  const ULONGLONG until = ::GetTickCount64() + 2000;
  HANDLE h;
  // Only exclusive opens are retried, and only on a sharing violation: every 2 ms until 2000 ms
  // have passed. Other errors fail at once.
  while ((h = ::CreateFileA(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                            nullptr)) == INVALID_HANDLE_VALUE &&
         exclusive && ::GetLastError() == ERROR_SHARING_VIOLATION && ::GetTickCount64() < until)
    ::Sleep(2);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<HandleFile>(h);
}

bool Win32FileSystem::Exists(const std::string& path) {
  DWORD a = ::GetFileAttributesA(path.c_str());
  // A folder is not a file here, so Exists is false for it; FolderExists is the opposite test.
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool Win32FileSystem::FolderExists(const std::string& path) {
  DWORD a = ::GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool Win32FileSystem::CreateFolder(const std::string& path) {
  return ::CreateDirectoryA(path.c_str(), nullptr) != 0;
}

bool Win32FileSystem::Rename(const std::string& from, const std::string& to) {
  return ::MoveFileA(from.c_str(), to.c_str()) != 0;
}

bool Win32FileSystem::Delete(const std::string& path) { return ::DeleteFileA(path.c_str()) != 0; }

}  // namespace platform::win32
