// Win32 backend: the one door to <windows.h>.
#pragma once
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <string>

namespace platform::win32 {

// The system's message text for an error code, without the trailing line end.
std::string ErrorText(DWORD code);

// Owner of a HANDLE that is closed with CloseHandle.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& o) noexcept : h_(o.release()) {}
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = o.release();
    }
    return *this;
  }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void reset(HANDLE h = nullptr) {
    if (valid()) ::CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

// Owner of an HKEY.
class Hkey {
 public:
  Hkey() = default;
  explicit Hkey(HKEY k) : k_(k) {}
  ~Hkey() {
    if (k_) ::RegCloseKey(k_);
  }
  Hkey(const Hkey&) = delete;
  Hkey& operator=(const Hkey&) = delete;
  HKEY get() const { return k_; }

 private:
  HKEY k_ = nullptr;
};

}  // namespace platform::win32
