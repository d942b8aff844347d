/*
 * Each setter wraps its change in a lambda for Apply. Apply runs the lambda at once on the window
 * thread or posts it there. A posted lambda holds a weak_ptr to alive_, so it is dropped if the
 * timer has been destroyed before it runs.
 */
#include "ui/WindowThreadTimer.h"

namespace ui {

void WindowThreadTimer::SetInterval(int ms) {
  Apply([this, ms] {
    if (ms == interval_) return;
    interval_ = ms;
    if (enabled_) Start();
  });
}

void WindowThreadTimer::SetEnabled(bool on) {
  Apply([this, on] {
    if (on == enabled_) return;
    enabled_ = on;
    if (on)
      Start();
    else
      Stop();
  });
}

void WindowThreadTimer::Restart() {
  Apply([this] {
    if (enabled_) Start();
  });
}

void WindowThreadTimer::Apply(std::function<void()> change) {
  if (app_.IsWindowThread())
    change();
  else
    app_.Post([alive = std::weak_ptr<char>(alive_), change = std::move(change)] {
      if (!alive.expired()) change();
    });
}

}  // namespace ui
