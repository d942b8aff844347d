// Shared set-up of the cutter link tests: the native platform (with printer
// object and options of its own), a headless window layer and a log file of
// its own per test.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#ifndef _WIN32
#include <unistd.h>

#include "driver/BuiltInSpooler.h"
#endif

#include "comms/LanSelect.h"
#include "comms/SerialPort.h"
#include "comms/usbdevs.h"
#include "platform/Platform.h"
#include "support/LogOutput.h"
#include "support/SystemHelpers.h"
#include "testsupport/PlatformScope.h"
#include "testsupport/TestContext.h"
#include "testsupport/TestLog.h"
#include "ui/headless/HeadlessApplication.h"

namespace testsupport {

class LinkFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::InstallApplication(&app_);
    platform_.emplace();
#ifndef _WIN32
    driver::InstallBuiltInSpooler(platform::GetPlatform());
#endif
    InitSystemHelpers();
    logDir_ = OpenTestLogFolder("tl-link-", "link");
    context_.emplace();
  }

  void TearDown() override {
    ForgetPortCandidates();
    SetPortWaitsCancelled(false);
    ResetLogOutputForTests();
    context_.reset();
    platform_.reset();
    ui::InstallApplication(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(logDir_, ec);
  }

  // The candidate lists are the process's own and outlive a test: left
  // filled, a later test's "USB" queue went to this test's vanished cutter,
  // and their network entries point into a discovery the test has freed.
  static void ForgetPortCandidates() {
    Tusbdevform* usb = GetUsbDevForm();
    usb->usbdevcb.clear();
    usb->FComPorts.clear();
    usb->FUsbItemCount = 0;
    GetLanSelectForm()->LanCB.clear();
  }

  // Everything written to the log file so far, without the file's header lines.
  std::string LogText() {
    std::string all = RawLogText();
    const std::string opened = "File Opened\r\n";
    const size_t at = all.rfind(opened);
    return at == std::string::npos ? all : all.substr(at + opened.size());
  }
  std::string RawLogText() { return ReadLogFolder(logDir_); }

  static int Count(const std::string& text, const std::string& what) {
    return CountOf(text, what);
  }

  // Runs f once the window thread gets to its messages, and again each time
  // until it returns true.
  void PostUntil(std::function<bool()> f) {
    app_.Post([this, f] {
      if (!f()) PostUntil(f);
    });
  }

  // The test's settings and printer object, made on first use: after a test
  // installs a spooler of its own.
  TestContext& Context() { return *context_; }

  ui::HeadlessApplication app_;
  std::optional<PlatformScope> platform_;
  std::optional<TestContext> context_;
  std::filesystem::path logDir_;
};

}  // namespace testsupport
