/*
 * Routes unhandled exceptions to ReportException through two paths. A terminate handler installed
 * by InstallExceptionHooks reports the current exception and then hands over to the saved handler
 * or aborts. A lazily created TExceptionReporting singleton listens on the application's
 * OnException event. ReportException passes each report only to the test observer. g_lock guards
 * the singleton, the saved handler and the hooked flag. RemoveExceptionHooks restores the handler
 * and deletes the instance, whose destructor clears the event.
 */
#include "ui/ExceptionReporting.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "ui/Application.h"

namespace {

std::mutex g_lock;
TExceptionReporting* g_instance = nullptr;
std::terminate_handler g_savedTerminate = nullptr;
bool g_hooked = false;
// Atomic so that a report from any thread can read the observer without taking g_lock.
std::atomic<ReportObserver> g_observer{nullptr};

constexpr size_t kMaxDescription = 1024;

[[noreturn]] void ExceptHandler() {
  ReportException("ExceptHandler", UnhandledExceptionText(std::current_exception()));
  // Chaining to a saved handler that is ExceptHandler itself would recurse, so that case falls
  // through to abort, as does having no saved handler.
  std::terminate_handler previous = g_savedTerminate;
  // The runtime ends the process as it does for any exception that escapes.
  if (previous && previous != ExceptHandler) previous();
  std::abort();
}

}  // namespace

void ReportException(const std::string& Place, const std::string& Text,
                     const std::exception_ptr& Error) noexcept {
  // The system has no report window: a report ends here.
  if (ReportObserver o = g_observer.load()) {
    // Anything the observer throws is swallowed here, since escaping this noexcept function would
    // call terminate.
    try {
      o(Place, Text);
    } catch (...) {
    }
  }
}

void SetReportObserverForTests(ReportObserver Observer) { g_observer.store(Observer); }

std::string UnhandledExceptionText(const std::exception_ptr& E) {
  std::string description = E ? ui::ExceptionMessage(E) : std::string();
  // A 1500-character description keeps its first 1024 characters; a null E gives an empty
  // description, so the text is just "Unhandled exception".
  if (description.size() > kMaxDescription) description.resize(kMaxDescription);
  return "Unhandled exception" + description;
}

TExceptionReporting::TExceptionReporting() { Attach(); }

TExceptionReporting::~TExceptionReporting() {
  // The lambda installed by Attach captures this, so clearing the event stops the application from
  // calling into a deleted instance.
  if (auto* app = ui::GetApplication()) app->OnException = nullptr;
}

void TExceptionReporting::Attach() {
  // Does nothing while no application is installed, which is why InstallExceptionHooks calls it
  // again later.
  if (auto* app = ui::GetApplication())
    app->OnException = [this](const std::exception_ptr& E, const std::string& Message) {
      AppException(E, Message);
    };
}

void TExceptionReporting::AppException(const std::exception_ptr& E, const std::string& Message) {
  ReportException("TExceptionReporting.AppException", Message, nullptr);
}

TExceptionReporting* GetExceptionReporting() {
  std::lock_guard<std::mutex> lock(g_lock);
  if (!g_instance) g_instance = new TExceptionReporting();
  return g_instance;
}

void InstallExceptionHooks() {
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_hooked) {
      // The g_hooked flag keeps a second install from saving ExceptHandler as the handler to chain
      // to.
      g_savedTerminate = std::set_terminate(ExceptHandler);
      g_hooked = true;
    }
  }
  // The application may have come after an earlier GetExceptionReporting.
  GetExceptionReporting()->Attach();
}

void RemoveExceptionHooks() {
  std::lock_guard<std::mutex> lock(g_lock);
  if (g_hooked) {
    std::set_terminate(g_savedTerminate);
    g_savedTerminate = nullptr;
    g_hooked = false;
  }
  delete g_instance;
  g_instance = nullptr;
}
