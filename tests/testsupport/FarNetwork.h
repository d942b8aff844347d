// Another host for network tests: a thread of this process that lives in a
// network namespace of its own, joined to the caller's by a veth pair. What a
// test builds there (a simulated cutter's sockets) is on the far side of a
// real link, so the program under test may hold the same ports, as it does
// against a real cutter. The caller must already be in a namespace of its own.
#pragma once
#if defined(__linux__)
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

class FarNetwork {
 public:
  // Addresses with their prefix, such as "10.78.0.1/24" (this side) and
  // "10.78.0.2/24" (the far side).
  FarNetwork(const std::string& near, const std::string& far) {
    thread_ = std::thread([this, far] { Loop(far); });
    long tid = 0;
    {
      std::unique_lock<std::mutex> l(lock_);
      cv_.wait(l, [&] { return tid_ != 0; });
      tid = tid_;
    }
    const bool ok = tid > 0 &&
                    std::system(("ip link add tlnear type veth peer name tlfar && ip link set tlfar netns " +
                                 std::to_string(tid) + " && ip addr add " + near +
                                 " brd + dev tlnear && ip link set tlnear up")
                                    .c_str()) == 0;
    std::unique_lock<std::mutex> l(lock_);
    moved_ = ok ? 1 : -1;
    cv_.notify_all();
    cv_.wait(l, [&] { return up_ != 0; });
    ok_ = ok && up_ > 0;
  }
  ~FarNetwork() {
    {
      std::lock_guard<std::mutex> l(lock_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
    std::system("ip link del tlnear >/dev/null 2>&1");
  }
  bool Up() const { return ok_; }

  // Runs work on the far side (sockets made there stay there) and waits.
  void Run(std::function<void()> work) {
    std::unique_lock<std::mutex> l(lock_);
    work_ = std::move(work);
    cv_.notify_all();
    cv_.wait(l, [&] { return !work_; });
  }

 private:
  void Loop(const std::string& far) {
    const bool own = ::unshare(CLONE_NEWNET) == 0;
    {
      std::lock_guard<std::mutex> l(lock_);
      tid_ = own ? ::syscall(SYS_gettid) : -1;
    }
    cv_.notify_all();
    std::unique_lock<std::mutex> l(lock_);
    cv_.wait(l, [&] { return moved_ != 0 || !own; });
    bool up = own && moved_ > 0;
    l.unlock();
    // Commands run from this thread configure its namespace.
    up = up && std::system(("ip link set lo up && ip addr add " + far +
                            " brd + dev tlfar && ip link set tlfar up")
                               .c_str()) == 0;
    l.lock();
    up_ = up ? 1 : -1;
    cv_.notify_all();
    for (;;) {
      cv_.wait(l, [&] { return stop_ || bool(work_); });
      if (work_) {
        work_();
        work_ = nullptr;
        cv_.notify_all();
        continue;
      }
      return;
    }
  }

  std::thread thread_;
  std::mutex lock_;
  std::condition_variable cv_;
  std::function<void()> work_;
  long tid_ = 0;
  int moved_ = 0;
  int up_ = 0;
  bool stop_ = false;
  bool ok_ = false;
};

}  // namespace testsupport
#endif
