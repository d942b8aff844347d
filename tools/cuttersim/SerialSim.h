// The cutter simulator's serial side: a pseudo-terminal whose far end answers
// the media-height command as the cutter does, and misbehaves on request.
// Header-only so that the simulator program and the tests run the same peer.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace cuttersim {

// ESC ".vheight:" as the cutter receives it (a carriage return follows).
inline const std::string& HeightCommand() {
  static const std::string c = "\x1b.vheight:";
  return c;
}

struct HeightOptions {
  long Height = 25400;     // media height in plotter steps
  bool LfBefore = false;   // a line feed before the digits
  bool LfAfter = false;    // a line feed after the carriage return
  bool NoCr = false;       // the digits end without a carriage return
  bool Silent = false;     // never answers
  bool Digits81 = false;   // 81 digits instead of the height
  int ByteDelayMs = 0;     // pause before every byte of a reply
  int ReplyDelayMs = 0;    // pause before a reply starts
  int VanishAfter = -1;    // the line vanishes after this many reply bytes
  int FloodBytes = 0;      // this many bytes of noise before every reply
  bool Flood = false;      // sends noise without end, from the start
  bool Xoff = false;       // answers with XOFF, which holds the port's output
};

// The noise a flooding cutter sends: no carriage return or line feed in it.
inline std::string FloodNoise(int Bytes) { return std::string(static_cast<size_t>(std::max(Bytes, 0)), '~'); }

inline std::string HeightReply(const HeightOptions& o) {
  std::string r;
  if (o.LfBefore) r += '\n';
  r += o.Digits81 ? std::string(81, '7') : std::to_string(o.Height);
  if (!o.NoCr) r += '\r';
  if (o.LfAfter) r += '\n';
  return r;
}

// The cutter on the far end of a pseudo-terminal. The device to open is the
// terminal's name, or Link when one is given (a symbolic link to it).
class PtyCutter {
 public:
  explicit PtyCutter(HeightOptions o, std::string link = "") : opts_(o), link_(std::move(link)) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
      throw std::runtime_error(std::string("pseudo-terminal: ") + std::strerror(errno));
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) throw std::runtime_error("ptsname failed");
    slave_ = name;
    // Held open so the terminal never hangs up between the port's opens, and
    // raw so nothing is echoed before the port configures the line.
    keeper_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (keeper_ < 0) throw std::runtime_error(std::string("open ") + name + ": " + std::strerror(errno));
    termios t{};
    ::tcgetattr(keeper_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(keeper_, TCSANOW, &t);
    if (!link_.empty()) {
      ::unlink(link_.c_str());
      if (::symlink(name, link_.c_str()) != 0)
        throw std::runtime_error("link " + link_ + ": " + std::strerror(errno));
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    thread_ = std::thread([this] { Run(); });
  }
  ~PtyCutter() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    Vanish();
  }
  PtyCutter(const PtyCutter&) = delete;
  PtyCutter& operator=(const PtyCutter&) = delete;

  // What the port opens.
  std::string Device() const { return link_.empty() ? slave_ : link_; }
  const std::string& TerminalName() const { return slave_; }
  // The far end: its line settings are those the port set.
  int MasterFd() const { return master_; }
  int Commands() const { return commands_.load(); }
  bool Vanished() const { return vanished_.load(); }
  std::string Received() {
    std::lock_guard<std::mutex> l(lock_);
    return received_;
  }
  void SetOptions(const HeightOptions& o) {
    std::lock_guard<std::mutex> l(lock_);
    opts_ = o;
  }
  // Bytes sent unasked, as a cutter's late or stray output.
  void SendRaw(const std::string& bytes) {
    std::lock_guard<std::mutex> l(lock_);
    pending_.push_back({Clock::now(), bytes, 0, -1});
  }
  // The device disappears: the terminal closes and its link goes. Only the
  // serving thread closes the line, as it may be inside a read or write of it.
  void Vanish() {
    if (!thread_.joinable() || std::this_thread::get_id() == thread_.get_id()) {
      CloseLine();
      return;
    }
    vanishAsked_ = true;
    std::unique_lock<std::mutex> l(fdLock_);
    closed_.wait(l, [this] { return vanished_.load() || runEnded_; });
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Reply {
    Clock::time_point Due;
    std::string Bytes;
    size_t Sent;
    int VanishAfter;
  };

  void CloseLine() {
    {
      std::lock_guard<std::mutex> l(fdLock_);
      if (!vanished_.exchange(true)) {
        if (!link_.empty()) ::unlink(link_.c_str());
        if (keeper_ >= 0) ::close(keeper_);
        if (master_ >= 0) ::close(master_);
        keeper_ = master_ = -1;
      }
    }
    closed_.notify_all();
  }

  void Run() {
    Serve();
    {
      std::lock_guard<std::mutex> l(fdLock_);
      runEnded_ = true;
    }
    closed_.notify_all();
  }

  void Serve() {
    std::string rx;
    while (!stop_ && !vanished_) {
      if (vanishAsked_) {
        CloseLine();
        return;
      }
      bool flood;
      {
        std::lock_guard<std::mutex> l(lock_);
        flood = opts_.Flood;
      }
      // A flood is written whenever the line takes more.
      pollfd p{master_, static_cast<short>(POLLIN | (flood ? POLLOUT : 0)), 0};
      int r = ::poll(&p, 1, 5);
      if (r > 0 && flood && (p.revents & POLLOUT)) {
        static const std::string noise = FloodNoise(4096);
        [[maybe_unused]] ssize_t w = ::write(master_, noise.data(), noise.size());
      }
      if (r > 0 && (p.revents & POLLIN)) {
        char buf[512];
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
          std::lock_guard<std::mutex> l(lock_);
          received_.append(buf, static_cast<size_t>(n));
          rx.append(buf, static_cast<size_t>(n));
          for (size_t at; (at = rx.find(HeightCommand())) != std::string::npos;) {
            rx.erase(0, at + HeightCommand().size());
            ++commands_;
            const auto due = Clock::now() + std::chrono::milliseconds(opts_.ReplyDelayMs);
            if (opts_.Xoff)
              pending_.push_back({due, "\x13", 0, -1});
            else if (!opts_.Silent)
              pending_.push_back({due, FloodNoise(opts_.FloodBytes) + HeightReply(opts_), 0, opts_.VanishAfter});
          }
          if (rx.size() > 64) rx.erase(0, rx.size() - 64);
        }
      } else if (r > 0 && (p.revents & POLLHUP)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      SendDue();
    }
  }

  void SendDue() {
    std::unique_lock<std::mutex> l(lock_);
    if (pending_.empty() || Clock::now() < pending_.front().Due) return;
    Reply& r = pending_.front();
    int byteDelay = opts_.ByteDelayMs;
    size_t n = byteDelay > 0 ? 1 : r.Bytes.size() - r.Sent;
    if (r.VanishAfter >= 0) n = std::min(n, static_cast<size_t>(r.VanishAfter) - std::min(r.Sent, static_cast<size_t>(r.VanishAfter)));
    if (n > 0) {
      ssize_t w = ::write(master_, r.Bytes.data() + r.Sent, n);
      if (w > 0) r.Sent += static_cast<size_t>(w);
    }
    if (r.VanishAfter >= 0 && r.Sent >= static_cast<size_t>(r.VanishAfter)) {
      pending_.clear();
      l.unlock();
      // Let the bytes reach the port before the line goes.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      CloseLine();
      return;
    }
    if (r.Sent >= r.Bytes.size())
      pending_.pop_front();
    else if (byteDelay > 0)
      r.Due = Clock::now() + std::chrono::milliseconds(byteDelay);
  }

  HeightOptions opts_;
  std::string link_;
  std::string slave_;
  int master_ = -1;
  int keeper_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> vanished_{false};
  std::atomic<bool> vanishAsked_{false};
  bool runEnded_ = false;
  std::condition_variable closed_;
  std::atomic<int> commands_{0};
  std::mutex lock_;
  std::mutex fdLock_;
  std::string received_;
  std::deque<Reply> pending_;
};

}  // namespace cuttersim
