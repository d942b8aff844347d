// The whole window program on the Qt backend (real widgets, Qt's event loop,
// the offscreen platform), in a network namespace of its own: the same run
// as on the headless window layer, with the question answered in Qt's own
// message box.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <deque>

#include "app/WholeProgramRun.h"
#include "ui/qt/QtApplication.h"

namespace {

// The Qt application with a user at its message boxes: the product's boxes
// come up modal as they would for a person, and the user presses the button
// the test scripted once the box is on screen.
class ScriptedQtApplication : public ui::QtApplication {
 public:
  // What the user was shown, oldest first.
  std::vector<std::string> messages, questions;
  // The boxes' titles and what the question box itself returned.
  std::vector<std::string> boxTitles;
  std::vector<bool> replies;
  // Answers for the coming questions, first used first; No once they run out.
  std::deque<bool> answers;

  void ShowMessage(const std::string& text) override {
    messages.push_back(text);
    PressOnceShown(QMessageBox::Ok);
    QtApplication::ShowMessage(text);
  }

  bool AskYesNo(const std::string& text) override {
    questions.push_back(text);
    const bool yes = !answers.empty() && answers.front();
    if (!answers.empty()) answers.pop_front();
    PressOnceShown(yes ? QMessageBox::Yes : QMessageBox::No);
    const bool reply = QtApplication::AskYesNo(text);
    replies.push_back(reply);
    return reply;
  }

 private:
  // The box runs a loop of its own: a timer in it looks for the box and
  // presses the button.
  void PressOnceShown(QMessageBox::StandardButton which) {
    auto* t = new QTimer();
    t->setInterval(20);
    QObject::connect(t, &QTimer::timeout, [this, t, which] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible() || !box->button(which)) continue;
        boxTitles.push_back(box->windowTitle().toStdString());
        t->stop();
        t->deleteLater();
        box->button(which)->click();
        return;
      }
    });
    t->start();
  }
};

class QtWholeProgram : public wholerun::WholeProgramFixture {
 protected:
  QtWholeProgram() : WholeProgramFixture("/tmp/tl-link-e2e-qt") {}
};

TEST_F(QtWholeProgram, HeightQueryQuestionCutAndClose) {
  if (linktest::RunInOwnNetwork()) return;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  cuttersim::PtyCutter cutter({.Height = wholerun::kMediaHeight});
  PrepareCutterQueue(cutter);

  ScriptedQtApplication app;
  wholerun::Seen seen;
  // The user waits on a window timer; the cut runs loops of its own, so the
  // timer is off while a step runs.
  std::unique_ptr<ui::Timer> user = app.CreateTimer();
  user->SetInterval(20);
  user->OnTimer = [&] {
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
}

}  // namespace
