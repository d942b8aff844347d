// The Qt application with a user at its message boxes, for whole-program
// runs on Qt's offscreen platform.
#pragma once
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <deque>
#include <string>
#include <vector>

#include "ui/qt/QtApplication.h"

namespace testsupport {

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

}  // namespace testsupport
