// The whole window program on the headless window layer, in a network
// namespace of its own: it starts on the saved cutter queue, asks the cutter
// simulator for its media height, previews, asks before cutting a plot taller
// than the media, cuts through the built-in driver and closes.
#ifndef _WIN32
#include <gtest/gtest.h>

#include "driver/Queues.h"
#include "testsupport/WholeProgramRun.h"

namespace {

class WholeProgram : public testsupport::WholeProgramFixture {
 protected:
  WholeProgram() : WholeProgramFixture("/tmp/tl-link-e2e") {}
};

TEST_F(WholeProgram, HeightQueryQuestionCutAndClose) {
  if (testsupport::RunInOwnNetwork()) return;
  cuttersim::PtyCutter cutter({.Height = testsupport::kMediaHeight});
  PrepareCutterQueue(cutter);

  testsupport::Seen seen;
  PostUntil([&] { return PreviewAndCut(seen, [&] { app_.answers = {true}; }); });
  const bool timedOut = RunWithWatchdog(app_);

  CheckRun(timedOut, seen, app_.questions, app_.messages, cutter.Received());
}

// Closing the window while a cut runs drops the job: nothing reaches the
// queue, no box is left up, and the program ends.
TEST_F(WholeProgram, ClosingTheWindowDuringACutSendsNothing) {
  if (testsupport::RunInOwnNetwork()) return;
  cuttersim::PtyCutter unused({});
  PrepareCutterQueue(unused);
  driver::Queues(*platform::GetPlatform().registry).Add("To file", "FILE Output");
  Toption& o = Context().Options();
  o.FPrinterName = "To file";
  o.FCheckHeight = false;
  o.SaveOptions();

  bool cutStarted = false;
  PostUntil([&] {
    TMainFrm* w = GetMainForm();
    if (!w || w->FFirstActivation || w->Busy()) return false;
    // The user closes the window as soon as the cut gets to its first pump.
    app_.Post([] { GetMainForm()->Close(); });
    cutStarted = true;
    w->PrintButton->DoClick();
    return true;
  });
  const bool timedOut = RunWithWatchdog(app_);

  EXPECT_FALSE(timedOut);
  EXPECT_TRUE(cutStarted);
  EXPECT_TRUE(app_.messages.empty()) << app_.messages.front();
  EXPECT_TRUE(app_.questions.empty());
  for (const auto& e : std::filesystem::directory_iterator(folder_))
    EXPECT_NE(e.path().extension(), ".plt") << e.path();
}

}  // namespace
#endif
