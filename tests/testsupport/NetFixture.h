// Shared set-up of the network tests: the native platform, a headless window
// layer, a log file of its own per test, and the owner port of a session.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comms/BraskSockets.h"
#include "comms/SerialPort.h"
#include "platform/Network.h"
#include "platform/Platform.h"
#include "support/LogOutput.h"
#include "support/SystemHelpers.h"
#include "testsupport/TestLog.h"
#include "ui/headless/HeadlessApplication.h"

namespace testsupport {

class FakeOwner : public TTelnetOwner {
 public:
  bool SessionPortOpen() override { return open; }
  void Touch() override { ++touches; }
  void SessionFailed(const std::string& Reason) override {
    std::lock_guard<std::mutex> l(lock);
    reasons.push_back(Reason);
    failed = true;
    ++errorCount;
  }
  std::string Reasons() {
    std::lock_guard<std::mutex> l(lock);
    std::string all;
    for (const auto& r : reasons) all += r + "\n";
    return all;
  }
  std::atomic<bool> open{true};
  std::atomic<int> touches{0};
  std::atomic<bool> failed{false};
  std::atomic<int> errorCount{0};
  std::mutex lock;
  std::vector<std::string> reasons;
};

// Sets PortWaitsCancelled after a pause, on a thread of its own; the flag is
// cleared again when the object goes.
class CancelWaitsAfter {
 public:
  explicit CancelWaitsAfter(std::chrono::milliseconds Pause)
      : thread_([Pause] {
          std::this_thread::sleep_for(Pause);
          SetPortWaitsCancelled(true);
        }) {}
  ~CancelWaitsAfter() {
    thread_.join();
    SetPortWaitsCancelled(false);
  }

 private:
  std::thread thread_;
};

class NetFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!installed_) {
      platform::InstallPlatform(platform::CreateNativePlatform());
      if (!platform::GetPlatform().network)
        platform::GetPlatform().network = platform::CreateNativeNetwork();
      InitSystemHelpers();
      installed_ = true;
    }
  }

  void SetUp() override {
    ui::InstallApplication(&app_);
    logDir_ = OpenTestLogFolder("tl-net-", "net");
  }

  void TearDown() override {
    ResetLogOutputForTests();
    ui::InstallApplication(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(logDir_, ec);
  }

  // Everything written to the log file so far.
  std::string LogText() { return ReadLogFolder(logDir_); }

  static int Count(const std::string& text, const std::string& what) {
    return CountOf(text, what);
  }

  bool RunUntil(const std::function<bool()>& pred, int seconds = 60) {
    return app_.RunUntil(pred, std::chrono::seconds(seconds));
  }

  ui::HeadlessApplication app_;
  std::filesystem::path logDir_;
  static inline bool installed_ = false;
};

}  // namespace testsupport
