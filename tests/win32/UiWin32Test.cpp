// The raw Win32 backend under Wine: windows follow the controls, the user's
// actions come back as events, an escaping exception is discarded and the
// message loop goes on, work posted from other threads runs on the window thread.
#include <gtest/gtest.h>

#include <cstdlib>

#include <chrono>
#include <thread>

#include "base/Canvas.h"
#include "platform/win32/Win.h"
#include "ui/ExceptionReporting.h"
#include "ui/win32/Win32Application.h"

using namespace std::chrono_literals;

namespace {

class Win32Ui : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::InstallApplication(&app_);
    // Wine makes windows only with a display; the suite runs these tests
    // again under Xvfb (tests/e2e).
    HWND probe = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (!probe) {
      if (std::getenv("TRIMLINE_REQUIRE_DISPLAY")) FAIL() << "no display for windows";
      GTEST_SKIP() << "no display for windows";
    }
    DestroyWindow(probe);
  }
  void TearDown() override { ui::InstallApplication(nullptr); }
  bool PumpUntil(const std::function<bool()>& pred) {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      app_.ProcessMessages();
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }
  // The child window of a control, found by its text.
  static HWND Child(ui::Form& f, const char* text) {
    return FindWindowExA(HWND(f.NativeHandle()), nullptr, nullptr, text);
  }
  ui::Win32Application app_;
};

// A label shown over an image (the notice of a missing node file over the
// preview) is in front of it, and only as wide as its widest line.
TEST_F(Win32Ui, LabelShownOverAnImageIsInFront) {
  ui::Form f("F");
  f.SetBounds(10, 10, 400, 300);
  auto* image = f.Make<ui::Image>(nullptr, "image");
  image->SetBounds(0, 0, 400, 300);
  auto* label = f.Make<ui::Label>(nullptr, "label");
  label->SetBounds(50, 40, 100, 60);
  label->SetText("No artwork yet.\nA second line");
  label->SetVisible(false);
  f.Show();
  image->ResetCanvas(400, 300).FillRect(0, 0, 400, 300, 0xFFFFFF);
  label->SetVisible(true);
  HWND parent = HWND(f.NativeHandle());
  POINT inside{60, 50};
  HWND front = ChildWindowFromPointEx(parent, inside, CWP_SKIPINVISIBLE);
  char text[64] = {};
  GetWindowTextA(front, text, sizeof text);
  EXPECT_EQ(std::string(text), label->Text());
  RECT r{};
  GetWindowRect(front, &r);
  EXPECT_LT(r.right - r.left, 140);  // one line's width, not both lines run together
  f.Close();
}

TEST_F(Win32Ui, ClicksReachTheHandlerAndExceptionsAreDiscarded) {
  // The system's handler of the exception event (the process keeps one).
  GetExceptionReporting()->Attach();
  ui::Form f("F");
  f.SetBounds(10, 10, 300, 200);
  f.SetCaption("Trimline Interface for CorelDRAW");
  auto* b = f.Make<ui::Button>(nullptr, "b");
  b->SetBounds(4, 2, 90, 25);
  b->SetText("Preview");
  int clicks = 0, ticks = 0;
  b->OnClick = [&] {
    ++clicks;
    throw std::runtime_error("click fails");
  };
  auto t = app_.CreateTimer();
  t->OnTimer = [&] {
    ++ticks;
    throw std::runtime_error("tick fails");
  };
  t->SetInterval(10);
  t->SetEnabled(true);
  f.Show();
  char caption[64] = {};
  GetWindowTextA(HWND(f.NativeHandle()), caption, sizeof caption);
  EXPECT_STREQ(caption, "Trimline Interface for CorelDRAW");
  HWND bw = Child(f, "Preview");
  ASSERT_NE(bw, nullptr);
  RECT r;
  GetWindowRect(bw, &r);
  EXPECT_EQ(r.right - r.left, 90);
  SendMessageA(bw, BM_CLICK, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return ticks >= 3 && clicks >= 1; }));
  SendMessageA(bw, BM_CLICK, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return clicks >= 2; }));
  t->SetEnabled(false);
  app_.OnException = nullptr;
}

TEST_F(Win32Ui, PostedWorkAndTimerStartsFromOtherThreadsRunOnTheWindowThread) {
  std::thread::id ranOn;
  bool ran = false;
  auto t = app_.CreateTimer();
  int ticks = 0;
  t->OnTimer = [&] { ++ticks; };
  t->SetInterval(5);
  std::thread other([&] {
    app_.Post([&] {
      ranOn = std::this_thread::get_id();
      ran = true;
    });
    t->SetEnabled(true);
  });
  other.join();
  EXPECT_TRUE(PumpUntil([&] { return ran && ticks > 0; }));
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  t->SetEnabled(false);
}

TEST_F(Win32Ui, ListChoiceAndCheckBoxComeBackAsEvents) {
  ui::Form f("F");
  f.SetBounds(0, 0, 300, 200);
  auto* combo = f.Make<ui::ComboBox>(nullptr, "c");
  combo->SetBounds(4, 4, 200, 21);
  combo->AddItem("Q1");
  combo->AddItem("Q2");
  auto* cb = f.Make<ui::CheckBox>(nullptr, "x");
  cb->SetBounds(4, 40, 200, 13);
  cb->SetText("Check Height with Query to cutter");
  int changes = 0;
  combo->OnChange = [&] { ++changes; };
  f.Show();
  HWND cw = FindWindowExA(HWND(f.NativeHandle()), nullptr, "COMBOBOX", nullptr);
  ASSERT_NE(cw, nullptr);
  // What the list sends its parent when the user picks an entry.
  SendMessageA(cw, CB_SETCURSEL, 1, 0);
  SendMessageA(HWND(f.NativeHandle()), WM_COMMAND, MAKEWPARAM(0, CBN_SELCHANGE), LPARAM(cw));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(combo->ItemIndex(), 1);
  EXPECT_EQ(combo->Text(), "Q2");
  HWND xw = Child(f, "Check Height with Query to cutter");
  SendMessageA(xw, BM_CLICK, 0, 0);
  EXPECT_TRUE(cb->Checked());
  EXPECT_EQ(SendMessageA(xw, BM_GETCHECK, 0, 0), BST_CHECKED);
}

// The drawing asks for the picture every 32 nodes, thousands of times a
// second on a large job: it is painted at most once a frame, and a request
// within a frame is still painted once the frame has passed.
int g_paints = 0;
WNDPROC g_imageProc = nullptr;
LRESULT CALLBACK CountPaints(HWND h, UINT msg, WPARAM w, LPARAM l) {
  g_paints += msg == WM_PAINT;
  return CallWindowProcA(g_imageProc, h, msg, w, l);
}

TEST_F(Win32Ui, ImageAskedToRepaintInABurstPaintsAtFramePaceAndShowsTheLast) {
  ui::Form f("F");
  f.SetBounds(10, 10, 120, 80);
  auto* im = f.Make<ui::Image>(nullptr, "image");
  im->SetBounds(0, 0, 120, 80);
  f.Show();
  ui::Canvas& c = im->ResetCanvas(120, 80);
  HWND h = FindWindowExA(HWND(f.NativeHandle()), nullptr, "TrimlineImage", nullptr);
  ASSERT_NE(h, nullptr);
  g_imageProc = WNDPROC(SetWindowLongPtrA(h, GWLP_WNDPROC, LONG_PTR(&CountPaints)));
  app_.ProcessMessages();
  g_paints = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 2000; ++i) {
    c.FillRect(i % 100, 0, i % 100 + 1, 1, 0);
    im->Repaint();
    app_.ProcessMessages();
  }
  const auto took = std::chrono::steady_clock::now() - start;
  // The tick count may move in steps of 16 ms: a frame is counted as 20 ms.
  EXPECT_LE(g_paints, 2 + int(took / 20ms)) << "painted " << g_paints << " times in "
                                           << std::chrono::duration<double>(took).count() << " s";
  const int before = g_paints;
  c.FillRect(50, 50, 60, 60, 0x0000FF);
  im->Repaint();
  EXPECT_TRUE(PumpUntil([&] { return g_paints > before; })) << "the last request never painted";
  SetWindowLongPtrA(h, GWLP_WNDPROC, LONG_PTR(g_imageProc));
  f.Close();
}

}  // namespace
