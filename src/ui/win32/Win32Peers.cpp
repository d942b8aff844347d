// Win32 backend: only Win32 calls here.
#include "ui/win32/Win32Peers.h"

#include "platform/win32/Win.h"
// clang-format off
#include <commctrl.h>
// clang-format on

#include <algorithm>
#include <vector>

#include "ui/Application.h"
#include "ui/win32/DibCanvas.h"
#include "ui/win32/Win32Application.h"

namespace ui {

namespace {

constexpr const char* kFormClass = "TrimlineForm";
constexpr const char* kPanelClass = "TrimlinePanel";
constexpr const char* kImageClass = "TrimlineImage";
constexpr int kRadioId = 1000;

// Casts without a check, so every caller relies on GetApplication returning the Win32 application.
Win32Application& App() { return *static_cast<Win32Application*>(GetApplication()); }

// Reads the Control pointer that Create or the form peer stores in GWLP_USERDATA. It is null for
// messages a window gets during CreateWindowExA, before that pointer is set, which is why every
// window procedure checks it.
Control* ControlOf(HWND h) { return reinterpret_cast<Control*>(GetWindowLongPtrA(h, GWLP_USERDATA)); }

// Non-template base, so HwndOf can reach the window of any peer with one dynamic_cast whatever
// Base Win32Peer was built on; the virtual destructor makes the type polymorphic, which
// dynamic_cast needs.
class Win32PeerBase {
 public:
  virtual ~Win32PeerBase() = default;
  HWND hwnd = nullptr;
};

// Null for a null control, a control without a peer, or a peer that is not a Win32 one.
HWND HwndOf(const Control* c) {
  auto* p = c ? dynamic_cast<Win32PeerBase*>(c->GetPeer()) : nullptr;
  return p ? p->hwnd : nullptr;
}

// The tooltip window of the form a control sits on.
HWND TooltipOf(Control& c);

// The negative height makes a top-down DIB, so the first row of Pixels() is the top line; the
// zeroed header leaves compression at BI_RGB, 32 bits a pixel. The whole bitmap is scaled onto the
// w×h target, and COLORONCOLOR drops rows and columns instead of blending them.
void PaintBitmap(HDC dc, const Bitmap& b, int x, int y, int w, int h) {
  if (b.Empty()) return;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = b.Width();
  bi.bmiHeader.biHeight = -b.Height();
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  SetStretchBltMode(dc, COLORONCOLOR);
  StretchDIBits(dc, x, y, w, h, 0, 0, b.Width(), b.Height(), b.Pixels().data(), &bi,
                DIB_RGB_COLORS, SRCCOPY);
}

// Mouse cursor of the whole application while the hourglass is on.
bool SetAppCursor() {
  // True only with the hourglass on; the window procedures then return TRUE so DefWindowProc does
  // not put the class cursor back. Otherwise default handling shows the class arrow.
  if (App().GetCursor() != Cursor::HourGlass) return false;
  ::SetCursor(LoadCursor(nullptr, IDC_WAIT));
  return true;
}

// Children report to their container: buttons, lists, check boxes, radios.
void ChildCommand(HWND container, WPARAM w, LPARAM l) {
  // In WM_COMMAND, LPARAM is the child's window, HIWORD is the notification code and LOWORD the
  // child's ID.
  HWND child = HWND(l);
  const int code = HIWORD(w);
  Control* self = ControlOf(container);
  // In a radio group the container is the group's own window, and its radios are bare buttons with
  // no Control stored, so the item is found by ID instead: a click on the radio with ID kRadioId +
  // 2 selects item 2.
  if (self && self->GetKind() == Kind::RadioGroup) {
    if (code == BN_CLICKED) static_cast<RadioGroup*>(self)->DoSelect(LOWORD(w) - kRadioId);
    return;
  }
  // Commands without a child window (LPARAM 0) and children with no Control stored are ignored.
  Control* c = child ? ControlOf(child) : nullptr;
  if (!c) return;
  switch (c->GetKind()) {
    case Kind::Button:
      if (code == BN_CLICKED) static_cast<Button*>(c)->DoClick();
      break;
    case Kind::CheckBox:
      if (code == BN_CLICKED) static_cast<CheckBox*>(c)->DoToggle();
      break;
    case Kind::ComboBox:
      if (code == CBN_SELCHANGE)
        static_cast<ComboBox*>(c)->DoSelect(int(SendMessageA(child, CB_GETCURSEL, 0, 0)));
      break;
    default:
      break;
  }
}

// Serves the panel class, which both plain panels and radio groups use: child statics and buttons
// get the button-face background so they blend in, and child commands go to ChildCommand.
LRESULT CALLBACK PanelProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      SetBkColor(HDC(w), GetSysColor(COLOR_BTNFACE));
      return LRESULT(GetSysColorBrush(COLOR_BTNFACE));
    case WM_COMMAND:
      ChildCommand(h, w, l);
      return 0;
    case WM_SETCURSOR:
      if (SetAppCursor()) return TRUE;
      break;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      Control* c = ControlOf(h);
      // Only a real Panel draws its bevel; a radio group shares the class but is drawn by its
      // frame button.
      if (c && c->GetKind() == Kind::Panel && static_cast<Panel*>(c)->Bevel()) {
        RECT r;
        GetClientRect(h, &r);
        DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
      }
      // BeginPaint and EndPaint run even without a bevel: they validate the region, otherwise
      // WM_PAINT would keep coming.
      EndPaint(h, &ps);
      return 0;
    }
  }
  return DefWindowProcA(h, msg, w, l);
}

LRESULT CALLBACK FormProc(HWND h, UINT msg, WPARAM w, LPARAM l);

LRESULT CALLBACK ImageProc(HWND h, UINT msg, WPARAM w, LPARAM l);

// ---- the state every window shares

template <class Base = Peer>
class Win32Peer : public Base, public Win32PeerBase {
 public:
  // The peer keeps a reference to its control, so the control must outlive it.
  explicit Win32Peer(Control& c) : c_(c) {}
  // The tool is keyed by this window, so it is taken off the tooltip before the window goes.
  ~Win32Peer() override {
    if (tipAdded_) RemoveTip();
    if (hwnd) DestroyWindow(hwnd);
  }
  // Each Change maps to one Win32 call; any Change not handled here goes to Update, where each
  // peer type picks the ones it cares about.
  void Changed(Change what) override {
    switch (what) {
      case Change::Bounds: {
        const Rect& b = c_.Bounds();
        // ExtraHeight is added to the window only; the control's Bounds keep the height they were
        // given.
        MoveWindow(hwnd, b.Left, b.Top, b.Width, b.Height + ExtraHeight(), TRUE);
        break;
      }
      // SW_SHOWNA shows the window without activating it.
      case Change::Visible: ShowWindow(hwnd, c_.Visible() ? SW_SHOWNA : SW_HIDE); break;
      case Change::Enabled: EnableWindow(hwnd, c_.Enabled()); break;
      case Change::Text: SetWindowTextA(hwnd, c_.Text().c_str()); break;
      case Change::Hint: UpdateTip(); break;
      default: Update(what); break;
    }
  }
  // Windows start at zero size; SyncAll places them. The control pointer goes into GWLP_USERDATA
  // for the procedures and ChildCommand, and the application font is set because standard controls
  // otherwise use the system font.
  void Create(const char* cls, DWORD style, DWORD exStyle = 0, HMENU id = nullptr) {
    hwnd = CreateWindowExA(exStyle, cls, "", style | WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 0, 0,
                           HwndOf(c_.Parent()), id, GetModuleHandleA(nullptr), nullptr);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, LONG_PTR(&c_));
    SendMessageA(hwnd, WM_SETFONT, WPARAM(App().Font()), FALSE);
  }
  // Pushes every property once after construction. Visible comes last, so a window only shows once
  // its bounds, text and contents are set.
  void SyncAll() {
    for (Change c : {Change::Bounds, Change::Enabled, Change::Text, Change::Hint, Change::Items,
                     Change::ItemIndex, Change::Checked, Change::Progress, Change::Picture})
      Changed(c);
    Changed(Change::Visible);
  }

 protected:
  virtual void Update(Change) {}
  virtual int ExtraHeight() const { return 0; }
  // Adds, updates or removes the tool depending on whether a hint should show now. TTF_IDISHWND
  // makes uId the control's window, and TTF_SUBCLASS lets the tooltip watch that window's mouse
  // messages itself. lpszText points into the member text_ rather than a temporary.
  void UpdateTip() {
    HWND tip = TooltipOf(c_);
    if (!tip || !hwnd) return;
    const bool want = c_.ShowHint() && !c_.Hint().empty();
    TOOLINFOA ti{};
    ti.cbSize = TTTOOLINFOA_V2_SIZE;
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    // The parent window and uId together name the tool; RemoveTip has to use the same pair.
    ti.hwnd = GetParent(hwnd);
    ti.uId = UINT_PTR(hwnd);
    text_ = c_.Hint();
    ti.lpszText = const_cast<char*>(text_.c_str());
    if (want && !tipAdded_) {
      // Remembers whether the add worked, so later calls only update or delete a tool that exists.
      tipAdded_ = SendMessageA(tip, TTM_ADDTOOLA, 0, LPARAM(&ti)) != 0;
    } else if (want) {
      SendMessageA(tip, TTM_UPDATETIPTEXTA, 0, LPARAM(&ti));
    } else if (tipAdded_) {
      RemoveTip();
    }
  }
  void RemoveTip() {
    HWND tip = TooltipOf(c_);
    if (!tip) return;
    TOOLINFOA ti{};
    ti.cbSize = TTTOOLINFOA_V2_SIZE;
    ti.hwnd = GetParent(hwnd);
    ti.uId = UINT_PTR(hwnd);
    SendMessageA(tip, TTM_DELTOOLA, 0, LPARAM(&ti));
    tipAdded_ = false;
  }
  Control& c_;
  std::string text_;
  bool tipAdded_ = false;
};

// ---- form

class Win32FormPeer : public Win32Peer<FormPeer> {
 public:
  // A form is a top-level window, so it is not built by Create: it has no WS_CHILD and no parent.
  // Its tooltip is owned by the form window, and the width limit of 400 makes long hints wrap.
  explicit Win32FormPeer(Form& f) : Win32Peer(f), form_(f) {
    hwnd = CreateWindowExA(0, kFormClass, "", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 0, 0,
                           nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, LONG_PTR(&f));
    tip_ = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                           WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, hwnd, nullptr, GetModuleHandleA(nullptr),
                           nullptr);
    SendMessageA(tip_, TTM_SETMAXTIPWIDTH, 0, 400);
    App().AddTooltip(tip_);
  }
  // Only the tooltip is dealt with here; the base destructor then destroys the form's window.
  ~Win32FormPeer() override {
    App().RemoveTooltip(tip_);
    DestroyWindow(tip_);
  }
  void Changed(Change what) override {
    switch (what) {
      case Change::Bounds: {
        const Rect& b = c_.Bounds();
        // MoveWindow sends WM_SIZE and WM_MOVE before it returns; while syncing is set, FormProc
        // does not echo them back into SetBounds.
        syncing = true;
        MoveWindow(hwnd, b.Left, b.Top, b.Width, b.Height, TRUE);
        syncing = false;
        break;
      }
      // Hint is ignored because a form registers no tool for itself.
      case Change::Visible: break;  // Show and Hide do it
      case Change::Hint: break;
      default: Win32Peer::Changed(what);
    }
  }
  void Show() override {
    // Made topmost before it is shown; UpdateWindow then paints it at once instead of waiting for
    // the message queue.
    if (form_.StayOnTop())
      SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ShowWindow(hwnd, SW_SHOW);
    SetForegroundWindow(hwnd);
    UpdateWindow(hwnd);
  }
  void Hide() override { ShowWindow(hwnd, SW_HIDE); }
  // On an empty rectangle AdjustWindowRectEx returns the frame: negative left and top, positive
  // right and bottom, so right - left is the total frame width. For example, with a frame of
  // 16×39, an outer size of 800×600 gives a client area of 784×561; the result never goes below 0.
  Rect ClientFor(int w, int h) const override {
    RECT r{0, 0, 0, 0};
    AdjustWindowRectEx(&r, DWORD(GetWindowLongPtrA(hwnd, GWL_STYLE)), FALSE,
                       DWORD(GetWindowLongPtrA(hwnd, GWL_EXSTYLE)));
    return {0, 0, std::max(w - int(r.right - r.left), 0), std::max(h - int(r.bottom - r.top), 0)};
  }
  // Whole window, frame included, in screen coordinates: the same terms MoveWindow is given from
  // Bounds.
  Rect CurrentBounds() const override {
    RECT r;
    GetWindowRect(hwnd, &r);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
  }
  uintptr_t NativeHandle() const override { return uintptr_t(hwnd); }
  HWND Tooltip() const { return tip_; }
  bool syncing = false;

 private:
  Form& form_;
  HWND tip_ = nullptr;
};

// Null when the control has no owner form, or the form's peer is not a Win32 form peer.
HWND TooltipOf(Control& c) {
  Form* f = c.OwnerForm();
  auto* p = f ? dynamic_cast<Win32FormPeer*>(f->GetPeer()) : nullptr;
  return p ? p->Tooltip() : nullptr;
}

LRESULT CALLBACK FormProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  auto* f = static_cast<Form*>(ControlOf(h));
  switch (msg) {
    // Returns 0 so DefWindowProc does not destroy the window; what happens is left to Form::Close.
    case WM_CLOSE:
      if (f) f->Close();
      return 0;
    case WM_ACTIVATE:
      if (f && LOWORD(w) != WA_INACTIVE) f->DoActivate();
      break;
    case WM_SIZE:
    case WM_MOVE:
      if (f) {
        auto* p = dynamic_cast<Win32FormPeer*>(f->GetPeer());
        // Skipped while the peer is moving the window itself, and while minimized, so the
        // minimized rectangle is never stored. Bounds are written back only when they differ.
        if (p && !p->syncing && !IsIconic(h)) {
          const Rect now = p->CurrentBounds();
          if (!(now == f->Bounds())) f->SetBounds(now.Left, now.Top, now.Width, now.Height);
        }
      }
      break;
    case WM_COMMAND:
      ChildCommand(h, w, l);
      return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      SetBkColor(HDC(w), GetSysColor(COLOR_BTNFACE));
      return LRESULT(GetSysColorBrush(COLOR_BTNFACE));
    case WM_SETCURSOR:
      if (SetAppCursor()) return TRUE;
      break;
  }
  return DefWindowProcA(h, msg, w, l);
}

// ---- simple controls

class Win32PanelPeer : public Win32Peer<> {
 public:
  // WS_CLIPCHILDREN keeps the panel's own painting off its children; any other change invalidates
  // the panel so its bevel redraws.
  explicit Win32PanelPeer(Control& c) : Win32Peer(c) { Create(kPanelClass, WS_CLIPCHILDREN); }

 protected:
  void Update(Change) override { InvalidateRect(hwnd, nullptr, TRUE); }
};

class Win32ButtonPeer : public Win32Peer<> {
 public:
  // Clicks come back through the container's WM_COMMAND to ChildCommand.
  explicit Win32ButtonPeer(Control& c) : Win32Peer(c) { Create("BUTTON", BS_PUSHBUTTON | WS_TABSTOP); }
};

// Labels size themselves to their text, as wide as it needs.
class Win32LabelPeer : public Win32Peer<> {
 public:
  // SS_NOPREFIX shows & as it is; SS_NOTIFY makes the static report clicks and take mouse input
  // itself.
  explicit Win32LabelPeer(Control& c) : Win32Peer(c) { Create("STATIC", SS_LEFT | SS_NOPREFIX | SS_NOTIFY); }
  void Changed(Change what) override {
    Win32Peer::Changed(what);
    // Runs after the base has moved the window to Bounds, so Fit can only widen it.
    if (what == Change::Bounds || what == Change::Text) Fit();
    // A label shown over an image (the notice over the preview) comes to the front.
    if (what == Change::Visible && c_.Visible())
      SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }

 private:
  // As wide as its widest line needs.
  void Fit() {
    // The DC from GetDC has the default font, so the application font is selected to measure what
    // the label shows, then put back before the DC is released.
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, HFONT(App().Font()));
    int widest = 0;
    const std::string& text = c_.Text();
    // Using <= measures the last line too. For "ab\ncde", [0,2) is measured, then at=3 and [3,6),
    // then at=7 ends the loop. A trailing newline or empty text adds a zero-width line.
    for (size_t at = 0; at <= text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      SIZE sz{0, 0};
      GetTextExtentPoint32A(dc, text.c_str() + at, int(end - at), &sz);
      widest = std::max(widest, int(sz.cx));
      at = end + 1;
    }
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    const Rect& b = c_.Bounds();
    // 2 pixels of margin, never narrower than Bounds; the height is left alone.
    MoveWindow(hwnd, b.Left, b.Top, std::max(b.Width, widest + 2), b.Height, TRUE);
  }
};

class Win32CheckBoxPeer : public Win32Peer<> {
 public:
  explicit Win32CheckBoxPeer(CheckBox& c) : Win32Peer(c), box_(c) {
    // BS_CHECKBOX does not toggle itself, so the mark changes only when Update copies Checked.
    Create("BUTTON", BS_CHECKBOX | WS_TABSTOP);
  }

 protected:
  void Update(Change what) override {
    if (what == Change::Checked)
      SendMessageA(hwnd, BM_SETCHECK, box_.Checked() ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  CheckBox& box_;
};

class Win32ComboPeer : public Win32Peer<> {
 public:
  explicit Win32ComboPeer(ComboBox& c) : Win32Peer(c), box_(c) {
    Create("COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP);
  }

 protected:
  // The window's height includes the dropped-down list.
  int ExtraHeight() const override { return 200; }
  void Update(Change what) override {
    if (what == Change::Items) {
      // Items are added in order so list index i is Items()[i]. The reset clears the selection, so
      // it is set again after every Items change; an index of -1 leaves nothing selected.
      SendMessageA(hwnd, CB_RESETCONTENT, 0, 0);
      for (const auto& i : box_.Items()) SendMessageA(hwnd, CB_ADDSTRING, 0, LPARAM(i.c_str()));
    }
    if (what == Change::Items || what == Change::ItemIndex)
      SendMessageA(hwnd, CB_SETCURSEL, WPARAM(box_.ItemIndex()), 0);
  }
  ComboBox& box_;
};

class Win32RadioGroupPeer : public Win32Peer<> {
 public:
  explicit Win32RadioGroupPeer(RadioGroup& c) : Win32Peer(c), group_(c) {
    // Not clipping its children: the group box frame draws over the
    // container's own background.
    Create(kPanelClass, 0);
    // The frame stays below the radio items and does not paint over them.
    frame_ = CreateWindowExA(0, "BUTTON", "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | BS_GROUPBOX,
                             0, 0, 0, 0, hwnd, nullptr, GetModuleHandleA(nullptr), nullptr);
    SendMessageA(frame_, WM_SETFONT, WPARAM(App().Font()), FALSE);
  }
  void Changed(Change what) override {
    // Text becomes the frame's caption, not the container's.
    if (what == Change::Text) {
      SetWindowTextA(frame_, c_.Text().c_str());
      return;
    }
    Win32Peer::Changed(what);
    if (what == Change::Bounds) Place();
    if (what == Change::Enabled) {
      // Disabling the container does not grey its children's look, so the frame and each radio are
      // disabled too.
      EnableWindow(frame_, c_.Enabled());
      for (HWND r : radios_) EnableWindow(r, c_.Enabled());
    }
  }

 protected:
  void Update(Change what) override {
    if (what == Change::Items) {
      // The radios are rebuilt: item i gets ID kRadioId + i, which ChildCommand turns back into i.
      // BS_RADIOBUTTON does not check itself, so check states come only from the loop below. The
      // new radios land above the frame in z-order, and the frame is then sent to the bottom.
      for (HWND r : radios_) DestroyWindow(r);
      radios_.clear();
      for (size_t i = 0; i < group_.Items().size(); ++i) {
        HWND r = CreateWindowExA(0, "BUTTON", group_.Items()[i].c_str(),
                                 WS_CHILD | WS_VISIBLE | BS_RADIOBUTTON, 0, 0, 0, 0, hwnd,
                                 HMENU(INT_PTR(kRadioId + int(i))), GetModuleHandleA(nullptr),
                                 nullptr);
        SendMessageA(r, WM_SETFONT, WPARAM(App().Font()), FALSE);
        radios_.push_back(r);
      }
      SetWindowPos(frame_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      Place();
    }
    // Only the radio at ItemIndex is checked; with an index out of range, none is.
    if (what == Change::Items || what == Change::ItemIndex)
      for (size_t i = 0; i < radios_.size(); ++i)
        SendMessageA(radios_[i], BM_SETCHECK,
                     int(i) == group_.ItemIndex() ? BST_CHECKED : BST_UNCHECKED, 0);
  }

 private:
  // The frame fills the group; the radios go where ItemBounds puts them, relative to the group
  // window.
  void Place() {
    MoveWindow(frame_, 0, 0, c_.Width(), c_.Height(), TRUE);
    for (size_t i = 0; i < radios_.size(); ++i) {
      const Rect r = group_.ItemBounds(int(i));
      MoveWindow(radios_[i], r.Left, r.Top, r.Width, r.Height, TRUE);
    }
  }
  RadioGroup& group_;
  HWND frame_ = nullptr;
  std::vector<HWND> radios_;
};

class Win32StatusBarPeer : public Win32Peer<> {
 public:
  explicit Win32StatusBarPeer(Control& c) : Win32Peer(c) {
    // CCS_NORESIZE and CCS_NOPARENTALIGN keep the bar at its Bounds instead of docking it to the
    // bottom of the parent. SB_SIMPLE gives a single part, whose text goes through SB_SETTEXT
    // rather than the window text.
    Create(STATUSCLASSNAMEA, CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER);
    SendMessageA(hwnd, SB_SIMPLE, TRUE, 0);
  }
  void Changed(Change what) override {
    if (what == Change::Text) {
      SendMessageA(hwnd, SB_SETTEXTA, 255 /* the simple panel */, LPARAM(c_.Text().c_str()));
      return;
    }
    Win32Peer::Changed(what);
  }
};

class Win32ProgressPeer : public Win32Peer<> {
 public:
  explicit Win32ProgressPeer(ProgressBar& c) : Win32Peer(c), bar_(c) {
    Create(PROGRESS_CLASSA, PBS_SMOOTH);
  }

 protected:
  void Update(Change what) override {
    if (what != Change::Progress) return;
    // The range is sent before every position, so a change of Min or Max takes effect too.
    SendMessageA(hwnd, PBM_SETRANGE32, WPARAM(bar_.Min()), LPARAM(bar_.Max()));
    SendMessageA(hwnd, PBM_SETPOS, WPARAM(bar_.Position()), 0);
  }
  ProgressBar& bar_;
};

// ---- image

class Win32ImagePeer : public Win32Peer<ImagePeer> {
 public:
  explicit Win32ImagePeer(Image& c) : Win32Peer(c), image_(c) { Create(kImageClass, 0); }
  Canvas& GetCanvas() override {
    // Created on first use, at the control's size.
    if (!canvas_) SetCanvasSize(c_.Width(), c_.Height());
    return *canvas_;
  }
  void SetCanvasSize(int w, int h) override {
    if (canvas_) {
      canvas_->Resize(w, h);
      return;
    }
    canvas_ = std::make_unique<win32::DibCanvas>(w, h);
    // The callback captures this; the canvas is owned by the peer and goes with it.
    canvas_->OnRepaint = [this] { PacedRepaint(); };
  }
  // The drawing asks for the picture every 32 nodes: on a large job that is
  // thousands of times a second, and painting the whole picture each time
  // cost far more than the drawing. It is painted at most once a frame; a
  // request within a frame is painted when the frame has passed.
  void PacedRepaint() {
    // The unsigned subtraction stays right when GetTickCount wraps around. With the last paint at
    // 1000: at 1045, 45 >= 40 paints now; at 1030 a timer is set instead.
    if (GetTickCount() - painted_ >= kFrameMs) return PaintNow();
    // A timer already waits, so this request is covered by the paint when it fires.
    if (pending_) return;
    pending_ = SetTimer(hwnd, kFrameTimer, kFrameMs, nullptr) != 0;
    if (!pending_) PaintNow();  // no timer to be had: painted as asked
  }
  // The frame's timer has run out.
  void FrameEnded() {
    // SetTimer repeats, so the timer is killed at once; it paints only if a request is still
    // pending.
    KillTimer(hwnd, kFrameTimer);
    if (!pending_) return;
    pending_ = false;
    PaintNow();
  }
  // The ID ImageProc checks WM_TIMER against.
  static constexpr UINT_PTR kFrameTimer = 1;
  void Repaint() override {
    if (canvas_) canvas_->Repaint();
  }
  // In canvas mode, the canvas's DC is copied 1:1 to the top-left corner. Otherwise the picture is
  // drawn, scaled to the control with Stretch or at its own size.
  void Paint(HDC dc) {
    if (image_.HasCanvas()) {
      if (canvas_) BitBlt(dc, 0, 0, canvas_->Width(), canvas_->Height(), canvas_->Dc(), 0, 0, SRCCOPY);
      return;
    }
    const Bitmap& b = image_.Picture();
    if (b.Empty()) return;
    if (image_.Stretch())
      PaintBitmap(dc, b, 0, 0, c_.Width(), c_.Height());
    else
      PaintBitmap(dc, b, 0, 0, b.Width(), b.Height());
  }
  void Changed(Change what) override {
    Win32Peer::Changed(what);
    // An image shown over another (the flow picture) comes to the front.
    if (what == Change::Visible && c_.Visible())
      SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }

 protected:
  void Update(Change what) override {
    if (what == Change::Picture || what == Change::Canvas) InvalidateRect(hwnd, nullptr, TRUE);
  }

 private:
  // 40 ms per frame, so at most 25 paced paints a second.
  static constexpr DWORD kFrameMs = 40;
  // The time is taken first, and UpdateWindow paints at once rather than waiting for the queue.
  // Nothing is erased, so the old picture stays until Paint draws over it.
  void PaintNow() {
    painted_ = GetTickCount();
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);
  }
  Image& image_;
  std::unique_ptr<win32::DibCanvas> canvas_;
  DWORD painted_ = 0;
  bool pending_ = false;
};

LRESULT CALLBACK ImageProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    Control* c = ControlOf(h);
    if (auto* p = c ? dynamic_cast<Win32ImagePeer*>(c->GetPeer()) : nullptr) p->Paint(dc);
    EndPaint(h, &ps);
    return 0;
  }
  if (msg == WM_TIMER && w == Win32ImagePeer::kFrameTimer) {
    Control* c = ControlOf(h);
    if (auto* p = c ? dynamic_cast<Win32ImagePeer*>(c->GetPeer()) : nullptr)
      p->FrameEnded();
    else
      KillTimer(h, w);
    return 0;
  }
  if (msg == WM_SETCURSOR && SetAppCursor()) return TRUE;
  return DefWindowProcA(h, msg, w, l);
}

// SyncAll runs after the peer is fully built: a constructor's calls would not reach the derived
// Update or ExtraHeight overrides.
template <class P, class C>
std::unique_ptr<Peer> Make(Control& c) {
  auto p = std::make_unique<P>(static_cast<C&>(c));
  p->SyncAll();
  return p;
}

}  // namespace

uintptr_t NativeWindowOf(const Control* control) { return uintptr_t(HwndOf(control)); }

// RegisterPeerClasses must run before any peer is made, since CreateWindowExA fails for an
// unregistered class. One WNDCLASSA is reused: only the form gets an icon, and all three share the
// arrow cursor and the button-face brush (COLOR_BTNFACE + 1, the system-colour convention).
void RegisterPeerClasses() {
  WNDCLASSA wc{};
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
  wc.lpfnWndProc = FormProc;
  wc.lpszClassName = kFormClass;
  wc.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
  RegisterClassA(&wc);
  wc.hIcon = nullptr;
  wc.lpfnWndProc = PanelProc;
  wc.lpszClassName = kPanelClass;
  RegisterClassA(&wc);
  wc.lpfnWndProc = ImageProc;
  wc.lpszClassName = kImageClass;
  RegisterClassA(&wc);
}

// Null for any kind not listed.
std::unique_ptr<Peer> CreateWin32Peer(Control& c) {
  switch (c.GetKind()) {
    case Kind::Form: return Make<Win32FormPeer, Form>(c);
    case Kind::Panel: return Make<Win32PanelPeer, Control>(c);
    case Kind::Button: return Make<Win32ButtonPeer, Control>(c);
    case Kind::ComboBox: return Make<Win32ComboPeer, ComboBox>(c);
    case Kind::RadioGroup: return Make<Win32RadioGroupPeer, RadioGroup>(c);
    case Kind::CheckBox: return Make<Win32CheckBoxPeer, CheckBox>(c);
    case Kind::Label: return Make<Win32LabelPeer, Control>(c);
    case Kind::Image: return Make<Win32ImagePeer, Image>(c);
    case Kind::StatusBar: return Make<Win32StatusBarPeer, Control>(c);
    case Kind::ProgressBar: return Make<Win32ProgressPeer, ProgressBar>(c);
  }
  return nullptr;
}

std::unique_ptr<Peer> Win32Application::CreatePeer(Control& control) {
  return CreateWin32Peer(control);
}

}  // namespace ui
