// POSIX backend: only POSIX calls here.
// A serial line is a terminal device driven through termios; poll stands in
// for comm events, and non-blocking descriptors for the read time-outs.
#include "platform/SerialDevice.h"
#include "platform/posix/SerialDeviceTermios.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

struct SpeedEntry {
  uint32_t rate;
  speed_t speed;
};
const SpeedEntry kSpeeds[] = {
    {110, B110},       {300, B300},       {600, B600},       {1200, B1200},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},
    {38400, B38400},   {57600, B57600},   {115200, B115200}, {230400, B230400},
};

uint32_t RateOf(speed_t s) {
  for (const auto& e : kSpeeds)
    if (e.speed == s) return e.rate;
  return 0;
}

bool SpeedOf(uint32_t rate, speed_t& out) {
  for (const auto& e : kSpeeds)
    if (e.rate == rate) {
      out = e.speed;
      return true;
    }
  return false;
}

std::string ErrnoText(int code) { return std::strerror(code); }

class PosixSerialDevice : public SerialDevice {
 public:
  explicit PosixSerialDevice(int fd) : fd_(fd) {
    // A write waits in poll on the line and on this pipe, so CancelIo from
    // another thread wakes it.
    int p[2];
    if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) == 0) {
      cancelRead_ = p[0];
      cancelWrite_ = p[1];
    }
  }
  ~PosixSerialDevice() override {
    if (fd_ >= 0) ::close(fd_);
    if (cancelRead_ >= 0) ::close(cancelRead_);
    if (cancelWrite_ >= 0) ::close(cancelWrite_);
  }

  bool SetTimeouts(const CommTimeouts& t) override {
    std::lock_guard<std::mutex> l(lock_);
    timeouts_ = t;
    return true;
  }
  bool SetEventMask(uint32_t mask) override {
    eventMask_ = mask;
    return true;
  }
  // The kernel's tty buffers have a fixed size.
  bool SetQueueSizes(uint32_t, uint32_t) override { return fd_ >= 0; }
  bool Purge() override { return ::tcflush(fd_, TCIOFLUSH) == 0; }

  bool ClearErrors(uint32_t& errors, CommStatus& status) override {
    errors = 0;
    status = {};
    int in = 0, out = 0;
    bool ok = ::ioctl(fd_, TIOCINQ, &in) == 0;
    ok = ::ioctl(fd_, TIOCOUTQ, &out) == 0 && ok;
    status.InQueue = static_cast<uint32_t>(in > 0 ? in : 0);
    status.OutQueue = static_cast<uint32_t>(out > 0 ? out : 0);
    return ok;
  }

  bool GetLineState(LineState& s) override {
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) return false;
    s = posix::ReadLineState(t);
    // termios has no DSR output flow control: report what was last asked for.
    s.Flags |= dsrFlow_;
    int bits = 0;
    if (::ioctl(fd_, TIOCMGET, &bits) == 0) {
      if (bits & TIOCM_DTR) s.Flags |= 1u << line::DtrControlShift;
      if (bits & TIOCM_RTS) s.Flags |= 1u << line::RtsControlShift;
    }
    return true;
  }

  bool SetLineState(const LineState& s) override {
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) return false;
    posix::ApplyLineState(s, t);
    dsrFlow_ = s.Flags & line::OutxDsrFlow;
    if (::tcsetattr(fd_, TCSANOW, &t) != 0) return false;
    // Modem lines: raised when the settings ask for it. A pseudo-terminal has
    // none, which is not a failure of the line settings.
    int raise = 0, drop = 0;
    (((s.Flags & line::DtrControlMask) >> line::DtrControlShift) == 1 ? raise : drop) |= TIOCM_DTR;
    (((s.Flags & line::RtsControlMask) >> line::RtsControlShift) == 1 ? raise : drop) |= TIOCM_RTS;
    if (raise) ::ioctl(fd_, TIOCMBIS, &raise);
    if (drop) ::ioctl(fd_, TIOCMBIC, &drop);
    return true;
  }

  uint32_t PollEvents() override {
    uint32_t bits = 0;
    pollfd p{fd_, POLLIN, 0};
    if ((eventMask_ & kEvRxChar) && ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) bits |= kEvRxChar;
    if ((eventMask_ & kEvTxEmpty) && wroteSinceEmpty_) {
      int out = 0;
      if (::ioctl(fd_, TIOCOUTQ, &out) == 0 && out == 0) {
        wroteSinceEmpty_ = false;
        bits |= kEvTxEmpty;
      }
    }
    return bits;
  }

  int32_t Read(uint8_t* buffer, int32_t size, std::string& errorText) override {
    for (;;) {
      ssize_t n = ::read(fd_, buffer, static_cast<size_t>(size));
      if (n > 0) return static_cast<int32_t>(n);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        errorText = ErrnoText(errno);
        return -1;
      }
      // Nothing to read, or the line hung up: a raw terminal reads 0 for both.
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
        errorText = "the line hung up";
        return -1;
      }
      return 0;
    }
  }

  int32_t Write(const uint8_t* data, int32_t size, bool, std::string& errorText) override {
    CommTimeouts t;
    {
      std::lock_guard<std::mutex> l(lock_);
      t = timeouts_;
    }
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::milliseconds(
                                       uint64_t(t.WriteTotalMultiplier) * uint64_t(size) +
                                       t.WriteTotalConstant);
    int32_t done = 0;
    while (done < size) {
      if (cancelled_) {
        errorText = ErrnoText(ECANCELED);
        break;
      }
      ssize_t n = ::write(fd_, data + done, static_cast<size_t>(size - done));
      if (n > 0) {
        done += static_cast<int32_t>(n);
        wroteSinceEmpty_ = true;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        errorText = ErrnoText(errno);
        break;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        // The write time-out ends the write with what went out.
        errorText = ErrnoText(ETIMEDOUT);
        break;
      }
      pollfd p[2] = {{fd_, POLLOUT, 0}, {cancelRead_, POLLIN, 0}};
      int r = ::poll(p, cancelRead_ >= 0 ? 2 : 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
      if (r > 0 && (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) && !(p[0].revents & POLLOUT)) {
        errorText = "the line hung up";
        break;
      }
    }
    return done;
  }

  void CancelIo() override {
    cancelled_ = true;
    if (cancelWrite_ >= 0) {
      const char one = 1;
      [[maybe_unused]] ssize_t ignored = ::write(cancelWrite_, &one, 1);
    }
  }

  bool Close(std::string& errorText) override {
    int fd = fd_;
    fd_ = -1;
    if (fd < 0) return true;
    if (::close(fd) != 0) {
      errorText = ErrnoText(errno);
      return false;
    }
    return true;
  }

 private:
  int fd_;
  std::mutex lock_;
  CommTimeouts timeouts_{};
  std::atomic<uint32_t> eventMask_{0};
  std::atomic<bool> wroteSinceEmpty_{false};
  uint32_t dsrFlow_ = 0;
  int cancelRead_ = -1;
  int cancelWrite_ = -1;
  std::atomic<bool> cancelled_{false};
};

class PosixSerialPorts : public SerialPorts {
 public:
  std::unique_ptr<SerialDevice> Open(const std::string& path, std::string& errorText) override {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      errorText = ErrnoText(errno);
      return nullptr;
    }
    // Unshared, as the port is on Windows: a second opener is refused.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int e = errno == EWOULDBLOCK ? EBUSY : errno;
      ::close(fd);
      errorText = ErrnoText(e);
      return nullptr;
    }
    return std::make_unique<PosixSerialDevice>(fd);
  }

  uint32_t PlatformId() override { return 2; }

  void RaiseThreadPriority() override {
    // Real-time scheduling when the process may take it, otherwise the
    // lowest nice value its limits allow.
    sched_param sp{};
    sp.sched_priority = ::sched_get_priority_max(SCHED_FIFO);
    if (::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &sp) == 0) return;
    pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
    for (int nice = -20; nice <= 0; ++nice)
      if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0) return;
  }
};

}  // namespace

namespace posix {

void ApplyLineState(const LineState& s, termios& t) {
  // Bytes pass untouched: no echo, no line editing, no character mapping.
  ::cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  speed_t sp;
  if (SpeedOf(s.BaudRate, sp)) {
    ::cfsetispeed(&t, sp);
    ::cfsetospeed(&t, sp);
  }
  t.c_cflag &= ~CSIZE;
  switch (s.ByteSize) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
  }
  t.c_cflag &= ~(PARENB | PARODD | CMSPAR);
  t.c_iflag &= ~(INPCK | IGNPAR);
  // The parity field decides what the line carries; the parity flag only
  // whether received parity is checked.
  if (s.Parity != line::NoParity && s.Parity <= line::SpaceParity) {
    t.c_cflag |= PARENB;
    if (s.Flags & line::Parity) t.c_iflag |= INPCK;
    if (s.Parity == line::OddParity || s.Parity == line::MarkParity) t.c_cflag |= PARODD;
    if (s.Parity == line::MarkParity || s.Parity == line::SpaceParity) t.c_cflag |= CMSPAR;
  }
  // One and a half stop bits exist only at five data bits; termios offers two.
  if (s.StopBits == line::OneStopBit)
    t.c_cflag &= ~CSTOPB;
  else
    t.c_cflag |= CSTOPB;
  if (s.Flags & line::OutxCtsFlow)
    t.c_cflag |= CRTSCTS;
  else
    t.c_cflag &= ~CRTSCTS;
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (s.Flags & line::OutX) t.c_iflag |= IXON;
  if (s.Flags & line::InX) t.c_iflag |= IXOFF;
}

LineState ReadLineState(const termios& t) {
  LineState s;
  s.BaudRate = RateOf(::cfgetospeed(&t));
  s.Flags = line::Binary;
  if ((t.c_cflag & PARENB) && (t.c_iflag & INPCK)) s.Flags |= line::Parity;
  if (t.c_cflag & CRTSCTS) s.Flags |= line::OutxCtsFlow;
  if (t.c_iflag & IXON) s.Flags |= line::OutX;
  if (t.c_iflag & IXOFF) s.Flags |= line::InX;
  switch (t.c_cflag & CSIZE) {
    case CS5: s.ByteSize = 5; break;
    case CS6: s.ByteSize = 6; break;
    case CS7: s.ByteSize = 7; break;
    default: s.ByteSize = 8; break;
  }
  if (!(t.c_cflag & PARENB))
    s.Parity = line::NoParity;
  else if (t.c_cflag & CMSPAR)
    s.Parity = (t.c_cflag & PARODD) ? line::MarkParity : line::SpaceParity;
  else
    s.Parity = (t.c_cflag & PARODD) ? line::OddParity : line::EvenParity;
  s.StopBits = (t.c_cflag & CSTOPB) ? line::TwoStopBits : line::OneStopBit;
  return s;
}

}  // namespace posix

std::unique_ptr<SerialPorts> CreateNativeSerialPorts() { return std::make_unique<PosixSerialPorts>(); }

}  // namespace platform
