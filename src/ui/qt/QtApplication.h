// The window layer on Qt 6 Widgets (the Linux build).
#pragma once
#include <atomic>
#include <memory>
#include <string>

#include "ui/Application.h"

// Declared only, so this header needs no Qt include; app_ can hold it because the destructor is
// declared here and defined out of line.
class QApplication;

namespace ui {

// Implements Application on Qt Widgets; its CreatePeer hands each control to CreateQtPeer in
// QtPeers.cpp.
class QtApplication : public Application {
 public:
  QtApplication();
  ~QtApplication() override;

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

 private:
  // unique_ptr to an incomplete type needs the destructor's definition to see the full
  // QApplication type.
  std::unique_ptr<QApplication> app_;
  std::string title_;
  // Atomic, so it can be set and read from different threads without a data race.
  std::atomic<bool> terminated_{false};
  // GetCursor returns this as stored; it starts as Cursor::Default.
  Cursor cursor_ = Cursor::Default;
};

}  // namespace ui
