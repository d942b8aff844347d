#include "ui/headless/HeadlessApplication.h"

#include <algorithm>

namespace ui {

class HeadlessTimer : public Timer {
 public:
  explicit HeadlessTimer(HeadlessApplication* app) : app_(app) { app_->Register(this); }
  ~HeadlessTimer() override { app_->Unregister(this); }

  void SetInterval(int ms) override {
    Apply([this, ms] {
      if (ms == interval_) return;
      interval_ = ms;
      Rearm();
    });
  }
  int Interval() const override { return interval_; }
  void SetEnabled(bool on) override {
    // Enabling a running timer does not restart it.
    Apply([this, on] {
      if (on == enabled_) return;
      enabled_ = on;
      Rearm();
    });
  }
  bool Enabled() const override { return enabled_; }
  void Restart() override {
    Apply([this] { Rearm(); });
  }

  bool Due(HeadlessApplication::Clock::time_point now) const {
    return enabled_ && interval_ > 0 && now >= due_;
  }
  HeadlessApplication::Clock::time_point DueAt() const { return due_; }
  bool Armed() const { return enabled_ && interval_ > 0; }
  void Fire() {
    Rearm();
    if (OnTimer) app_->Dispatch(OnTimer);
  }

 private:
  // Off the window thread the change is handed over; the timer's state is
  // only ever touched on the window thread.
  void Apply(std::function<void()> change) {
    if (app_->IsWindowThread()) {
      change();
    } else {
      app_->Post(std::move(change));
    }
  }
  void Rearm() { due_ = app_->Now() + std::chrono::milliseconds(interval_); }

  HeadlessApplication* app_;
  int interval_ = 1000;
  bool enabled_ = false;
  HeadlessApplication::Clock::time_point due_{};
};

HeadlessApplication::HeadlessApplication() = default;
HeadlessApplication::~HeadlessApplication() = default;

void HeadlessApplication::SetTitle(const std::string& title) {
  std::lock_guard<std::mutex> l(lock_);
  title_ = title;
}
std::string HeadlessApplication::Title() const {
  std::lock_guard<std::mutex> l(lock_);
  return title_;
}

void HeadlessApplication::Register(HeadlessTimer* t) {
  std::lock_guard<std::mutex> l(lock_);
  timers_.insert(t);
}
void HeadlessApplication::Unregister(HeadlessTimer* t) {
  std::lock_guard<std::mutex> l(lock_);
  timers_.erase(t);
}
void HeadlessApplication::Wake() { wake_.notify_all(); }

void HeadlessApplication::Post(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> l(lock_);
    posted_.push_back(std::move(work));
  }
  wake_.notify_all();
}

std::unique_ptr<Timer> HeadlessApplication::CreateTimer() {
  return std::make_unique<HeadlessTimer>(this);
}

void HeadlessApplication::ProcessMessages() {
  // Posted work first, only what was queued before this call.
  std::deque<std::function<void()>> work;
  {
    std::lock_guard<std::mutex> l(lock_);
    work.swap(posted_);
  }
  for (auto& w : work) Dispatch(w);
  // Then every due timer once. A timer freed by an earlier event is skipped.
  auto now = Now();
  std::vector<HeadlessTimer*> due;
  {
    std::lock_guard<std::mutex> l(lock_);
    for (auto* t : timers_)
      if (t->Due(now)) due.push_back(t);
  }
  for (auto* t : due) {
    bool alive;
    {
      std::lock_guard<std::mutex> l(lock_);
      alive = timers_.count(t) != 0;
    }
    if (alive && t->Due(now)) t->Fire();
  }
}

HeadlessApplication::Clock::time_point HeadlessApplication::NextDue() {
  auto next = Clock::time_point::max();
  for (auto* t : timers_)
    if (t->Armed()) next = std::min(next, t->DueAt());
  return next;
}

bool HeadlessApplication::RunUntil(const std::function<bool()>& pred,
                                   std::chrono::milliseconds span) {
  auto end = Now() + span;
  for (;;) {
    ProcessMessages();
    if (pred && pred()) return true;
    if (terminated_ || Now() >= end) return pred ? pred() : false;
    std::unique_lock<std::mutex> l(lock_);
    if (!posted_.empty()) continue;
    auto until = std::min(end, NextDue());
    // Short slices keep a pred() that watches another thread responsive.
    until = std::min(until, Now() + std::chrono::milliseconds(5));
    wake_.wait_until(l, until);
  }
}

void HeadlessApplication::RunFor(std::chrono::milliseconds span) { RunUntil(nullptr, span); }

void HeadlessApplication::Run() {
  RunUntil([this] { return terminated_.load(); }, std::chrono::hours(24 * 365));
}

void HeadlessApplication::Terminate() {
  terminated_ = true;
  Wake();
}

}  // namespace ui
