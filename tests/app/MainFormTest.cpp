// The main window's handlers, driven through the headless window layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

#include "app/Mainform.h"
#include "app/ProgressForm.h"
#include "platform/DeviceScan.h"
#include "platform/Environment.h"
#include "platform/FileAccess.h"
#include "platform/FileSystem.h"
#include "platform/Network.h"
#include "platform/Platform.h"
#include "platform/SerialDevice.h"
#include "settings/Option.h"
#include "settings/ZephPrinters.h"
#include "testsupport/FakeSpooler.h"
#include "testsupport/PipelineFakes.h"
#include "testsupport/PlatformScope.h"
#include "testsupport/TestContext.h"
#include "ui/headless/HeadlessApplication.h"

using namespace std::chrono_literals;
using testsupport::FakeRegistry;
using testsupport::FakeSpooler;
using testsupport::FakeVersion;

namespace {

// Joins the TRIMLINE_PICTURES build define with a trailing slash, so callers append bare file
// names such as "MaterialFlow ur.bmp" or "Edge Top.bmp".
std::string PictureFolder() { return std::string(TRIMLINE_PICTURES) + "/"; }

// A folder of a test's own, gone with it.
struct ScratchFolder {
  // The name ends in a number from std::random_device, so tests running at the same time get
  // distinct folders. Nothing checks for a clash, and create_directories does not fail on a folder
  // that already exists.
  std::filesystem::path Path = std::filesystem::temp_directory_path() /
                               ("trimline-window-" + std::to_string(std::random_device()()));
  ScratchFolder() { std::filesystem::create_directories(Path); }
  // remove_all with an error_code does not throw, so this destructor cannot end the test binary
  // during unwinding. A folder that cannot be removed is left behind without notice.
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(Path, ec);
  }
  // Only builds a path under the scratch folder. The test creates and writes the file itself.
  std::string File(const std::string& Name) const { return (Path / Name).string(); }
};

// Each test gets a headless application, a platform with a fake registry and spooler, and a
// context holding the options and printer object. The main window exists only after a test calls
// Start or StartOnPipeline.
class MainFormTest : public ::testing::Test {
 protected:
  // The application is installed before the platform and context are built. registry_ and spooler_
  // start null, and PlatformWithFakeStores sets them. The tests dereference them right after SetUp
  // to seed settings and queues before Start.
  void SetUp() override {
    ui::InstallApplication(&app_);
    platform_.emplace(testsupport::PlatformWithFakeStores(registry_, spooler_));
    context_.emplace();
  }
  // Teardown runs in reverse order of construction. The form goes first, ahead of the progress
  // window it points at and the context it was built on. The platform follows, and the application
  // is uninstalled last, so no window outlives it.
  void TearDown() override {
    form_.reset();
    progress_.reset();
    context_.reset();
    platform_.reset();
    ui::InstallApplication(nullptr);
  }

  // Creates the windows as the program does and activates the main window.
  TMainFrm& Start(std::string pictures = PictureFolder()) {
    // d.Progress keeps a raw pointer to this window, so it must outlive the form. TearDown resets
    // form_ before progress_ to keep that order.
    progress_ = std::make_unique<TProgressFrm>();
    TMainFrmDeps d;
    d.Versions = {&version_};
    d.Progress = progress_.get();
    d.PictureFolder = std::move(pictures);
    // The form keeps a callback rather than a copy of queueDialog_. A dialog the test assigns
    // after Start is therefore still the one played.
    d.AddQueueDialog = PlayedQueueDialog();
    form_ = std::make_unique<TMainFrm>(context_->Get(), d);
    // Activation does real work. As the tests below check, it selects the stored corner, settles
    // the printer choice and runs the first preview, so version_.previews is 1 right after Start.
    form_->Show();
    return *form_;
  }
  // The window on the real pipeline, reading NodeFile.
  TMainFrm& StartOnPipeline(Tmain110form& Pipeline, const std::string& NodeFile,
                            decltype(TMainFrmDeps::ImportDrawing) Import = {}) {
    // The node file path goes into the options before the form is built, so the preview run on
    // activation already reads this file.
    Options().FNodeFilePath = NodeFile;
    progress_ = std::make_unique<TProgressFrm>();
    TMainFrmDeps d;
    d.Versions = {&Pipeline};
    d.Progress = progress_.get();
    d.PictureFolder = PictureFolder();
    d.ImportDrawing = std::move(Import);
    d.AddQueueDialog = PlayedQueueDialog();
    form_ = std::make_unique<TMainFrm>(context_->Get(), d);
    // SetHost needs the form's address, so it comes after construction. It comes before Show so
    // the activation preview already has a host for its progress and cursor.
    Pipeline.SetHost(form_.get());
    form_->Show();
    return *form_;
  }
  // The add-queue dialog, played by queueDialog_; without it, cancelled.
  QueueDialog PlayedQueueDialog() {
    // The owner handle argument is ignored. With no queueDialog_ set, the lambda returns false,
    // which the form treats as a cancelled dialog (checked in AddQueueAddsAndSelectsTheNewQueue).
    return [this](uintptr_t, const QueueDialogRequest& r) { return queueDialog_ ? queueDialog_(r) : false; };
  }
  // A test sets this to play the dialog. It may call r.Add any number of times, and its result
  // says whether the dialog was confirmed.
  std::function<bool(const QueueDialogRequest&)> queueDialog_;
  // The options belong to the context, so each SetUp, and each Restart, starts from fresh options.
  Toption& Options() { return context_->Options(); }
  // The real pipeline on the test's settings and printer object.
  Tmain110form Pipeline() { return Tmain110form(Options(), context_->Printer()); }
  // A fresh world for the next case of a table.
  void Restart() {
    // TearDown and SetUp replace the form, platform, fake stores and context. The collected
    // messages and the fake version are fixture members that survive both, so they are reset here
    // by hand. Otherwise counts such as version_.previews or version_.cuts would carry over from
    // the previous case.
    TearDown();
    app_.messages.clear();
    version_ = FakeVersion();
    SetUp();
  }

  // Declared first, so it is destroyed after every other member.
  ui::HeadlessApplication app_;
  // Non-owning pointers set by SetUp through PlatformWithFakeStores. Tests use them before Start
  // to seed stored settings and queues, and afterwards to check writes and opened printers.
  FakeRegistry* registry_ = nullptr;
  FakeSpooler* spooler_ = nullptr;
  // The only entry in Start's Versions list, so FVersionIndex 0 means this fake handled the
  // preview and -1 means no version did.
  FakeVersion version_;
  std::unique_ptr<TProgressFrm> progress_;
  std::unique_ptr<TMainFrm> form_;
  // Held in optionals so SetUp and TearDown can build and drop them several times within one test,
  // as Restart does.
  std::optional<testsupport::PlatformScope> platform_;
  std::optional<testsupport::TestContext> context_;
};

TEST_F(MainFormTest, FirstStartShowsUpperRightAndItsFlowPictureForTwoSeconds) {
  // With the manual clock, Timer1 fires only when the test advances it.
  app_.UseManualClock();
  TMainFrm& f = Start();
  EXPECT_EQ(f.OriginRG->ItemIndex(), 2);
  EXPECT_EQ(version_.previews, 1);
  EXPECT_EQ(f.FVersionIndex, 0);
  EXPECT_TRUE(f.TopImage->Visible());
  EXPECT_TRUE(f.BottomImage->Visible());
  EXPECT_FALSE(f.LeftImage->Visible());
  EXPECT_FALSE(f.RightImage->Visible());
  EXPECT_TRUE(f.FlowImage->Visible());
  EXPECT_EQ(f.FlowImage->PicturePath(), PictureFolder() + "MaterialFlow ur.bmp");
  EXPECT_EQ(f.FlowImage->Picture().Width(), 287);
  EXPECT_TRUE(f.Timer1->Enabled());
  EXPECT_EQ(f.PrinterCB->ItemIndex(), -1);
  EXPECT_EQ(f.Label2->Text(), "Trimline for CorelDRAW Version 1.19 6-7-16");
  EXPECT_TRUE(f.CheckHeightCB->Checked());  // the default of a first start
  EXPECT_EQ(app_.HintHidePause(), 4000);
  EXPECT_TRUE(app_.messages.empty());

  // A second preview inside the two seconds reloads the picture but the
  // first interval still ends it.
  app_.AdvanceClock(1500ms);
  f.PreviewButton->DoClick();
  EXPECT_EQ(version_.previews, 2);
  EXPECT_TRUE(f.FlowImage->Visible());
  app_.AdvanceClock(600ms);
  EXPECT_FALSE(f.FlowImage->Visible());
  EXPECT_FALSE(f.Timer1->Enabled());
}

// Rects are (left, top, width, height). Panel4 fills the client area between the 60-high Panel1
// and the 19-high status bar, so its height is client.Height - 79. The edge images and Image1 are
// placed relative to Panel4.
TEST_F(MainFormTest, LayoutPlacesEveryControl) {
  TMainFrm& f = Start();
  EXPECT_EQ(f.Caption(), "Trimline Interface for CorelDRAW");
  const ui::Rect client = f.ClientRect();
  struct Case {
    ui::Control* c;
    ui::Rect r;
  } cases[] = {
      {f.Panel1, {0, 0, client.Width, 60}},
      {f.PreviewButton, {4, 2, 90, 25}},
      {f.PrintButton, {96, 2, 90, 25}},
      {f.PrinterCB, {189, 4, 217, 21}},
      {f.PropertyButton, {409, 2, 90, 25}},
      {f.DefaultButton, {501, 2, 114, 25}},
      {f.dumpButton, {568, 24, 25, 25}},
      {f.OriginRG, {712, 1, 84, 45}},
      {f.TRXOriginButton, {798, 4, 84, 22}},
      {f.CutterOriginButton, {798, 27, 84, 18}},
      {f.OpenButton, {885, 2, 56, 25}},
      {f.Label1, {6, 30, 436, 13}},
      {f.Label2, {450, 30, 256, 13}},
      {f.CutterHeightLbl, {7, 46, 256, 13}},
      {f.CheckHeightCB, {345, 46, 220, 13}},
      {f.StatusBar1, {0, client.Height - 19, client.Width, 19}},
      {f.Panel4, {0, 60, client.Width, client.Height - 79}},
      // "ur": top and bottom marks shown, the preview between them.
      {f.TopImage, {0, 0, client.Width, 15}},
      {f.BottomImage, {0, client.Height - 79 - 14, client.Width, 14}},
      {f.Image1, {0, 15, client.Width, client.Height - 79 - 29}},
      {f.FlowImage, {24, 24, 287, 287}},
  };
  // The control's name is streamed, so a failing row names its control.
  for (const auto& c : cases) EXPECT_EQ(c.c->Bounds(), c.r) << c.c->Name();
  EXPECT_FALSE(f.dumpButton->Visible());
  EXPECT_EQ(f.OriginRG->Columns(), 2);
  EXPECT_EQ(f.OriginRG->Text(), " Origin ");

  // "lr": the side marks take the place of the top and bottom ones.
  f.CutterOriginButton->DoClick();
  // In "lr" the side marks are 13 wide and span Panel4's full height. Image1 starts at 13 and is
  // 26 narrower than the client area.
  EXPECT_EQ(f.LeftImage->Bounds(), (ui::Rect{0, 0, 13, client.Height - 79}));
  EXPECT_EQ(f.RightImage->Bounds(), (ui::Rect{client.Width - 13, 0, 13, client.Height - 79}));
  EXPECT_EQ(f.Image1->Bounds(), (ui::Rect{13, 0, client.Width - 26, client.Height - 79}));
}

// The four corner hints are set on all four edge images at once, whichever of them are visible.
TEST_F(MainFormTest, HintsForEachCornerWordForWord) {
  TMainFrm& f = Start();
  const char* expected[4] = {
      "Set rotation in properties so origin target is in upper left corner. Increasing X is "
      "down, Increasing Y is right",
      "Set rotation in properties so origin target is in lower left corner. Increasing X is "
      "right, Increasing Y is up",
      "Set rotation in properties so origin target is in upper right corner. Increasing X is "
      "left, Increasing Y is down",
      "Set rotation in properties so origin target is in lower right corner. Increasing X is up, "
      "Increasing Y is left",
  };
  // Ordered so each selection differs from the one before. The form starts on 2, so 2 comes last.
  for (int i : {0, 1, 3, 2}) {
    f.OriginRG->DoSelect(i);
    for (ui::Image* im : {f.TopImage, f.BottomImage, f.LeftImage, f.RightImage}) {
      EXPECT_EQ(im->Hint(), expected[i]) << im->Name();
      EXPECT_TRUE(im->ShowHint());
    }
    // Every selection is written to the options at once, and CornerCodes[i] names the flow
    // picture; for example, i = 3 gives "MaterialFlow lr.bmp".
    EXPECT_EQ(Options().FOriginLocation, i);
    EXPECT_EQ(f.FlowImage->PicturePath(),
              PictureFolder() + "MaterialFlow " + CornerCodes[i] + ".bmp");
  }
  EXPECT_EQ(f.PreviewButton->Hint(), "Show preview of image from CorelDraw.");
  EXPECT_EQ(f.CutterOriginButton->Hint(),
            "Set origin to Cutter default lr (lower right) and redisplay image");
}

TEST_F(MainFormTest, EdgeHintsBeforeTheFirstOriginChange) {
  progress_ = std::make_unique<TProgressFrm>();
  TMainFrmDeps d;
  d.Versions = {&version_};
  d.PictureFolder = PictureFolder();
  // Constructed on the stack and never shown, so the hints, picture and label are those set at
  // construction, before any activation. It is destroyed at the end of the test body, before
  // TearDown runs.
  TMainFrm f(context_->Get(), d);  // created, not yet activated
  EXPECT_EQ(f.TopImage->Hint(), "Set rotation so skew target is top left.");
  EXPECT_EQ(f.BottomImage->Hint(),
            "Set rotation so Origin target is on left and scale target on right.");
  EXPECT_EQ(f.RightImage->Hint(), "xx");
  EXPECT_EQ(f.LeftImage->Hint(), "");
  EXPECT_EQ(f.Label1->Text(),
            "Preview size (100.00,64.00) inches (254.00, 128.00) cm xxx segments");
  EXPECT_FALSE(f.TopImage->Picture().Empty());
}

// Seven lies outside the four corners 0..3. The form shows corner 3 and writes 3 back to
// FOriginLocation, so the stored value is corrected rather than kept.
TEST_F(MainFormTest, SavedOriginAboveThreeSelectsLowerRight) {
  registry_->SetDword("OriginLocation", 7);
  TMainFrm& f = Start();
  EXPECT_EQ(f.OriginRG->ItemIndex(), 3);
  EXPECT_TRUE(f.LeftImage->Visible());
  EXPECT_TRUE(f.RightImage->Visible());
  EXPECT_FALSE(f.TopImage->Visible());
  EXPECT_EQ(Options().FOriginLocation, 3);
  EXPECT_EQ(f.FlowImage->PicturePath(), PictureFolder() + "MaterialFlow lr.bmp");
}

// The TRX shortcut selects corner 2. When 2 is already selected it changes nothing, so no preview
// runs and no setting is written.
TEST_F(MainFormTest, TrxOriginOnUpperRightDoesNothing) {
  TMainFrm& f = Start();
  // Counts taken after Start, so only the clicks below are measured.
  const int previews = version_.previews, writes = registry_->writes;
  f.TRXOriginButton->DoClick();
  EXPECT_EQ(version_.previews, previews);
  EXPECT_EQ(registry_->writes, writes);
  // The other shortcut changes the corner: a new preview and a settings write.
  f.CutterOriginButton->DoClick();
  EXPECT_EQ(f.OriginRG->ItemIndex(), 3);
  EXPECT_EQ(version_.previews, previews + 1);
  EXPECT_GT(registry_->writes, writes);
  f.TRXOriginButton->DoClick();
  EXPECT_EQ(f.OriginRG->ItemIndex(), 2);
  EXPECT_EQ(version_.previews, previews + 2);
}

TEST_F(MainFormTest, SavedPrinterThatIsGoneSelectsNothingUntilTheUserPicks) {
  spooler_->AddQueue("Cutter A", true);
  spooler_->AddQueue("Cutter B", true);
  registry_->SetString("PrinterName", "Old Cutter");
  TMainFrm& f = Start();
  EXPECT_EQ(f.PrinterCB->Items(), (std::vector<std::string>{"Cutter A", "Cutter B"}));
  EXPECT_EQ(f.PrinterCB->ItemIndex(), -1);
  // The printer object is still opened once at start, with an empty name, because no listed queue
  // matched.
  ASSERT_FALSE(spooler_->opened.empty());
  EXPECT_EQ(spooler_->opened.front(), "");  // the printer object got an empty name
  EXPECT_EQ(f.CutterHeightLbl->Text(), "");  // nothing was asked
  EXPECT_EQ(Options().FPrinterName, "Old Cutter");  // nothing selected, nothing stored

  // Two clicks, so the prompt is shown on every attempt and not just once, and no cut reaches the
  // version.
  for (int i = 0; i < 2; ++i) {
    f.PrintButton->DoClick();
    ASSERT_EQ(app_.messages.size(), size_t(i + 1));
    EXPECT_EQ(app_.messages.back(),
              "Please select a printer driver in drop down to right of cut button.");
  }
  EXPECT_EQ(version_.cuts, 0);

  // Picking a queue stores its name in the options and the registry and reopens the printer object
  // under that name.
  f.PrinterCB->DoSelect(1);
  EXPECT_EQ(Options().FPrinterName, "Cutter B");
  EXPECT_EQ(registry_->Setting("printername").data, "Cutter B");
  EXPECT_EQ(spooler_->opened.back(), "Cutter B");
  // The fake refuses this cut. The window stays open and no further message is added, so the count
  // stays at two.
  version_.cutAnswers = {false};
  f.PrintButton->DoClick();
  EXPECT_EQ(version_.cuts, 1);
  EXPECT_EQ(app_.messages.size(), 2u);
}

// The match is exact and case-sensitive: "cutter" sits at index 0, and the stored "Cutter" selects
// index 1.
TEST_F(MainFormTest, SavedPrinterIsSelectedByExactName) {
  spooler_->AddQueue("cutter", true);
  spooler_->AddQueue("Cutter", true);
  registry_->SetString("PrinterName", "Cutter");
  TMainFrm& f = Start();
  EXPECT_EQ(f.PrinterCB->ItemIndex(), 1);
  EXPECT_EQ(f.PrinterCB->Text(), "Cutter");
}

// What the stores report (a damaged file set aside, a store only readable)
// is shown once at start.
TEST_F(MainFormTest, StoreNoticesAreShownAtStartOnce) {
  // Both notices are joined with a blank line into a single message.
  registry_->notices = {"The settings file was damaged and set aside.",
                        "The queue file can only be read."};
  TMainFrm& f = Start();
  EXPECT_EQ(app_.messages,
            (std::vector<std::string>{"The settings file was damaged and set aside.\n\n"
                                      "The queue file can only be read."}));
  // Later actions do not repeat the start-up notices.
  f.CutterOriginButton->DoClick();
  EXPECT_EQ(app_.messages.size(), 1u);
}

// With nothing stored (a first start) a lone cutter queue is the one meant;
// a stored name, or a choice among several cutters, is the user's.
TEST_F(MainFormTest, FirstStartSelectsTheOnlyCutterQueue) {
  // Each row is one start: the queues and whether each uses the cutter driver, an optional stored
  // name, and the index expected to be selected.
  struct Case {
    const char* Name;
    std::vector<std::pair<std::string, bool>> Queues;  // name, on the cutter driver
    const char* Stored;                                 // null: nothing stored
    int Selected;
  } cases[] = {
      {"one cutter beside an office printer", {{"Office", false}, {"Cutter", true}}, nullptr, 1},
      {"two cutters", {{"Cutter A", true}, {"Cutter B", true}}, nullptr, -1},
      {"no cutter", {{"Office", false}}, nullptr, -1},
      {"stored queue gone", {{"Cutter", true}}, "Old Cutter", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each row starts from fresh stores and an empty message list, so the queues of one row never
    // reach the next.
    Restart();
    for (const auto& [name, cutter] : c.Queues) spooler_->AddQueue(name, cutter);
    if (c.Stored) registry_->SetString("PrinterName", c.Stored);
    TMainFrm& f = Start();
    EXPECT_EQ(f.PrinterCB->ItemIndex(), c.Selected);
    // Rows with no selection stop here. Only an automatic pick goes on to be stored and cut.
    if (c.Selected < 0) continue;
    // Selected as if the user had picked it: stored, and its port derived.
    EXPECT_EQ(Options().FPrinterName, c.Queues[c.Selected].first);
    EXPECT_EQ(spooler_->opened.back(), c.Queues[c.Selected].first);
    // A cut with no message and one call to the version shows the auto-selected queue works like
    // one the user picked.
    f.PrintButton->DoClick();
    EXPECT_TRUE(app_.messages.empty());
    EXPECT_EQ(version_.cuts, 1);
  }
}

// The selection handler may search the network or wait for a cutter for a
// while: the stored corner is showing by then, and the first preview follows.
TEST_F(MainFormTest, StoredOriginIsSelectedBeforeTheQueueIsSettled) {
  // Run for a non-default corner (0) and for the first start's default (2).
  for (int stored : {0, 2}) {
    SCOPED_TRACE(stored);
    Restart();
    spooler_->AddQueue("Cutter", true);
    registry_->SetDword("OriginLocation", uint32_t(stored));
    std::vector<int> duringSelection;
    int previewsDuringSelection = -1;
    // The spooler calls this each time a printer is opened during selection. It records the corner
    // shown then and the preview count. form_ is null during the form's construction and after
    // Restart's TearDown, so those opens are skipped.
    spooler_->onOpen = [&] {
      if (!form_) return;
      duringSelection.push_back(form_->OriginRG->ItemIndex());
      previewsDuringSelection = version_.previews;
    };
    TMainFrm& f = Start();
    ASSERT_FALSE(duringSelection.empty());
    // Every open saw the stored corner, and no preview had run yet. The preview comes after the
    // queue is settled.
    for (int shown : duringSelection) EXPECT_EQ(shown, stored);
    EXPECT_EQ(previewsDuringSelection, 0);
    EXPECT_EQ(version_.previews, 1);
    EXPECT_EQ(f.FlowImage->PicturePath(),
              PictureFolder() + "MaterialFlow " + CornerCodes[stored] + ".bmp");
    // Corner 2 shows the top and bottom marks, and corner 0 shows the side marks.
    EXPECT_EQ(f.TopImage->Visible(), stored == 2);
    EXPECT_EQ(f.LeftImage->Visible(), stored == 0);
  }
}

// Without a node file the preview area says where artwork comes from, on
// the real pipeline, instead of a modal "Cannot open file"; a node file that
// is there but bad is still reported.
TEST_F(MainFormTest, NoNodeFileShowsWhereArtworkComesFrom) {
  // The node file path is inside an empty scratch folder, so the file does not exist.
  ScratchFolder folder;
  const std::string nodeFile = folder.File("CorelTemp.dat");
  Tmain110form pipeline = Pipeline();
  TMainFrm& f = StartOnPipeline(pipeline, nodeFile);

  // The streamed front() is evaluated only when the check fails, that is, when messages is not
  // empty.
  EXPECT_TRUE(app_.messages.empty()) << app_.messages.front();
  EXPECT_TRUE(f.NoArtworkLbl->Showing());
  const std::string& text = f.NoArtworkLbl->Text();
  EXPECT_NE(text.find("No artwork yet"), std::string::npos) << text;
  // No ImportDrawing is given here, so the notice offers no SVG route. With one, it does (see
  // OpenImportsADrawingOrReadsANodeFile).
  EXPECT_EQ(text.find("SVG"), std::string::npos) << text;  // CorelDRAW runs beside it
  EXPECT_NE(text.find(nodeFile), std::string::npos) << text;
  EXPECT_NE(text.find("CorelDRAW export"), std::string::npos) << text;
  EXPECT_NE(text.find("press Preview"), std::string::npos) << text;
  // -1: no version handled the preview.
  EXPECT_EQ(f.FVersionIndex, -1);
  // Pressed again, still no box.
  f.PreviewButton->DoClick();
  EXPECT_TRUE(app_.messages.empty());
  EXPECT_TRUE(f.NoArtworkLbl->Showing());

  // The export lands: the notice goes and the artwork is measured.
  std::ofstream(nodeFile) << "1 0.5 0 0 0 0 1 0.5 1 0 0\r\n5 3.5 0 0 0 0 5 3.5 2 0 0\r\n";
  // Cleared so that only this click's cursor changes are counted.
  app_.cursorHistory.clear();
  f.PreviewButton->DoClick();
  // The hourglass from the click to the end of the preview: the pipeline's
  // end of its pass does not turn it off while the window still works.
  ASSERT_FALSE(app_.cursorHistory.empty());
  EXPECT_EQ(app_.cursorHistory.front(), ui::Cursor::HourGlass);
  // Exactly one change back to Default, and it is the last one. The hourglass therefore lasts from
  // the click to the end of the form's work.
  EXPECT_EQ(std::count(app_.cursorHistory.begin(), app_.cursorHistory.end(), ui::Cursor::Default), 1);
  EXPECT_EQ(app_.cursorHistory.back(), ui::Cursor::Default);
  EXPECT_TRUE(app_.messages.empty());
  EXPECT_FALSE(f.NoArtworkLbl->Showing());
  EXPECT_EQ(f.FVersionIndex, 0);
  EXPECT_EQ(f.Label1->Text().rfind("Preview size (3.00,4.00) inches", 0), 0u) << f.Label1->Text();

  // A file that is there but cannot be read as artwork is still an error.
  std::ofstream(nodeFile) << "not a node line at all\r\n";
  f.PreviewButton->DoClick();
  ASSERT_EQ(app_.messages.size(), 1u);
  // Only the prefix is checked, because the rest of the message comes from the exception.
  EXPECT_EQ(app_.messages[0].rfind("preview exception occurred ", 0), 0u) << app_.messages[0];
  EXPECT_FALSE(f.NoArtworkLbl->Showing());

  // form_ holds a pointer to the local pipeline through Versions and SetHost. It is reset here,
  // before pipeline is destroyed at the end of the body and before TearDown runs.
  form_.reset();
}

// After a preview the edges around it are rulers of the artwork: ticks a
// unit apart at the preview's scale, from the origin corner, in the unit of
// the system's measurement setting, with numbers.
TEST_F(MainFormTest, RulersMeasureTheArtworkFromItsOrigin) {
  ScratchFolder folder;
  const std::string nodeFile = folder.File("CorelTemp.dat");
  // A 4 by 3 inch rectangle.
  std::ofstream(nodeFile) << "1 0.5 0 0 0 0 1 0.5 1 0 0\r\n5 0.5 0 0 0 0 5 0.5 2 0 0\r\n"
                             "5 3.5 0 0 0 0 5 3.5 3 0 0\r\n1 3.5 0 0 0 0 1 3.5 4 0 0\r\n"
                             "1 0.5 0 0 0 0 1 0.5 5 0 0\r\n";
  // Corner 1 means the artwork is not turned and the origin sits at the left, so the art shows as
  // 4 by 3.
  registry_->SetDword("OriginLocation", 1);  // "ll": no turn, origin at the left
  Tmain110form pipeline = Pipeline();
  TMainFrm& f = StartOnPipeline(pipeline, nodeFile);
  ASSERT_TRUE(app_.messages.empty()) << app_.messages.front();

  // The preview leaves 10 pixels on each side of Image1. That is why the origin tick sits at 10
  // when it is measured from the left.
  const int w = f.Image1->Width() - 20, h = f.Image1->Height() - 20;
  // Rounds x to the nearest pixel and checks row 0 for the tick colour.
  auto tickAt = [&](const ui::Image* im, double x) {
    return im->Picture().Pixel(int(std::lround(x)), 0) == 0x606060;
  };
  // Counts the pixels in the colour that the number digits are drawn with.
  auto numbers = [&](const ui::Image* im) {
    int n = 0;
    for (uint32_t px : im->Picture().Pixels()) n += px == 0x202020;
    return n;
  };
  struct Case {
    const char* Name;
    int Corner;
    ui::LengthUnit Unit;
    double ArtWidth, ArtHeight;  // inches, as the preview shows it
    bool FromRight;
    double PerUnit;  // inches in a unit
  } cases[] = {
      {"ll, inches", 1, ui::LengthUnit::Inches, 4, 3, false, 1},
      {"ll, centimetres", 1, ui::LengthUnit::Centimetres, 4, 3, false, 1 / 2.54},
      {"ur, inches", 2, ui::LengthUnit::Inches, 3, 4, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    app_.unit = c.Unit;
    f.OriginRG->SetItemIndex(c.Corner);
    f.PreviewButton->DoClick();
    // Worked example: if Image1 were 820 by 620, then w = 800 and h = 600. For "ll, inches", scale
    // = min(800/4, 600/3) = 200 and the ticks fall at 10, 210 and 410. For "ur", the art is 3 by
    // 4, so scale = min(266.7, 150) = 150, origin = 10 + 450 = 460 and the ticks fall at 460, 310
    // and 160.
    const double scale = std::min(w / c.ArtWidth, h / c.ArtHeight);
    const double origin = 10 + (c.FromRight ? scale * c.ArtWidth : 0);
    // Measured from the right, a unit steps leftwards, so it is negative.
    const double unit = scale * c.PerUnit * (c.FromRight ? -1 : 1);
    for (const ui::Image* im : {f.TopImage, f.BottomImage}) {
      SCOPED_TRACE(im->Name());
      ASSERT_EQ(im->Picture().Width(), f.Image1->Width());
      const ui::Image* top = f.TopImage;
      if (im == top) {
        EXPECT_TRUE(tickAt(im, origin));
        EXPECT_TRUE(tickAt(im, origin + unit));
        EXPECT_TRUE(tickAt(im, origin + 2 * unit));
        // A twentieth of a unit past the origin must be blank, so ticks are thin marks rather than
        // a filled band.
        EXPECT_FALSE(tickAt(im, origin + 0.05 * unit));
      }
      EXPECT_GT(numbers(im), 0);
    }
  }
  // A preview without artwork leaves the plain edge pictures.
  std::filesystem::remove(nodeFile);
  f.PreviewButton->DoClick();
  EXPECT_EQ(numbers(f.TopImage), 0);
  // The top edge goes back to its plain picture, pixel for pixel, with no ticks or numbers left
  // over.
  EXPECT_EQ(f.TopImage->Picture().Pixels(),
            ui::Bitmap::LoadBmp(PictureFolder() + "Edge Top.bmp").Pixels());

  // Resets form_ before the local pipeline is destroyed, as in the test above.
  form_.reset();
}

// Where the program keeps its own queues, "Add queue" adds one and selects
// it; a refused name keeps the dialog up with the cause.
TEST_F(MainFormTest, AddQueueAddsAndSelectsTheNewQueue) {
  // canAdd means the spooler lets the program add its own queues. That is what makes Add queue
  // appear, unlike in NoAddQueueWhereTheSystemKeepsThePrinters.
  spooler_->canAdd = true;
  spooler_->AddQueue("Cutter A", true);
  spooler_->AddQueue("Cutter B", true);
  registry_->SetString("PrinterName", "Cutter A");
  TMainFrm& f = Start();
  ASSERT_TRUE(f.AddQueueButton->Showing());
  std::vector<std::string> causes;
  std::vector<std::string> offered;
  // The first Add uses a name already taken apart from letter case, so it must return a cause. The
  // second must succeed. The dialog reports confirmed only if the last Add returned no cause.
  queueDialog_ = [&](const QueueDialogRequest& r) {
    offered = r.Ports;
    causes.push_back(r.Add("cutter b", "FILE Output"));  // taken, case ignored
    causes.push_back(r.Add("Sign shop", "USB"));
    return causes.back().empty();
  };
  f.AddQueueButton->DoClick();
  // The dialog offers exactly the spooler's port candidates.
  EXPECT_EQ(offered, spooler_->portCandidates);
  ASSERT_EQ(causes.size(), 2u);
  // The cause quotes the existing queue's spelling, "Cutter B", not the typed "cutter b".
  EXPECT_NE(causes[0].find("\"Cutter B\" is already defined"), std::string::npos) << causes[0];
  EXPECT_EQ(causes[1], "");
  EXPECT_EQ(f.PrinterCB->Items(),
            (std::vector<std::string>{"Cutter A", "Cutter B", "Sign shop"}));
  EXPECT_EQ(f.PrinterCB->Text(), "Sign shop");
  EXPECT_EQ(Options().FPrinterName, "Sign shop");
  EXPECT_EQ(spooler_->opened.back(), "Sign shop");
  EXPECT_TRUE(app_.messages.empty()) << app_.messages.front();

  // Cancelled: nothing changes.
  queueDialog_ = nullptr;
  f.AddQueueButton->DoClick();
  EXPECT_EQ(f.PrinterCB->Items().size(), 3u);
  EXPECT_EQ(f.PrinterCB->Text(), "Sign shop");
}

// "Open\u2026": a drawing is imported into the window's node file and
// previewed; a node file is read where it is; a drawing the import refuses
// leaves the artwork as it was, and a cancelled dialog changes nothing.
TEST_F(MainFormTest, OpenImportsADrawingOrReadsANodeFile) {
  ScratchFolder folder;
  const std::string nodeFile = folder.File("CorelTemp.dat");
  const std::string other = folder.File("other.dat");
  // Nodes at (0,0) and (2,1) make a 2 by 1 drawing. After the "ur" quarter turn it shows as 1.00
  // by 2.00.
  std::ofstream(other) << "0 0 0 0 0 0 0 0 1 0 0\r\n2 1 0 0 0 0 2 1 2 0 0\r\n";
  std::vector<std::pair<std::string, std::string>> imports;
  std::string refusal;
  Tmain110form pipeline = Pipeline();
  // The fake import records each call. It throws when refusal is set; otherwise it writes a 4 by 3
  // node file to the target and returns a note that the form adds to its message.
  TMainFrm& f = StartOnPipeline(pipeline, nodeFile, [&](const std::string& Drawing, const std::string& To) {
    imports.emplace_back(Drawing, To);
    if (!refusal.empty()) throw std::runtime_error(refusal);
    std::ofstream(To) << "0 0 0 0 0 0 0 0 1 0 0\r\n4 3 0 0 0 0 4 3 2 0 0\r\n";
    return std::string("skipped 1 text (convert text to paths first)");
  });
  ASSERT_TRUE(f.OpenButton->Showing());
  // No node file yet: the notice names the way in.
  EXPECT_NE(f.NoArtworkLbl->Text().find("press Open\u2026 to import an SVG drawing"), std::string::npos)
      << f.NoArtworkLbl->Text();
  app_.messages.clear();

  std::vector<std::string> filters;
  std::string chosen = folder.File("sign.SVG");
  // Plays the open-file dialog. It records the filters and returns chosen, and an empty string
  // stands for a cancelled dialog.
  app_.openFileDialog = [&](const std::string&, const std::vector<std::string>& Filters) {
    filters = Filters;
    return chosen;
  };
  f.OpenButton->DoClick();
  // (The first start's corner, "ur", turns the artwork a quarter.)
  ASSERT_EQ(imports.size(), 1u);
  // The drawing is imported into the window's own node file, not into a file beside the drawing.
  EXPECT_EQ(imports[0], std::make_pair(chosen, nodeFile));
  ASSERT_FALSE(filters.empty());
  EXPECT_NE(filters[0].find("*.svg"), std::string::npos) << filters[0];
  EXPECT_EQ(Options().FNodeFilePath, nodeFile);
  EXPECT_EQ(f.Label1->Text().rfind("Preview size (3.00,4.00) inches", 0), 0u) << f.Label1->Text();
  // A successful import with a note produces one message: "Opened", the path, a colon, the note
  // and a full stop.
  EXPECT_EQ(app_.messages, std::vector<std::string>{"Opened " + chosen + ": skipped 1 text (convert text to paths first)."});

  app_.messages.clear();
  // A node file is read where it lies. The import is not called, and FNodeFilePath switches to it.
  chosen = other;
  f.OpenButton->DoClick();
  EXPECT_EQ(imports.size(), 1u);
  EXPECT_EQ(Options().FNodeFilePath, other);
  EXPECT_EQ(f.Label1->Text().rfind("Preview size (1.00,2.00) inches", 0), 0u) << f.Label1->Text();
  EXPECT_TRUE(app_.messages.empty());

  // Cancelled: the node file and the messages stay as they were.
  chosen.clear();
  f.OpenButton->DoClick();
  EXPECT_EQ(Options().FNodeFilePath, other);
  EXPECT_TRUE(app_.messages.empty());
  // A refused import leaves FNodeFilePath and the last preview unchanged and reports the import's
  // text after a fixed prefix.
  refusal = "cannot read bad.svg: not a readable SVG drawing";
  chosen = folder.File("bad.svg");
  f.OpenButton->DoClick();
  EXPECT_EQ(app_.messages,
            std::vector<std::string>{"The drawing was not opened: cannot read bad.svg: not a readable SVG drawing"});
  EXPECT_EQ(Options().FNodeFilePath, other);
  EXPECT_EQ(f.Label1->Text().rfind("Preview size (1.00,2.00) inches", 0), 0u) << f.Label1->Text();
  form_.reset();
}

// Start gives the form no ImportDrawing, so Open is hidden.
TEST_F(MainFormTest, NoOpenWhereTheBuildImportsNoDrawings) {
  TMainFrm& f = Start();
  EXPECT_FALSE(f.OpenButton->Visible());
}

// Without canAdd the system keeps the queues, so there is no Add queue button.
TEST_F(MainFormTest, NoAddQueueWhereTheSystemKeepsThePrinters) {
  spooler_->AddQueue("Cutter", true);
  TMainFrm& f = Start();
  EXPECT_FALSE(f.AddQueueButton->Visible());
}

TEST_F(MainFormTest, CutTwiceAfterPreviewClosesOnTheFirstSuccess) {
  spooler_->AddQueue("Cutter", true);
  registry_->SetString("PrinterName", "Cutter");
  TMainFrm& f = Start();
  ASSERT_EQ(f.FVersionIndex, 0);
  // The fake refuses the first cut and accepts the second. Only the accepted cut closes the window
  // and ends the application.
  version_.cutAnswers = {false, true};
  f.PrintButton->DoClick();  // refused: the window stays for another try
  EXPECT_FALSE(f.Closed());
  EXPECT_FALSE(app_.Terminated());
  f.PrintButton->DoClick();
  EXPECT_EQ(version_.cuts, 2);
  EXPECT_TRUE(f.Closed());
  EXPECT_TRUE(app_.Terminated());
  // Closing saved the window's place, the printer and the height switch.
  EXPECT_EQ(registry_->Setting("printername").data, "Cutter");
  EXPECT_EQ(registry_->Setting("width").dword, uint32_t(f.Width()));
}

TEST_F(MainFormTest, CutThatChoosesThePipelineLeavesTheWindowOpen) {
  spooler_->AddQueue("Cutter", true);
  registry_->SetString("PrinterName", "Cutter");
  // The fake declines the first preview, so after Start no version is chosen.
  version_.previewAnswers = {false};  // the first preview is not handled
  TMainFrm& f = Start();
  EXPECT_EQ(f.FVersionIndex, -1);
  // Print chooses the pipeline itself when none was chosen. That alone does not close the window.
  f.PrintButton->DoClick();
  EXPECT_EQ(f.FVersionIndex, 0);
  EXPECT_FALSE(f.Closed());
}

TEST_F(MainFormTest, DumpAsksForAPreviewFirst) {
  version_.previewAnswers = {false};
  TMainFrm& f = Start();
  // Called directly because dumpButton is hidden (see LayoutPlacesEveryControl).
  f.dumpButtonClick();
  EXPECT_EQ(app_.messages, (std::vector<std::string>{"use preview first"}));
  EXPECT_EQ(version_.dumps, 0);
  f.PreviewButton->DoClick();
  f.dumpButtonClick();
  EXPECT_EQ(version_.dumps, 1);
}

TEST_F(MainFormTest, MissingFlowPictureLeavesImageAndTimerAlone) {
  std::string failure;
  // Captures the failure reported through the application's exception hook. No message box is
  // shown for it.
  app_.OnException = [&](const std::exception_ptr&, const std::string& m) { failure = m; };
  // A folder with no pictures in it, so loading the flow picture fails after the preview has run.
  TMainFrm& f = Start("/nonexistent-folder/");
  EXPECT_EQ(version_.previews, 1);  // the preview itself ran
  EXPECT_NE(failure, "");
  EXPECT_TRUE(f.FlowImage->Picture().Empty());
  EXPECT_FALSE(f.Timer1->Enabled());
  EXPECT_TRUE(app_.messages.empty());
}

TEST_F(MainFormTest, FailedPreviewStillShowsTheFlowPictureAndTheWindowGoesOn) {
  // The fake version throws during preview. The flow picture and its timer still start, and no
  // message box appears.
  version_.throwInPreview = true;
  TMainFrm& f = Start();
  EXPECT_TRUE(f.FlowImage->Visible());
  EXPECT_TRUE(f.Timer1->Enabled());
  EXPECT_TRUE(app_.messages.empty());
  version_.throwInPreview = false;
  f.PreviewButton->DoClick();
  EXPECT_EQ(f.FVersionIndex, 0);
}

// With nothing selected, a selection change clears the cutter height and its label and writes no
// setting.
TEST_F(MainFormTest, SelectionChangeWithNothingSelectedOnlyResetsTheHeight) {
  TMainFrm& f = Start();
  f.FCutterHeight = 24384;
  f.CutterHeightLbl->SetText("Cutter Height 24.00 inches 60.96 cm");
  const int writes = registry_->writes;
  f.PrinterCBChange();
  EXPECT_EQ(f.FCutterHeight, 0);
  EXPECT_EQ(f.CutterHeightLbl->Text(), "");
  EXPECT_EQ(registry_->writes, writes);
}

// ---- driver properties

class PropertiesTest : public MainFormTest {
 protected:
  // A single queue "Q", stored as the printer, so Start selects it. cutterDriver decides whether
  // it uses the cutter driver.
  TMainFrm& StartOn(bool cutterDriver) {
    spooler_->AddQueue("Q", cutterDriver);
    registry_->SetString("PrinterName", "Q");
    return Start();
  }
  // Reads the orientation flags field from the saved properties block in the options.
  uint32_t SavedFlags() {
    return cutter::ReadU32(Options().FDevMode.data(), Options().FDevMode.size(),
                           cutter::kOrientationFlagsOffset);
  }
  // After every dialog path, including refusals and failures, all five commands are enabled again.
  void ExpectCommandsEnabled(TMainFrm& f) {
    for (ui::Control* c : std::initializer_list<ui::Control*>{
             f.PropertyButton, f.DefaultButton, f.PrintButton, f.PreviewButton, f.PrinterCB})
      EXPECT_TRUE(c->Enabled()) << c->Name();
  }
};

TEST_F(PropertiesTest, ConfirmedDialogOnTheCutterDriverIsSavedAndPreviewed) {
  TMainFrm& f = StartOn(true);
  const int previews = version_.previews;
  // While the dialog is up the commands are off.
  bool offDuringDialog = false;
  // Runs while the fake dialog is up and records whether the commands were off at that moment.
  spooler_->onDialog = [&] { offDuringDialog = !f.PrintButton->Enabled() && !f.PrinterCB->Enabled(); };
  f.PropertyButton->DoClick();
  ASSERT_EQ(spooler_->dialogs.size(), 1u);
  // The first dialog has no saved block to pass in, so it only prompts and returns a buffer (mode
  // 6). The fake then returns kRotate180, which is saved.
  EXPECT_EQ(spooler_->dialogs[0].mode, platform::kDmInPrompt | platform::kDmOutBuffer);  // 6
  EXPECT_EQ(spooler_->dialogs[0].owner, f.NativeHandle());
  EXPECT_TRUE(Options().FDevModePresent);
  EXPECT_EQ(SavedFlags(), cutter::kRotate180);
  EXPECT_EQ(registry_->Setting("devpresent").dword, 1u);
  EXPECT_EQ(version_.previews, previews + 1);
  ExpectCommandsEnabled(f);
  EXPECT_TRUE(offDuringDialog);

  // The next dialog starts from the saved block.
  spooler_->dialogFlags = cutter::kRotate90 | cutter::kMirrorX;
  f.PropertyButton->DoClick();
  ASSERT_EQ(spooler_->dialogs.size(), 2u);
  // With a saved block, the input-buffer flag is added (mode 14), and the block passed in carries
  // the saved rotate-180 flags.
  EXPECT_EQ(spooler_->dialogs[1].mode,
            platform::kDmInBuffer | platform::kDmInPrompt | platform::kDmOutBuffer);  // 14
  EXPECT_EQ(cutter::ReadU32(spooler_->dialogs[1].in.data(), spooler_->dialogs[1].in.size(),
                            cutter::kOrientationFlagsOffset),
            cutter::kRotate180);
  EXPECT_EQ(SavedFlags(), cutter::kRotate90 | cutter::kMirrorX);
  EXPECT_TRUE(app_.messages.empty());
}

TEST_F(PropertiesTest, CancelledDialogKeepsTheSavedBlock) {
  TMainFrm& f = StartOn(true);
  f.PropertyButton->DoClick();
  // Cancelled with different flags: the block saved by the first dialog stays.
  spooler_->dialogAnswer = platform::kIdCancel;
  spooler_->dialogFlags = cutter::kRotate270;
  f.PropertyButton->DoClick();
  EXPECT_TRUE(Options().FDevModePresent);
  EXPECT_EQ(SavedFlags(), cutter::kRotate180);
  ExpectCommandsEnabled(f);
}

TEST_F(PropertiesTest, DefaultPropertiesThenCancelKeepsTheOldBlockSwitchedOn) {
  TMainFrm& f = StartOn(true);
  f.PropertyButton->DoClick();  // saves a rotate-180 block
  spooler_->dialogAnswer = platform::kIdCancel;
  // Default properties opens the dialog with no input block, even though one is saved. A cancel
  // keeps both the old block and its present flag.
  f.DefaultButton->DoClick();
  ASSERT_EQ(spooler_->dialogs.size(), 2u);
  EXPECT_EQ(spooler_->dialogs[1].mode, platform::kDmInPrompt | platform::kDmOutBuffer);
  EXPECT_TRUE(spooler_->dialogs[1].in.empty());
  EXPECT_TRUE(Options().FDevModePresent);
  EXPECT_EQ(SavedFlags(), cutter::kRotate180);
}

TEST_F(PropertiesTest, OtherDriverIsRefusedAndSavedPropertiesSwitchedOff) {
  TMainFrm& f = StartOn(false);
  const auto before = Options().FDevMode;
  // Both answers are refused for a driver that is not the cutter driver. The block stays
  // unchanged, the present flag is switched off and stored as 0, and the same message is shown.
  for (int32_t answer : {platform::kIdOk, platform::kIdCancel}) {
    spooler_->dialogAnswer = answer;
    f.PropertyButton->DoClick();
    EXPECT_FALSE(Options().FDevModePresent);
    EXPECT_EQ(Options().FDevMode, before);
    ASSERT_FALSE(app_.messages.empty());
    EXPECT_EQ(app_.messages.back(),
              "Cannot save properties of this driver.  Not Brask TrimLINE properties.");
    EXPECT_EQ(registry_->Setting("devpresent").dword, 0u);
  }
  ExpectCommandsEnabled(f);
}

TEST_F(PropertiesTest, QueueThatCannotBeOpenedShowsNoDialogAndStillPreviews) {
  TMainFrm& f = StartOn(true);
  const int previews = version_.previews;
  // The spooler fails to open the queue. No dialog is shown, yet the present flag is set and the
  // preview still runs.
  spooler_->refuseOpen = true;
  f.PropertyButton->DoClick();
  EXPECT_TRUE(spooler_->dialogs.empty());
  EXPECT_TRUE(Options().FDevModePresent);  // switched on although nothing was saved
  EXPECT_EQ(version_.previews, previews + 1);
  ExpectCommandsEnabled(f);
}

TEST_F(PropertiesTest, NoSelectionAsksForAPrinter) {
  TMainFrm& f = Start();
  // Each button shows the prompt once, so two clicks give two identical messages and no dialog.
  for (ui::Button* b : {f.PropertyButton, f.DefaultButton}) b->DoClick();
  EXPECT_EQ(app_.messages,
            (std::vector<std::string>(
                2, "Please select a printer driver in drop down to right of cut button.")));
  EXPECT_TRUE(spooler_->dialogs.empty());
}

TEST(ProgressForm, SetProgressShowsTheFractionInThousandths) {
  // Stands alone, without the fixture. It installs its own application and uninstalls it after the
  // form's scope ends.
  ui::HeadlessApplication app;
  ui::InstallApplication(&app);
  {
    TProgressFrm p;
    EXPECT_EQ(p.Caption(), "Transmit Progress");
    EXPECT_TRUE(p.StayOnTop());
    // The bar starts at 500 before any progress is set.
    EXPECT_EQ(p.ProgressBar->Position(), 500);
    bool pumped = false;
    // The posted message must be processed by a SetProgress call, which shows that SetProgress
    // pumps pending messages.
    app.Post([&] { pumped = true; });
    struct Case {
      double f;
      int pos;
    } cases[] = {{0.4567, 456}, {0.0, 0}, {1.0, 1000}, {0.9999, 999}, {1.7, 1000}, {-0.2, 0}};
    for (const auto& c : cases) {
      p.SetProgress(c.f);
      EXPECT_EQ(p.ProgressBar->Position(), c.pos) << c.f;
      EXPECT_EQ(p.ProgressBar->Max(), 1000);
      EXPECT_DOUBLE_EQ(p.FFraction, c.f);
    }
    EXPECT_TRUE(pumped);  // pending messages were processed
  }
  ui::InstallApplication(nullptr);
}

}  // namespace
