/*
 * Carries the pipeline's window calls to the console: ResetPreviewImage sizes the caller's canvas
 * through the optional callback, and messages and questions go to standard error through
 * ConsoleLine, each shown message or No answer counting in FMessages.
 */
#include "pipeline/ConsoleHost.h"

#include <cstdio>

namespace pipeline {

TConsoleHost::TConsoleHost(ui::Canvas& Canvas, std::function<void()> Resize)
    : FCanvas(Canvas), FResize(std::move(Resize)) {}

ui::Canvas& TConsoleHost::ResetPreviewImage() {
  if (FResize) FResize();
  return FCanvas;
}

std::string ConsoleText(const std::string& Text) {
  std::string out = Text;
  // A carriage return becomes a line feed, so "a\rb" prints as two lines.
  for (char& c : out)
    if (c == '\r') c = '\n';
  return out;
}

std::string TConsoleHost::ConsoleLine(const std::string& Text) const {
  // The window calls every failure of a preview or cut a preview exception.
  static const std::string kWindowFailure = "preview exception occurred ";
  std::string text = Text;
  // rfind at position 0 is a prefix test: with FFailure "cut failed", "preview exception occurred
  // disk full" becomes "cut failed: disk full".
  if (!FFailure.empty() && text.rfind(kWindowFailure, 0) == 0)
    text = FFailure + ": " + text.substr(kWindowFailure.size());
  return (FPrefix.empty() ? std::string() : FPrefix + ": ") + ConsoleText(text);
}

void TConsoleHost::ShowMessage(const std::string& Text) {
  ++FMessages;
  std::fprintf(stderr, "%s\n", ConsoleLine(Text).c_str());
}

bool TConsoleHost::AskYesNo(const std::string& Text) {
  std::fprintf(stderr, "%s%s\n", ConsoleLine(Text).c_str(), FAnswerYes ? "Yes" : "No");
  if (!FAnswerYes) ++FMessages;  // the job stops here
  return FAnswerYes;
}

}  // namespace pipeline
