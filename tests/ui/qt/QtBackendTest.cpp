// The Qt backend on the offscreen platform: widgets follow the controls, the
// user's actions come back as events, an escaping exception is discarded and
// the loop goes on, work posted from other threads runs on the window thread.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QWidget>
#include <cstdlib>
#include <thread>

#include "base/Canvas.h"
#include "ui/ExceptionReporting.h"
#include "ui/qt/QtApplication.h"
#include "ui/qt/QtPeers.h"

using namespace std::chrono_literals;

namespace {

class QtBackend : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    app_ = new ui::QtApplication();
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }
  void SetUp() override { ui::InstallApplication(app_); }
  void TearDown() override { ui::InstallApplication(nullptr); }
  // Processes messages until pred holds (or a generous limit passes).
  static bool PumpUntil(const std::function<bool()>& pred) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      app_->ProcessMessages();
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }
  // A form of 120 by 80 pixels filled by an image, shown.
  static ui::Image* ShownImage(ui::Form& f) {
    f.SetBounds(0, 0, 120, 80);
    auto* im = f.Make<ui::Image>(nullptr, "im");
    im->SetAlign(ui::Align::Client);
    f.Show();
    return im;
  }
  static ui::QtApplication* app_;
};
ui::QtApplication* QtBackend::app_ = nullptr;

TEST_F(QtBackend, WidgetsFollowTheControls) {
  ui::Form f("F");
  f.SetBounds(10, 10, 300, 200);
  auto* b = f.Make<ui::Button>(nullptr, "b");
  b->SetBounds(4, 2, 90, 25);
  b->SetText("Preview");
  b->SetHint("Show preview of image from CorelDraw.");
  b->SetShowHint(true);
  auto* combo = f.Make<ui::ComboBox>(nullptr, "c");
  combo->AddItem("Q1");
  combo->AddItem("Q2");
  combo->SetItemIndex(1);
  f.Show();
  auto* w = static_cast<QAbstractButton*>(ui::WidgetOf(b));
  EXPECT_EQ(w->text().toStdString(), "Preview");
  EXPECT_EQ(w->geometry(), QRect(4, 2, 90, 25));
  EXPECT_EQ(w->toolTip().toStdString(), "Show preview of image from CorelDraw.");
  b->SetEnabled(false);
  EXPECT_FALSE(w->isEnabled());
  auto* cw = static_cast<QComboBox*>(ui::WidgetOf(combo));
  EXPECT_EQ(cw->count(), 2);
  EXPECT_EQ(cw->currentIndex(), 1);
  EXPECT_FALSE(cw->isEditable());
}

TEST_F(QtBackend, ExceptionInAClickOrTimerIsDiscardedAndTheLoopGoesOn) {
  // The system's handler of the exception event (the process keeps one).
  GetExceptionReporting()->Attach();
  ui::Form f("F");
  f.SetBounds(0, 0, 200, 100);
  auto* b = f.Make<ui::Button>(nullptr, "b");
  b->SetBounds(0, 0, 50, 20);
  int clicks = 0, ticks = 0;
  b->OnClick = [&] {
    ++clicks;
    throw std::runtime_error("click fails");
  };
  auto t = app_->CreateTimer();
  t->OnTimer = [&] {
    ++ticks;
    throw std::runtime_error("tick fails");
  };
  t->SetInterval(5);
  t->SetEnabled(true);
  f.Show();
  auto* w = static_cast<QAbstractButton*>(ui::WidgetOf(b));
  w->click();
  EXPECT_TRUE(PumpUntil([&] { return ticks >= 3; }));
  w->click();
  EXPECT_EQ(clicks, 2);
  t->SetEnabled(false);
  app_->OnException = nullptr;
}

TEST_F(QtBackend, PostedWorkAndTimerChangesFromOtherThreadsRunOnTheWindowThread) {
  std::thread::id ranOn;
  bool ran = false;
  auto t = app_->CreateTimer();
  int ticks = 0;
  t->OnTimer = [&] { ++ticks; };
  t->SetInterval(5);
  std::thread other([&] {
    app_->Post([&] {
      ranOn = std::this_thread::get_id();
      ran = true;
    });
    t->SetEnabled(true);  // handed to the window thread
  });
  other.join();
  EXPECT_TRUE(PumpUntil([&] { return ran && ticks > 0; }));
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  t->SetEnabled(false);
}

TEST_F(QtBackend, ImageShowsItsCanvasInTheSnapshot) {
  ui::Form f("F");
  ui::Image* im = ShownImage(f);
  ui::Canvas& c = im->ResetCanvas(im->Width(), im->Height());
  c.FillRect(0, 0, c.Width(), c.Height(), 0xFFFFFF);
  c.FillRect(10, 10, 30, 30, 0x0000FF);  // red
  im->Repaint();
  ui::Bitmap shot = app_->Snapshot(f);
  ASSERT_EQ(shot.Width(), 120);
  EXPECT_EQ(shot.Pixel(20, 20), 0xFF0000u);
  EXPECT_EQ(shot.Pixel(50, 50), 0xFFFFFFu);
  // A label is as wide as its text needs.
  auto* l = f.Make<ui::Label>(nullptr, "l");
  l->SetBounds(0, 0, 10, 13);
  l->SetText("Cutter Height : Unable to retrive from cutter");
  EXPECT_GT(ui::WidgetOf(l)->width(), 100);
}

// The drawing asks for the picture every 32 nodes, thousands of times a
// second on a large job: it is painted at most once a frame, and a request
// within a frame is still painted once the frame has passed.
TEST_F(QtBackend, ImageAskedToRepaintInABurstPaintsAtFramePaceAndShowsTheLast) {
  ui::Form f("F");
  ui::Image* im = ShownImage(f);
  ui::Canvas& c = im->ResetCanvas(im->Width(), im->Height());
  struct Paints : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      count += e->type() == QEvent::Paint;
      return false;
    }
  } paints;
  ui::WidgetOf(im)->installEventFilter(&paints);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 2000; ++i) {
    c.FillRect(i % 100, 0, i % 100 + 1, 1, 0);
    im->Repaint();
    app_->ProcessMessages();
  }
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LE(paints.count, 2 + int(took / 40ms)) << "painted " << paints.count << " times in "
                                                << std::chrono::duration<double>(took).count() << " s";
  const int before = paints.count;
  c.FillRect(50, 50, 60, 60, 0x0000FF);
  im->Repaint();
  EXPECT_TRUE(PumpUntil([&] { return paints.count > before; })) << "the last request never painted";
  EXPECT_EQ(app_->Snapshot(f).Pixel(55, 55), 0xFF0000u);
}

}  // namespace
