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
  for (char& c : out)
    if (c == '\r') c = '\n';
  return out;
}

void TConsoleHost::ShowMessage(const std::string& Text) {
  ++FMessages;
  std::fprintf(stderr, "%s\n", ConsoleText(Text).c_str());
}

bool TConsoleHost::AskYesNo(const std::string& Text) {
  std::fprintf(stderr, "%s%s\n", ConsoleText(Text).c_str(), FAnswerYes ? "Yes" : "No");
  if (!FAnswerYes) ++FMessages;  // the job stops here
  return FAnswerYes;
}

}  // namespace pipeline
