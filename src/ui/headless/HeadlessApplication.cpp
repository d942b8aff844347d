/*
 * Timers register themselves in timers_ under lock_. ProcessMessages first runs the posted work
 * queued before the call, then fires each due timer once. RunUntil repeats ProcessMessages and
 * sleeps on wake_ until posted work, the next due timer, the end of its span, or at most 5 ms.
 * Now() reads the manual clock once it is enabled, so AdvanceClock can step timers
 * deterministically.
 */
#include "ui/headless/HeadlessApplication.h"

#include <algorithm>

#include "ui/WindowThreadTimer.h"

namespace ui {

class HeadlessTimer : public WindowThreadTimer {
 public:
  explicit HeadlessTimer(HeadlessApplication* app) : WindowThreadTimer(*app), owner_(app) {
    owner_->Register(this);
  }
  ~HeadlessTimer() override { owner_->Unregister(this); }

  // A timer with interval 100 started at t becomes due at t+100 ms; a zero or negative interval is
  // never due.
  bool Due(HeadlessApplication::Clock::time_point now) const {
    return Enabled() && Interval() > 0 && now >= due_;
  }
  HeadlessApplication::Clock::time_point DueAt() const { return due_; }
  bool Armed() const { return Enabled() && Interval() > 0; }
  void Fire() {
    // Re-arming before the dispatch counts the next period from Now(): due at 100 ms but fired at
    // 130 ms, it is next due at 230 ms. OnTimer may therefore stop or restart the timer itself.
    Start();
    if (OnTimer) owner_->Dispatch(OnTimer);
  }

 protected:
  // A stopped timer is never due, so stopping leaves the due time alone.
  void Start() override { due_ = owner_->Now() + std::chrono::milliseconds(Interval()); }
  void Stop() override {}

 private:
  HeadlessApplication* owner_;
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
    // Swapping the queue out under lock_ means work posted by the dispatched work waits for the
    // next call instead of looping here.
    work.swap(posted_);
  }
  for (auto& w : work) Dispatch(w);
  // Then every due timer once. A timer freed by an earlier event is skipped.
  auto now = Now();
  std::vector<HeadlessTimer*> due;
  {
    std::lock_guard<std::mutex> l(lock_);
    // Due timers are collected under lock_ but fired outside it, because OnTimer may create or
    // destroy timers, and Register and Unregister take the same non-recursive mutex.
    for (auto* t : timers_)
      if (t->Due(now)) due.push_back(t);
  }
  for (auto* t : due) {
    bool alive;
    {
      std::lock_guard<std::mutex> l(lock_);
      alive = timers_.count(t) != 0;
    }
    // Due is checked again because an earlier event may have disabled or restarted this timer.
    if (alive && t->Due(now)) t->Fire();
  }
}

// Reads timers_ without locking; its one caller, RunUntil, holds lock_ here.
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
    // At the end of the span, pred() is asked once more so that the result reflects the last round
    // of work.
    if (terminated_ || Now() >= end) return pred ? pred() : false;
    std::unique_lock<std::mutex> l(lock_);
    // Work posted between ProcessMessages and taking the lock is handled at once instead of after
    // a timeout.
    if (!posted_.empty()) continue;
    // With no armed timer NextDue gives time_point::max, so the end of the span and the 5 ms slice
    // bound the wait.
    auto until = std::min(end, NextDue());
    // Short slices keep a pred() that watches another thread responsive.
    until = std::min(until, Now() + std::chrono::milliseconds(5));
    wake_.wait_until(l, until);
  }
}

void HeadlessApplication::RunFor(std::chrono::milliseconds span) { RunUntil(nullptr, span); }

void HeadlessApplication::Run() {
  // Returns only after Terminate, or after a year.
  RunUntil([this] { return terminated_.load(); }, std::chrono::hours(24 * 365));
}

void HeadlessApplication::Terminate() {
  terminated_ = true;
  Wake();
}

}  // namespace ui
