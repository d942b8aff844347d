// Ends the test program when a case hangs. The faults some cases look for
// stop the thread under test for ever; without this the whole run would wait
// for the test driver's own time limit and say nothing about where.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

class HangGuard {
 public:
  explicit HangGuard(std::chrono::seconds Limit, std::string What = "the case")
      : what_(std::move(What)) {
    thread_ = std::thread([this, Limit] {
      std::unique_lock<std::mutex> l(lock_);
      if (done_.wait_for(l, Limit, [this] { return disarmed_; })) return;
      std::fprintf(stderr, "HANG: %s did not end within %lld s\n", what_.c_str(),
                   static_cast<long long>(Limit.count()));
      std::fflush(stderr);
      std::_Exit(3);
    });
  }
  ~HangGuard() {
    {
      std::lock_guard<std::mutex> l(lock_);
      disarmed_ = true;
    }
    done_.notify_all();
    thread_.join();
  }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;

 private:
  std::string what_;
  std::mutex lock_;
  std::condition_variable done_;
  bool disarmed_ = false;
  std::thread thread_;
};

}  // namespace testsupport
