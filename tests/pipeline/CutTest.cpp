// The cut job against a scripted spooler: height question, driver and
// signature checks, the saved properties, and the drawing on the printer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/Main110.h"
#include "platform/Platform.h"
#include "platform/Spooler.h"
#include "settings/CutterDriver.h"
#include "settings/Option.h"
#include "settings/ZephPrinters.h"
#include "testsupport/FakeSpooler.h"
#include "testsupport/PipelineFakes.h"
#include "testsupport/PlatformScope.h"
#include "testsupport/TempFolder.h"

namespace pipeline {
namespace {

using testsupport::FakePipelineHost;
using testsupport::FakeSpooler;
using testsupport::TempFolderTest;

using Strokes = std::vector<std::string>;

class CutTest : public TempFolderTest {
 public:  // the case table's set-up steps reach in
  // Each test starts with a fresh platform and form; the node file path and origin corner set here
  // are what every case reads unless it overrides them.
  void SetUp() override {
    TempFolderTest::SetUp();
    FreshPlatform();
    options.FNodeFilePath = Path("CorelTemp.dat");
    options.FOriginLocation = 1;  // ll
    // Selects the queue that FreshPlatform adds on the cutter's driver; the failure table switches
    // to "Laser" to reach the driver check.
    host.printer = "Cutter";
  }
  void TearDown() override {
    // Torn down in reverse of construction: the form was built on the printer, and the printer on
    // the spooler the platform owns, so dropping the platform first would leave both holding a
    // dead reference.
    form.reset();
    printer.reset();
    platform_.reset();
    TempFolderTest::TearDown();
  }
  // The native platform with a fresh, healthy spooler, a printer object of
  // its own and the pipeline on it: "Cutter" on the cutter's driver and
  // "Laser" on another.
  void FreshPlatform() {
    // Same reverse order as TearDown, so a test can call this again to start a case over on a
    // healthy spooler.
    form.reset();
    printer.reset();
    platform_.reset();
    auto p = platform::CreateNativePlatform();
    auto fake = std::make_unique<FakeSpooler>();
    // The raw pointer is taken before ownership moves into the platform; it stays valid until
    // platform_ is reset.
    spooler = fake.get();
    spooler->AddQueue("Cutter", true);
    spooler->AddQueue("Laser", false);
    // The "printer error" case turns this off to make the printer context fail.
    spooler->contextPossible = true;
    p->spooler = std::move(fake);
    platform_.emplace(std::move(p));
    printer.emplace(*spooler);
    form.emplace(options, *printer);
    form->SetHost(&host);
  }
  // Writes the four driver fields into the saved property block and marks it present; count and
  // gap are stored as their 32-bit patterns, and the other bytes keep what they held before.
  void Saved(uint32_t signature, uint32_t flags = 0, int32_t count = 1, int32_t gap = 0) {
    options.FDevModePresent = true;
    auto* d = options.FDevMode.data();
    size_t n = options.FDevMode.size();
    cutter::WriteU32(d, n, cutter::kSignatureOffset, signature);
    cutter::WriteU32(d, n, cutter::kOrientationFlagsOffset, flags);
    cutter::WriteU32(d, n, cutter::kRepeatCountOffset, uint32_t(count));
    cutter::WriteU32(d, n, cutter::kRepeatGapOffset, uint32_t(gap));
  }
  // A rectangle outline of W by H inches from the origin.
  void Rectangle(const std::string& w, const std::string& h) {
    // Four node lines, one per corner, numbered 1 to 4 in the ninth field and going (0,0), (W,0),
    // (W,H), (0,H); each ends in CR LF, and the whole file is rewritten on each call.
    Write("CorelTemp.dat", "0 0 0 0 0 0 0 0 1 0 0\r\n" + w + " 0 0 0 0 0 0 0 2 0 0\r\n" + w + " " +
                               h + " 0 0 0 0 0 0 3 0 0\r\n0 " + h + " 0 0 0 0 0 0 4 0 0\r\n");
  }
  // A job counts as printed only if "enddoc" was recorded; callers clear the call list first so an
  // earlier job does not count.
  bool JobPrinted() const {
    return std::find(spooler->job.calls.begin(), spooler->job.calls.end(), "enddoc") !=
           spooler->job.calls.end();
  }

  // Not owning: the FakeSpooler belongs to the platform held in platform_.
  FakeSpooler* spooler = nullptr;
  Toption options;
  FakePipelineHost host;
  // Optionals so FreshPlatform can rebuild printer and form in place while options and host stay
  // the same objects.
  std::optional<TPrinter> printer;
  std::optional<Tmain110form> form;

 private:
  std::optional<testsupport::PlatformScope> platform_;
};

const char* kCm30 = "11.811023622047244";  // 30 cm in inches

TEST_F(CutTest, HeightQuestion) {
  // The 30 cm height passes at 12000 and is questioned at 11999, so it counts as 12000 in the
  // host's height units; two copies and a 400 gap make 2 × 12000 + 400 = 24400, one more than the
  // 24399 allowed.
  struct Case {
    const char* name;
    const char* w;
    const char* h;
    uint8_t corner;
    uint32_t flags;
    int32_t count, gap, cutterHeight;
    bool checked;
    std::string question;  // empty: none asked
  } cases[] = {
      {"equal height is enough", "1", kCm30, 1, 0, 1, 0, 12000, true, ""},
      {"one step short", "1", kCm30, 1, 0, 1, 0, 11999, true, "Plot size (11.8 in 30.0 cm)"},
      {"two copies with a gap", "1", kCm30, 1, 0, 2, 400, 24399, true,
       "Plot size (24.0 in 61.0 cm)"},
      // 270 degrees and lr: no turn, so the view box is 50 cm wide.
      {"lr compares the width", "19.68503937007874", "3.937007874015748", 3, cutter::kRotate270,
       1, 0, 0, true, "Plot size (19.7 in 50.0 cm)"},
      {"no copies", "1", kCm30, 1, 0, 0, 0, 0, true, ""},
      {"check box off", "1", kCm30, 1, 0, 1, 0, 0, false, ""},
  };
  // The cases share one form and spooler; each rewrites the file and resets the host's question
  // state but not the platform.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rectangle(c.w, c.h);
    Saved(cutter::kSignatureBrsk, c.flags, c.count, c.gap);
    options.FOriginLocation = c.corner;
    host.cutterHeight = c.cutterHeight;
    host.checkHeight = c.checked;
    host.questions.clear();
    // Every question is answered No, so a case that asks one must end with no enddoc.
    host.answer = false;
    spooler->job.calls.clear();
    EXPECT_TRUE(form->Cut());
    // A job is sent exactly when no question was asked; with no copies or the check box off
    // nothing is asked even at a cutter height of 0.
    EXPECT_EQ(form->JobSent(), c.question.empty());
    if (c.question.empty()) {
      EXPECT_TRUE(host.questions.empty());
      EXPECT_TRUE(JobPrinted());
    } else {
      ASSERT_EQ(host.questions.size(), 1u);
      EXPECT_EQ(host.questions[0], c.question +
                                       " exceeds media height.\rPlot will be clipped at Cutter "
                                       "Height.\rDo you wish to send job to cutter anyway? ");
      EXPECT_FALSE(JobPrinted());  // answered No
    }
    // Height questions go through host.questions only, never the message list.
    EXPECT_TRUE(host.messages.empty());
  }
}

TEST_F(CutTest, FailureTable) {
  // The first letter is left off so cases can prepend it: the first driver check reports with "C",
  // the one that fails on the second call with "c".
  const std::string unsupported =
      "ut attempted to non-supported printer driver.\rSelect Brask Trimline printer driver from "
      "drop down box.";
  struct Case {
    const char* name;
    // Runs after the healthy set-up, to break one thing.
    std::function<void(CutTest&)> arrange;
    bool result;
    std::vector<std::string> messages;
    bool printed;
  } cases[] = {
      {"missing file", [](CutTest& t) { std::filesystem::remove(t.Path("CorelTemp.dat")); }, false,
       {"preview exception occurred Cannot open file {path}"}, false},
      {"no nodes", [](CutTest& t) { t.Write("CorelTemp.dat", "\r\n"); }, false,
       {"no artwork in {path}"}, false},
      // 10 million inches is beyond the printer's pixel range: the fourth
      // node fails after three were drawn on the printer canvas.
      {"error in the middle of the drawing pass",
       [](CutTest& t) {
         t.Write("CorelTemp.dat",
                 "0 0 0 0 0 0 0 0 1 0 0\r\n1 0 0 0 0 0 0 0 2 0 0\r\n1 1 0 0 0 0 0 0 3 0 0\r\n"
                 "10000000 0 0 0 0 0 0 0 4 0 0\r\n");
       },
       false, {"preview exception occurred Invalid floating point operation"}, false},
      {"zero width", [](CutTest& t) { t.Write("CorelTemp.dat", "1 0 0 0 0 0 0 0 1 0 0\r1 5 0 0 0 0 0 0 2 0 0"); },
       false, {"preview exception occurred Floating point division by zero"}, false},
      {"not the cutter driver", [](CutTest& t) { t.host.printer = "Laser"; }, false,
       {"C" + unsupported}, false},
      {"defaults without signature",
       [](CutTest& t) {
         // Neither saved properties nor a signature in the driver's defaults, so there is nothing
         // good to fall back on.
         t.options.FDevModePresent = false;
         t.spooler->defaultSignature = 0;
       },
       false,
       {"Default printer driver properties are not from Brask Trimline Driver.\rFrom printers and "
        "faxes delete driver and reinstall driver"},
       false},
      {"saved without signature, defaults good", [](CutTest& t) { t.Saved(0x12345678); }, true,
       {"Incorrect printer driver properties found in registry.  Defaulting properties"}, true},
      {"saved and defaults without signature",
       [](CutTest& t) {
         // The saved signature is rejected first, then the defaults it falls back on are rejected
         // too, giving both messages in that order.
         t.Saved(0);
         t.spooler->defaultSignature = 0;
       },
       false,
       {"Incorrect printer driver properties found in registry.  Defaulting properties",
        "Default printer driver properties are not from Brask Trimline Driver.\rFrom printers and "
        "faxes delete driver and reinstall driver"},
       false},
      {"driver check fails the second time", [](CutTest& t) { t.spooler->driverChecksLeft = 1; },
       false, {"c" + unsupported}, false},
      {"job block without signature", [](CutTest& t) { t.spooler->mergeLosesSignature = true; },
       false,
       {"cut attempted to misconfigured printer driver.\rSelect default properties to load correct "
        "printer driver properties"},
       false},
      {"printer error", [](CutTest& t) { t.spooler->contextPossible = false; }, false,
       {"preview exception occurred Printer selected is not valid"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh, healthy set-up for every case.
    FreshPlatform();
    host.messages.clear();
    host.printer = "Cutter";
    Rectangle("2", "1");
    Saved(cutter::kSignatureMdep);
    c.arrange(*this);
    EXPECT_EQ(form->Cut(), c.result);
    std::vector<std::string> want = c.messages;
    for (std::string& m : want)
      if (auto at = m.find("{path}"); at != std::string::npos)
        m.replace(at, 6, options.FNodeFilePath);
    EXPECT_EQ(host.messages, want);
    EXPECT_EQ(JobPrinted(), c.printed);
    EXPECT_EQ(form->JobSent(), c.printed);
    // Whatever the failure, the form must leave no document open, no progress shown and no
    // hourglass.
    EXPECT_FALSE(printer->Printing());
    EXPECT_FALSE(host.progressShown);
    EXPECT_FALSE(host.hourglass);
  }
}

// Without saved properties the cut takes the driver's defaults and stores them: with the fake
// spooler's default untouched, the stored signature is kSignatureMdep, and the printer name is
// kept too.
TEST_F(CutTest, SavedPropertiesAfterDefaulting) {
  options.FDevModePresent = false;
  Rectangle("2", "1");
  ASSERT_TRUE(form->Cut());
  EXPECT_TRUE(options.FDevModePresent);
  EXPECT_EQ(cutter::ReadU32(options.FDevMode.data(), options.FDevMode.size(),
                            cutter::kSignatureOffset),
            cutter::kSignatureMdep);
  EXPECT_EQ(options.FPrinterName, "Cutter");
  EXPECT_EQ(host.progressCaption, "Retrieving data from CorelDRAW");
}

TEST_F(CutTest, PreviewPlacesAsTheCutWillAndKeepsNothing) {
  Rectangle("2", "1");
  // For each of the four origin corners, a preview from defaults must not store properties, and
  // after a cut stores them a second preview must give the same size label and strokes.
  for (int32_t corner = 0; corner < 4; ++corner) {
    SCOPED_TRACE(corner);
    // Cleared each round so the first preview again runs without saved properties.
    options.FDevModePresent = false;
    options.FOriginLocation = corner;
    ASSERT_TRUE(form->Preview());
    const std::string label = host.SizeLabel();
    const Strokes strokes = host.preview.Strokes();
    EXPECT_FALSE(options.FDevModePresent);
    ASSERT_TRUE(form->Cut());
    ASSERT_TRUE(form->Preview());
    EXPECT_EQ(host.SizeLabel(), label);
    EXPECT_EQ(host.preview.Strokes(), strokes);
  }
}

TEST_F(CutTest, PrinterDrawingAndLargePlot) {
  // Each point is the pixel position plus one: 4 in at 600 dpi gives 2400 + 1 = 2401 and 1 in
  // gives 601; at 1016 dpi, 128 in gives 130048 + 1. Above 128 inches the job is flagged large and
  // drawn at half scale: 128.01 × 1016 / 2 is about 65029, plus 1 is 65030, and the height 508 + 1
  // = 509.
  struct Case {
    const char* name;
    const char* w;
    int32_t dpi;
    bool large;
    Strokes strokes;
  } cases[] = {
      {"4 inches at 600", "4", 600, false,
       {"move (1,601)", "line (2401,601)", "line (2401,1)", "line (1,1)"}},
      {"128 inches: not large", "128", 1016, false,
       {"move (1,1017)", "line (130049,1017)", "line (130049,1)", "line (1,1)"}},
      {"128.01 inches: halved", "128.01", 1016, true,
       {"move (1,509)", "line (65030,509)", "line (65030,1)", "line (1,1)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh each case so the dpi and the merged flags start clean.
    FreshPlatform();
    spooler->dpi = c.dpi;
    Rectangle(c.w, "1");
    Saved(cutter::kSignatureBrsk);
    ASSERT_TRUE(form->Cut());
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(spooler->job.Strokes(), c.strokes);
    EXPECT_EQ(spooler->job.Pens().front(), "pen 0");
    // The large flag must reach both the merged job properties and the saved options.
    EXPECT_EQ((spooler->mergedFlags & cutter::kLargePlot) != 0, c.large);
    EXPECT_EQ(options.LargePlot(), c.large);
    // The preview shows the printer pass too.
    EXPECT_EQ(host.preview.Strokes().size(), 4u);
  }
}

// A long step of the job shows in the status line, which is put back after;
// a window closed meanwhile stops the job, and it is not reported as cut.
TEST_F(CutTest, JobStepsShowInTheStatusLineAndAClosedWindowStopsThem) {
  Saved(cutter::kSignatureBrsk);
  Rectangle("1", "1");
  ASSERT_TRUE(form->Cut());
  EXPECT_TRUE(form->JobSent());
  // One status text while planning, then an empty one that puts the line back.
  EXPECT_EQ(host.jobStatus, (Strokes{"Planning the cut: 50 %", ""}));

  host.jobStatus.clear();
  // The host closes the window when the status line is set, so the second cut stops in the middle
  // of that step.
  host.closeOnJobStatus = true;
  spooler->job.calls.clear();
  EXPECT_FALSE(form->Cut());
  EXPECT_FALSE(form->JobSent());
  EXPECT_FALSE(JobPrinted());
  // The status line is still put back when the job stops.
  EXPECT_EQ(host.jobStatus, (Strokes{"Planning the cut: 50 %", ""}));
  ASSERT_FALSE(host.messages.empty());
  EXPECT_NE(host.messages.back().find("The cut job was cancelled"), std::string::npos)
      << host.messages.back();
}

TEST_F(CutTest, CommandsStartedFromTheMessagePumpDuringAPassAreRefused) {
  // 100 segments: the pass pumps messages after the 32nd, where a click on
  // Preview, Cut or the dump button runs its handler.
  std::string art;
  // Points zig-zag between y 0 and 1, with x and the node number both i, giving 100 segments.
  for (int i = 1; i <= 100; ++i)
    art += std::to_string(i) + " " + std::to_string(i % 2) + " 0 0 0 0 0 0 " + std::to_string(i) +
           " 0 0\r\n";
  Write("CorelTemp.dat", art);
  using Op = std::function<bool(Tmain110form&)>;
  const Op preview = [](Tmain110form& f) { return f.Preview(); };
  const Op cut = [](Tmain110form& f) { return f.Cut(); };
  const Op dump = [](Tmain110form& f) { return f.Dump(); };
  struct Case {
    const char* name;
    Op outer, nested;
    bool outerCuts;
  } cases[] = {
      {"cut, then preview", cut, preview, true}, {"cut, then cut", cut, cut, true},
      {"cut, then dump", cut, dump, true},       {"preview, then preview", preview, preview, false},
      {"preview, then cut", preview, cut, false}, {"preview, then dump", preview, dump, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshPlatform();
    Saved(cutter::kSignatureBrsk);
    host.messages.clear();
    // nestedRuns counts every pump; only the first runs the nested command, so later pumps do not
    // start it again.
    int nestedRuns = 0;
    bool nestedResult = true;
    host.onPump = [&] {
      if (nestedRuns++ == 0) nestedResult = c.nested(*form);
    };
    // The outer command must still succeed when the nested one is refused while it runs.
    EXPECT_TRUE(c.outer(*form));
    host.onPump = nullptr;
    ASSERT_GE(nestedRuns, 1);
    // A refused command returns false and adds no message.
    EXPECT_FALSE(nestedResult);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.preview.Strokes().size(), 100u);
    if (c.outerCuts) {
      EXPECT_EQ(spooler->job.Strokes().size(), 100u);
      // One startdoc and one enddoc: a nested cut did not open a second job.
      EXPECT_EQ(std::count(spooler->job.calls.begin(), spooler->job.calls.end(), "startdoc"), 1);
      EXPECT_EQ(std::count(spooler->job.calls.begin(), spooler->job.calls.end(), "enddoc"), 1);
      EXPECT_TRUE(form->JobSent());
    } else {
      // A preview alone never reaches the spooler.
      EXPECT_TRUE(spooler->job.calls.empty());
    }
    // The command over, the pipeline takes the next one.
    EXPECT_TRUE(form->Preview());
  }
}

}  // namespace
}  // namespace pipeline
