// What the serial and port tests share: a headless window thread, the native
// platform (or a fake serial service), a log file of their own, a fake main
// window and a scripted serial device.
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

#include "comms/serial.h"
#include "common/HangGuard.h"
#include "platform/FileSystem.h"
#include "platform/Platform.h"
#include "platform/SerialDevice.h"
#include "support/LogOutput.h"
#include "ui/headless/HeadlessApplication.h"

namespace serialtest {

using namespace std::chrono_literals;

// A scripted device: records what the engine asks of it and hands out the
// bytes a test queues for reading.
struct FakeDeviceState {
  // Lock guards the plain fields that the device and port methods touch; the atomics are polled
  // without it, so a test can release a held write while a write is spinning.
  std::mutex Lock;
  std::string Written;
  std::deque<uint8_t> ToRead;
  platform::CommTimeouts Timeouts{};
  // GetLineState hands this back as the device's current settings; SetLineState never changes it,
  // so a test can compare what was reported with what the engine wrote into Set.
  platform::LineState Reported{9600, 0x00018000u, 7, platform::line::EvenParity,
                               platform::line::TwoStopBits};
  platform::LineState Set{};
  // Lets a test tell a Set that was never written from one that was written with all-zero values.
  bool LineSet = false;
  uint32_t EventMask = 0;
  // Counted before FailOpen is checked, so failed attempts are included too.
  int Opens = 0;
  int Closes = 0;
  bool FailOpen = false;
  std::atomic<bool> HoldWrites{false};  // a write waits while this is true (until cancelled)
  std::atomic<bool> InWrite{false};
  std::atomic<int> Cancels{0};
  std::atomic<bool> Flood{false};        // every read fills its buffer
  std::string ReadError;                 // not empty: reads fail with this text
  std::string WriteError;                // not empty: writes fail with this text
  std::function<void()> OnOpen;          // runs inside each open, outside the lock
  // Queued for reading after each write that ends in a carriage return.
  std::string Answer;
};

class FakeDevice : public platform::SerialDevice {
 public:
  explicit FakeDevice(std::shared_ptr<FakeDeviceState> s) : s_(std::move(s)) {}
  bool SetTimeouts(const platform::CommTimeouts& t) override {
    std::lock_guard<std::mutex> l(s_->Lock);
    s_->Timeouts = t;
    return true;
  }
  bool SetEventMask(uint32_t m) override {
    std::lock_guard<std::mutex> l(s_->Lock);
    s_->EventMask = m;
    return true;
  }
  bool SetQueueSizes(uint32_t, uint32_t) override { return true; }
  bool Purge() override { return true; }
  // Always reports no pending errors and an empty status, so the engine's error path after a read
  // is never triggered here.
  bool ClearErrors(uint32_t& e, platform::CommStatus& st) override {
    e = 0;
    st = {};
    return true;
  }
  bool GetLineState(platform::LineState& st) override {
    std::lock_guard<std::mutex> l(s_->Lock);
    st = s_->Reported;
    return true;
  }
  bool SetLineState(const platform::LineState& st) override {
    std::lock_guard<std::mutex> l(s_->Lock);
    s_->Set = st;
    s_->LineSet = true;
    return true;
  }
  uint32_t PollEvents() override { return 0; }
  // The checks run in order: ReadError wins over Flood, and Flood wins over the queue. With an
  // empty queue, the call returns 0 at once and never blocks.
  int32_t Read(uint8_t* b, int32_t size, std::string& err) override {
    std::lock_guard<std::mutex> l(s_->Lock);
    if (!s_->ReadError.empty()) {
      err = s_->ReadError;
      return -1;
    }
    if (s_->Flood) {
      std::fill(b, b + size, uint8_t('~'));
      return size;
    }
    int32_t n = 0;
    while (n < size && !s_->ToRead.empty()) {
      b[n++] = s_->ToRead.front();
      s_->ToRead.pop_front();
    }
    return n;
  }
  // InWrite is raised before the hold loop so a test can see the engine stuck inside a write. The
  // loop polls every millisecond until HoldWrites clears or CancelIo runs. cancelled_ is never
  // reset, so after one cancel every later write on this device returns 0 with the error text
  // "cancelled".
  int32_t Write(const uint8_t* d, int32_t size, bool, std::string& err) override {
    s_->InWrite = true;
    while (s_->HoldWrites && !cancelled_) std::this_thread::sleep_for(1ms);
    {
      std::lock_guard<std::mutex> l(s_->Lock);
      if (cancelled_ || !s_->WriteError.empty()) {
        err = cancelled_ ? "cancelled" : s_->WriteError;
        s_->InWrite = false;
        return 0;
      }
      s_->Written.append(reinterpret_cast<const char*>(d), static_cast<size_t>(size));
      // A written "AT\r" ends in byte 13, so a copy of Answer is queued for the next reads. "AT"
      // alone queues nothing.
      if (size > 0 && d[size - 1] == 13) s_->ToRead.insert(s_->ToRead.end(), s_->Answer.begin(), s_->Answer.end());
    }
    s_->InWrite = false;
    return size;
  }
  // This may run on another thread while Write waits, which is why both flags are atomic. Cancels
  // lives in the shared state, so it totals cancels across every device opened.
  void CancelIo() override {
    cancelled_ = true;
    ++s_->Cancels;
  }
  bool Close(std::string&) override {
    std::lock_guard<std::mutex> l(s_->Lock);
    ++s_->Closes;
    return true;
  }

 private:
  // Shared state outlives each device, so counters and queued bytes carry over when the engine
  // closes and reopens the port.
  std::shared_ptr<FakeDeviceState> s_;
  std::atomic<bool> cancelled_{false};
};

class FakeSerialPorts : public platform::SerialPorts {
 public:
  explicit FakeSerialPorts(std::shared_ptr<FakeDeviceState> s) : s_(std::move(s)) {}
  std::unique_ptr<platform::SerialDevice> Open(const std::string&, std::string& err) override {
    // The hook runs before the lock is taken, so it may lock the shared state itself without
    // deadlocking on the non-recursive mutex.
    if (s_->OnOpen) s_->OnOpen();
    std::lock_guard<std::mutex> l(s_->Lock);
    ++s_->Opens;
    if (s_->FailOpen) {
      err = "The system cannot find the file specified.";
      return nullptr;
    }
    return std::make_unique<FakeDevice>(s_);
  }
  uint32_t PlatformId() override { return 2; }
  void RaiseThreadPriority() override {}

 private:
  std::shared_ptr<FakeDeviceState> s_;
};

struct ProgressRecord {
  std::string Caption;
  std::vector<double> Values;
  bool Destroyed = false;
};

// The main window as a port sees it.
class FakeHost : public TPortHost {
 public:
  // Checks lets a test see how often the port asked, whatever Holds answers.
  bool HoldsPort() override {
    ++Checks;
    return Holds;
  }
  std::unique_ptr<TSendProgress> CreateSendProgress(const std::string& Caption) override {
    // Each window made here adds a record that starts with a progress value of 0. The record stays
    // in Windows after the window is destroyed, and Destroyed marks that it was.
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
    // TearDown undoes these steps in the reverse order and restores the platform saved in
    // previous.
    ui::InstallApplication(&app);
    auto p = platform::CreateNativePlatform();
    if (UseFakeDevice()) p->serial = std::make_unique<FakeSerialPorts>(device);
    previous = platform::InstallPlatform(std::move(p));
    auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The steady-clock count and the test name keep runs apart; remove_all clears anything left
    // over under that name.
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
    // The error_code overload keeps a failed removal from throwing during teardown.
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
      // A line is stripped only when its character 2 is '.' and its first colon from index 15
      // onward sits exactly at 15. In that case everything after the colon is kept, so
      // "01.xxxxxxxxxxxx:ready" becomes "ready". Shorter lines are kept whole.
      if (line.size() > 16 && line[2] == '.' && colon == 15) line = line.substr(16);
      out.push_back(line);
    }
    return out;
  }
  int CountLog(const std::string& text) {
    int n = 0;
    // Counts whole lines equal to text, not lines that merely contain it.
    for (const auto& l : LogLines()) n += l == text;
    return n;
  }
  bool RunUntil(const std::function<bool()>& pred, std::chrono::milliseconds span = 10s) {
    // Pumps the headless window thread until pred holds or span passes, and returns whether pred
    // held.
    return app.RunUntil(pred, span);
  }

  ui::HeadlessApplication app;
  std::unique_ptr<platform::Platform> previous;
  // A fresh state is made for each test; it reaches the platform only when UseFakeDevice returns
  // true.
  std::shared_ptr<FakeDeviceState> device = std::make_shared<FakeDeviceState>();
  std::filesystem::path folder;
  FakeHost host;
};

class FakeDeviceFixture : public PortFixture {
 protected:
  bool UseFakeDevice() const override { return true; }
};

// Converts seconds into a fraction of a day, since a day has 86400 seconds; for example,
// Seconds(43200) is 0.5.
inline double Seconds(double s) { return s / 86400.0; }

}  // namespace serialtest
