// The controls the windows are built from. A control keeps its own state
// (bounds, text, hint, items, ...) and lays out its aligned children itself, so
// every backend places them alike; the backend's peer mirrors that state into a
// native widget and reports the user's actions back through the Do... calls.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/Bitmap.h"

namespace ui {

class Canvas;
class Form;

struct Rect {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  bool operator==(const Rect&) const = default;
};

enum class Align { None, Top, Bottom, Left, Right, Client };

enum class Kind { Form, Panel, Button, ComboBox, RadioGroup, CheckBox, Label, Image, StatusBar, ProgressBar };

// What changed on a control, for its peer.
enum class Change { Bounds, Visible, Enabled, Text, Hint, Items, ItemIndex, Checked, Progress, Picture, Canvas };

class Control;

// The backend's side of one control.
class Peer {
 public:
  virtual ~Peer() = default;
  virtual void Changed(Change what) = 0;
};

// Makes the peers; the installed application object is the factory.
class PeerFactory {
 public:
  virtual ~PeerFactory() = default;
  virtual std::unique_ptr<Peer> CreatePeer(Control& control) = 0;
};

class Control {
 public:
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;
  virtual ~Control();

  Kind GetKind() const { return kind_; }
  const std::string& Name() const { return name_; }
  Control* Parent() const { return parent_; }
  Form* OwnerForm();
  const std::vector<Control*>& Children() const { return children_; }
  Peer* GetPeer() const { return peer_.get(); }

  // Design bounds inside the parent; an aligned control gets the parent's
  // size along its aligned side.
  void SetBounds(int left, int top, int width, int height);
  // Bounds as laid out now.
  const Rect& Bounds() const { return bounds_; }
  int Width() const { return bounds_.Width; }
  int Height() const { return bounds_.Height; }
  void SetAlign(Align a);
  Align GetAlign() const { return align_; }
  void SetVisible(bool v);
  bool Visible() const { return visible_; }
  // Visible together with every parent.
  bool Showing() const;
  void SetEnabled(bool e);
  bool Enabled() const { return enabled_; }
  void SetText(const std::string& t);
  const std::string& Text() const { return text_; }
  void SetHint(const std::string& h);
  const std::string& Hint() const { return hint_; }
  void SetShowHint(bool s);
  bool ShowHint() const { return showHint_; }

  // The area inside the control's border in which its children are placed.
  virtual Rect ClientRect() const { return {0, 0, bounds_.Width, bounds_.Height}; }
  // Lays out the aligned children, in the order top, bottom, left, right,
  // then the one filling the rest; hidden children take no room.
  void Realign();

 protected:
  Control(Kind kind, Control* parent, std::string name);
  // Called by the concrete class's constructor once it is complete.
  void CreatePeer();
  void Notify(Change what);
  // Runs an event handler through the application's exception event.
  static void Fire(const std::function<void()>& handler);

 private:
  void SetActualBounds(const Rect& r);
  Kind kind_;
  Control* parent_;
  std::string name_;
  std::vector<Control*> children_;
  std::unique_ptr<Peer> peer_;
  Rect design_;
  Rect bounds_;
  Align align_ = Align::None;
  bool visible_ = true;
  bool enabled_ = true;
  bool showHint_ = false;
  std::string text_;
  std::string hint_;
};

class Panel : public Control {
 public:
  Panel(Control* parent, std::string name);
  // A raised bevel takes one pixel on every side.
  void SetBevel(bool b) { bevel_ = b; Realign(); }
  bool Bevel() const { return bevel_; }
  Rect ClientRect() const override;

 private:
  bool bevel_ = true;
};

class Button : public Control {
 public:
  Button(Control* parent, std::string name);
  std::function<void()> OnClick;
  // The user pressed the button (ignored while disabled or hidden).
  void DoClick();
};

// A drop-down list without typing.
class ComboBox : public Control {
 public:
  ComboBox(Control* parent, std::string name);
  void Clear();
  void AddItem(const std::string& item);
  const std::vector<std::string>& Items() const { return items_; }
  // -1 for no selection; the text follows the selected item.
  void SetItemIndex(int i);
  int ItemIndex() const { return index_; }
  std::function<void()> OnChange;
  // The user picked an item: selects it and fires OnChange.
  void DoSelect(int i);

 private:
  std::vector<std::string> items_;
  int index_ = -1;
};

// A group box of radio items laid out in columns.
class RadioGroup : public Control {
 public:
  RadioGroup(Control* parent, std::string name);
  void SetItems(std::vector<std::string> items);
  const std::vector<std::string>& Items() const { return items_; }
  void SetColumns(int c);
  int Columns() const { return columns_; }
  // Setting a different item fires OnClick, as a click on it would.
  void SetItemIndex(int i);
  int ItemIndex() const { return index_; }
  std::function<void()> OnClick;
  void DoSelect(int i);
  // Where item i sits inside the group (for the backends).
  Rect ItemBounds(int i) const;

 private:
  std::vector<std::string> items_;
  int columns_ = 1;
  int index_ = -1;
};

class CheckBox : public Control {
 public:
  CheckBox(Control* parent, std::string name);
  void SetChecked(bool c);
  bool Checked() const { return checked_; }
  std::function<void()> OnClick;
  void DoToggle();

 private:
  bool checked_ = false;
};

class Label : public Control {
 public:
  Label(Control* parent, std::string name);
};

// Extra calls an image's peer answers.
class ImagePeer : public Peer {
 public:
  // The bitmap canvas of the image, sized by SetCanvasSize.
  virtual Canvas& GetCanvas() = 0;
  virtual void SetCanvasSize(int width, int height) = 0;
  // Shows what was drawn on the canvas.
  virtual void Repaint() = 0;
};

// An image: either a fixed picture (shown at its own size clipped to the
// control, or stretched to it) or a bitmap with a canvas to draw on.
class Image : public Control {
 public:
  Image(Control* parent, std::string name);
  // Loads a bitmap file as the picture; raises when it cannot be read, and
  // then the picture is left as it was.
  void LoadFromFile(const std::string& path);
  void SetPicture(Bitmap picture);
  const Bitmap& Picture() const { return picture_; }
  // The file the picture came from, empty for one set by code or a canvas.
  const std::string& PicturePath() const { return picturePath_; }
  void SetStretch(bool s);
  bool Stretch() const { return stretch_; }
  // The drawing surface: sized to width x height and the picture dropped.
  Canvas& ResetCanvas(int width, int height);
  Canvas& GetCanvas();
  bool HasCanvas() const { return hasCanvas_; }
  void Repaint();

 private:
  ImagePeer& Native();
  Bitmap picture_;
  std::string picturePath_;
  bool stretch_ = false;
  bool hasCanvas_ = false;
};

// A status bar with one simple panel; its text is the control's text.
class StatusBar : public Control {
 public:
  StatusBar(Control* parent, std::string name);
};

class ProgressBar : public Control {
 public:
  ProgressBar(Control* parent, std::string name);
  void SetRange(int min, int max);
  void SetMax(int max) { SetRange(min_, max); }
  void SetPosition(int p);
  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }

 private:
  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
};

// Extra calls a form's peer answers.
class FormPeer : public Peer {
 public:
  virtual void Show() = 0;
  virtual void Hide() = 0;
  // Size of the area inside the frame, for a frame of the given outer size.
  virtual Rect ClientFor(int width, int height) const = 0;
  // Reads the frame's place back after the user moved or sized it.
  virtual Rect CurrentBounds() const = 0;
  // The native window (HWND, QWidget*) that owns dialogs; 0 without one.
  virtual uintptr_t NativeHandle() const { return 0; }
};

// A top-level window. It owns every control made on it.
class Form : public Control {
 public:
  explicit Form(std::string name);
  ~Form() override;

  template <class T>
  T* Make(Control* parent, std::string name) {
    auto c = std::make_unique<T>(parent ? parent : this, std::move(name));
    T* raw = c.get();
    owned_.push_back(std::move(c));
    return raw;
  }

  void SetCaption(const std::string& c) { SetText(c); }
  const std::string& Caption() const { return Text(); }
  void SetStayOnTop(bool s) { stayOnTop_ = s; }
  bool StayOnTop() const { return stayOnTop_; }
  void SetFontHeight(int h) { fontHeight_ = h; }
  int FontHeight() const { return fontHeight_; }
  Rect ClientRect() const override;
  // The frame's bounds as the user left them.
  Rect CurrentBounds() const;
  uintptr_t NativeHandle() const { return GetPeer() ? Native().NativeHandle() : 0; }

  void Show();
  void Hide();
  // Closing fires OnClose; a main form's close ends the message loop.
  void Close();
  void SetMainForm(bool m) { main_ = m; }
  bool IsMainForm() const { return main_; }
  bool Closed() const { return closed_; }

  std::function<void()> OnActivate;
  std::function<void()> OnClose;
  // The window became the active one (the backend calls this).
  void DoActivate();

 private:
  FormPeer& Native() const;
  std::vector<std::unique_ptr<Control>> owned_;
  bool stayOnTop_ = false;
  bool main_ = false;
  bool closed_ = false;
  int fontHeight_ = -11;
};

}  // namespace ui
