// Shared set-up of the cutter link tests: the native platform, a headless
// window layer and a log file of its own per test.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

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
    namespace fs = std::filesystem;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    logDir_ = fs::temp_directory_path() /
              ("tl-link-" + std::string(info->test_suite_name()) + "-" + info->name());
    fs::remove_all(logDir_);
    fs::create_directories(logDir_);
    SetLogUnitForTests(logDir_.string() + "/", "link");
  }

  void TearDown() override {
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
  std::string RawLogText() {
    std::string all;
    for (const auto& e : std::filesystem::directory_iterator(logDir_)) {
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      all += s.str();
    }
    return all;
  }

  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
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

}  // namespace linktest
