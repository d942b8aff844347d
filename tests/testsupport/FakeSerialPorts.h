// The serial service of the seam without a device: a scripted device that
// records what the engine asks of it and hands out the bytes a test queues.
#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/SerialDevice.h"

namespace testsupport {

using namespace std::chrono_literals;

// A scripted device: records what the engine asks of it and hands out the
// bytes a test queues for reading.
struct FakeDeviceState {
  std::mutex Lock;
  std::string Written;
  std::deque<uint8_t> ToRead;
  platform::CommTimeouts Timeouts{};
  platform::LineState Reported{9600, 0x00018000u, 7, platform::line::EvenParity,
                               platform::line::TwoStopBits};
  platform::LineState Set{};
  bool LineSet = false;
  uint32_t EventMask = 0;
  int Opens = 0;
  int Closes = 0;
  bool FailOpen = false;  // opens fail with OpenError
  std::string OpenError = "The system cannot find the file specified.";
  std::atomic<bool> HoldWrites{false};  // a write waits while this is true (until cancelled)
  std::atomic<bool> InWrite{false};
  std::atomic<int> Cancels{0};
  std::atomic<bool> Flood{false};        // every read fills its buffer
  std::string ReadError;                 // not empty: reads fail with this text
  std::string WriteError;                // not empty: writes fail with this text
  std::function<void()> OnOpen;          // runs inside each open, outside the lock, may throw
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
      if (size > 0 && d[size - 1] == 13) s_->ToRead.insert(s_->ToRead.end(), s_->Answer.begin(), s_->Answer.end());
    }
    s_->InWrite = false;
    return size;
  }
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
  std::shared_ptr<FakeDeviceState> s_;
  std::atomic<bool> cancelled_{false};
};

class FakeSerialPorts : public platform::SerialPorts {
 public:
  explicit FakeSerialPorts(std::shared_ptr<FakeDeviceState> s) : s_(std::move(s)) {}
  std::unique_ptr<platform::SerialDevice> Open(const std::string&, std::string& err) override {
    if (s_->OnOpen) s_->OnOpen();
    std::lock_guard<std::mutex> l(s_->Lock);
    ++s_->Opens;
    if (s_->FailOpen) {
      err = s_->OpenError;
      return nullptr;
    }
    return std::make_unique<FakeDevice>(s_);
  }
  uint32_t PlatformId() override { return 2; }
  void RaiseThreadPriority() override {}

 private:
  std::shared_ptr<FakeDeviceState> s_;
};

}  // namespace testsupport
