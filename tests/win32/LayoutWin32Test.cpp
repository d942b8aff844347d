// The main window on the Win32 window layer under Wine: every text fits the
// part of its control it is drawn in, measured with GetTextExtentPoint32 in the
// control's own font (the dialog font the window asks for, as Wine gives it),
// and the controls of the top panel do not cover each other. Needs a display:
// the suite runs it under Xvfb (tests/e2e).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/win32/Win.h"
#include "testsupport/LayoutFit.h"
#include "ui/win32/Win32Application.h"
#include "ui/win32/Win32Peers.h"

using testsupport::Fit;

namespace {

HWND Hwnd(const ui::Control* c) { return HWND(ui::NativeWindowOf(c)); }

std::string TextOf(HWND h) {
  char buf[256] = {};
  GetWindowTextA(h, buf, sizeof buf);
  return buf;
}

// Width of a text in the font the window draws with.
int Extent(HWND h, const std::string& text) {
  HDC dc = GetDC(h);
  HGDIOBJ old = SelectObject(dc, HFONT(SendMessageA(h, WM_GETFONT, 0, 0)));
  SIZE sz{0, 0};
  GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &sz);
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  return sz.cx;
}

int ClientWidth(HWND h) {
  RECT r{};
  GetClientRect(h, &r);
  return r.right - r.left;
}

// A check box or radio button draws its box, then half a digit's width of
// space and a pixel before the text.
int BesideIndicator(HWND h) {
  HDC dc = GetDC(h);
  HGDIOBJ old = SelectObject(dc, HFONT(SendMessageA(h, WM_GETFONT, 0, 0)));
  INT digit = 0;
  GetCharWidth32A(dc, '0', '0', &digit);
  const int box = MulDiv(13, GetDeviceCaps(dc, LOGPIXELSX), 96);
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  return ClientWidth(h) - box - digit / 2 - 1;
}

// The room of a button-class window's text: inside a push button's 3-D frame,
// beside a check box's or radio button's box, between a group box's corners.
void MeasureButton(HWND h, const std::string& name, std::vector<Fit>& out) {
  const std::string text = TextOf(h);
  const LONG type = GetWindowLongA(h, GWL_STYLE) & BS_TYPEMASK;
  int room = ClientWidth(h) - 2 * GetSystemMetrics(SM_CXEDGE);
  std::string where = name;
  if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
      type == BS_AUTORADIOBUTTON) {
    room = BesideIndicator(h);
  } else if (type == BS_GROUPBOX) {
    room = ClientWidth(h) - 2 * 8;
    where += " caption";
  }
  out.push_back({where, text, Extent(h, text), room});
}

class Win32UiLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    HWND probe =
        CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (!probe) {
      if (std::getenv("TRIMLINE_REQUIRE_DISPLAY")) FAIL() << "no display for windows";
      GTEST_SKIP() << "no display for windows";
    }
    DestroyWindow(probe);
    window_ = std::make_unique<testsupport::MainWindowUnderTest>(app_);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!window_->Started() && std::chrono::steady_clock::now() < end) {
      app_.ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(window_->Started()) << "the main window was never activated";
  }
  void TearDown() override { window_.reset(); }
  TMainFrm& Form() { return window_->Form(); }

  ui::Win32Application app_;
  std::unique_ptr<testsupport::MainWindowUnderTest> window_;
};

int TextWidth(const ui::Control& c, const std::string& text) { return Extent(Hwnd(&c), text); }

void MeasureControl(const ui::Control& c, std::vector<Fit>& out) {
  HWND h = Hwnd(&c);
  switch (c.GetKind()) {
    case ui::Kind::Button:
    case ui::Kind::CheckBox:
      MeasureButton(h, c.Name(), out);
      break;
    case ui::Kind::RadioGroup:
      // The group's frame and its items are button windows inside it.
      for (HWND k = GetWindow(h, GW_CHILD); k; k = GetWindow(k, GW_HWNDNEXT)) {
        const bool frame = (GetWindowLongA(k, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX;
        MeasureButton(k, frame ? c.Name() : c.Name() + " item", out);
      }
      break;
    case ui::Kind::ComboBox: {
      COMBOBOXINFO info{};
      info.cbSize = sizeof info;
      GetComboBoxInfo(h, &info);
      const int room = info.rcItem.right - info.rcItem.left;
      const auto& items = static_cast<const ui::ComboBox&>(c).Items();
      for (size_t i = 0; i < items.size(); ++i)
        out.push_back(
            {c.Name() + " entry " + std::to_string(i), items[i], Extent(h, items[i]), room});
      break;
    }
    default:
      break;
  }
}

TEST_F(Win32UiLayout, MainWindowTextsFitTheirControls) {
  std::vector<Fit> fits;
  testsupport::MeasureTexts(Form(), Form(), TextWidth, MeasureControl, fits);
  EXPECT_EQ(fits.size(), testsupport::MainWindowTexts(Form())) << "controls missed or counted twice";
  EXPECT_EQ(testsupport::Misfits(fits), "");
}

// The system keeps the printers on Windows: no "Add queue" there. The
// stored corner (here the first start's "ur") is checked in the window.
TEST_F(Win32UiLayout, StartShowsTheOriginAndNoAddQueue) {
  EXPECT_FALSE(Form().AddQueueButton->Visible());
  HWND group = Hwnd(Form().OriginRG);
  std::vector<std::string> checked;
  for (HWND k = GetWindow(group, GW_CHILD); k; k = GetWindow(k, GW_HWNDNEXT))
    if ((GetWindowLongA(k, GWL_STYLE) & BS_TYPEMASK) == BS_RADIOBUTTON &&
        SendMessageA(k, BM_GETCHECK, 0, 0) == BST_CHECKED)
      checked.push_back(TextOf(k));
  EXPECT_EQ(checked, std::vector<std::string>{"ur"});
}

TEST_F(Win32UiLayout, TopPanelControlsDoNotCoverEachOther) {
  testsupport::SetWidestLabelTexts(Form(), TextWidth);
  HWND panel = Hwnd(Form().Panel1);
  std::vector<testsupport::Box> boxes;
  for (const ui::Control* c : Form().Panel1->Children()) {
    if (!c->Showing()) continue;
    RECT r{};
    GetWindowRect(Hwnd(c), &r);
    MapWindowPoints(nullptr, panel, reinterpret_cast<POINT*>(&r), 2);
    boxes.push_back(
        {c->Name(), int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top)});
  }
  EXPECT_EQ(boxes.size(), 12u);
  EXPECT_EQ(testsupport::Overlaps(boxes), "");
}

}  // namespace
