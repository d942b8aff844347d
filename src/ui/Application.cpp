/*
 * Keeps the one installed application in an atomic pointer, and routes exceptions from event
 * handlers to its OnException event together with a message text.
 */
#include "ui/Application.h"

#include <atomic>

#include "support/SystemHelpers.h"

namespace ui {

namespace {
std::atomic<Application*> g_app{nullptr};
}

// The constructing thread becomes the window thread, so IsWindowThread holds only on that thread.
Application::Application() : windowThread_(std::this_thread::get_id()) {}
Application::~Application() {
  Application* self = this;
  // Clears the installed pointer only if it still points here, so destroying some other
  // application leaves the installed one in place.
  g_app.compare_exchange_strong(self, nullptr);
}

void Application::SetHintHidePause(int ms) {
  hintHidePause_ = ms;
  HintPauseChanged();
}

void Application::RunOnWindowThread(std::function<void()> work) {
  if (IsWindowThread())
    Dispatch(work);
  else
    Post(std::move(work));
}

void Application::Dispatch(const std::function<void()>& handler) noexcept {
  try {
    handler();
  } catch (...) {
    HandleException(std::current_exception());
  }
}

void Application::HandleException(const std::exception_ptr& e) noexcept {
  try {
    if (OnException) OnException(e, ExceptionMessage(e));
  } catch (...) {
    // The event handler itself failed: nothing is left to report it to.
  }
}

std::string ExceptionMessage(const std::exception_ptr& e) {
  try {
    if (e) std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "Unknown exception";
  }
  return {};
}

Application* GetApplication() { return g_app.load(); }
void InstallApplication(Application* app) {
  g_app.store(app);
  // The system helpers below the window layer show their messages through it.
  SetMessageShower([](const std::string& text) {
    if (auto* a = GetApplication()) a->ShowMessage(text);
  });
}

}  // namespace ui
