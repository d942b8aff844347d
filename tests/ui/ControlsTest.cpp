// The controls, their layout and events, bitmaps and the memory canvas, on
// the headless backend.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ui/Controls.h"
#include "ui/ExceptionReporting.h"
#include "ui/headless/BitmapCanvas.h"
#include "ui/headless/HeadlessApplication.h"
#include "testsupport/ProcessId.h"

using namespace std::chrono_literals;

namespace {

// Each test gets a fresh headless application as the installed one, so the controls it makes use
// app_, and the application is uninstalled afterwards.
class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override { ui::InstallApplication(&app_); }
  void TearDown() override { ui::InstallApplication(nullptr); }
  ui::HeadlessApplication app_;
};

// The form's client area is 400 by 300. Top- and bottom-aligned children take full-width rows.
// Left- and right-aligned children take the height left between those rows, and the client-aligned
// child gets the rest: 400 - 40 - 50 = 310 wide and 300 - 30 - 20 = 250 high, at (40, 30).
TEST_F(ControlsTest, AlignedChildrenShareTheParentInOrderAndHiddenOnesTakeNoRoom) {
  ui::Form f("F");
  auto* bottom = f.Make<ui::Panel>(&f, "bottom");  // made first, still laid out after top
  bottom->SetBounds(0, 0, 10, 20);
  bottom->SetAlign(ui::Align::Bottom);
  auto* top = f.Make<ui::Panel>(&f, "top");
  top->SetBounds(0, 0, 10, 30);
  top->SetAlign(ui::Align::Top);
  auto* client = f.Make<ui::Panel>(&f, "client");
  client->SetAlign(ui::Align::Client);
  auto* left = f.Make<ui::Panel>(&f, "left");
  left->SetBounds(0, 0, 40, 10);
  left->SetAlign(ui::Align::Left);
  auto* right = f.Make<ui::Panel>(&f, "right");
  right->SetBounds(0, 0, 50, 10);
  right->SetAlign(ui::Align::Right);
  // The free button is not aligned and is a child of client, so it keeps its own bounds of (5, 6,
  // 70, 20) relative to client.
  auto* free = f.Make<ui::Button>(client, "free");
  free->SetBounds(5, 6, 70, 20);
  f.SetBounds(10, 20, 408, 331);  // client 400 x 300

  struct Case {
    ui::Control* c;
    ui::Rect r;
  } cases[] = {{top, {0, 0, 400, 30}},   {bottom, {0, 280, 400, 20}}, {left, {0, 30, 40, 250}},
               {right, {350, 30, 50, 250}}, {client, {40, 30, 310, 250}}, {free, {5, 6, 70, 20}}};
  for (const auto& c : cases) EXPECT_EQ(c.c->Bounds(), c.r) << c.c->Name();

  // With left and top hidden, client starts at (0, 0) and takes 400 - 50 = 350 by 300 - 20 = 280.
  // The right panel now spans rows 0 to 280.
  left->SetVisible(false);
  top->SetVisible(false);
  EXPECT_EQ(client->Bounds(), (ui::Rect{0, 0, 350, 280}));
  EXPECT_EQ(right->Bounds(), (ui::Rect{350, 0, 50, 280}));
  // A resized form lays its children out again.
  f.SetBounds(0, 0, 208, 131);
  // The form is 200 less in both directions, so the client area is 200 by 100. Taking off right's
  // 50 and bottom's 20 leaves client 150 by 80.
  EXPECT_EQ(client->Bounds(), (ui::Rect{0, 0, 150, 80}));
}

// Clicks count only while the button is enabled and visible. The combo's OnChange fires on a user
// select but not on SetItemIndex. The radio group fires when its index is changed by code.
TEST_F(ControlsTest, UserActionsFireEventsOnlyWhenTheControlTakesThem) {
  ui::Form f("F");
  auto* b = f.Make<ui::Button>(nullptr, "b");
  auto* combo = f.Make<ui::ComboBox>(nullptr, "c");
  auto* rg = f.Make<ui::RadioGroup>(nullptr, "r");
  auto* cb = f.Make<ui::CheckBox>(nullptr, "x");
  f.Show();
  int clicks = 0, changes = 0, radios = 0, toggles = 0;
  b->OnClick = [&] { ++clicks; };
  combo->OnChange = [&] { ++changes; };
  rg->OnClick = [&] { ++radios; };
  cb->OnClick = [&] { ++toggles; };

  // Of the three clicks, only the first counts: the disabled click and the hidden click leave
  // clicks at 1.
  b->DoClick();
  b->SetEnabled(false);
  b->DoClick();
  b->SetEnabled(true);
  b->SetVisible(false);
  b->DoClick();
  EXPECT_EQ(clicks, 1);

  combo->AddItem("one");
  combo->AddItem("two");
  combo->SetItemIndex(0);  // by code: no event
  EXPECT_EQ(changes, 0);
  combo->DoSelect(1);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(combo->Text(), "two");
  // Clear removes the items and resets both the index (to -1) and the text.
  combo->Clear();
  EXPECT_EQ(combo->ItemIndex(), -1);
  EXPECT_EQ(combo->Text(), "");

  rg->SetItems({"a", "b", "c", "d"});
  // A set to the same index fires nothing. The two DoSelect calls together add one event, for a
  // total of 2, and the out-of-range select leaves index -1.
  rg->SetItemIndex(2);  // a change by code fires like a click
  rg->SetItemIndex(2);  // no change, no event
  rg->DoSelect(2);
  rg->DoSelect(9);  // out of range: nothing selected
  EXPECT_EQ(radios, 2);
  EXPECT_EQ(rg->ItemIndex(), -1);

  cb->DoToggle();
  EXPECT_TRUE(cb->Checked());
  cb->SetChecked(false);
  EXPECT_EQ(toggles, 1);
}

// With two columns, the items fill the first column top to bottom and then the second. Items 0 and
// 1 share a left edge, and item 2 sits level with item 0. The last item must end within the
// group's height of 45.
TEST_F(ControlsTest, RadioItemsRunDownTwoColumns) {
  ui::Form f("F");
  auto* rg = f.Make<ui::RadioGroup>(nullptr, "r");
  rg->SetBounds(0, 0, 76, 45);
  rg->SetColumns(2);
  rg->SetItems({"ul", "ll", "ur", "lr"});
  const ui::Rect ul = rg->ItemBounds(0), ll = rg->ItemBounds(1), ur = rg->ItemBounds(2);
  EXPECT_EQ(ul.Left, ll.Left);
  EXPECT_GT(ll.Top, ul.Top);
  EXPECT_EQ(ur.Top, ul.Top);
  EXPECT_GT(ur.Left, ul.Left);
  EXPECT_LE(rg->ItemBounds(3).Top + rg->ItemBounds(3).Height, 45);
}

// The first click and every tick throw. The handler attached here shows no message and asks no
// question. The timer still reaches 2 ticks, and the second click still runs.
TEST_F(ControlsTest, ExceptionInButtonOrTimerHandlerIsDiscardedSilently) {
  // The system's own handler of the exception event, as the program installs it
  // (the process keeps one, made by the first test that asked for it).
  GetExceptionReporting()->Attach();
  ASSERT_TRUE(app_.OnException);
  ui::Form f("F");
  auto* b = f.Make<ui::Button>(nullptr, "b");
  f.Show();
  int clicks = 0;
  b->OnClick = [&] {
    if (++clicks == 1) throw std::runtime_error("first click fails");
  };
  auto timer = app_.CreateTimer();
  int ticks = 0;
  timer->OnTimer = [&] {
    ++ticks;
    throw std::logic_error("tick fails");
  };
  timer->SetInterval(10);
  timer->SetEnabled(true);

  b->DoClick();
  EXPECT_TRUE(app_.RunUntil([&] { return ticks >= 2; }, 10s));
  b->DoClick();
  EXPECT_EQ(clicks, 2);
  EXPECT_TRUE(app_.messages.empty());
  EXPECT_TRUE(app_.questions.empty());
  app_.OnException = nullptr;
}

// The timer starts at 0 with a 2000 ms interval. Enabling it again at 1500 ms and setting the same
// interval keep the original start, so it fires at 2000 ms, within the 2100 ms reached. Restart at
// 2100 moves the next firing to 4100, so nothing fires at 4000 and one fires at 4200.
TEST_F(ControlsTest, EnablingARunningTimerDoesNotRestartIt) {
  app_.UseManualClock();
  auto t = app_.CreateTimer();
  int fired = 0;
  t->OnTimer = [&] { ++fired; };
  t->SetInterval(2000);
  t->SetEnabled(true);
  app_.AdvanceClock(1500ms);
  t->SetEnabled(true);
  t->SetInterval(2000);
  app_.AdvanceClock(600ms);
  EXPECT_EQ(fired, 1);
  t->Restart();  // a restart does move it
  app_.AdvanceClock(1900ms);
  EXPECT_EQ(fired, 1);
  app_.AdvanceClock(200ms);
  EXPECT_EQ(fired, 2);
}

// Closing the non-main form fires its OnClose but leaves the loop running. Closing the main form
// ends the loop and hides the form. The second Close fires no OnClose, so closes stays at 2.
TEST_F(ControlsTest, ClosingTheMainFormEndsTheLoop) {
  ui::Form main("M"), other("O");
  main.SetMainForm(true);
  int closes = 0;
  other.OnClose = [&] { ++closes; };
  main.OnClose = [&] { ++closes; };
  other.Show();
  other.Close();
  EXPECT_FALSE(app_.Terminated());
  main.Show();
  main.Close();
  main.Close();
  EXPECT_EQ(closes, 2);
  EXPECT_TRUE(app_.Terminated());
  EXPECT_FALSE(main.Visible());
}

// ---- bitmaps

class BitmapTest : public ::testing::Test {
 protected:
  // The sanitizer builds run these tests side by side.
  std::string Temp(const std::string& name) {
    // The process id in the name keeps test processes running side by side from using or deleting
    // each other's files.
    return (std::filesystem::temp_directory_path() /
            ("trimline-ui-" + std::to_string(testsupport::ProcessId()) + "-" + name))
        .string();
  }
};

TEST_F(BitmapTest, SavedBitmapLoadsBackPixelForPixel) {
  ui::Bitmap b(5, 3, 0x112233);
  b.SetPixel(0, 0, 0xFF0000);
  b.SetPixel(4, 2, 0x0000FF);
  b.Fill(1, 1, 3, 2, 0x00FF00);
  const auto path = Temp("roundtrip.bmp");
  b.SaveBmp(path);
  const ui::Bitmap c = ui::Bitmap::LoadBmp(path);
  EXPECT_EQ(c.Width(), 5);
  EXPECT_EQ(c.Height(), 3);
  EXPECT_EQ(c.Pixels(), b.Pixels());
  std::filesystem::remove(path);
}

// A missing file may raise any std::exception. A bitmap cut to 200 bytes and a text file must
// raise with this exact message, and each file is deleted afterwards.
TEST_F(BitmapTest, MissingOrBrokenFilesRaise) {
  EXPECT_THROW(ui::Bitmap::LoadBmp(Temp("does-not-exist.bmp")), std::exception);
  ui::Bitmap(40, 40).SaveBmp(Temp("cut.bmp"));
  std::filesystem::resize_file(Temp("cut.bmp"), 200);  // pixels cut off
  std::ofstream(Temp("text.bmp")) << "not a picture at all, just some text to fill the header";
  for (const char* name : {"cut.bmp", "text.bmp"}) {
    try {
      ui::Bitmap::LoadBmp(Temp(name));
      ADD_FAILURE() << name;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "Bitmap image is not valid") << name;
    }
    std::filesystem::remove(Temp(name));
  }
}

// The pen colour is given as 0x00BBGGRR but pixels read back as 0xRRGGBB, so 0x0000FF reads as
// 0xFF0000. The line from x 1 to x 5 colours x 1 to x 4 only. The Bezier colours its first point,
// (0, 9).
TEST(BitmapCanvas, DrawsLinesWithoutTheirEndPointInThePenColour) {
  ui::BitmapCanvas c(10, 10);
  c.FillRect(0, 0, 10, 10, 0xFFFFFF);
  c.SetPenColor(0x0000FF);  // red, as 0x00BBGGRR
  c.MoveTo(1, 1);
  c.LineTo(5, 1);
  EXPECT_EQ(c.Picture().Pixel(1, 1), 0xFF0000u);
  EXPECT_EQ(c.Picture().Pixel(4, 1), 0xFF0000u);
  EXPECT_EQ(c.Picture().Pixel(5, 1), 0xFFFFFFu);
  const TPixelPoint p[4] = {{0, 9}, {0, 0}, {9, 0}, {9, 9}};
  c.PolyBezier(p);
  EXPECT_EQ(c.Picture().Pixel(0, 9), 0xFF0000u);
  // Drawing off the bitmap is clipped, not a fault.
  c.MoveTo(-100, -100);
  // No expectation follows: the test passes if this off-bitmap line does not fault.
  c.LineTo(200, 300);
}

}  // namespace
