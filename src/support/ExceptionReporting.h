// What happens to an exception that is not handled where it arises.
#pragma once
#include <exception>
#include <string>

class TExceptionReporting {
 public:
  TExceptionReporting();
  virtual ~TExceptionReporting();
  // Handler of the application-wide exception event.
  void AppException(const std::exception_ptr& E, const std::string& Message);
};

TExceptionReporting* GetExceptionReporting();
// Installs the process hooks (std::terminate handler) and the exception event handler.
void InstallExceptionHooks();
void RemoveExceptionHooks();
// Never raises, shows nothing.
void ReportException(const std::string& Place, const std::string& Text,
                     const std::exception_ptr& Error = nullptr) noexcept;
