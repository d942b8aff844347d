// The built-in driver's properties dialog of the window program, on Qt's
// offscreen platform: what it shows and what it gives back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <memory>

#include "gui/CutterDialog.h"
#include "settings/CutterDriver.h"
#include "ui/qt/QtApplication.h"

namespace {

class CutterDialogQt : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    app_ = std::make_unique<ui::QtApplication>();
  }
  std::unique_ptr<ui::QtApplication> app_;
};

// Plays the user in the next modal dialog once it is up.
void WhenDialogShows(std::function<void(QDialog&)> act) {
  auto* poll = new QTimer();
  QObject::connect(poll, &QTimer::timeout, [poll, act] {
    if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      poll->stop();
      poll->deleteLater();
      act(*d);
    }
  });
  poll->start(10);
}

TEST_F(CutterDialogQt, CutterPropertiesDialogEditsRotationMirrorsAndRepeats) {
  CutterDialogFields f{cutter::kRotate180 | cutter::kLargePlot, 2, 400};
  WhenDialogShows([](QDialog& d) {
    for (auto* box : d.findChildren<QCheckBox*>())
      if (box->text() == "Mirror Y") box->setChecked(true);
    d.findChild<QSpinBox*>()->setValue(3);
    d.accept();
  });
  ASSERT_TRUE(ShowCutterDialog(0, "Cutter", f));
  // Bits the dialog does not show are kept.
  EXPECT_EQ(f.OrientationFlags, cutter::kRotate180 | cutter::kMirrorY | cutter::kLargePlot);
  EXPECT_EQ(f.RepeatCount, 3);
  EXPECT_EQ(f.RepeatGap, 400);  // 10.0 mm shown, 40 steps to the millimetre

  CutterDialogFields before = f;
  WhenDialogShows([](QDialog& d) {
    d.findChild<QSpinBox*>()->setValue(9);
    d.reject();
  });
  EXPECT_FALSE(ShowCutterDialog(0, "Cutter", f));
  EXPECT_EQ(f.RepeatCount, before.RepeatCount);
}

// The knife's settings: shown as the queue has them, greyed out where they do
// nothing, and given back as edited.
TEST_F(CutterDialogQt, CutterPropertiesDialogEditsTheKnifeSettings) {
  CutterDialogFields f;
  f.Cut.OvercutMm = 0.8;
  f.Cut.After = support::AfterCut::Park;
  WhenDialogShows([](QDialog& d) {
    auto* overcut = d.findChild<QDoubleSpinBox*>("overcut");
    auto* offset = d.findChild<QDoubleSpinBox*>("bladeOffset");
    auto* corner = d.findChild<QDoubleSpinBox*>("cornerAngle");
    auto* order = d.findChild<QComboBox*>("cutOrder");
    auto* border = d.findChild<QDoubleSpinBox*>("weedBorder");
    auto* after = d.findChild<QComboBox*>("afterJob");
    auto* feed = d.findChild<QDoubleSpinBox*>("feed");
    ASSERT_TRUE(overcut && offset && corner && order && border && after && feed);
    EXPECT_DOUBLE_EQ(overcut->value(), 0.8);
    EXPECT_EQ(offset->text(), "Off (tangential knife)");
    EXPECT_FALSE(corner->isEnabled());  // no offset, no swivel
    EXPECT_FALSE(feed->isEnabled());    // parked, not fed
    offset->setValue(0.25);
    EXPECT_TRUE(corner->isEnabled());
    corner->setValue(45);
    order->setCurrentIndex(1);
    border->setValue(3);
    after->setCurrentIndex(0);
    EXPECT_TRUE(feed->isEnabled());
    feed->setValue(25);
    d.accept();
  });
  ASSERT_TRUE(ShowCutterDialog(0, "Cutter", f));
  EXPECT_DOUBLE_EQ(f.Cut.OvercutMm, 0.8);
  EXPECT_DOUBLE_EQ(f.Cut.BladeOffsetMm, 0.25);
  EXPECT_DOUBLE_EQ(f.Cut.CornerAngleDeg, 45);
  EXPECT_EQ(f.Cut.Order, support::CutOrdering::File);
  EXPECT_DOUBLE_EQ(f.Cut.WeedBorderMm, 3);
  EXPECT_EQ(f.Cut.After, support::AfterCut::Feed);
  EXPECT_DOUBLE_EQ(f.Cut.FeedMm, 25);
}

}  // namespace
