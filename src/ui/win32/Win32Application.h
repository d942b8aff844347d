// Win32 backend: only Win32 calls here.
// The window layer on raw Win32 controls (the Windows build).
#pragma once
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "ui/Application.h"

namespace ui {

// Declared so StartTimer can take a pointer; the class is defined in Win32Application.cpp.
class Win32Timer;

// Implements Application with a hidden message-only window that carries posted work, quit requests
// and timers.
class Win32Application : public Application {
 public:
  Win32Application();
  ~Win32Application() override;

  void SetTitle(const std::string& title) override;
  std::string Title() const override;
  void Run() override;
  void Terminate() override;
  void ProcessMessages() override;
  void Post(std::function<void()> work) override;
  std::unique_ptr<Timer> CreateTimer() override;
  int ScreenWidth() const override;
  int ScreenHeight() const override;
  std::unique_ptr<Peer> CreatePeer(Control& control) override;
  void ShowMessage(const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  void SetCursor(Cursor c) override;
  Cursor GetCursor() const override { return cursor_; }
  std::string OpenFileDialog(uintptr_t Owner, const std::string& Title,
                             const std::vector<std::string>& Filters) override;
  LengthUnit MeasurementUnit() const override;
  Bitmap Snapshot(Form& form) override;

  // Used by the peers and timers.
  void* MessageWindow() const { return msgWindow_; }
  // Created in the constructor and deleted in the destructor.
  void* Font() const { return font_; }
  // Give 0 for a new timer or an existing id to restart it; returns the id in use.
  unsigned StartTimer(Win32Timer* t, unsigned id, int interval);
  void StopTimer(unsigned id);
  void TimerFired(unsigned id);
  void RunPosted();
  void AddTooltip(void* tip);
  void RemoveTooltip(void* tip);

 protected:
  void HintPauseChanged() override;

 private:
  void* msgWindow_ = nullptr;
  void* font_ = nullptr;
  std::mutex lock_;
  // Guarded by lock_; emptied in batches by RunPosted.
  std::deque<std::function<void()>> posted_;
  // Maps SetTimer ids to the timers that fire them; entries are removed by StopTimer.
  std::map<unsigned, Win32Timer*> timers_;
  unsigned nextTimerId_ = 1;
  std::string title_;
  // Set by Terminate, by Run when it ends, and when ProcessMessages meets WM_QUIT.
  std::atomic<bool> terminated_{false};
  Cursor cursor_ = Cursor::Default;
  // Tool tips whose hide delay follows HintHidePause.
  std::vector<void*> tooltips_;
};

}  // namespace ui
