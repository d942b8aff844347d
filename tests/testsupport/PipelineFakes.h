// The window side of the pipeline without a window, and a pipeline whose
// answers the test sets.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "pipeline/Main110.h"
#include "pipeline/PipelineHost.h"
#include "testsupport/RecordingCanvas.h"

namespace testsupport {

class FakePipelineHost : public pipeline::TPipelineHost {
 public:
  ui::Canvas& ResetPreviewImage() override {
    ++resets;
    preview.calls.clear();
    return preview;
  }
  ui::Canvas& PreviewCanvas() override { return preview; }
  void SetSizeLabel(const std::string& t) override { label = t; }
  std::string SizeLabel() const override { return label; }
  std::string SelectedPrinter() const override { return printer; }
  bool CheckHeightChecked() const override { return checkHeight; }
  int32_t CutterHeight() const override { return cutterHeight; }
  void ShowProgress(const std::string& caption, double) override {
    progressCaption = caption;
    progressShown = true;
  }
  void HideProgress() override { progressShown = false; }
  void ShowJobStatus(const std::string& t) override {
    jobStatus.push_back(t);
    if (!t.empty() && closeOnJobStatus) closing = true;
  }
  bool CancelRequested() const override { return closing; }
  void ShowMessage(const std::string& t) override { messages.push_back(t); }
  bool AskYesNo(const std::string& t) override {
    questions.push_back(t);
    return answer;
  }
  void SetHourglass(bool on) override { hourglass = on; }
  void ProcessMessages() override {
    ++pumps;
    if (onPump) onPump();
  }

  RecordingCanvas preview;
  std::string label = "Preview size (100.00,64.00) inches (254.00, 128.00) cm xxx segments";
  std::string printer;
  bool checkHeight = false;
  int32_t cutterHeight = 0;
  std::string progressCaption;
  bool progressShown = false;
  std::vector<std::string> messages;
  std::vector<std::string> questions;
  bool answer = true;
  bool hourglass = false;
  int resets = 0;
  int pumps = 0;
  std::vector<std::string> jobStatus;
  bool closeOnJobStatus = false;  // the window closes when a job's step shows
  bool closing = false;
  // Runs at each pump, as a window event handled in the middle of a pass.
  std::function<void()> onPump;
};

// A pipeline whose answers come from queues (true once they run out).
class FakeVersion : public TCorelVersion {
 public:
  std::deque<bool> previewAnswers, cutAnswers;
  int previews = 0, cuts = 0, dumps = 0;
  bool throwInPreview = false;
  bool Preview() override {
    ++previews;
    if (throwInPreview) throw std::runtime_error("Floating point division by zero");
    return Next(previewAnswers);
  }
  bool Cut() override {
    ++cuts;
    return Next(cutAnswers);
  }
  bool Dump() override {
    ++dumps;
    return true;
  }

 private:
  static bool Next(std::deque<bool>& q) {
    if (q.empty()) return true;
    bool a = q.front();
    q.pop_front();
    return a;
  }
};

}  // namespace testsupport
