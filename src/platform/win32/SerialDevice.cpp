// Win32 backend: only Win32 calls here.
// A serial line through the Windows communications functions, opened for
// overlapped input and output.
#include "platform/SerialDevice.h"

#include <atomic>
#include <cstring>

#include "platform/win32/Win.h"

namespace platform {

namespace {

// The device-control block keeps its bit fields in the 32-bit word after
// BaudRate; the core sees that word as LineState::Flags.
constexpr DWORD kReadWaitMs = 100;
// GetLineState and SetLineState copy the four bytes at this offset with memcpy, which moves every
// bit field of the word together without naming any of them.
constexpr size_t kDcbFlagsOffset = offsetof(DCB, BaudRate) + sizeof(DWORD);

// Each kind of operation has its own OVERLAPPED and event, so a read, a write and a comm-event
// wait can each be outstanding at once. The pair cancelEvent_ and cancelled_ lets a call from
// outside end a write that is blocked.
class Win32SerialDevice : public SerialDevice {
 public:
  // Takes ownership of h, which Open created for overlapped I/O. The read and write events reset
  // themselves when a wait succeeds. The wait and cancel events are manual-reset and stay
  // signalled until they are reset.
  explicit Win32SerialDevice(HANDLE h)
      : h_(h),
        readEvent_(::CreateEventA(nullptr, FALSE, FALSE, nullptr)),
        writeEvent_(::CreateEventA(nullptr, FALSE, FALSE, nullptr)),
        waitEvent_(::CreateEventA(nullptr, TRUE, FALSE, nullptr)),
        cancelEvent_(::CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    std::memset(&dcb_, 0, sizeof dcb_);
  }
  // Close finishes any pending comm-event wait before the members go. Its error text is dropped
  // because a destructor cannot report it.
  ~Win32SerialDevice() override {
    std::string ignored;
    Close(ignored);
  }

  bool SetTimeouts(const CommTimeouts& t) override {
    COMMTIMEOUTS ct{};
    ct.ReadIntervalTimeout = t.ReadInterval;
    ct.ReadTotalTimeoutMultiplier = t.ReadTotalMultiplier;
    ct.ReadTotalTimeoutConstant = t.ReadTotalConstant;
    ct.WriteTotalTimeoutMultiplier = t.WriteTotalMultiplier;
    ct.WriteTotalTimeoutConstant = t.WriteTotalConstant;
    return ::SetCommTimeouts(h_.get(), &ct) != FALSE;
  }
  bool SetEventMask(uint32_t mask) override { return ::SetCommMask(h_.get(), mask) != FALSE; }
  bool SetQueueSizes(uint32_t in, uint32_t out) override { return ::SetupComm(h_.get(), in, out) != FALSE; }
  bool Purge() override {
    return ::PurgeComm(h_.get(), PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR) != FALSE;
  }
  // The first 32-bit word of COMSTAT holds its bit fields, and it is copied raw into status.Flags,
  // as the DCB flags word is. The locals start zeroed, so errors and status are always written.
  bool ClearErrors(uint32_t& errors, CommStatus& status) override {
    DWORD e = 0;
    COMSTAT cs{};
    BOOL ok = ::ClearCommError(h_.get(), &e, &cs);
    errors = e;
    std::memcpy(&status.Flags, &cs, sizeof(DWORD));
    status.InQueue = cs.cbInQue;
    status.OutQueue = cs.cbOutQue;
    return ok != FALSE;
  }
  // The whole DCB is kept in dcb_ so that SetLineState can write back, unchanged, the fields
  // LineState does not carry. DCBlength must be set before GetCommState is called.
  bool GetLineState(LineState& s) override {
    std::memset(&dcb_, 0, sizeof dcb_);
    dcb_.DCBlength = sizeof(DCB);
    if (!::GetCommState(h_.get(), &dcb_)) return false;
    s.BaudRate = dcb_.BaudRate;
    std::memcpy(&s.Flags, reinterpret_cast<const char*>(&dcb_) + kDcbFlagsOffset, sizeof(DWORD));
    s.ByteSize = dcb_.ByteSize;
    s.Parity = dcb_.Parity;
    s.StopBits = dcb_.StopBits;
    haveDcb_ = true;
    return true;
  }
  // Starts from the last DCB read, reading it first if there is none. Only the baud rate, the
  // flags word, the byte size, the parity and the stop bits are overwritten. For example, after
  // GetLineState, changing s.BaudRate from 9600 to 19200 keeps every other field as the device
  // reported it, and dcb_ stays untouched.
  bool SetLineState(const LineState& s) override {
    if (!haveDcb_) {
      LineState ignored;
      if (!GetLineState(ignored)) return false;
    }
    DCB d = dcb_;
    d.BaudRate = s.BaudRate;
    std::memcpy(reinterpret_cast<char*>(&d) + kDcbFlagsOffset, &s.Flags, sizeof(DWORD));
    d.ByteSize = s.ByteSize;
    d.Parity = s.Parity;
    d.StopBits = s.StopBits;
    return ::SetCommState(h_.get(), &d) != FALSE;
  }

  // A non-blocking poll that is meant to be called repeatedly. The first call starts WaitCommEvent
  // and returns the mask only if the wait ended at once. Later calls check the result without
  // waiting. A return of 0 means nothing yet or a failure. The driver writes waitMask_ and
  // waitOverlap_ while the wait is pending, so both are members.
  uint32_t PollEvents() override {
    if (!waitPending_) {
      waitMask_ = 0;
      ResetOverlap(waitOverlap_, waitEvent_.get());
      if (::WaitCommEvent(h_.get(), &waitMask_, &waitOverlap_)) return waitMask_;
      if (::GetLastError() != ERROR_IO_PENDING) return 0;  // no comm events on this handle
      waitPending_ = true;
      // The thread never blocks on the event: it looks at the result each pass.
      ::ResetEvent(waitEvent_.get());
      return 0;
    }
    // GetOverlappedResult requires n, but the event bits arrive through waitMask_.
    DWORD n = 0;
    if (::GetOverlappedResult(h_.get(), &waitOverlap_, &n, FALSE)) {
      waitPending_ = false;
      return waitMask_;
    }
    // On any error other than still in progress, the wait is dropped so that the next call starts
    // a fresh one.
    if (::GetLastError() != ERROR_IO_INCOMPLETE) waitPending_ = false;
    return 0;
  }

  // Returns the bytes read, or -1 with errorText set. If the driver keeps the read pending past
  // kReadWaitMs, CancelIo aborts it, the result is ERROR_OPERATION_ABORTED, and the call returns 0
  // instead of an error.
  int32_t Read(uint8_t* buffer, int32_t size, std::string& errorText) override {
    DWORD n = 0;
    ResetOverlap(readOverlap_, readEvent_.get());
    if (!::ReadFile(h_.get(), buffer, static_cast<DWORD>(size), &n, &readOverlap_)) {
      DWORD e = ::GetLastError();
      if (e != ERROR_IO_PENDING) {
        errorText = win32::ErrorText(e);
        return -1;
      }
      // The time-outs make the read return at once; a driver that keeps it
      // pending anyway is cut short, so the receive thread never hangs here.
      if (::WaitForSingleObject(readEvent_.get(), kReadWaitMs) != WAIT_OBJECT_0) ::CancelIo(h_.get());
      // With bWait TRUE this returns only once the read has completed or been aborted, so buffer
      // and readOverlap_ are out of the driver's hands afterwards.
      if (!::GetOverlappedResult(h_.get(), &readOverlap_, &n, TRUE)) {
        e = ::GetLastError();
        if (e == ERROR_OPERATION_ABORTED) return 0;
        errorText = win32::ErrorText(e);
        return -1;
      }
    }
    return static_cast<int32_t>(n);
  }

  // Never returns -1. A failure or a short write sets errorText and still returns the count, so
  // callers check both. Once CancelIo has run, every later write returns 0 with the aborted text,
  // because this class never clears cancelled_.
  int32_t Write(const uint8_t* data, int32_t size, bool overlapped, std::string& errorText) override {
    DWORD n = 0;
    if (cancelled_) {
      errorText = win32::ErrorText(ERROR_OPERATION_ABORTED);
      return 0;
    }
    if (!overlapped) {
      if (!::WriteFile(h_.get(), data, static_cast<DWORD>(size), &n, nullptr)) {
        errorText = win32::ErrorText(::GetLastError());
        return 0;
      }
    } else {
      ResetOverlap(writeOverlap_, writeEvent_.get());
      if (!::WriteFile(h_.get(), data, static_cast<DWORD>(size), &n, &writeOverlap_)) {
        DWORD e = ::GetLastError();
        if (e != ERROR_IO_PENDING) {
          errorText = win32::ErrorText(e);
          return 0;
        }
        // Waited for beside the cancel event; a cancelled write is ended by
        // the thread that issued it (CancelIo ends only the caller's own I/O).
        HANDLE waits[2] = {writeEvent_.get(), cancelEvent_.get()};
        if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) ::CancelIo(h_.get());
        // This waits out the write, including one ended by CancelIo above, and returns n as the
        // call left it.
        if (!::GetOverlappedResult(h_.get(), &writeOverlap_, &n, TRUE)) {
          errorText = win32::ErrorText(::GetLastError());
          return static_cast<int32_t>(n);
        }
        if (n != static_cast<DWORD>(size) && !cancelled_ &&
            !::GetOverlappedResult(h_.get(), &writeOverlap_, &n, TRUE)) {
          errorText = win32::ErrorText(::GetLastError());
          return static_cast<int32_t>(n);
        }
      }
    }
    // A write that ends short without an error ran into its time-out.
    if (n < static_cast<DWORD>(size))
      errorText = win32::ErrorText(cancelled_ ? ERROR_OPERATION_ABORTED : ERROR_TIMEOUT);
    return static_cast<int32_t>(n);
  }

  // Only raises the flag and signals the event, while the writing thread calls ::CancelIo itself.
  // The event is not reset here, so it stays signalled.
  void CancelIo() override {
    cancelled_ = true;
    ::SetEvent(cancelEvent_.get());
  }

  // A second call, including the destructor's, finds the handle already released and returns true.
  // The handle is released before CloseHandle, so a failed close is not tried again.
  bool Close(std::string& errorText) override {
    if (!h_.valid()) return true;
    if (waitPending_) {
      // The driver would write the event bits into this object later:
      // finish the wait before the handle and the object go.
      ::SetCommMask(h_.get(), 0);
      ::CancelIo(h_.get());
      DWORD n = 0;
      ::GetOverlappedResult(h_.get(), &waitOverlap_, &n, TRUE);
      waitPending_ = false;
    }
    HANDLE h = h_.release();
    if (!::CloseHandle(h)) {
      errorText = win32::ErrorText(::GetLastError());
      return false;
    }
    return true;
  }

 private:
  // Clears the offset and status fields left by the previous operation and reattaches the event
  // before each use.
  static void ResetOverlap(OVERLAPPED& o, HANDLE event) {
    std::memset(&o, 0, sizeof o);
    o.hEvent = event;
  }

  win32::Handle h_;
  win32::Handle readEvent_;
  win32::Handle writeEvent_;
  win32::Handle waitEvent_;
  win32::Handle cancelEvent_;
  // CancelIo sets this and Write reads it, and the two may run on different threads.
  std::atomic<bool> cancelled_{false};
  OVERLAPPED readOverlap_{};
  OVERLAPPED writeOverlap_{};
  OVERLAPPED waitOverlap_{};
  DWORD waitMask_ = 0;
  bool waitPending_ = false;
  // The DCB from the last successful GetLineState, meaningful only while haveDcb_ is true.
  DCB dcb_;
  bool haveDcb_ = false;
};

class Win32SerialPorts : public SerialPorts {
 public:
  // Opens the device unshared and overlapped, which the device's overlapped calls rely on. On
  // failure it returns null with errorText set.
  std::unique_ptr<SerialDevice> Open(const std::string& path, std::string& errorText) override {
    HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      errorText = win32::ErrorText(::GetLastError());
      return nullptr;
    }
    return std::make_unique<Win32SerialDevice>(h);
  }

  // Returns 0 when the version query fails.
  uint32_t PlatformId() override {
    OSVERSIONINFOA vi{};
    vi.dwOSVersionInfoSize = 148;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!::GetVersionExA(&vi)) return 0;
#pragma GCC diagnostic pop
    return vi.dwPlatformId;
  }

  // Affects only the calling thread, and the result is ignored.
  void RaiseThreadPriority() override { ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL); }
};

}  // namespace

std::unique_ptr<SerialPorts> CreateNativeSerialPorts() { return std::make_unique<Win32SerialPorts>(); }

}  // namespace platform
