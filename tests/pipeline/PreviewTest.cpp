// Placement, scaling and drawing of the artwork on the preview and printer
// canvases, the size label and the preview's failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipeline/Main110.h"
#include "settings/CutterDriver.h"
#include "platform/Platform.h"
#include "settings/Option.h"
#include "settings/ZephPrinters.h"
#include "testsupport/PipelineFakes.h"
#include "testsupport/TempFolder.h"

namespace pipeline {
namespace {

using testsupport::FakePipelineHost;
using testsupport::RecordingCanvas;
using testsupport::TempFolderTest;

using Strokes = std::vector<std::string>;

// The values are stored straight into FOriginLocation, so their numbers must stay as they are: ll
// is 1, the corner the picture test labels as origin lower left.
enum Corner : uint8_t { ul = 0, ll = 1, ur = 2, lr = 3 };

// The form is declared last because members are built in declaration order and it is built from
// options and printer.
class PipelineTest : public TempFolderTest {
 protected:
  // The base SetUp runs first so that Path resolves inside the temporary folder; the artwork path
  // then names the one file Artwork writes.
  void SetUp() override {
    TempFolderTest::SetUp();
    form.SetHost(&host);
    options.FNodeFilePath = Path("CorelTemp.dat");
  }
  // Saved driver properties with these orientation flags.
  void SavedProperties(uint32_t flags) {
    // The signature goes in before the flags; without it the saved block carries only orientation
    // flags.
    options.FDevModePresent = true;
    cutter::WriteU32(options.FDevMode.data(), options.FDevMode.size(),
                     cutter::kSignatureOffset, cutter::kSignatureBrsk);
    cutter::WriteU32(options.FDevMode.data(), options.FDevMode.size(),
                     cutter::kOrientationFlagsOffset, flags);
  }
  // Every call overwrites the same file, so a test that previews twice draws only the latest
  // artwork.
  void Artwork(const std::string& lines) { Write("CorelTemp.dat", lines); }

  Toption options;
  FakePipelineHost host;
  // The spooler comes from the installed platform, so a platform must be installed before the
  // fixture is built.
  TPrinter printer{*platform::GetPlatform().spooler};
  Tmain110form form{options, printer};
};

// Three line records: (0,0) to (4,0) to (4,1) inches.
const char* kLShape =
    "0 0 0 0 0 0 0 0 1 0 0\r\n"
    "4 0 0 0 0 0 0 0 2 0 0\r\n"
    "4 1 0 0 0 0 0 0 3 0 0\r\n";

TEST_F(PipelineTest, PreviewPixelsForEveryCorner) {
  // Image 450 x 300 with a margin of 10 on each side: a 4 by 1 inch artwork
  // scales by 430/4 = 107.5 unturned and by 280/4 = 70 when turned by a
  // quarter, and starts 10 pixels in.
  struct Case {
    const char* name;
    bool saved;
    Corner corner;
    Strokes strokes;
  } cases[] = {
      {"no properties, ll: no turn", false, ll, {"move (10,117)", "line (440,117)", "line (440,10)"}},
      {"no properties, lr: no turn", false, lr, {"move (10,117)", "line (440,117)", "line (440,10)"}},
      {"no properties, ul: two turns", false, ul, {"move (440,10)", "line (10,10)", "line (10,117)"}},
      {"no properties, ur: one turn", false, ur, {"move (80,290)", "line (80,10)", "line (10,10)"}},
      {"saved, no rotation, ul: three turns", true, ul, {"move (10,10)", "line (10,290)", "line (80,290)"}},
      {"saved, no rotation, ur: two turns", true, ur, {"move (440,10)", "line (10,10)", "line (10,117)"}},
  };
  // Worked numbers for ll: x runs 10 + 107.5 × 4 = 440, and the 1-inch height puts y = 0 at 10 +
  // 107.5 = 117 and y = 1 at 10.
  Artwork(kLShape);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without saved properties; otherwise a case with saved false would inherit
    // the block an earlier case wrote.
    options.FDevModePresent = false;
    options.FDevMode.fill(0);
    if (c.saved) SavedProperties(0);
    options.FOriginLocation = c.corner;
    ASSERT_TRUE(form.Preview());
    // Exact equality across cases holds only if each Preview leaves just its own strokes on the
    // host's preview canvas.
    EXPECT_EQ(host.preview.Strokes(), c.strokes);
    EXPECT_TRUE(host.messages.empty());
  }
}

// Read from the table, one quarter turn maps (x, y) to (y, −x), so raw (1, −2) becomes (−2, −1),
// and three turns give (2, 1). Mirror X first gives (−1, −2) and then, after one turn, (−2, 1).
TEST_F(PipelineTest, TransformOfOnePoint) {
  // The point (1, 2) of the file is raw (1, -2); the view point after mirror
  // and quarter turns.
  struct Case {
    const char* name;
    bool saved;
    uint32_t flags;
    Corner corner;
    long double x, y;
  } cases[] = {
      {"180 and lr: three turns", true, cutter::kRotate180, lr, 2, 1},
      {"180 and ur: none", true, cutter::kRotate180, ur, 1, -2},
      {"270 wins over 90", true, cutter::kRotate90 | cutter::kRotate270, ll, 2, 1},
      {"mirror X before one turn", true, cutter::kMirrorX, lr, -2, 1},
      {"mirror Y, no turn", true, cutter::kMirrorY, ll, 1, 2},
      {"no properties, ur: one turn", false, 0, ur, -2, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    options.FDevModePresent = false;
    options.FDevMode.fill(0);
    if (c.saved) SavedProperties(c.flags);
    options.FOriginLocation = c.corner;
    // LoadPlacement takes the orientation from options without a full Preview, so DrawNode below
    // sees this case's corner and flags.
    form.LoadPlacement();
    form.FMode = 0;
    TRealPoint next{1, 2};
    form.DrawNode(1, 0, {1, 2}, {}, {}, next, 0);
    // The comparisons are exact because every expected coordinate is a small integer.
    EXPECT_EQ(form.FRawPts[0].X, 1);
    EXPECT_EQ(form.FRawPts[0].Y, -2);
    EXPECT_EQ(form.FViewPts[0].X, c.x);
    EXPECT_EQ(form.FViewPts[0].Y, c.y);
  }
}

TEST_F(PipelineTest, SizeLabelAndScale) {
  // 12 segments spanning 10 by 5 inches.
  std::string art;
  // The width comes out exactly 10 because the last record, i = 11, gives "10.000000" cut to six
  // characters, "10.000". The y values alternate between 0 and 5.
  for (int i = 0; i < 12; ++i)
    art += std::to_string(i * 10 / 11.0).substr(0, 6) + " " + std::to_string(i % 2 * 5) +
           " 0 0 0 0 0 0 " + std::to_string(i + 1) + " 0 0\r";
  Artwork(art);
  ASSERT_TRUE(form.Preview());
  // Centimetres are inches times 2.54: 10 gives 25.40 and 5 gives 12.70.
  EXPECT_EQ(host.label, "Preview size (10.00,5.00) inches  (25.40,12.70) cm   12 segments");
  EXPECT_EQ(form.FNodeCount, 24);  // extents pass and drawing pass
  // 450 x 300 less a margin of 10 on each side: min(430 / 10, 280 / 5) = 43.
  EXPECT_DOUBLE_EQ(double(form.FScale.X), 43.0);
  EXPECT_EQ(form.FScale.X, form.FScale.Y);

  // 4 by 1 inches into 450 x 300 less the margins: across 107.5, down 280;
  // both the smaller.
  Artwork(kLShape);
  options.FOriginLocation = ll;
  ASSERT_TRUE(form.Preview());
  EXPECT_EQ(form.FScale.X, 107.5L);
  EXPECT_EQ(form.FScale.Y, 107.5L);
  // After Preview returns, neither the progress display nor the hourglass is left on.
  EXPECT_FALSE(host.progressShown);
  EXPECT_FALSE(host.hourglass);
}

TEST_F(PipelineTest, ExtentsIncludeControlPointsAndLinesDropTheirEndPoint) {
  // A curve from (0,0) to (2,0) whose handles reach 1 inch up and down, and a
  // line whose end point in the file lies far away.
  Artwork("0 0 1 90 1 -90 2 0 1 1 0\r\n"
          "3 0 0 0 0 0 50 50 2 0 0\r\n");
  options.FOriginLocation = ll;
  ASSERT_TRUE(form.Preview());
  // The width is 3 (x 0 to 3) and the height 2 (handles 1 up and 1 down). The far end point (50,
  // 50) in the file does not widen the box.
  EXPECT_EQ(host.label, "Preview size (3.00,2.00) inches  (7.62,5.08) cm   2 segments");
  // The line record's Next holds its own point (3, 0), not the (50, 50) written in the file.
  EXPECT_EQ(form.FNodes[1].Next.X, 3);
  EXPECT_EQ(form.FNodes[1].Next.Y, 0);
}

TEST_F(PipelineTest, CurvesAndSubpaths) {
  // ll, no turn. Box: x 0..4, y -2..2 (curve handles 2 inches up/down).
  Artwork("1 0 0 0 0 0 1 0 2 0 0\r\n"      // line, first record is not VNum 1
          "0 0 2 90 2 -90 4 0 1 1 0\r\n"   // curve starting a subpath
          "4 0 0 0 0 0 0 0 2 1 0\r\n"      // curve with zero handles: straight
          "2 1 0 0 0 0 3 1 1 1 0\r\n"      // zero handles, VNum 1: move only
          "3 1 1 0 1 180 4 2 2 1 0\r\n");  // curve joined to the current point
  options.FOriginLocation = ll;
  // Here x pixel = 10 + 70x and y pixel = 150 − 70y. The first handle, 2 inches at 90 degrees from
  // (0, 0), lands at (0, 2) and is drawn at (10, 10); the end (4, 0) is drawn at (290, 150).
  ASSERT_TRUE(form.Preview());
  // Scale: min(430/4, 280/4) = 70, the artwork 10 pixels in from the edges.
  EXPECT_EQ(host.preview.Strokes(),
            (Strokes{"line (80,150)",
                     "bezier (10,150) (10,10) (290,290) (290,150)", "move (290,150)",
                     "line (10,150)",
                     "move (150,80)",
                     "line (220,80)", "bezier (220,80) (290,80) (220,10) (290,10)", "move (290,10)"}));
}

// 0xC9C9C9 is greyed on the preview like white is, but 0xC8FFFF and 0xFFFFC8, each with one
// channel at 0xC8, keep their colour. The printer always receives the colour unchanged.
TEST_F(PipelineTest, PenColours) {
  struct Case {
    int32_t color;
    std::string preview;
  } cases[] = {
      {0xFFFFFF, "pen c8c8c8"}, {0xC9C9C9, "pen c8c8c8"}, {0xC8FFFF, "pen c8ffff"},
      {0x0000FF, "pen ff"},     {0xFFFFC8, "pen ffffc8"},
  };
  RecordingCanvas printer(1000, 1000);
  // DrawNode is called without Preview, so the canvases, scale and dpi it reads are set by hand.
  form.FPreviewCanvas = &host.preview;
  form.FPrinterCanvas = &printer;
  form.FScale = {1, 1};
  form.FDpi = 600;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.color);
    host.preview.calls.clear();
    printer.calls.clear();
    TRealPoint next{};
    form.FMode = 3;
    form.DrawNode(1, 0, {}, {}, {}, next, c.color);
    EXPECT_EQ(host.preview.Pens(), Strokes{c.preview});
    std::ostringstream hex;
    hex << "pen " << std::hex << c.color;
    EXPECT_EQ(printer.Pens(), Strokes{hex.str()});
    form.FMode = 2;  // the preview pass leaves the printer alone
    printer.calls.clear();
    form.DrawNode(1, 0, {}, {}, {}, next, c.color);
    EXPECT_TRUE(printer.calls.empty());
  }
}

// From the cases, a printer point is (raw − FRawMin) × FDpi, halved when FLargePlot, plus one. At
// 600 dpi, 4 inches gives 2401 across and (0 − (−1)) × 600 + 1 = 601 down; at 1016 dpi a large
// plot gives 200 × 508 + 1 = 101601.
TEST_F(PipelineTest, PrinterPoints) {
  RecordingCanvas printer(1000, 1000);
  form.FPreviewCanvas = &host.preview;
  form.FPrinterCanvas = &printer;
  form.FScale = {1, 1};
  form.FRawMin = {0, -1};
  struct Case {
    const char* name;
    int32_t dpi;
    bool large;
    long double x;
    std::string line;
  } cases[] = {
      {"4 inches at 600", 600, false, 4, "line (2401,601)"},
      {"200 inches halved at 1016", 1016, true, 200, "line (101601,509)"},
      {"0.5 inch at 1016", 1016, false, 0.5L, "line (509,1017)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    printer.calls.clear();
    form.FDpi = c.dpi;
    form.FLargePlot = c.large;
    form.FMode = 3;
    TRealPoint next{};
    form.DrawNode(2, 0, {c.x, 0}, {}, {}, next, 0);
    EXPECT_EQ(printer.Strokes(), Strokes{c.line});
  }
}

TEST_F(PipelineTest, RepaintEvery32ndNode) {
  form.FPreviewCanvas = &host.preview;
  form.FScale = {1, 1};
  form.FMode = 2;
  TRealPoint next{};
  auto draw = [&](int n) {
    for (int i = 0; i < n; ++i) form.DrawNode(2, 0, {}, {}, {}, next, 0);
  };
  // A pump comes on every 32nd node: 31 nodes give none, the 32nd gives one, and nodes 33 to 64
  // give the second.
  draw(31);
  EXPECT_EQ(host.pumps, 0);
  draw(1);
  EXPECT_EQ(host.pumps, 1);
  EXPECT_EQ(host.preview.repaints, 1);
  draw(32);
  EXPECT_EQ(host.pumps, 2);
  // The counter carries over between passes.
  form.FPaintCounter = -5;
  draw(1);
  EXPECT_EQ(host.pumps, 3);
}

TEST_F(PipelineTest, PreviewFailuresAndEmptyArtwork) {
  struct Case {
    const char* name;
    const char* art;  // null: no file
    bool result;
    std::string message;
  } cases[] = {
      {"missing file", nullptr, false, "preview exception occurred Cannot open file "},
      {"one horizontal line", "0 0 0 0 0 0 0 0 1 0 0\r5 0 0 0 0 0 0 0 2 0 0\r", false,
       "preview exception occurred Floating point division by zero"},
      {"all zero", "0 0 0 0 0 0 0 0 0 0 0\r0 0 0 0 0 0 0 0 0 0 0\r", false,
       "preview exception occurred Floating point division by zero"},
      {"blank lines only", "\r\n . \r\n;\r\n", true, ""},
      {"integer column out of range", "0 0 0 0 0 0 0 0 1E12 0 0\r", false,
       "preview exception occurred Invalid floating point operation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is removed so that the missing-file case finds none; every other case writes it
    // again.
    std::filesystem::remove(Path("CorelTemp.dat"));
    if (c.art) Artwork(c.art);
    host.messages.clear();
    // The label is set to a stale value so the check proves Preview resets it even when it fails.
    host.label = "old";
    EXPECT_EQ(form.Preview(), c.result);
    EXPECT_EQ(host.label, "Preview size ");
    EXPECT_TRUE(host.preview.Strokes().empty());
    // The preview is always cleared to white over the whole 450 × 300 image first, whether or not
    // drawing follows.
    EXPECT_EQ(host.preview.calls.front(), "fill (0,0) (450,300) ffffff");
    if (c.message.empty()) {
      EXPECT_TRUE(host.messages.empty());
    } else {
      ASSERT_EQ(host.messages.size(), 1u);
      std::string want = c.message;
      // For a missing file, the message ends with the path that could not be opened.
      if (!c.art) want += options.FNodeFilePath;
      EXPECT_EQ(host.messages[0], want);
    }
    EXPECT_FALSE(host.progressShown);
    EXPECT_FALSE(host.hourglass);
  }
}

// Inputs out of range must end in one of two outcomes, either a drawing with no message or a
// single message with the preview prefix, and never more than one message.
TEST_F(PipelineTest, HostileNumbersGiveAMessageOrADrawing) {
  const char* arts[] = {
      "1E4000 0 0 0 0 0 0 0 1 0 0\r0 1 0 0 0 0 0 0 2 0 0\r",
      "0 0 1E4000 45 0 0 1 1 1 1 0\r",
      "0 0 1 1E4000 0 0 1 1 1 1 0\r",
      "1E-4000 1E-4000 0 0 0 0 0 0 1 0 0\r1E-4001 0 0 0 0 0 0 0 2 0 0\r",
      "99999999999999999999 0 0 0 0 0 0 0 1 0 0\r-1 -1 0 0 0 0 0 0 2 0 0\r",
  };
  for (const char* art : arts) {
    SCOPED_TRACE(art);
    Artwork(art);
    host.messages.clear();
    bool ok = form.Preview();
    if (ok) {
      EXPECT_TRUE(host.messages.empty());
    } else {
      ASSERT_EQ(host.messages.size(), 1u);
      // rfind from position 0 matches only at the start, so this is a prefix check.
      EXPECT_EQ(host.messages[0].rfind("preview exception occurred ", 0), 0u);
    }
  }
}

TEST_F(PipelineTest, TwoMillionRecordsOnOneSubpath) {
  // One first record, then 1,999,999 more on the same subpath: x cycles 0 to 999 and y 0 to 6,
  // giving the 999 by 6 inch label. That is 999 × 2.54 = 2537.46 cm.
  std::string art = "0 0 0 0 0 0 0 0 1 0 255\r\n";
  // About 20 bytes per record are reserved so that building the large string does not keep
  // reallocating.
  art.reserve(2000000 * 20);
  for (int i = 1; i < 2000000; ++i)
    art += std::to_string(i % 1000) + " " + std::to_string(i % 7) + " 0 0 0 0 0 0 2 0 255\r\n";
  Artwork(art);
  options.FOriginLocation = ll;
  ASSERT_TRUE(form.Preview());
  EXPECT_EQ(host.label, "Preview size (999.00,6.00) inches  (2537.46,15.24) cm   2000000 segments");
  size_t strokes = 0;
  // Only moves and lines are counted, by their first letter. The expected two million is one
  // stroke per record.
  for (const auto& c : host.preview.calls) strokes += c[0] == 'l' || c[0] == 'm';
  EXPECT_EQ(strokes, 2000000u);
}

}  // namespace
}  // namespace pipeline
