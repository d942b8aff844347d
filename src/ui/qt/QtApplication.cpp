/*
 * The Qt backend of the window layer. The constructor creates the QApplication, sets an 11-pixel
 * default font with substitutes, installs the hint filter and keeps the loop alive when the last
 * window closes. Timers are QTimers behind WindowThreadTimer. Post and Terminate queue their work
 * onto the QApplication object so that it runs in its event loop. Messages, questions and file
 * choice are modal Qt dialogs. Snapshot copies a form's rendered widget into a Bitmap.
 */
#include "ui/qt/QtApplication.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QMetaObject>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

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
    // Only tooltip events on widgets are handled here; returning false lets Qt treat every other
    // event normally.
    if (e->type() != QEvent::ToolTip || !o->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(o);
    // A widget without tooltip text is left to Qt's default handling.
    if (w->toolTip().isEmpty()) return false;
    auto* he = static_cast<QHelpEvent*>(e);
    // The last argument sets how long the tip stays shown; returning true stops Qt from showing
    // its own tip.
    QToolTip::showText(he->globalPos(), w->toolTip(), w, QRect(), app_.HintHidePause());
    return true;
  }

 private:
  Application& app_;
};

class QtTimer : public WindowThreadTimer {
 public:
  explicit QtTimer(QtApplication& app) : WindowThreadTimer(app) {
    // Coarse timing trades precision for fewer wakeups.
    timer_.setTimerType(Qt::CoarseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      // The timeout runs OnTimer through Dispatch, the same route that posted work takes.
      if (OnTimer) app_.Dispatch(OnTimer);
    });
  }

 protected:
  // QTimer::start with an interval also restarts a running timer, so Restart and SetInterval put
  // the next timeout a full Interval away.
  void Start() override { timer_.start(Interval()); }
  void Stop() override { timer_.stop(); }

 private:
  QTimer timer_;
};

}  // namespace

QtApplication::QtApplication() {
  app_ = std::make_unique<QApplication>(g_argc, g_argv);
  // Text asked for in "MS Sans Serif" is drawn with the first of the listed fonts that is
  // installed.
  QFont::insertSubstitutions("MS Sans Serif", {"Liberation Sans", "Arimo", "DejaVu Sans"});
  QFont font("MS Sans Serif");
  font.setPixelSize(11);
  QApplication::setFont(font);
  app_->installEventFilter(new HintFilter(*this));
  // Closing the last window leaves exec running; only Terminate ends it.
  app_->setQuitOnLastWindowClosed(false);
}

QtApplication::~QtApplication() {
  // Uninstalls only if this object is still the installed application.
  if (GetApplication() == this) InstallApplication(nullptr);
}

void QtApplication::SetTitle(const std::string& title) {
  title_ = title;
  // The title is taken to be in the locale's 8-bit encoding, as are the message texts below.
  QApplication::setApplicationName(QString::fromLocal8Bit(title.c_str()));
}
std::string QtApplication::Title() const { return title_; }

void QtApplication::Run() {
  // A Terminate that came before Run makes Run return without entering the loop.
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
  // Delivers queued events, including work from Post, before handling pending window system
  // events.
  QApplication::sendPostedEvents();
  QApplication::processEvents(QEventLoop::AllEvents);
}

void QtApplication::Post(std::function<void()> work) {
  // Queued on the QApplication object, the work runs later in its event loop through Dispatch,
  // whichever thread called Post.
  QMetaObject::invokeMethod(app_.get(), [this, w = std::move(work)] { Dispatch(w); },
                            Qt::QueuedConnection);
}

std::unique_ptr<Timer> QtApplication::CreateTimer() { return std::make_unique<QtTimer>(*this); }

int QtApplication::ScreenWidth() const {
  auto* s = QGuiApplication::primaryScreen();
  // Without a primary screen the size is 0.
  return s ? s->geometry().width() : 0;
}
int QtApplication::ScreenHeight() const {
  auto* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().height() : 0;
}

void QtApplication::ShowMessage(const std::string& text) {
  // Parented to the active window so that the box is modal over it; exec runs a nested event loop,
  // so timers and posted work keep running while it is up.
  QMessageBox box(QMessageBox::NoIcon, QString::fromLocal8Bit(title_.c_str()),
                  QString::fromLocal8Bit(text.c_str()), QMessageBox::Ok,
                  QApplication::activeWindow());
  box.exec();
}

bool QtApplication::AskYesNo(const std::string& text) {
  QMessageBox box(QMessageBox::Critical, QString::fromLocal8Bit(title_.c_str()),
                  QString::fromLocal8Bit(text.c_str()), QMessageBox::Yes | QMessageBox::No,
                  QApplication::activeWindow());
  // Only the Yes button gives true; No, Escape or closing the box gives false.
  return box.exec() == QMessageBox::Yes;
}

void QtApplication::SetCursor(Cursor c) {
  // The check keeps the override stack balanced: HourGlass pushes one override and any other
  // cursor pops one. Default, HourGlass, HourGlass, Default makes one push and one pop.
  if (c == cursor_) return;
  cursor_ = c;
  if (c == Cursor::HourGlass)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

std::string QtApplication::OpenFileDialog(uintptr_t Owner, const std::string& Title,
                                         const std::vector<std::string>& Filters) {
  QStringList filters;
  for (const std::string& f : Filters) filters << QString::fromStdString(f);
  // Owner is taken as a QWidget pointer. Filters are joined with ";;", Qt's separator. A cancelled
  // dialog gives an empty QString, which comes back as an empty string.
  const QString path = QFileDialog::getOpenFileName(reinterpret_cast<QWidget*>(Owner),
                                                    QString::fromStdString(Title), QString(),
                                                    filters.join(";;"));
  return path.toLocal8Bit().toStdString();
}

LengthUnit QtApplication::MeasurementUnit() const {
  // QLocale::system() follows LC_MEASUREMENT over LC_ALL and LANG on Unix.
  return QLocale::system().measurementSystem() == QLocale::MetricSystem ? LengthUnit::Centimetres
                                                                        : LengthUnit::Inches;
}

Bitmap QtApplication::Snapshot(Form& form) {
  auto* w = reinterpret_cast<QWidget*>(form.NativeHandle());
  // A form with no native widget gives an empty Bitmap.
  if (!w) return {};
  // In RGB32 each pixel is 0xFFRRGGBB; the mask below drops the top byte, giving the Bitmap's
  // 0x00RRGGBB.
  QImage img = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
  Bitmap b(img.width(), img.height());
  for (int y = 0; y < img.height(); ++y) {
    auto* row = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x) b.SetPixel(x, y, row[x] & 0xFFFFFF);
  }
  return b;
}

}  // namespace ui
