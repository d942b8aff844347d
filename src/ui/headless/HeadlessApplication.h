// The window layer without windows: tests drive it by calling ProcessMessages
// or RunFor, and may move its clock by hand.
#pragma once
#include <chrono>
#include <condition_variable>
#include <atomic>
#include <deque>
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
  Clock::time_point Now() const { return Clock::now(); }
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
  int screenWidth_ = 1920;
  int screenHeight_ = 1080;
};

}  // namespace ui
