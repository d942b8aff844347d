// Shared set-up of the cutter link tests: the native platform, a headless
// window layer and a log file of its own per test.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "comms/serial.h"
#include "common/TestLogFolder.h"
#include "platform/Platform.h"
#include "support/LogOutput.h"
#include "support/SystemHelpers.h"
#include "ui/headless/HeadlessApplication.h"

namespace linktest {

class LinkFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::InstallApplication(&app_);
    oldPlatform_ = platform::InstallPlatform(platform::CreateNativePlatform());
    InitSystemHelpers();
    logDir_ = testlog::OpenTestLogFolder("tl-link-", "link");
  }

  void TearDown() override {
    SetPortWaitsCancelled(false);
    ResetLogOutputForTests();
    platform::InstallPlatform(std::move(oldPlatform_));
    ui::InstallApplication(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(logDir_, ec);
  }

  // Everything written to the log file so far, without the file's header lines.
  std::string LogText() {
    std::string all = RawLogText();
    const std::string opened = "File Opened\r\n";
    const size_t at = all.rfind(opened);
    return at == std::string::npos ? all : all.substr(at + opened.size());
  }
  std::string RawLogText() { return testlog::ReadLogFolder(logDir_); }

  static int Count(const std::string& text, const std::string& what) {
    return testlog::CountOf(text, what);
  }

  // Runs f once the window thread gets to its messages, and again each time
  // until it returns true.
  void PostUntil(std::function<bool()> f) {
    app_.Post([this, f] {
      if (!f()) PostUntil(f);
    });
  }

  ui::HeadlessApplication app_;
  std::unique_ptr<platform::Platform> oldPlatform_;
  std::filesystem::path logDir_;
};

#ifndef _WIN32
// Runs the current test again in a child process inside a network namespace
// of its own: loopback up and one end of a veth pair as 10.77.0.1/24,
// so that discovery never leaves the namespace. Returns true in the parent,
// which takes the child's verdict; false in the child, which runs the body.
inline bool RunInOwnNetwork() {
  if (std::getenv("TL_IN_NETNS")) return false;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
  char exe[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) {
    ADD_FAILURE() << "cannot find the test program";
    return true;
  }
  // Not under TMPDIR: a test may point that at a folder it clears.
  // One file per process: runs from two build folders may go on at once.
  std::string stem = filter;
  std::replace(stem.begin(), stem.end(), '/', '_');  // parameterised tests' names
  const auto out = std::filesystem::path("/tmp") /
                   ("tl-netns-" + stem + "-" + std::to_string(::getpid()) + ".txt");
  const std::string cmd =
      "TL_IN_NETNS=1 unshare -n sh -c 'ip link set lo up && ip link add tl0 type veth peer name tl1 && "
      "ip addr add 10.77.0.1/24 brd + dev tl0 && ip link set tl1 up && ip link set tl0 up && "
      "exec \"$0\" --gtest_filter=\"$1\"' '" + std::string(exe) + "' '" + filter + "' > '" +
      out.string() + "' 2>&1";
  const int rc = std::system(cmd.c_str());
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(rc, 0) << text.str();
  EXPECT_NE(text.str().find("[  PASSED  ] 1 test"), std::string::npos) << text.str();
  std::error_code ec;
  std::filesystem::remove(out, ec);
  return true;
}
#endif

}  // namespace linktest
