// The application object of the window layer: the window thread's message
// loop, work posted to it, window timers and the application-wide exception event.
#pragma once
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ui/Controls.h"

namespace ui {

enum class Cursor { Default, HourGlass };

// The unit lengths are shown in, from the system's measurement setting.
enum class LengthUnit { Centimetres, Inches };

// A window timer. Its event runs on the window thread. Restart, SetEnabled and
// SetInterval may be called from any thread: off the window thread they are
// handed to the window thread and take effect there.
class Timer {
 public:
  virtual ~Timer() = default;
  virtual void SetInterval(int milliseconds) = 0;
  virtual int Interval() const = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool Enabled() const = 0;
  // Stops and starts the timer again, so the next event is a full interval away.
  virtual void Restart() = 0;
  std::function<void()> OnTimer;
};

class Application : public PeerFactory {
 public:
  Application();
  virtual ~Application();

  virtual void SetTitle(const std::string& title) = 0;
  virtual std::string Title() const = 0;
  // Runs the message loop until Terminate.
  virtual void Run() = 0;
  virtual void Terminate() = 0;
  // Handles what is pending (posted work, due timers, window messages) and returns.
  virtual void ProcessMessages() = 0;
  // Queues work for the window thread; callable from any thread.
  virtual void Post(std::function<void()> work) = 0;
  virtual std::unique_ptr<Timer> CreateTimer() = 0;
  // Size of the screen in pixels (the primary monitor).
  virtual int ScreenWidth() const = 0;
  virtual int ScreenHeight() const = 0;

  // A plain message box with the application's title and an OK button.
  virtual void ShowMessage(const std::string& text) = 0;
  // The Yes/No question; true for Yes.
  virtual bool AskYesNo(const std::string& text) = 0;
  // The mouse cursor over every window of the application.
  virtual void SetCursor(Cursor c) = 0;
  virtual Cursor GetCursor() const = 0;
  // How long a shown hint stays visible before it hides, in milliseconds.
  void SetHintHidePause(int ms);
  // The system's dialog for choosing a file to open, modal over Owner; each
  // of Filters reads "What (*.a *.b)", the first one chosen at first. The
  // chosen path, empty when cancelled or where the backend has none.
  virtual std::string OpenFileDialog(uintptr_t Owner, const std::string& Title,
                                     const std::vector<std::string>& Filters) {
    return {};
  }
  // The system's measurement setting: inches where it is the US system.
  virtual LengthUnit MeasurementUnit() const { return LengthUnit::Centimetres; }
  // The form as it is drawn now; empty where the backend cannot draw.
  virtual Bitmap Snapshot(Form& form) { return {}; }
  int HintHidePause() const { return hintHidePause_; }

  bool IsWindowThread() const { return std::this_thread::get_id() == windowThread_; }
  // Runs now on the window thread, otherwise posts.
  void RunOnWindowThread(std::function<void()> work);

  // The application-wide exception event: an exception that escapes a window
  // event handler goes here. Without a handler it is discarded.
  std::function<void(const std::exception_ptr&, const std::string& message)> OnException;
  // Calls an event handler, routing an escaping exception to OnException.
  void Dispatch(const std::function<void()>& handler) noexcept;
  void HandleException(const std::exception_ptr& e) noexcept;

 protected:
  // The backend applies a new hint pause to its windows.
  virtual void HintPauseChanged() {}
  std::thread::id windowThread_;
  int hintHidePause_ = 2500;
};

// The installed application object (none until one is installed).
Application* GetApplication();
void InstallApplication(Application* app);

// The message of an exception, as the exception event reports it.
std::string ExceptionMessage(const std::exception_ptr& e);

}  // namespace ui
