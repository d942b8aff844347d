/*
 * Builds the control tree: each control links itself into its parent's child list, keeps the state
 * its setters are given and tells its peer of each real change. Code sets design bounds, and the
 * parent's Realign turns them into laid-out bounds. User actions arrive through the Do... calls
 * and reach handlers through Fire. A Form owns every control that Make creates.
 */
#include "ui/Controls.h"

#include <algorithm>
#include <stdexcept>

#include "ui/Application.h"

namespace ui {

// ---- Control

Control::Control(Kind kind, Control* parent, std::string name)
    : kind_(kind), parent_(parent), name_(std::move(name)) {
  // The parent keeps only a raw pointer; the destructor takes it out again, so the list never
  // holds a destroyed child.
  if (parent_) parent_->children_.push_back(this);
}

Control::~Control() {
  peer_.reset();
  if (parent_) {
    auto& c = parent_->children_;
    c.erase(std::remove(c.begin(), c.end(), this), c.end());
  }
}

void Control::CreatePeer() {
  // Without an installed application the control gets no peer and Notify does nothing, but its
  // state is still kept.
  if (auto* app = GetApplication()) peer_ = app->CreatePeer(*this);
}

void Control::Notify(Change what) {
  if (peer_) peer_->Changed(what);
}

void Control::Fire(const std::function<void()>& handler) {
  if (!handler) return;
  // Without an application the handler runs directly, and any exception it raises reaches the
  // caller.
  if (auto* app = GetApplication())
    app->Dispatch(handler);
  else
    handler();
}

Form* Control::OwnerForm() {
  Control* c = this;
  while (c->parent_) c = c->parent_;
  return c->kind_ == Kind::Form ? static_cast<Form*>(c) : nullptr;
}

void Control::SetBounds(int left, int top, int width, int height) {
  design_ = {left, top, width, height};
  // An aligned child is placed by the parent's layout, which uses only its design height or width;
  // any other control sits exactly at its design bounds.
  if (parent_ && align_ != Align::None)
    parent_->Realign();
  else
    SetActualBounds(design_);
}

void Control::SetActualBounds(const Rect& r) {
  // Equal bounds are skipped so the peer is not told twice; only a size change lays out the
  // children again, because every ClientRect depends only on the size.
  if (r == bounds_) return;
  const bool resized = r.Width != bounds_.Width || r.Height != bounds_.Height;
  bounds_ = r;
  Notify(Change::Bounds);
  if (resized) Realign();
}

void Control::SetAlign(Align a) {
  if (a == align_) return;
  align_ = a;
  if (parent_) parent_->Realign();
}

void Control::SetVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  Notify(Change::Visible);
  // Only aligned controls take room from their siblings, so only they need a new layout.
  if (parent_ && align_ != Align::None) parent_->Realign();
}

bool Control::Showing() const {
  for (const Control* c = this; c; c = c->parent_)
    if (!c->visible_) return false;
  return true;
}

void Control::SetEnabled(bool e) {
  if (e == enabled_) return;
  enabled_ = e;
  Notify(Change::Enabled);
}

void Control::SetText(const std::string& t) {
  if (t == text_) return;
  text_ = t;
  Notify(Change::Text);
}

void Control::SetHint(const std::string& h) {
  if (h == hint_) return;
  hint_ = h;
  Notify(Change::Hint);
}

void Control::SetShowHint(bool s) {
  if (s == showHint_) return;
  showHint_ = s;
  Notify(Change::Hint);
}

void Control::Realign() {
  Rect r = ClientRect();
  int left = r.Left, top = r.Top, right = r.Left + r.Width, bottom = r.Top + r.Height;
  auto place = [&](Align which) {
    for (Control* c : children_) {
      // Within each pass children go in list order, which is the order they were made; hidden
      // children are skipped and take no room.
      if (c->align_ != which || !c->visible_) continue;
      const Rect& d = c->design_;
      switch (which) {
        case Align::Top:
          c->SetActualBounds({left, top, right - left, d.Height});
          top += d.Height;
          break;
        case Align::Bottom:
          bottom -= d.Height;
          c->SetActualBounds({left, bottom, right - left, d.Height});
          break;
        case Align::Left:
          c->SetActualBounds({left, top, d.Width, std::max(bottom - top, 0)});
          left += d.Width;
          break;
        case Align::Right:
          right -= d.Width;
          c->SetActualBounds({right, top, d.Width, std::max(bottom - top, 0)});
          break;
        case Align::Client:
          c->SetActualBounds({left, top, std::max(right - left, 0), std::max(bottom - top, 0)});
          break;
        case Align::None:
          break;
      }
    }
  };
  // For example, in a 200x100 client area a Top child of height 20 gets {0,0,200,20}, a Bottom
  // child of height 10 gets {0,90,200,10}, a Left child of width 30 gets {0,20,30,70} and a Client
  // child gets {30,20,170,70}.
  place(Align::Top);
  place(Align::Bottom);
  place(Align::Left);
  place(Align::Right);
  place(Align::Client);
  for (Control* c : children_)
    if (c->align_ == Align::None) c->SetActualBounds(c->design_);
}

// ---- simple controls

Panel::Panel(Control* parent, std::string name) : Control(Kind::Panel, parent, std::move(name)) {
  CreatePeer();
}
Rect Panel::ClientRect() const {
  // A 100x50 panel with a bevel has the client area {1,1,98,48}.
  const int b = bevel_ ? 1 : 0;
  return {b, b, std::max(Width() - 2 * b, 0), std::max(Height() - 2 * b, 0)};
}

Button::Button(Control* parent, std::string name) : Control(Kind::Button, parent, std::move(name)) {
  CreatePeer();
}
void Button::DoClick() {
  // The click is ignored while the button or any parent is hidden, or while the button is
  // disabled.
  if (Showing() && Enabled()) Fire(OnClick);
}

Label::Label(Control* parent, std::string name) : Control(Kind::Label, parent, std::move(name)) {
  CreatePeer();
}

StatusBar::StatusBar(Control* parent, std::string name)
    : Control(Kind::StatusBar, parent, std::move(name)) {
  CreatePeer();
}

// ---- ComboBox

ComboBox::ComboBox(Control* parent, std::string name)
    : Control(Kind::ComboBox, parent, std::move(name)) {
  CreatePeer();
}
void ComboBox::Clear() {
  items_.clear();
  index_ = -1;
  Notify(Change::Items);
  SetText("");
}
void ComboBox::AddItem(const std::string& item) {
  items_.push_back(item);
  Notify(Change::Items);
}
void ComboBox::SetItemIndex(int i) {
  // Any index outside the list means no selection; unlike RadioGroup, setting the same index again
  // still notifies the peer.
  if (i < -1 || i >= int(items_.size())) i = -1;
  index_ = i;
  Notify(Change::ItemIndex);
  SetText(i >= 0 ? items_[i] : std::string());
}
void ComboBox::DoSelect(int i) {
  if (!Enabled()) return;
  SetItemIndex(i);
  Fire(OnChange);
}

// ---- RadioGroup

RadioGroup::RadioGroup(Control* parent, std::string name)
    : Control(Kind::RadioGroup, parent, std::move(name)) {
  CreatePeer();
}
void RadioGroup::SetItems(std::vector<std::string> items) {
  items_ = std::move(items);
  index_ = -1;
  Notify(Change::Items);
}
void RadioGroup::SetColumns(int c) {
  columns_ = std::max(c, 1);
  Notify(Change::Items);
}
void RadioGroup::SetItemIndex(int i) {
  if (i < -1 || i >= int(items_.size())) i = -1;
  // OnClick fires only for a real change, whether code or the user made it.
  if (i == index_) return;
  index_ = i;
  Notify(Change::ItemIndex);
  Fire(OnClick);
}
void RadioGroup::DoSelect(int i) {
  if (Enabled()) SetItemIndex(i);
}
Rect RadioGroup::ItemBounds(int i) const {
  // Items run down the columns below the caption line, as a group box lays them out.
  const int n = int(items_.size());
  // Items fill a column top to bottom before the next one: 5 items in 2 columns of a 200x100 group
  // give 3 rows, columns 92 wide, rows 28 high, and item 3 at {100,14,92,28}.
  const int rows = (n + columns_ - 1) / std::max(columns_, 1);
  const int top = 14, side = 8;
  const int colWidth = (Width() - 2 * side) / columns_;
  const int rowHeight = rows > 0 ? (Height() - top - 2) / rows : 0;
  const int col = rows > 0 ? i / rows : 0;
  const int row = rows > 0 ? i % rows : 0;
  return {side + col * colWidth, top + row * rowHeight, colWidth, rowHeight};
}

// ---- CheckBox

CheckBox::CheckBox(Control* parent, std::string name)
    : Control(Kind::CheckBox, parent, std::move(name)) {
  CreatePeer();
}
void CheckBox::SetChecked(bool c) {
  if (c == checked_) return;
  checked_ = c;
  Notify(Change::Checked);
}
void CheckBox::DoToggle() {
  if (!Enabled()) return;
  SetChecked(!checked_);
  Fire(OnClick);
}

// ---- Image

Image::Image(Control* parent, std::string name) : Control(Kind::Image, parent, std::move(name)) {
  CreatePeer();
}
ImagePeer& Image::Native() {
  auto* p = dynamic_cast<ImagePeer*>(GetPeer());
  // This is also raised when no application was installed, because the image then has no peer.
  if (!p) throw std::logic_error("image without a window backend");
  return *p;
}
void Image::LoadFromFile(const std::string& path) {
  // The file is read before anything changes, so a failed read leaves the picture as it was; the
  // path is set after SetPicture because that call clears it.
  Bitmap b = Bitmap::LoadBmp(path);
  SetPicture(std::move(b));
  picturePath_ = path;
}
void Image::SetPicture(Bitmap picture) {
  picture_ = std::move(picture);
  picturePath_.clear();
  hasCanvas_ = false;
  Notify(Change::Picture);
}
void Image::SetStretch(bool s) {
  stretch_ = s;
  Notify(Change::Picture);
}
Canvas& Image::ResetCanvas(int width, int height) {
  picture_ = Bitmap();
  picturePath_.clear();
  hasCanvas_ = true;
  Native().SetCanvasSize(width, height);
  Notify(Change::Canvas);
  return Native().GetCanvas();
}
Canvas& Image::GetCanvas() {
  if (!hasCanvas_) return ResetCanvas(Width(), Height());
  return Native().GetCanvas();
}
void Image::Repaint() {
  if (hasCanvas_) Native().Repaint();
}

// ---- ProgressBar

ProgressBar::ProgressBar(Control* parent, std::string name)
    : Control(Kind::ProgressBar, parent, std::move(name)) {
  CreatePeer();
}
void ProgressBar::SetRange(int min, int max) {
  min_ = min;
  max_ = max;
  // The upper bound is never below min, so a range such as 10..5 pins the position at 10.
  position_ = std::clamp(position_, min_, std::max(min_, max_));
  Notify(Change::Progress);
}
void ProgressBar::SetPosition(int p) {
  position_ = std::clamp(p, min_, std::max(min_, max_));
  Notify(Change::Progress);
}

// ---- Form

Form::Form(std::string name) : Control(Kind::Form, nullptr, std::move(name)) {
  SetVisible(false);
  CreatePeer();
}
// Popping from the back destroys controls last made first, and a control made by Make comes after
// the one it is placed on, so each child goes while its parent still lists it.
Form::~Form() {
  // Children first: their native widgets live inside the form's.
  while (!owned_.empty()) owned_.pop_back();
}
FormPeer& Form::Native() const {
  auto* p = dynamic_cast<FormPeer*>(GetPeer());
  if (!p) throw std::logic_error("form without a window backend");
  return *p;
}
Rect Form::ClientRect() const {
  if (!GetPeer()) return {0, 0, Width(), Height()};
  return Native().ClientFor(Width(), Height());
}
Rect Form::CurrentBounds() const {
  if (!GetPeer()) return Bounds();
  return Native().CurrentBounds();
}
void Form::Show() {
  closed_ = false;
  SetVisible(true);
  if (GetPeer()) Native().Show();
}
void Form::Hide() {
  SetVisible(false);
  if (GetPeer()) Native().Hide();
}
void Form::Close() {
  // A second Close does nothing until Show clears the flag; OnClose runs before the form hides,
  // and closing a main form then ends the message loop.
  if (closed_) return;
  closed_ = true;
  Fire(OnClose);
  Hide();
  if (main_)
    if (auto* app = GetApplication()) app->Terminate();
}
void Form::DoActivate() { Fire(OnActivate); }

}  // namespace ui
