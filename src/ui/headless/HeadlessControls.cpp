// Peers of the window layer without windows: controls keep their state
// themselves, so a peer only has to give images a canvas and forms a frame.
#include "ui/headless/BitmapCanvas.h"
#include "ui/headless/HeadlessApplication.h"

namespace ui {

namespace {

class NullPeer : public Peer {
 public:
  void Changed(Change) override {}
};

class HeadlessImagePeer : public ImagePeer {
 public:
  void Changed(Change) override {}
  Canvas& GetCanvas() override { return canvas_; }
  void SetCanvasSize(int w, int h) override { canvas_.Resize(w, h); }
  void Repaint() override { canvas_.Repaint(); }

 private:
  BitmapCanvas canvas_;
};

// A frame of a four-pixel border and a 23-pixel caption.
class HeadlessFormPeer : public FormPeer {
 public:
  explicit HeadlessFormPeer(Form& f) : form_(f) {}
  void Changed(Change) override {}
  void Show() override { form_.DoActivate(); }
  void Hide() override {}
  Rect ClientFor(int w, int h) const override { return {0, 0, std::max(w - 8, 0), std::max(h - 31, 0)}; }
  Rect CurrentBounds() const override { return form_.Bounds(); }

 private:
  Form& form_;
};

}  // namespace

std::unique_ptr<Peer> HeadlessApplication::CreatePeer(Control& control) {
  switch (control.GetKind()) {
    case Kind::Image: return std::make_unique<HeadlessImagePeer>();
    case Kind::Form: return std::make_unique<HeadlessFormPeer>(static_cast<Form&>(control));
    default: return std::make_unique<NullPeer>();
  }
}

void HeadlessApplication::ShowMessage(const std::string& text) {
  messages.push_back(text);
  if (onMessage) onMessage(text);
}

bool HeadlessApplication::AskYesNo(const std::string& text) {
  questions.push_back(text);
  if (answers.empty()) return false;
  bool a = answers.front();
  answers.pop_front();
  return a;
}

void HeadlessApplication::SetCursor(Cursor c) {
  cursor_ = c;
  cursorHistory.push_back(c);
}

}  // namespace ui
