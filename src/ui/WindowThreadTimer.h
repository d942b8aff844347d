// The part of a window timer that every backend shares: interval and
// enabled state, and the handover of changes made off the window thread.
#pragma once
#include <atomic>
#include <functional>
#include <memory>

#include "ui/Application.h"

namespace ui {

class WindowThreadTimer : public Timer {
 public:
  explicit WindowThreadTimer(Application& app) : app_(app) {}

  void SetInterval(int ms) override;
  int Interval() const override { return interval_; }
  // Enabling a running timer does not restart it.
  void SetEnabled(bool on) override;
  bool Enabled() const override { return enabled_; }
  void Restart() override;

 protected:
  // Called on the window thread only: (re)start the backend's timer so the
  // next event is Interval() away, or stop it.
  virtual void Start() = 0;
  virtual void Stop() = 0;

  Application& app_;

 private:
  // The backend's timer belongs to the window thread; other threads hand
  // their change over.
  void Apply(std::function<void()> change);

  int interval_ = 1000;
  std::atomic<bool> enabled_{false};
  // Gone with the timer: a change handed over from another thread finds out
  // whether the timer still exists before it touches it.
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

}  // namespace ui
