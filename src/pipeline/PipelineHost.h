// What the drawing pipeline needs of the main window: the preview image, the
// size label, the printer choice, the height check, the progress window, the
// message boxes, the cursor and the message pump. The main window implements
// it; tests and the command-line tool implement it without a window.
#pragma once
#include <cstdint>
#include <string>

namespace ui {
class Canvas;
}

namespace pipeline {

class TPipelineHost {
 public:
  virtual ~TPipelineHost() = default;

  // Sizes the preview picture to the current size of the preview image
  // control and returns its canvas (valid until the next call).
  virtual ui::Canvas& ResetPreviewImage() = 0;
  // The preview picture's canvas as it stands.
  virtual ui::Canvas& PreviewCanvas() = 0;
  virtual void SetSizeLabel(const std::string& Text) = 0;
  virtual std::string SizeLabel() const = 0;

  // Text of the printer drop-down; empty when nothing is selected.
  virtual std::string SelectedPrinter() const = 0;
  virtual bool CheckHeightChecked() const = 0;
  // The cutter's media height in plotter steps as last reported; 0 unknown.
  virtual int32_t CutterHeight() const = 0;

  virtual void ShowProgress(const std::string& Caption, double Fraction) = 0;
  virtual void HideProgress() = 0;
  // The status line tells what a long step of a job does; empty puts back
  // what it said before.
  virtual void ShowJobStatus(const std::string& Text) {}

  virtual void ShowMessage(const std::string& Text) = 0;
  // The error-kind question with the buttons Yes and No; true for Yes.
  virtual bool AskYesNo(const std::string& Text) = 0;
  virtual void SetHourglass(bool On) = 0;
  virtual void ProcessMessages() = 0;
  // The window is closing: a running pass ends at its next pump, and a cut
  // in progress is dropped rather than sent.
  virtual bool CancelRequested() const { return false; }
};

}  // namespace pipeline
