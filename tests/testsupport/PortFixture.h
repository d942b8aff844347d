// What the serial and port tests share: a headless window thread, the native
// platform (or the fake serial service), a log file of their own and the main
// window as a port sees it.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "comms/SerialPort.h"
#include "platform/FileSystem.h"
#include "platform/Platform.h"
#include "support/LogOutput.h"
#include "testsupport/FakeSerialPorts.h"
#include "testsupport/HangGuard.h"
#include "ui/headless/HeadlessApplication.h"

namespace testsupport {

using namespace std::chrono_literals;

struct ProgressRecord {
  std::string Caption;
  std::vector<double> Values;
  bool Destroyed = false;
};

// The main window as a port sees it.
class FakePortHost : public TPortHost {
 public:
  bool HoldsPort() override {
    ++Checks;
    return Holds;
  }
  std::unique_ptr<TSendProgress> CreateSendProgress(const std::string& Caption) override {
    if (!HasTransmitWindow) return nullptr;
    Windows.push_back(std::make_shared<ProgressRecord>());
    Windows.back()->Caption = Caption;
    Windows.back()->Values.push_back(0);
    struct Window : TSendProgress {
      std::shared_ptr<ProgressRecord> R;
      void SetProgress(double f) override { R->Values.push_back(f); }
      ~Window() override { R->Destroyed = true; }
    };
    auto w = std::make_unique<Window>();
    w->R = Windows.back();
    return w;
  }
  std::atomic<bool> Holds{true};
  std::atomic<int> Checks{0};
  bool HasTransmitWindow = true;
  std::vector<std::shared_ptr<ProgressRecord>> Windows;
};

// A window thread, the native platform (optionally with a fake serial
// service), a log file in a fresh folder and the fake host.
class PortFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::InstallApplication(&app);
    auto p = platform::CreateNativePlatform();
    if (UseFakeDevice()) p->serial = std::make_unique<FakeSerialPorts>(device);
    previous = platform::InstallPlatform(std::move(p));
    auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder = std::filesystem::temp_directory_path() /
             ("trimline-serial-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" + info->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    SetLogUnitForTests(folder.string() + "/", "serial");
    SetPortHost(&host);
  }
  void TearDown() override {
    SetPortWaitsCancelled(false);
    SetPortHost(nullptr);
    ResetLogOutputForTests();
    platform::InstallPlatform(std::move(previous));
    ui::InstallApplication(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  virtual bool UseFakeDevice() const { return false; }

  // The log file's lines without their time stamps.
  std::vector<std::string> LogLines() {
    std::ifstream in(folder / "serial.log", std::ios::binary);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      auto colon = line.find(':', 15);
      if (line.size() > 16 && line[2] == '.' && colon == 15) line = line.substr(16);
      out.push_back(line);
    }
    return out;
  }
  int CountLog(const std::string& text) {
    int n = 0;
    for (const auto& l : LogLines()) n += l == text;
    return n;
  }
  bool RunUntil(const std::function<bool()>& pred, std::chrono::milliseconds span = 10s) {
    return app.RunUntil(pred, span);
  }

  ui::HeadlessApplication app;
  std::unique_ptr<platform::Platform> previous;
  std::shared_ptr<FakeDeviceState> device = std::make_shared<FakeDeviceState>();
  std::filesystem::path folder;
  FakePortHost host;
};

class FakeDeviceFixture : public PortFixture {
 protected:
  bool UseFakeDevice() const override { return true; }
};

inline double Seconds(double s) { return s / 86400.0; }

}  // namespace testsupport
