// The whole window program on the Qt backend (real widgets, Qt's event loop,
// the offscreen platform), in a network namespace of its own: the same run
// as on the headless window layer, with the question answered in Qt's own
// message box.
#include <gtest/gtest.h>

#include "app/Mainform.h"
#include "app/ProgressForm.h"
#include "app/Startup.h"
#include "driver/Queues.h"
#include "testsupport/ScriptedQtApplication.h"
#include "testsupport/WholeProgramRun.h"

namespace {

class QtWholeProgram : public testsupport::WholeProgramFixture {
 protected:
  QtWholeProgram() : WholeProgramFixture("/tmp/tl-link-e2e-qt") {}
};

TEST_F(QtWholeProgram, HeightQueryQuestionCutAndClose) {
  if (testsupport::RunInOwnNetwork()) return;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  cuttersim::PtyCutter cutter({.Height = testsupport::kMediaHeight});
  PrepareCutterQueue(cutter);

  // The add-queue dialog the program's main names reaches the window.
  SetAddQueueDialog([](uintptr_t, const QueueDialogRequest&) { return false; });
  bool addQueueShown = false;

  testsupport::ScriptedQtApplication app;
  testsupport::Seen seen;
  // The user waits on a window timer; the cut runs loops of its own, so the
  // timer is off while a step runs.
  std::unique_ptr<ui::Timer> user = app.CreateTimer();
  user->SetInterval(20);
  user->OnTimer = [&] {
    if (TMainFrm* w = GetMainForm()) addQueueShown |= w->AddQueueButton->Showing();
    user->SetEnabled(false);
    if (!PreviewAndCut(seen, [&] { app.answers = {true}; })) user->SetEnabled(true);
  };
  user->SetEnabled(true);
  const bool timedOut = RunWithWatchdog(app);

  CheckRun(timedOut, seen, app.questions, app.messages, cutter.Received());
  // The question came up in a real box with the program's title, and Yes in
  // it was what the program got.
  EXPECT_EQ(app.boxTitles, std::vector<std::string>{"Trimline for CorelDRAW"});
  EXPECT_EQ(app.replies, std::vector<bool>{true});
  EXPECT_TRUE(addQueueShown);
}

// Closing the window while a long job goes out, with the transmit progress
// windows up: the program still ends (a quit that first asks every window to
// close was refused by a progress window and left the program running).
TEST_F(QtWholeProgram, ClosingTheWindowDuringALongSendEndsTheProgram) {
  if (testsupport::RunInOwnNetwork()) return;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  cuttersim::PtyCutter cutter({.Height = testsupport::kMediaHeight, .ByteDelayMs = 0});
  PrepareCutterQueue(cutter);
  WriteArtwork(6);
  Toption& o = Context().Options();
  o.FCheckHeight = false;
  o.SaveOptions();

  testsupport::ScriptedQtApplication app;
  bool sending = false;
  std::function<void()> closeOnceSending = [&] {
    if (cutter.Received().find("IN;") == std::string::npos) {
      app.Post(closeOnceSending);
      return;
    }
    sending = true;
    GetMainForm()->Close();
  };
  std::unique_ptr<ui::Timer> user = app.CreateTimer();
  user->SetInterval(20);
  user->OnTimer = [&] {
    TMainFrm* w = GetMainForm();
    if (!w || w->FFirstActivation || w->Busy()) return;
    user->SetEnabled(false);
    app.Post(closeOnceSending);
    w->PrintButton->DoClick();
  };
  user->SetEnabled(true);
  const bool timedOut = RunWithWatchdog(app, std::chrono::seconds(60));

  EXPECT_FALSE(timedOut) << "the program went on after its window closed";
  EXPECT_TRUE(sending);
  EXPECT_TRUE(app.messages.empty()) << app.messages.front();
}

}  // namespace
