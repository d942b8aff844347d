// Win32 backend: only Win32 calls here.
#include "ui/win32/Win32Application.h"

#include "platform/win32/Win.h"
// clang-format off
#include <commctrl.h>
#include <commdlg.h>
// clang-format on

#include "ui/WindowThreadTimer.h"
#include "ui/win32/Win32Peers.h"

namespace ui {

namespace {

// Private messages above WM_APP for the hidden message window.
constexpr UINT kPostMessage = WM_APP + 1;
constexpr UINT kQuitMessage = WM_APP + 2;
// Set by the constructor so the window procedure, which receives no object, can reach the
// application.
Win32Application* g_win32App = nullptr;

LRESULT CALLBACK MessageWindowProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  // Until an application is installed, and after it is destroyed, every message takes the default
  // path.
  if (g_win32App) {
    if (msg == kPostMessage) {
      g_win32App->RunPosted();
      return 0;
    }
    if (msg == kQuitMessage) {
      // Coming through the queue, this wakes Run even while it is blocked in GetMessageA.
      PostQuitMessage(0);
      return 0;
    }
    if (msg == WM_TIMER) {
      // wParam is the id given to SetTimer.
      g_win32App->TimerFired(unsigned(w));
      return 0;
    }
  }
  return DefWindowProcA(h, msg, w, l);
}

}  // namespace

// A window timer on the hidden message window.
class Win32Timer : public WindowThreadTimer {
 public:
  explicit Win32Timer(Win32Application& app) : WindowThreadTimer(app), owner_(app) {}
  ~Win32Timer() override {
    if (id_) owner_.StopTimer(id_);
  }
  void Fire() {
    if (OnTimer) app_.Dispatch(OnTimer);
  }

 protected:
  // A restart passes the old id, so SetTimer replaces the running timer and the map entry stays
  // the same.
  void Start() override { id_ = owner_.StartTimer(this, id_, Interval()); }
  void Stop() override {
    if (id_) owner_.StopTimer(id_);
    id_ = 0;
  }

 private:
  Win32Application& owner_;
  unsigned id_ = 0;
};

Win32Application::Win32Application() {
  g_win32App = this;
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_BAR_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  WNDCLASSA wc{};
  wc.lpfnWndProc = MessageWindowProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "TrimlineMessages";
  RegisterClassA(&wc);
  // HWND_MESSAGE makes a message-only window. It is never shown and only carries posted work, quit
  // requests and timers.
  msgWindow_ = CreateWindowExA(0, "TrimlineMessages", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               wc.hInstance, nullptr);
  RegisterPeerClasses();
  // A negative height asks for a character height of 11 logical units.
  font_ = CreateFontA(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET,
                      OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                      DEFAULT_PITCH | FF_SWISS, "MS Sans Serif");
}

Win32Application::~Win32Application() {
  // Timers still registered are killed before the window that owns them goes.
  for (auto& t : timers_) KillTimer(HWND(msgWindow_), t.first);
  if (msgWindow_) DestroyWindow(HWND(msgWindow_));
  if (font_) DeleteObject(HFONT(font_));
  if (g_win32App == this) g_win32App = nullptr;
  if (GetApplication() == this) InstallApplication(nullptr);
}

void Win32Application::SetTitle(const std::string& title) { title_ = title; }
std::string Win32Application::Title() const { return title_; }

void Win32Application::Run() {
  MSG m;
  // terminated_ is checked only between messages, so Terminate also posts kQuitMessage to wake the
  // loop.
  while (!terminated_ && GetMessageA(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  terminated_ = true;
}

void Win32Application::Terminate() {
  terminated_ = true;
  PostMessageA(HWND(msgWindow_), kQuitMessage, 0, 0);
}

void Win32Application::ProcessMessages() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      // The loop that runs the program has to see it too.
      terminated_ = true;
      // The quit is posted again, so Run's GetMessageA also gets it and ends.
      PostQuitMessage(int(m.wParam));
      break;
    }
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
}

void Win32Application::Post(std::function<void()> work) {
  {
    // The lock guards posted_ against Post calls from other threads; PostMessageA wakes the window
    // thread.
    std::lock_guard<std::mutex> l(lock_);
    posted_.push_back(std::move(work));
  }
  PostMessageA(HWND(msgWindow_), kPostMessage, 0, 0);
}

void Win32Application::RunPosted() {
  std::deque<std::function<void()>> work;
  {
    std::lock_guard<std::mutex> l(lock_);
    // The queue is swapped out under the lock and run outside it, so work posted by a running item
    // waits for the next message. One message can run several items; later messages may find the
    // queue empty.
    work.swap(posted_);
  }
  for (auto& w : work) Dispatch(w);
}

std::unique_ptr<Timer> Win32Application::CreateTimer() { return std::make_unique<Win32Timer>(*this); }

unsigned Win32Application::StartTimer(Win32Timer* t, unsigned id, int interval) {
  // Id 0 means none, so new ids start at 1.
  if (!id) id = nextTimerId_++;
  timers_[id] = t;
  // An interval of 0 or less becomes 1.
  SetTimer(HWND(msgWindow_), id, UINT(interval > 0 ? interval : 1), nullptr);
  return id;
}

void Win32Application::StopTimer(unsigned id) {
  KillTimer(HWND(msgWindow_), id);
  timers_.erase(id);
}

void Win32Application::TimerFired(unsigned id) {
  auto it = timers_.find(id);
  // An id already stopped, whose WM_TIMER was still queued, is ignored.
  if (it != timers_.end()) it->second->Fire();
}

int Win32Application::ScreenWidth() const { return GetSystemMetrics(SM_CXSCREEN); }
int Win32Application::ScreenHeight() const { return GetSystemMetrics(SM_CYSCREEN); }

void Win32Application::ShowMessage(const std::string& text) {
  MessageBoxA(GetActiveWindow(), text.c_str(), title_.c_str(), MB_OK);
}

bool Win32Application::AskYesNo(const std::string& text) {
  // A Yes/No box with an error icon; any answer but Yes gives false.
  return MessageBoxA(GetActiveWindow(), text.c_str(), title_.c_str(), MB_YESNO | MB_ICONERROR) ==
         IDYES;
}

void Win32Application::SetCursor(Cursor c) {
  cursor_ = c;
  ::SetCursor(LoadCursor(nullptr, c == Cursor::HourGlass ? IDC_WAIT : IDC_ARROW));
}

std::string Win32Application::OpenFileDialog(uintptr_t Owner, const std::string& Title,
                                            const std::vector<std::string>& Filters) {
  // "What (*.a *.b)" becomes the pair "What (*.a *.b)\0*.a;*.b\0"; the list
  // ends with an empty pair.
  std::string filter;
  for (const std::string& f : Filters) {
    const size_t open = f.rfind('('), close = f.rfind(')');
    // Example: "Images (*.png *.bmp)" gives "*.png;*.bmp". A filter with no parentheses gives "*".
    std::string patterns = open != std::string::npos && close > open ? f.substr(open + 1, close - open - 1) : "*";
    for (char& c : patterns)
      if (c == ' ') c = ';';
    filter += f + '\0' + patterns + '\0';
  }
  // The last pair already ends in NUL; this adds the empty pair that ends the list.
  filter += '\0';
  // Starts empty, so the dialog offers no file name; a chosen path is limited to 4096 bytes.
  char file[4096] = "";
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = reinterpret_cast<HWND>(Owner);
  ofn.lpstrFilter = filter.c_str();
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrTitle = Title.c_str();
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  // Cancel or failure gives an empty string.
  return GetOpenFileNameA(&ofn) ? std::string(file) : std::string();
}

LengthUnit Win32Application::MeasurementUnit() const {
  // The user's locale: "0" metric, "1" the US system.
  char value[4] = {};
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_IMEASURE, value, sizeof value) > 0 &&
      value[0] == '1')
    return LengthUnit::Inches;
  return LengthUnit::Centimetres;
}

void Win32Application::AddTooltip(void* tip) {
  tooltips_.push_back(tip);
  // The autopop delay comes from HintHidePause, in milliseconds.
  SendMessageA(HWND(tip), TTM_SETDELAYTIME, TTDT_AUTOPOP, MAKELPARAM(HintHidePause(), 0));
}
void Win32Application::RemoveTooltip(void* tip) {
  std::erase(tooltips_, tip);
}
void Win32Application::HintPauseChanged() {
  for (void* t : tooltips_)
    SendMessageA(HWND(t), TTM_SETDELAYTIME, TTDT_AUTOPOP, MAKELPARAM(HintHidePause(), 0));
}

Bitmap Win32Application::Snapshot(Form& form) {
  HWND h = HWND(form.NativeHandle());
  if (!h) return {};
  // The window is redrawn at once, so the copy shows its current state.
  RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  RECT r;
  GetClientRect(h, &r);
  // Client rectangles start at 0,0, so right and bottom are the size.
  const int w = r.right, ht = r.bottom;
  if (w <= 0 || ht <= 0) return {};
  HDC wdc = GetDC(h);
  HDC mem = CreateCompatibleDC(wdc);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = w;
  // A negative height gives top-down rows, matching the y order of out.
  bi.bmiHeader.biHeight = -ht;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(wdc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, dib);
  BitBlt(mem, 0, 0, w, ht, wdc, 0, 0, SRCCOPY);
  GdiFlush();
  Bitmap out(w, ht);
  const auto* px = static_cast<const uint32_t*>(bits);
  for (int y = 0; y < ht; ++y)
    for (int x = 0; x < w; ++x) out.SetPixel(x, y, px[size_t(y) * w + x] & 0xFFFFFF);
  // The old bitmap is selected back before the DIB is deleted.
  SelectObject(mem, old);
  DeleteObject(dib);
  DeleteDC(mem);
  ReleaseDC(h, wdc);
  return out;
}

}  // namespace ui
