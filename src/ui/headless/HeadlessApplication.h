// The window layer without windows: tests drive it by calling ProcessMessages
// or RunFor, and may move its clock by hand.
#pragma once
#include <chrono>
#include <condition_variable>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "ui/Application.h"

namespace ui {

class HeadlessTimer;

class HeadlessApplication : public Application {
 public:
  using Clock = std::chrono::steady_clock;
  HeadlessApplication();
  ~HeadlessApplication() override;

  void SetTitle(const std::string& title) override;
  std::string Title() const override;
  void Run() override;
  void Terminate() override;
  void ProcessMessages() override;
  void Post(std::function<void()> work) override;
  std::unique_ptr<Timer> CreateTimer() override;
  int ScreenWidth() const override { return screenWidth_; }
  int ScreenHeight() const override { return screenHeight_; }
  std::unique_ptr<Peer> CreatePeer(Control& control) override;
  void ShowMessage(const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  void SetCursor(Cursor c) override;
  Cursor GetCursor() const override { return cursor_; }

  // What the user was shown, oldest first; tests read and clear them.
  std::vector<std::string> messages;
  std::vector<std::string> questions;
  // Answers for the coming questions, first used first; No once they run out.
  std::deque<bool> answers;
  // Plays the user in the open-file dialog; without it the dialog is cancelled.
  std::function<std::string(const std::string& title, const std::vector<std::string>& filters)> openFileDialog;
  std::string OpenFileDialog(uintptr_t, const std::string& title, const std::vector<std::string>& filters) override {
    return openFileDialog ? openFileDialog(title, filters) : std::string();
  }
  LengthUnit unit = LengthUnit::Centimetres;
  LengthUnit MeasurementUnit() const override { return unit; }
  // Every cursor change, in order.
  std::vector<Cursor> cursorHistory;
  // Called with each message as it is shown (a test may act "while the box is up").
  std::function<void(const std::string&)> onMessage;

  void SetScreenSize(int w, int h) {
    screenWidth_ = w;
    screenHeight_ = h;
  }

  // Processes messages until the time has passed (or Terminate is called),
  // sleeping until the next timer or posted work.
  void RunFor(std::chrono::milliseconds span);
  // Processes messages until pred() holds or the span has passed; returns pred().
  bool RunUntil(const std::function<bool()>& pred, std::chrono::milliseconds span);
  bool Terminated() const { return terminated_.load(); }

  // Used by the timers.
  Clock::time_point Now() const {
    std::lock_guard<std::mutex> l(clockLock_);
    return manualClock_ ? manualNow_ : Clock::now();
  }
  // A clock that only moves by AdvanceClock, for tests of timer order; the
  // Run... calls need the real clock.
  void UseManualClock() {
    std::lock_guard<std::mutex> l(clockLock_);
    manualNow_ = Clock::now();
    manualClock_ = true;
  }
  void AdvanceClock(std::chrono::milliseconds span) {
    {
      std::lock_guard<std::mutex> l(clockLock_);
      manualNow_ += span;
    }
    ProcessMessages();
  }
  void Register(HeadlessTimer* t);
  void Unregister(HeadlessTimer* t);
  void Wake();

 private:
  Clock::time_point NextDue();
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> posted_;
  std::set<HeadlessTimer*> timers_;
  std::string title_;
  std::atomic<bool> terminated_{false};
  Cursor cursor_ = Cursor::Default;
  mutable std::mutex clockLock_;
  bool manualClock_ = false;
  Clock::time_point manualNow_{};
  int screenWidth_ = 1920;
  int screenHeight_ = 1080;
};

// A headless window layer installed for as long as this object lives, when
// the process has none: ports and sockets need timers and a message pump even
// in a program without windows.
class ScopedHeadlessApplication {
 public:
  ScopedHeadlessApplication() {
    if (GetApplication()) return;
    app_ = std::make_unique<HeadlessApplication>();
    InstallApplication(app_.get());
  }
  ~ScopedHeadlessApplication() {
    if (app_ && GetApplication() == app_.get()) InstallApplication(nullptr);
  }
  ScopedHeadlessApplication(const ScopedHeadlessApplication&) = delete;
  ScopedHeadlessApplication& operator=(const ScopedHeadlessApplication&) = delete;

 private:
  std::unique_ptr<HeadlessApplication> app_;
};

}  // namespace ui
