// The main window and the built-in driver's properties dialog on Qt's
// offscreen platform: every text fits the part of its control it is drawn in,
// in the font the program sets (the substitute of "MS Sans Serif" that this
// machine has), and the controls of the top panel do not cover each other.
// Each runs at scale 1 and at QT_SCALE_FACTOR 1.25, what a 120-dpi desktop
// gives: the program sets its font in pixels, so a desktop's larger font
// never reaches it, but the scale does, for text and geometry together.
//
// TRIMLINE_LAYOUT_PICTURES names a folder that gets a picture of the dialog
// (scripts/screenshots.sh).
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "gui/CutterDialog.h"
#include "gui/AddQueueDialog.h"
#include "testsupport/LayoutFit.h"
#include "ui/qt/QtApplication.h"
#include "ui/qt/QtPeers.h"

using testsupport::Fit;

namespace {

std::string S(const QString& s) { return s.toStdString(); }

int Advance(const QWidget* w, const QString& text) {
  return w->fontMetrics().horizontalAdvance(text);
}

QRect ButtonContents(const QAbstractButton* b, QStyle::SubElement part) {
  QStyleOptionButton o;
  o.initFrom(b);
  o.text = b->text();
  return b->style()->subElementRect(part, &o, b);
}

// The room a text gets: buttons, check boxes and radio items inside their
// frame or beside their indicator as the style lays them out, a list's entries
// in its edit field, a spin box's longest value in its line edit.
void Measure(QWidget* w, const std::string& name, std::vector<Fit>& out) {
  if (auto* b = qobject_cast<QPushButton*>(w)) {
    out.push_back({name, S(b->text()), Advance(b, b->text()),
                   ButtonContents(b, QStyle::SE_PushButtonContents).width()});
  } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
    out.push_back({name, S(c->text()), Advance(c, c->text()),
                   ButtonContents(c, QStyle::SE_CheckBoxContents).width()});
  } else if (auto* r = qobject_cast<QRadioButton*>(w)) {
    out.push_back({name, S(r->text()), Advance(r, r->text()),
                   ButtonContents(r, QStyle::SE_RadioButtonContents).width()});
  } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
    QStyleOptionGroupBox o;
    o.initFrom(g);
    o.text = g->title();
    o.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    const QRect title =
        g->style()->subControlRect(QStyle::CC_GroupBox, &o, QStyle::SC_GroupBoxLabel, g);
    out.push_back(
        {name + " caption", S(g->title()), Advance(g, g->title()), g->width() - 2 * title.left()});
  } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
    QStyleOptionComboBox o;
    o.initFrom(cb);
    o.editable = cb->isEditable();
    const int room = cb->style()
                         ->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxEditField, cb)
                         .width();
    for (int i = 0; i < cb->count(); ++i)
      out.push_back({name + " entry " + std::to_string(i), S(cb->itemText(i)),
                     Advance(cb, cb->itemText(i)), room});
  } else if (auto* sb = qobject_cast<QAbstractSpinBox*>(w)) {
    auto* edit = sb->findChild<QLineEdit*>();
    if (!edit) return;
    QLocale loc = sb->locale();
    loc.setNumberOptions(loc.numberOptions() | QLocale::OmitGroupSeparator);
    QString longest;
    if (auto* i = qobject_cast<QSpinBox*>(sb))
      longest = i->prefix() + loc.toString(i->maximum()) + i->suffix();
    else if (auto* d = qobject_cast<QDoubleSpinBox*>(sb))
      longest = d->prefix() + loc.toString(d->maximum(), 'f', d->decimals()) + d->suffix();
    // A line edit keeps two pixels clear on either side of its text.
    out.push_back({name, S(longest), Advance(edit, longest), edit->contentsRect().width() - 4});
  }
}

class QtLayout : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QT_SCALE_FACTOR", GetParam(), 1);
    app_ = std::make_unique<ui::QtApplication>();
    // The Linux build keeps its own queues: "Add queue" shows.
    window_ = std::make_unique<testsupport::MainWindowUnderTest>(*app_, true);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!window_->Started() && std::chrono::steady_clock::now() < end) {
      app_->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(window_->Started()) << "the main window was never activated";
    // The scale asked for is the one the window got.
    ASSERT_DOUBLE_EQ(Main()->devicePixelRatioF(), std::atof(GetParam()));
  }
  void TearDown() override {
    window_.reset();
    app_.reset();
    ::unsetenv("QT_SCALE_FACTOR");
  }
  TMainFrm& Form() { return window_->Form(); }
  QWidget* Main() { return reinterpret_cast<QWidget*>(Form().NativeHandle()); }

  std::unique_ptr<ui::QtApplication> app_;
  std::unique_ptr<testsupport::MainWindowUnderTest> window_;
};

int TextWidth(const ui::Control& c, const std::string& text) {
  return Advance(ui::WidgetOf(&c), QString::fromStdString(text));
}

TEST_P(QtLayout, MainWindowTextsFitTheirControls) {
  std::vector<Fit> fits;
  testsupport::MeasureTexts(
      Form(), Form(), TextWidth,
      [](const ui::Control& c, std::vector<Fit>& out) {
        QWidget* w = ui::WidgetOf(&c);
        if (!w) return;
        Measure(w, c.Name(), out);
        for (auto* r : w->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
          Measure(r, c.Name() + " item", out);
      },
      fits);
  EXPECT_EQ(fits.size(), testsupport::MainWindowTexts(Form())) << "controls missed or counted twice";
  EXPECT_EQ(testsupport::Misfits(fits), "");
}

TEST_P(QtLayout, TopPanelControlsDoNotCoverEachOther) {
  testsupport::SetWidestLabelTexts(Form(), TextWidth);
  std::vector<testsupport::Box> boxes;
  for (const ui::Control* c : Form().Panel1->Children()) {
    if (!c->Showing()) continue;
    const QRect g = ui::WidgetOf(c)->geometry();
    boxes.push_back({c->Name(), g.x(), g.y(), g.width(), g.height()});
  }
  EXPECT_EQ(boxes.size(), 14u);  // "Open\u2026" included
  EXPECT_EQ(testsupport::Overlaps(boxes), "");
}

// A modal dialog runs a loop of its own: a timer in it hands the dialog,
// once it shows, to Act, every 20 ms until Act answers false.
class DialogDriver {
 public:
  explicit DialogDriver(std::function<bool(QDialog*)> Act) {
    FTimer.setInterval(20);
    QObject::connect(&FTimer, &QTimer::timeout, [this, Act] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* dlg = qobject_cast<QDialog*>(top);
        if (!dlg || !dlg->isVisible()) continue;
        if (!Act(dlg)) FTimer.stop();
        return;
      }
    });
    FTimer.start();
  }

 private:
  QTimer FTimer;
};

TEST_P(QtLayout, PropertiesDialogTextsFit) {
  std::vector<Fit> fits;
  bool seen = false;
  DialogDriver driver([&](QDialog* dlg) {
    seen = true;
    for (QWidget* w : dlg->findChildren<QWidget*>()) {
      if (!w->isVisible()) continue;
      if (auto* l = qobject_cast<QLabel*>(w)) {
        if (!l->text().isEmpty())
          fits.push_back(
              {"label", S(l->text()), Advance(l, l->text()), l->contentsRect().width()});
      } else {
        Measure(w, w->metaObject()->className(), fits);
      }
    }
    if (const char* dir = std::getenv("TRIMLINE_LAYOUT_PICTURES"))
      dlg->grab().save(QString(dir) + "/properties-dialog-qt.png");
    dlg->reject();
    return false;
  });
  CutterDialogFields fields;
  fields.Port = "FILE Output";
  fields.OutputFolder = "/home/sign-shop-user/Documents";
  EXPECT_FALSE(
      ShowCutterDialog(Form().NativeHandle(), testsupport::kQueueNames[0], fields));
  ASSERT_TRUE(seen);
  // Rotation, count and gap labels, their list (4 entries) and two spin
  // boxes, two check boxes, OK and Cancel; the port and the folder, each
  // with its label; the knife's group caption, its seven labels, five spin
  // boxes and two lists (2 and 3 entries).
  EXPECT_EQ(fits.size(), 3u + 4u + 2u + 2u + 2u + 4u + 1u + 7u + 5u + 5u);
  EXPECT_EQ(testsupport::Misfits(fits), "");
  for (const char* shown : {"FILE Output", "/home/sign-shop-user/Documents", "Cut files go to"})
    EXPECT_TRUE(std::any_of(fits.begin(), fits.end(), [&](const Fit& f) { return f.Text == shown; }))
        << shown;
}

// The add-queue dialog: name and port (a candidate or typed); a refused
// queue leaves it up with the cause, an added one closes it.
TEST_P(QtLayout, AddQueueDialogShowsTheCauseUntilAQueueIsAdded) {
  std::vector<Fit> fits;
  std::vector<std::string> errorsShown;
  int step = 0;
  DialogDriver driver([&](QDialog* dlg) {
    auto* name = dlg->findChild<QLineEdit*>("name");
    auto* port = dlg->findChild<QComboBox*>("port");
    auto* error = dlg->findChild<QLabel*>("error");
    auto* ok = dlg->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    EXPECT_TRUE(name && port && error && ok);
    if (!(name && port && error && ok)) return false;
    if (step == 0) {
      EXPECT_EQ(port->count(), 3);
      EXPECT_TRUE(port->isEditable());
      name->setText("Trimline Cutter");
      ok->click();  // refused: the dialog stays with the cause
    } else {
      errorsShown.push_back(S(error->text()));
      EXPECT_TRUE(error->isVisible());
      for (QWidget* w : dlg->findChildren<QWidget*>())
        if (w->isVisible() && !qobject_cast<QLabel*>(w)) Measure(w, w->metaObject()->className(), fits);
      if (const char* dir = std::getenv("TRIMLINE_LAYOUT_PICTURES"))
        dlg->grab().save(QString(dir) + "/add-queue-dialog-qt.png");
      name->setText("Sign shop");
      port->setEditText("/dev/ttyUSB0");
      ok->click();
    }
    return ++step < 2;
  });
  QueueDialogRequest request;
  request.Ports = {"FILE Output", "LAN", "USB"};
  std::vector<std::pair<std::string, std::string>> tried;
  request.Add = [&](const std::string& name, const std::string& port) {
    tried.push_back({name, port});
    return name == "Trimline Cutter" ? std::string("A queue \"Trimline Cutter\" is already defined")
                                     : std::string();
  };
  EXPECT_TRUE(ShowAddQueueDialog(Form().NativeHandle(), request));
  EXPECT_EQ(tried, (std::vector<std::pair<std::string, std::string>>{
                       {"Trimline Cutter", "FILE Output"}, {"Sign shop", "/dev/ttyUSB0"}}));
  EXPECT_EQ(errorsShown, std::vector<std::string>{"A queue \"Trimline Cutter\" is already defined"});
  EXPECT_EQ(testsupport::Misfits(fits), "");
}

// The stored corner is selected in the window while the start-up selection
// runs (it may search the network or wait for a cutter), not only after it.
TEST(QtStart, StoredOriginIsCheckedWhileTheQueueIsSettled) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ui::QtApplication app;
  testsupport::MainWindowUnderTest window(app);
  std::vector<bool> checked;
  window.Spooler().onOpen = [&] {
    auto* group = ui::WidgetOf(window.Form().OriginRG);
    const auto radios = group->findChildren<QRadioButton*>();
    checked.push_back(radios.size() == 4 && radios[2]->isChecked());
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!window.Started() && std::chrono::steady_clock::now() < end) {
    app.ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(window.Started());
  ASSERT_FALSE(checked.empty());
  for (bool c : checked) EXPECT_TRUE(c);
}

INSTANTIATE_TEST_SUITE_P(Scales, QtLayout, ::testing::Values("1", "1.25"), [](const auto& info) {
  return std::string(info.param) == "1" ? "Scale100" : "Scale125";
});

}  // namespace
