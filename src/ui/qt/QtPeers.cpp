/*
 * Builds the Qt widgets behind the portable controls and keeps them in step in both directions.
 * CreateQtPeer picks a peer class from the control's Kind, and Make constructs it and calls
 * SyncAll so the new widget takes all of the control's current state. After that, the control
 * reports each change through Changed. QtPeer applies bounds, visibility, enabled state and hint
 * the same way for every kind, and passes other changes to the per-kind Update. User actions go
 * back through Qt signal connections and event overrides that call the control's Do* methods,
 * Form::Close or SetBounds. Child widgets get their parent control's widget as Qt parent, found
 * through WidgetOf.
 */
#include "ui/qt/QtPeers.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <vector>

#include "ui/Application.h"
#include "ui/qt/ImageCanvas.h"
#include "ui/qt/QtApplication.h"

namespace ui {

namespace {

// Uses the local 8-bit encoding. The string goes in as a C string, so the text ends at the first
// NUL byte.
QString Q(const std::string& s) { return QString::fromLocal8Bit(s.c_str()); }

// A base without template parameters, so WidgetOf can reach any peer's widget through dynamic_cast
// without knowing W.
class QtPeerBase {
 public:
  virtual ~QtPeerBase() = default;
  virtual QWidget* Widget() const = 0;
};

// Gives nullptr for a control with no parent, or one whose parent has no Qt peer, so the widget is
// made as a top-level window.
QWidget* ParentWidget(const Control& c) { return c.Parent() ? WidgetOf(c.Parent()) : nullptr; }

// The state every widget shares; Kind-specific parts in the subclasses.
template <class W, class Base = Peer>
class QtPeer : public Base, public QtPeerBase {
 public:
  // Takes ownership of w; the destructor deletes it.
  QtPeer(Control& c, W* w) : c_(c), w_(w) {}
  ~QtPeer() override { delete w_; }
  QWidget* Widget() const override { return w_; }
  // Four changes are handled alike for every widget; any other Change goes to the per-kind Update.
  void Changed(Change what) override {
    switch (what) {
      case Change::Bounds: {
        const Rect& b = c_.Bounds();
        w_->setGeometry(b.Left, b.Top, b.Width, b.Height);
        break;
      }
      case Change::Visible: w_->setVisible(c_.Visible()); break;
      case Change::Enabled: w_->setEnabled(c_.Enabled()); break;
      // An empty QString removes the tool tip while ShowHint is off.
      case Change::Hint: w_->setToolTip(c_.ShowHint() ? Q(c_.Hint()) : QString()); break;
      default: Update(what); break;
    }
  }
  // Brings a new widget up to the control's state.
  void SyncAll() {
    // Each kind's Update ignores the changes it has no use for. Visible comes last, so a widget is
    // shown only after its geometry, text and items are set.
    for (Change c : {Change::Bounds, Change::Enabled, Change::Hint, Change::Text, Change::Items,
                     Change::ItemIndex, Change::Checked, Change::Progress, Change::Picture})
      Changed(c);
    Changed(Change::Visible);
  }

 protected:
  // By default a change beyond the shared four has no effect.
  virtual void Update(Change what) {}
  Control& c_;
  W* w_;
};

// ---- form

class FormWidget : public QWidget {
 public:
  explicit FormWidget(Form& f) : form_(f) {}
  Form& form_;
  // True while QtFormPeer applies the form's own bounds, so the move and resize events it triggers
  // are not taken as user changes.
  bool syncing = false;

 protected:
  void closeEvent(QCloseEvent* e) override {
    // Ignoring the event keeps Qt from closing the window itself; Form::Close decides what
    // happens.
    e->ignore();
    form_.Close();
  }
  void changeEvent(QEvent* e) override {
    // Reacts only when the window gains activation, not when it loses it.
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) form_.DoActivate();
    QWidget::changeEvent(e);
  }
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    TakeUserBounds();
  }
  void moveEvent(QMoveEvent* e) override {
    QWidget::moveEvent(e);
    TakeUserBounds();
  }

 private:
  // The user moved or sized the window: the form's bounds follow.
  void TakeUserBounds() {
    // The comparison keeps SetBounds from being called when the form already holds these numbers.
    if (syncing) return;
    const Rect& b = form_.Bounds();
    if (b.Left != x() || b.Top != y() || b.Width != width() || b.Height != height())
      form_.SetBounds(x(), y(), width(), height());
  }
};

class QtFormPeer : public QtPeer<FormWidget, FormPeer> {
 public:
  // A form has no parent widget, so FormWidget is a top-level window.
  explicit QtFormPeer(Form& f) : QtPeer(f, new FormWidget(f)), form_(f) {}
  void Changed(Change what) override {
    switch (what) {
      case Change::Bounds: {
        const Rect& b = c_.Bounds();
        // Move and resize are two steps. An event raised between them would carry the new position
        // with the old size, and without the flag that would be written back over the size just
        // asked for.
        w_->syncing = true;
        w_->move(b.Left, b.Top);
        w_->resize(b.Width, b.Height);
        w_->syncing = false;
        break;
      }
      case Change::Text: w_->setWindowTitle(Q(c_.Text())); break;
      // Showing and hiding a form go only through Show and Hide, not through Change::Visible.
      case Change::Visible: break;  // Show and Hide do it
      default: QtPeer::Changed(what);
    }
  }
  void Show() override {
    // The stay-on-top flag is set here, before show; it is never cleared here.
    if (form_.StayOnTop()) w_->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    w_->show();
    w_->raise();
    w_->activateWindow();
  }
  void Hide() override { w_->hide(); }
  // Returns the size asked for, unchanged, at origin 0,0, because resize sets the client size
  // directly.
  Rect ClientFor(int w, int h) const override { return {0, 0, w, h}; }
  Rect CurrentBounds() const override { return {w_->x(), w_->y(), w_->width(), w_->height()}; }
  // The handle is the QWidget pointer itself.
  uintptr_t NativeHandle() const override { return reinterpret_cast<uintptr_t>(w_); }

 private:
  Form& form_;
};

// ---- simple controls

class QtPanelPeer : public QtPeer<QFrame> {
 public:
  explicit QtPanelPeer(Control& c) : QtPeer(c, new QFrame(ParentWidget(c))) {}

 protected:
  // The frame is recomputed for every change that reaches Update, because Bevel is not tied to any
  // one Change.
  void Update(Change) override {
    const bool bevel = static_cast<Panel&>(c_).Bevel();
    w_->setFrameStyle(bevel ? (QFrame::Panel | QFrame::Raised) : QFrame::NoFrame);
    w_->setLineWidth(1);
  }
};

class QtButtonPeer : public QtPeer<QPushButton> {
 public:
  explicit QtButtonPeer(Button& c) : QtPeer(c, new QPushButton(ParentWidget(c))) {
    // The lambda keeps a reference to the control. This holds for as long as the button, which the
    // peer deletes, exists.
    QObject::connect(w_, &QPushButton::clicked, [&c] { c.DoClick(); });
  }

 protected:
  void Update(Change what) override {
    if (what == Change::Text) w_->setText(Q(c_.Text()));
  }
};

// Labels size themselves to their text, as wide as it needs.
class QtLabelPeer : public QtPeer<QLabel> {
 public:
  explicit QtLabelPeer(Control& c) : QtPeer(c, new QLabel(ParentWidget(c))) {}
  void Changed(Change what) override {
    QtPeer::Changed(what);
    // The base runs first, so for a Text change Fit measures the new text.
    if (what == Change::Bounds || what == Change::Text) Fit();
  }

 protected:
  void Update(Change what) override {
    if (what == Change::Text) w_->setText(Q(c_.Text()));
  }

 private:
  void Fit() {
    const Rect& b = c_.Bounds();
    // Example: text 80 pixels wide with Bounds width 50 gives a width of 82. The label never ends
    // up narrower than its bounds, and the control's Bounds are left as they were.
    const int need = w_->fontMetrics().horizontalAdvance(w_->text()) + 2;
    w_->setGeometry(b.Left, b.Top, std::max(b.Width, need), b.Height);
  }
};

class QtCheckBoxPeer : public QtPeer<QCheckBox> {
 public:
  explicit QtCheckBoxPeer(CheckBox& c) : QtPeer(c, new QCheckBox(ParentWidget(c))), box_(c) {
    // clicked comes only from user interaction, not from setChecked in Update, so syncing Checked
    // does not call DoToggle.
    QObject::connect(w_, &QCheckBox::clicked, [&c] { c.DoToggle(); });
  }

 protected:
  void Update(Change what) override {
    if (what == Change::Text) w_->setText(Q(c_.Text()));
    if (what == Change::Checked) w_->setChecked(box_.Checked());
  }
  CheckBox& box_;
};

class QtComboPeer : public QtPeer<QComboBox> {
 public:
  explicit QtComboPeer(ComboBox& c) : QtPeer(c, new QComboBox(ParentWidget(c))), box_(c) {
    w_->setEditable(false);
    // activated is emitted only for a selection the user makes, not for setCurrentIndex.
    QObject::connect(w_, &QComboBox::activated, [&c](int i) { c.DoSelect(i); });
  }

 protected:
  void Update(Change what) override {
    if (what != Change::Items && what != Change::ItemIndex) return;
    // Keeps the combo silent while clear, addItem and setCurrentIndex run.
    const QSignalBlocker block(w_);
    if (what == Change::Items) {
      w_->clear();
      for (const auto& i : box_.Items()) w_->addItem(Q(i));
    }
    // Also runs after a rebuild, because clear drops the selection. An index of -1 leaves no item
    // selected.
    w_->setCurrentIndex(box_.ItemIndex());
  }
  ComboBox& box_;
};

class QtRadioGroupPeer : public QtPeer<QGroupBox> {
 public:
  explicit QtRadioGroupPeer(RadioGroup& c)
      : QtPeer(c, new QGroupBox(ParentWidget(c))), group_(c), buttons_(w_) {
    // The ids are the item indexes given in addButton.
    QObject::connect(&buttons_, &QButtonGroup::idClicked, [&c](int id) { c.DoSelect(id); });
  }
  void Changed(Change what) override {
    QtPeer::Changed(what);
    // Radios are placed again after the group's geometry changes, from ItemBounds.
    if (what == Change::Bounds) Place();
  }

 protected:
  void Update(Change what) override {
    if (what == Change::Text) w_->setTitle(Q(c_.Text()));
    if (what == Change::Items) {
      // The old radios are deleted before the new ones are made; ids restart from 0.
      for (auto* b : radios_) delete b;
      radios_.clear();
      for (size_t i = 0; i < group_.Items().size(); ++i) {
        auto* r = new QRadioButton(Q(group_.Items()[i]), w_);
        buttons_.addButton(r, int(i));
        // A child added after its parent is visible stays hidden unless it is shown.
        r->show();
        radios_.push_back(r);
      }
      Place();
    }
    if (what == Change::Items || what == Change::ItemIndex) {
      // An exclusive group will not let its checked button be unchecked. Turning exclusivity off
      // lets every radio be cleared, for example when ItemIndex is -1.
      buttons_.setExclusive(false);
      for (size_t i = 0; i < radios_.size(); ++i)
        radios_[i]->setChecked(int(i) == group_.ItemIndex());
      buttons_.setExclusive(true);
    }
  }

 private:
  void Place() {
    for (size_t i = 0; i < radios_.size(); ++i) {
      // ItemBounds gives each radio's rectangle in the group box's coordinates.
      const Rect r = group_.ItemBounds(int(i));
      radios_[i]->setGeometry(r.Left, r.Top, r.Width, r.Height);
    }
  }
  RadioGroup& group_;
  QButtonGroup buttons_;
  std::vector<QRadioButton*> radios_;
};

class QtStatusBarPeer : public QtPeer<QStatusBar> {
 public:
  explicit QtStatusBarPeer(Control& c) : QtPeer(c, new QStatusBar(ParentWidget(c))) {
    w_->setSizeGripEnabled(false);
  }

 protected:
  void Update(Change what) override {
    // With no timeout, the message stays until the next one replaces it.
    if (what == Change::Text) w_->showMessage(Q(c_.Text()));
  }
};

class QtProgressPeer : public QtPeer<QProgressBar> {
 public:
  explicit QtProgressPeer(ProgressBar& c)
      : QtPeer(c, new QProgressBar(ParentWidget(c))), bar_(c) {
    w_->setTextVisible(false);
    w_->setOrientation(Qt::Horizontal);
  }

 protected:
  void Update(Change what) override {
    if (what != Change::Progress) return;
    // The range is set first, because QProgressBar ignores a value outside its current range.
    w_->setRange(bar_.Min(), bar_.Max());
    w_->setValue(bar_.Position());
  }
  ProgressBar& bar_;
};

// ---- image

class ImageWidget : public QWidget {
 public:
  ImageWidget(Image& im, QWidget* parent) : QWidget(parent), image_(im) {}
  // Set and cleared by QtImagePeer. While it is null and the image has a canvas, nothing is drawn.
  qt::ImageCanvas* canvas = nullptr;

  // The drawing asks for the picture every 32 nodes: on a large job that
  // is thousands of times a second, and painting the whole picture each
  // time cost far more than the drawing (a million segments kept the window
  // busy for over fifteen seconds). It is painted at most once a frame; a
  // request within a frame is painted when the frame has passed.
  void PacedRepaint() {
    const auto now = std::chrono::steady_clock::now();
    if (now - painted_ >= kFrame) {
      painted_ = now;
      repaint();
      return;
    }
    // Further requests within the same frame add nothing; the one pending timer covers them.
    // Example: painted at 0 ms, asked again at 10 ms, the timer repaints at 50 ms.
    if (pending_) return;
    pending_ = true;
    // With this widget as context, Qt drops the timer if the widget is destroyed first.
    QTimer::singleShot(kFrame, this, [this] {
      pending_ = false;
      painted_ = std::chrono::steady_clock::now();
      repaint();
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (image_.HasCanvas()) {
      // The canvas is drawn at its own size; Stretch applies only to the Picture.
      if (canvas) p.drawImage(0, 0, canvas->Image());
      return;
    }
    const Bitmap& b = image_.Picture();
    if (b.Empty()) return;
    // Wraps the bitmap's pixels without copying, 4 bytes per pixel with rows Width*4 bytes apart,
    // so img is only valid inside this call.
    QImage img(reinterpret_cast<const uchar*>(b.Pixels().data()), b.Width(), b.Height(),
               b.Width() * 4, QImage::Format_RGB32);
    if (image_.Stretch())
      p.drawImage(rect(), img);
    else
      p.drawImage(0, 0, img);
  }

 private:
  // 40 ms allows at most 25 paints a second.
  static constexpr std::chrono::milliseconds kFrame{40};
  Image& image_;
  std::chrono::steady_clock::time_point painted_{};
  bool pending_ = false;
};

class QtImagePeer : public QtPeer<ImageWidget, ImagePeer> {
 public:
  explicit QtImagePeer(Image& c) : QtPeer(c, new ImageWidget(c, ParentWidget(c))) {}
  Canvas& GetCanvas() override {
    // The canvas is created on first use, at the control's size.
    if (!canvas_) SetCanvasSize(c_.Width(), c_.Height());
    return *canvas_;
  }
  void SetCanvasSize(int w, int h) override {
    if (canvas_) {
      // The existing canvas is kept, so the pointer in the widget and its OnRepaint stay valid.
      canvas_->Resize(w, h);
      return;
    }
    canvas_ = std::make_unique<qt::ImageCanvas>(w, h);
    // Captures the widget, not the peer.
    canvas_->OnRepaint = [w = w_] { w->PacedRepaint(); };
    w_->canvas = canvas_.get();
  }
  void Repaint() override {
    if (canvas_) canvas_->Repaint();
  }
  // The body runs before canvas_ is freed and before the base deletes the widget, so the widget
  // never keeps a pointer to a freed canvas.
  ~QtImagePeer() override { w_->canvas = nullptr; }

 protected:
  void Update(Change what) override {
    // update schedules a paint for later, unlike the immediate repaint in PacedRepaint.
    if (what == Change::Picture || what == Change::Canvas) w_->update();
  }

 private:
  std::unique_ptr<qt::ImageCanvas> canvas_;
};

template <class P, class C>
std::unique_ptr<Peer> Make(Control& c) {
  // The static_cast is valid only because CreateQtPeer chooses C from the control's Kind.
  auto p = std::make_unique<P>(static_cast<C&>(c));
  p->SyncAll();
  return p;
}

}  // namespace

QWidget* WidgetOf(const Control* c) {
  // c must not be null. The result is null when the control has no peer or its peer was not made
  // here.
  auto* p = dynamic_cast<QtPeerBase*>(c->GetPeer());
  return p ? p->Widget() : nullptr;
}

std::unique_ptr<Peer> CreateQtPeer(Control& c) {
  switch (c.GetKind()) {
    case Kind::Form: return Make<QtFormPeer, Form>(c);
    case Kind::Panel: return Make<QtPanelPeer, Control>(c);
    case Kind::Button: return Make<QtButtonPeer, Button>(c);
    case Kind::ComboBox: return Make<QtComboPeer, ComboBox>(c);
    case Kind::RadioGroup: return Make<QtRadioGroupPeer, RadioGroup>(c);
    case Kind::CheckBox: return Make<QtCheckBoxPeer, CheckBox>(c);
    case Kind::Label: return Make<QtLabelPeer, Control>(c);
    case Kind::Image: return Make<QtImagePeer, Image>(c);
    case Kind::StatusBar: return Make<QtStatusBarPeer, Control>(c);
    case Kind::ProgressBar: return Make<QtProgressPeer, ProgressBar>(c);
  }
  // A Kind not listed above gets no peer.
  return nullptr;
}

std::unique_ptr<Peer> QtApplication::CreatePeer(Control& control) { return CreateQtPeer(control); }

}  // namespace ui
