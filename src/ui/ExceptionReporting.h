// What happens to an exception that is not handled where it arises: it is
// handed to ReportException, which shows nothing and writes nothing, so an
// exception escaping a window event handler ends that handler silently and
// the window thread goes on with the next event.
#pragma once
#include <exception>
#include <string>

class TExceptionReporting {
 public:
  // Becomes the handler of the installed application's exception event.
  TExceptionReporting();
  // Clears the application's exception event.
  virtual ~TExceptionReporting();
  // Handler of the application-wide exception event.
  void AppException(const std::exception_ptr& E, const std::string& Message);
  // Makes AppException the handler of the installed application (if any).
  void Attach();
};

TExceptionReporting* GetExceptionReporting();
// At process start, after the application object is installed: the terminate
// handler becomes ExceptHandler and GetExceptionReporting runs.
void InstallExceptionHooks();
// At process end: the saved terminate handler comes back, the instance goes.
void RemoveExceptionHooks();
// Never raises, shows nothing.
void ReportException(const std::string& Place, const std::string& Text,
                     const std::exception_ptr& Error = nullptr) noexcept;
// The text the terminate hook reports: "Unhandled exception" and the
// exception's description (at most 1024 characters).
std::string UnhandledExceptionText(const std::exception_ptr& E);

// Test hook: sees every report (Place, Text). Null for none.
using ReportObserver = void (*)(const std::string& Place, const std::string& Text);
void SetReportObserverForTests(ReportObserver Observer);
