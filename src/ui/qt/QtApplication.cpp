#include "ui/qt/QtApplication.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QMetaObject>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

#include "settings/CutterDriver.h"
#include "ui/WindowThreadTimer.h"
#include "ui/qt/QtPeers.h"

namespace ui {

namespace {

// Qt keeps pointers to argc and argv for the application's lifetime; the
// program reads no command line, so only its name is passed.
int g_argc = 1;
char g_name[] = "trimline";
char* g_argv[] = {g_name, nullptr};

// Shows hints for as long as the application's hint pause says.
class HintFilter : public QObject {
 public:
  explicit HintFilter(Application& app) : app_(app) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::ToolTip || !o->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(o);
    if (w->toolTip().isEmpty()) return false;
    auto* he = static_cast<QHelpEvent*>(e);
    QToolTip::showText(he->globalPos(), w->toolTip(), w, QRect(), app_.HintHidePause());
    return true;
  }

 private:
  Application& app_;
};

class QtTimer : public WindowThreadTimer {
 public:
  explicit QtTimer(QtApplication& app) : WindowThreadTimer(app) {
    timer_.setTimerType(Qt::CoarseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (OnTimer) app_.Dispatch(OnTimer);
    });
  }

 protected:
  void Start() override { timer_.start(Interval()); }
  void Stop() override { timer_.stop(); }

 private:
  QTimer timer_;
};

}  // namespace

QtApplication::QtApplication() {
  app_ = std::make_unique<QApplication>(g_argc, g_argv);
  QFont::insertSubstitutions("MS Sans Serif", {"Liberation Sans", "Arimo", "DejaVu Sans"});
  QFont font("MS Sans Serif");
  font.setPixelSize(11);
  QApplication::setFont(font);
  app_->installEventFilter(new HintFilter(*this));
  app_->setQuitOnLastWindowClosed(false);
}

QtApplication::~QtApplication() {
  if (GetApplication() == this) InstallApplication(nullptr);
}

void QtApplication::SetTitle(const std::string& title) {
  title_ = title;
  QApplication::setApplicationName(QString::fromLocal8Bit(title.c_str()));
}
std::string QtApplication::Title() const { return title_; }

void QtApplication::Run() {
  if (!terminated_) QApplication::exec();
}

void QtApplication::Terminate() {
  terminated_ = true;
  // exit, not quit: quit first asks every visible window to close, and a
  // window that is still up (the transmit progress of a cut cancelled by the
  // closing main window) would refuse and keep the program running.
  QMetaObject::invokeMethod(app_.get(), [] { QApplication::exit(0); }, Qt::QueuedConnection);
}

void QtApplication::ProcessMessages() {
  QApplication::sendPostedEvents();
  QApplication::processEvents(QEventLoop::AllEvents);
}

void QtApplication::Post(std::function<void()> work) {
  QMetaObject::invokeMethod(app_.get(), [this, w = std::move(work)] { Dispatch(w); },
                            Qt::QueuedConnection);
}

std::unique_ptr<Timer> QtApplication::CreateTimer() { return std::make_unique<QtTimer>(*this); }

int QtApplication::ScreenWidth() const {
  auto* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().width() : 0;
}
int QtApplication::ScreenHeight() const {
  auto* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().height() : 0;
}

void QtApplication::ShowMessage(const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, QString::fromLocal8Bit(title_.c_str()),
                  QString::fromLocal8Bit(text.c_str()), QMessageBox::Ok,
                  QApplication::activeWindow());
  box.exec();
}

bool QtApplication::AskYesNo(const std::string& text) {
  QMessageBox box(QMessageBox::Critical, QString::fromLocal8Bit(title_.c_str()),
                  QString::fromLocal8Bit(text.c_str()), QMessageBox::Yes | QMessageBox::No,
                  QApplication::activeWindow());
  return box.exec() == QMessageBox::Yes;
}

void QtApplication::SetCursor(Cursor c) {
  if (c == cursor_) return;
  cursor_ = c;
  if (c == Cursor::HourGlass)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

bool QtApplication::CutterPropertiesDialog(uintptr_t Owner, const std::string& Queue,
                                           CutterDialogFields& Fields) {
  QWidget* owner = reinterpret_cast<QWidget*>(Owner);
  QDialog dlg(owner);
  dlg.setWindowTitle(QString::fromLocal8Bit((Queue + " Properties").c_str()));
  auto* form = new QFormLayout(&dlg);
  auto* rotation = new QComboBox(&dlg);
  rotation->addItems({"0 degrees", "90 degrees", "180 degrees", "270 degrees"});
  const uint32_t f = Fields.OrientationFlags;
  rotation->setCurrentIndex(f & cutter::kRotate270   ? 3
                            : f & cutter::kRotate180 ? 2
                            : f & cutter::kRotate90  ? 1
                                                     : 0);
  auto* mirrorX = new QCheckBox("Mirror X", &dlg);
  mirrorX->setChecked(f & cutter::kMirrorX);
  auto* mirrorY = new QCheckBox("Mirror Y", &dlg);
  mirrorY->setChecked(f & cutter::kMirrorY);
  auto* count = new QSpinBox(&dlg);
  count->setRange(1, 999);
  count->setValue(std::max(Fields.RepeatCount, 1));
  // The gap is kept in plotter steps, 40 to the millimetre.
  auto* gap = new QDoubleSpinBox(&dlg);
  gap->setRange(0, 10000);
  gap->setDecimals(1);
  gap->setSuffix(" mm");
  gap->setValue(Fields.RepeatGap / 40.0);
  form->addRow("Rotation", rotation);
  form->addRow("", mirrorX);
  form->addRow("", mirrorY);
  form->addRow("Repeat count", count);
  form->addRow("Repeat gap", gap);
  // Where the cut goes, so a user can find it.
  if (!Fields.Port.empty()) {
    auto* port = new QLabel(QString::fromLocal8Bit(Fields.Port.c_str()), &dlg);
    port->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow("Port", port);
  }
  if (!Fields.OutputFolder.empty()) {
    auto* folder = new QLabel(QString::fromLocal8Bit(Fields.OutputFolder.c_str()), &dlg);
    folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow("Cut files go to", folder);
  }

  // The knife's settings belong to the queue, whichever properties are edited.
  auto* knife = new QGroupBox("Knife (kept with the queue)", &dlg);
  auto* knifeForm = new QFormLayout(knife);
  auto mm = [&](const char* Name, double Max, int Decimals, double Step, double Value,
                const char* Off) {
    auto* box = new QDoubleSpinBox(knife);
    box->setObjectName(Name);
    box->setRange(0, Max);
    box->setDecimals(Decimals);
    box->setSingleStep(Step);
    box->setSuffix(" mm");
    if (Off) box->setSpecialValueText(Off);
    box->setValue(Value);
    return box;
  };
  const support::CutSettings& c = Fields.Cut;
  auto* overcut = mm("overcut", 5, 2, 0.1, c.OvercutMm, "Off");
  auto* offset = mm("bladeOffset", 2, 2, 0.05, c.BladeOffsetMm, "Off (tangential knife)");
  auto* corner = new QDoubleSpinBox(knife);
  corner->setObjectName("cornerAngle");
  corner->setRange(0, 180);
  corner->setDecimals(0);
  corner->setSuffix(QString::fromUtf8("\u00b0"));
  corner->setValue(c.CornerAngleDeg);
  auto* order = new QComboBox(knife);
  order->setObjectName("cutOrder");
  order->addItems({"Inner first, shortest travel", "As in the file"});
  order->setCurrentIndex(c.Order == support::CutOrdering::File ? 1 : 0);
  auto* border = mm("weedBorder", 100, 1, 1, c.WeedBorderMm, "Off");
  auto* after = new QComboBox(knife);
  after->setObjectName("afterJob");
  after->addItems({"Feed past the work", "Return to the origin", "Stay where the cut ends"});
  after->setCurrentIndex(int(c.After));
  auto* feed = mm("feed", 1000, 0, 5, c.FeedMm, nullptr);
  knifeForm->addRow("Overcut", overcut);
  knifeForm->addRow("Blade offset", offset);
  knifeForm->addRow("Swivel at turns over", corner);
  knifeForm->addRow("Cut order", order);
  knifeForm->addRow("Weed border", border);
  knifeForm->addRow("After the job", after);
  knifeForm->addRow("Feed", feed);
  // Settings that do nothing as things stand are greyed out.
  auto follow = [=] {
    corner->setEnabled(offset->value() > 0);
    feed->setEnabled(after->currentIndex() == int(support::AfterCut::Feed));
  };
  follow();
  QObject::connect(offset, &QDoubleSpinBox::valueChanged, &dlg, follow);
  QObject::connect(after, &QComboBox::currentIndexChanged, &dlg, follow);
  form->addRow(knife);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
  form->addRow(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  if (dlg.exec() != QDialog::Accepted) return false;
  uint32_t out = f & ~(cutter::kRotate90 | cutter::kRotate180 | cutter::kRotate270 |
                       cutter::kMirrorX | cutter::kMirrorY);
  const uint32_t rot[] = {0, cutter::kRotate90, cutter::kRotate180, cutter::kRotate270};
  out |= rot[rotation->currentIndex()];
  if (mirrorX->isChecked()) out |= cutter::kMirrorX;
  if (mirrorY->isChecked()) out |= cutter::kMirrorY;
  Fields.OrientationFlags = out;
  Fields.RepeatCount = count->value();
  Fields.RepeatGap = int32_t(gap->value() * 40 + 0.5);
  support::CutSettings& knifeOut = Fields.Cut;
  knifeOut.OvercutMm = overcut->value();
  knifeOut.BladeOffsetMm = offset->value();
  knifeOut.CornerAngleDeg = corner->value();
  knifeOut.Order = order->currentIndex() == 1 ? support::CutOrdering::File : support::CutOrdering::InnerFirst;
  knifeOut.WeedBorderMm = border->value();
  knifeOut.After = support::AfterCut(after->currentIndex());
  knifeOut.FeedMm = feed->value();
  return true;
}

std::string QtApplication::OpenFileDialog(uintptr_t Owner, const std::string& Title,
                                         const std::vector<std::string>& Filters) {
  QStringList filters;
  for (const std::string& f : Filters) filters << QString::fromStdString(f);
  const QString path = QFileDialog::getOpenFileName(reinterpret_cast<QWidget*>(Owner),
                                                    QString::fromStdString(Title), QString(),
                                                    filters.join(";;"));
  return path.toLocal8Bit().toStdString();
}

bool QtApplication::AddQueueDialog(uintptr_t Owner, const QueueDialogRequest& Request) {
  QDialog dlg(reinterpret_cast<QWidget*>(Owner));
  dlg.setWindowTitle("Add queue");
  auto* form = new QFormLayout(&dlg);
  auto* name = new QLineEdit(&dlg);
  name->setObjectName("name");
  auto* port = new QComboBox(&dlg);
  port->setObjectName("port");
  port->setEditable(true);
  for (const auto& p : Request.Ports) port->addItem(QString::fromLocal8Bit(p.c_str()));
  auto* error = new QLabel(&dlg);
  error->setObjectName("error");
  error->setWordWrap(true);
  error->setStyleSheet("color: #b00000");
  error->hide();
  form->addRow("Name", name);
  form->addRow("Port", port);
  form->addRow(error);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
  form->addRow(buttons);
  // The dialog stays up with the cause until a queue is added or the user
  // gives up.
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, [&] {
    const std::string cause = Request.Add ? Request.Add(name->text().trimmed().toStdString(),
                                                        port->currentText().trimmed().toStdString())
                                          : std::string("Queues cannot be added here");
    if (cause.empty()) {
      dlg.accept();
      return;
    }
    error->setText(QString::fromLocal8Bit(cause.c_str()));
    error->show();
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  dlg.setMinimumWidth(420);
  return dlg.exec() == QDialog::Accepted;
}

LengthUnit QtApplication::MeasurementUnit() const {
  // QLocale::system() follows LC_MEASUREMENT over LC_ALL and LANG on Unix.
  return QLocale::system().measurementSystem() == QLocale::MetricSystem ? LengthUnit::Centimetres
                                                                        : LengthUnit::Inches;
}

Bitmap QtApplication::Snapshot(Form& form) {
  auto* w = reinterpret_cast<QWidget*>(form.NativeHandle());
  if (!w) return {};
  QImage img = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
  Bitmap b(img.width(), img.height());
  for (int y = 0; y < img.height(); ++y) {
    auto* row = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x) b.SetPixel(x, y, row[x] & 0xFFFFFF);
  }
  return b;
}

}  // namespace ui
