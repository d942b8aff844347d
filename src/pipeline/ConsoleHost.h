// The pipeline's window side for the command-line tool: the preview picture
// is a canvas the caller supplies, messages go to standard error under the
// command's name, and the Yes/No question takes a fixed answer.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "pipeline/PipelineHost.h"

namespace pipeline {

class TConsoleHost : public TPipelineHost {
 public:
  // Canvas: the preview picture; Resize sizes it to the "control" (it may be
  // empty when the canvas has its size already).
  TConsoleHost(ui::Canvas& Canvas, std::function<void()> Resize = {});

  ui::Canvas& ResetPreviewImage() override;
  ui::Canvas& PreviewCanvas() override { return FCanvas; }
  void SetSizeLabel(const std::string& Text) override { FLabel = Text; }
  std::string SizeLabel() const override { return FLabel; }
  std::string SelectedPrinter() const override { return FPrinter; }
  bool CheckHeightChecked() const override { return FCheckHeight; }
  int32_t CutterHeight() const override { return FCutterHeight; }
  void ShowProgress(const std::string& Caption, double Fraction) override {}
  void HideProgress() override {}
  void ShowMessage(const std::string& Text) override;
  bool AskYesNo(const std::string& Text) override;
  void SetHourglass(bool On) override {}
  void ProcessMessages() override {}

  // Each message is written as "<FPrefix>: <text>" (the command's name).
  std::string FPrefix;
  // What a failure of the command is called ("cut failed"): the window's
  // "preview exception occurred " becomes "<FFailure>: ".
  std::string FFailure;
  std::string FLabel;
  std::string FPrinter;
  bool FCheckHeight = false;
  int32_t FCutterHeight = 0;
  bool FAnswerYes = false;
  // Messages shown and questions answered No: the command stopped early.
  int32_t FMessages = 0;

 private:
  std::string ConsoleLine(const std::string& Text) const;

  ui::Canvas& FCanvas;
  std::function<void()> FResize;
};

// Message text as one console line per text line (the window's texts break
// lines with a carriage return).
std::string ConsoleText(const std::string& Text);

}  // namespace pipeline
