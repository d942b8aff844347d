// The built-in driver's HP-GL: orientation, large plot, repeats and the
// flattening of curves, read back by a parser and rendered by hp2xx.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "driver/CutPlan.h"
#include "settings/CutterDriver.h"
#include "testsupport/HpglReader.h"

namespace {

using testsupport::Line;
using testsupport::Pt;

constexpr double W = 2000, H = 1000;  // the frame drawn around everything
const Pt kCurve[4] = {{200, 800}, {600, 100}, {1400, 950}, {1800, 300}};
const std::vector<Pt> kFrame = {{0, 0}, {W, 0}, {W, H}, {0, H}, {0, 0}};
const std::vector<Pt> kMarker = {{100, 100}, {600, 350}};

driver::Drawing TestDrawing() {
  driver::Drawing d;
  d.MoveTo(0, 0);
  for (size_t i = 1; i < kFrame.size(); ++i) d.LineTo(int32_t(kFrame[i].X), int32_t(kFrame[i].Y));
  d.MoveTo(100, 100);
  d.LineTo(600, 350);
  d.MoveTo(200, 800);
  d.BezierTo({600, 100}, {1400, 950}, {1800, 300});
  return d;
}

Pt BezierAt(const Pt p[4], double t) {
  double u = 1 - t;
  double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, e = t * t * t;
  return {a * p[0].X + b * p[1].X + c * p[2].X + e * p[3].X,
          a * p[0].Y + b * p[1].Y + c * p[2].Y + e * p[3].Y};
}

double DistToPolyline(Pt q, const std::vector<Pt>& l) {
  double best = 1e18;
  for (size_t i = 0; i + 1 < l.size(); ++i) {
    double dx = l[i + 1].X - l[i].X, dy = l[i + 1].Y - l[i].Y;
    double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((q.X - l[i].X) * dx + (q.Y - l[i].Y) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    best = std::min(best, std::hypot(l[i].X + t * dx - q.X, l[i].Y + t * dy - q.Y));
  }
  return best;
}

using Mapping = std::function<Pt(Pt)>;  // pixel (Y down) to plotter steps (Y up)

struct Case {
  const char* Name;
  uint32_t Flags;
  int32_t Copies;
  int32_t Gap;
  Mapping Map;
  bool Upright;  // the plot is taller than wide
};

const Case kCases[] = {
    {"plain", 0, 1, 0, [](Pt p) { return Pt{p.X, H - p.Y}; }, false},
    {"rotate90", cutter::kRotate90, 1, 0, [](Pt p) { return Pt{p.Y, p.X}; }, true},
    {"rotate180", cutter::kRotate180, 1, 0, [](Pt p) { return Pt{W - p.X, p.Y}; }, false},
    {"rotate270", cutter::kRotate270, 1, 0, [](Pt p) { return Pt{H - p.Y, W - p.X}; }, true},
    {"mirrorX", cutter::kMirrorX, 1, 0, [](Pt p) { return Pt{W - p.X, H - p.Y}; }, false},
    {"mirrorY", cutter::kMirrorY, 1, 0, [](Pt p) { return Pt{p.X, p.Y}; }, false},
    {"largePlot", cutter::kLargePlot, 1, 0, [](Pt p) { return Pt{2 * p.X, 2 * (H - p.Y)}; }, false},
    {"repeat3", 0, 3, 150, [](Pt p) { return Pt{p.X, H - p.Y}; }, true},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.Name; }

// The plot as the test expects it, copy by copy; the curve finely sampled.
std::vector<Line> Expected(const Case& c, int CurveSamples) {
  std::vector<Line> out;
  for (int k = 0; k < c.Copies; ++k) {
    double dy = k * (H + c.Gap);
    auto map = [&](Pt p) {
      Pt q = c.Map(p);
      return Pt{q.X, q.Y + dy};
    };
    Line frame, marker, curve;
    for (auto p : kFrame) frame.push_back(map(p));
    for (auto p : kMarker) marker.push_back(map(p));
    for (int i = 0; i <= CurveSamples; ++i) curve.push_back(map(BezierAt(kCurve, double(i) / CurveSamples)));
    out.insert(out.end(), {frame, marker, curve});
  }
  return out;
}

std::string HpglOf(const std::vector<Line>& lines) {
  std::string s = "IN;SP1;";
  for (const auto& l : lines) {
    s += "PU" + std::to_string(std::lround(l[0].X)) + "," + std::to_string(std::lround(l[0].Y)) + ";PD";
    for (size_t i = 1; i < l.size(); ++i)
      s += (i > 1 ? "," : "") + std::to_string(std::lround(l[i].X)) + "," +
           std::to_string(std::lround(l[i].Y));
    s += ";";
  }
  return s + "PU;SP0;";
}

driver::JobSettings SettingsOf(const Case& c) {
  driver::JobSettings s;
  s.OrientationFlags = c.Flags;
  s.RepeatCount = c.Copies;
  s.RepeatGap = c.Gap;
  return s;
}

// The driver chooses the order, the direction and where a closed line starts:
// lines are compared in one form, rounded to steps, an open one from its
// smaller end, a closed one from its smallest point and towards its smaller
// neighbour.
bool Less(Pt a, Pt b) { return a.X < b.X || (a.X == b.X && a.Y < b.Y); }
Line Canonical(Line l) {
  for (auto& p : l) p = {double(std::lround(p.X)), double(std::lround(p.Y))};
  bool closed = l.size() > 3 && l.front().X == l.back().X && l.front().Y == l.back().Y;
  if (!closed) {
    if (Less(l.back(), l.front())) std::reverse(l.begin(), l.end());
    return l;
  }
  l.pop_back();
  std::rotate(l.begin(), std::min_element(l.begin(), l.end(), Less), l.end());
  if (Less(l.back(), l[1])) std::reverse(l.begin() + 1, l.end());
  l.push_back(l.front());
  return l;
}
bool SameEnds(const Line& a, const Line& b) {
  return a.front().X == b.front().X && a.front().Y == b.front().Y && a.back().X == b.back().X &&
         a.back().Y == b.back().Y;
}

class PlotterCases : public ::testing::TestWithParam<Case> {};

TEST_P(PlotterCases, HpglCarriesTheDrawingInTheCuttersFrame) {
  const Case& c = GetParam();
  driver::JobSettings s = SettingsOf(c);
  s.Cut.OvercutMm = 0;
  std::string text = driver::CutProgram(TestDrawing(), s);
  testsupport::Program prog = testsupport::Parse(text);
  ASSERT_EQ(prog.Error, "");
  EXPECT_TRUE(prog.Initialised);
  EXPECT_EQ(prog.SelectedPen, 1);
  EXPECT_TRUE(prog.PenPutAway);

  std::vector<Line> want = Expected(c, 4000);
  ASSERT_EQ(prog.Lines.size(), want.size());
  std::vector<Line> got;
  for (const auto& l : prog.Lines) got.push_back(Canonical(l));
  for (size_t i = 0; i < want.size(); ++i) {
    const Line exp = Canonical(want[i]);
    if (i % 3 != 2) {  // straight lines land exactly
      auto same = [](Pt a, Pt b) { return a.X == b.X && a.Y == b.Y; };
      bool found = false;
      for (const auto& g : got)
        found |= g.size() == exp.size() && std::equal(g.begin(), g.end(), exp.begin(), same);
      EXPECT_TRUE(found) << "line " << i << " is not cut as drawn";
      continue;
    }
    // The curve: ends exact, no chord more than 0.05 mm (2 steps) off the
    // curve, and no part of the curve farther than that from the chords.
    auto match =
        std::find_if(got.begin(), got.end(), [&](const Line& g) { return SameEnds(g, exp); });
    ASSERT_NE(match, got.end()) << "no line with the ends of curve " << i;
    const Line& g = *match;
    ASSERT_GE(g.size(), 8u);
    const Line& fine = want[i];
    double worst = 0;
    for (size_t j = 0; j + 1 < g.size(); ++j)
      for (double t : {0.0, 0.25, 0.5, 0.75})
        worst = std::max(worst, DistToPolyline({g[j].X + t * (g[j + 1].X - g[j].X),
                                                g[j].Y + t * (g[j + 1].Y - g[j].Y)},
                                               fine));
    for (auto q : fine) worst = std::max(worst, DistToPolyline(q, g));
    EXPECT_LE(worst, 2.0) << "curve strays " << worst * 0.025 << " mm";
  }
}

TEST_P(PlotterCases, Hp2xxRendersTheSamePictureAsTheExpectedGeometry) {
  const Case& c = GetParam();
  std::string name = c.Name;
  auto got = testsupport::Render(driver::CutProgram(TestDrawing(), SettingsOf(c)), name + "_got");
  auto want = testsupport::Render(HpglOf(Expected(c, 400)), name + "_want");
  ASSERT_GT(got.W, 0) << "hp2xx failed";
  ASSERT_GT(want.W, 0) << "hp2xx failed on the reference";
  ASSERT_EQ(got.W, want.W);
  ASSERT_EQ(got.H, want.H);
  EXPECT_EQ(got.H > got.W, c.Upright);
  ASSERT_GT(got.Ink(), 100);
  // Rasterising chords and samples may differ by a pixel, never by more.
  EXPECT_LE(testsupport::InkAwayFrom(got, want, 1), got.Ink() / 200);
  EXPECT_LE(testsupport::InkAwayFrom(want, got, 1), want.Ink() / 200);
}

INSTANTIATE_TEST_SUITE_P(Orientations, PlotterCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(Plotter, EmptyJobIsAValidProgramWithoutCuts) {
  auto p = testsupport::Parse(driver::CutProgram(driver::Drawing(), {}));
  EXPECT_EQ(p.Error, "");
  EXPECT_TRUE(p.Initialised);
  EXPECT_TRUE(p.Lines.empty());
}

TEST(Plotter, RepeatCountIsCutDownAndNegativeGapIgnored) {
  driver::Drawing d;
  d.MoveTo(0, 0);
  d.LineTo(10, 10);
  driver::JobSettings s;
  s.RepeatCount = 100000;
  s.RepeatGap = -50;
  auto lines = driver::PlotLines(d, s);
  ASSERT_EQ(lines.size(), size_t(driver::kMaxRepeatCount));
  // Copies touch but never overlap when the gap is negative.
  EXPECT_EQ(lines[1][0].Y - lines[0][0].Y, 10);
}

}  // namespace

namespace {

// Curves whose middle reaches past every point the lines pass through: the
// plot must still start at 0,0 and the sizes told beforehand must hold it.
TEST(Plotter, BulgingCurvesPlaceThePlotAndFitTheToldSizes) {
  struct Bulge {
    const char* Name;
    uint32_t Flags;
  };
  const Bulge cases[] = {{"plain", 0},
                         {"mirrored", cutter::kMirrorX | cutter::kMirrorY},
                         {"turned", cutter::kRotate90},
                         {"large", cutter::kLargePlot | cutter::kRotate90}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    driver::Drawing d;
    d.MoveTo(1000, 1000);
    d.BezierTo({1000, -2000}, {1300, -2000}, {1300, 1000});  // above, far
    d.BezierTo({4000, 1000}, {4000, 1200}, {1300, 1200});    // right
    d.BezierTo({1250, 3000}, {1050, 4000}, {1000, 1200});    // below
    d.BezierTo({-700, 1100}, {-900, 1100}, {1000, 1001});    // left
    d.MoveTo(1100, 1100);
    d.LineTo(1200, 1100);
    d.BezierTo({1200.4, 1100.2}, {1200.6, 1100.4}, {1201, 1101});  // within a step
    driver::JobSettings s;
    s.OrientationFlags = c.Flags;
    s.RepeatCount = 2;
    size_t toldLines = 0, toldPoints = 0, lines = 0, points = 0;
    double minX = 1e18, minY = 1e18;
    driver::ForEachPlotLine(
        d, s,
        [&](const std::vector<driver::PlotPoint>& l) {
          ++lines, points += l.size();
          for (const auto& p : l) minX = std::min(minX, p.X), minY = std::min(minY, p.Y);
        },
        [&](size_t Lines, size_t Points) { toldLines = Lines, toldPoints = Points; });
    EXPECT_GE(minX, 0);
    EXPECT_LT(minX, 1);
    EXPECT_GE(minY, 0);
    EXPECT_LT(minY, 1);
    EXPECT_EQ(toldLines, lines);
    EXPECT_GE(toldPoints, points);
    EXPECT_GT(points, 100u);  // the curves were flattened
  }
}

}  // namespace

namespace {

// Scribbles of lines and curves, many batches' worth of points.
driver::Drawing Scribbles(int Paths) {
  driver::Drawing d;
  uint32_t seed = 5;
  auto rnd = [&](int n) { return int32_t((seed = seed * 1103515245u + 12345u) >> 8) % n; };
  for (int i = 0; i < Paths; ++i) {
    int32_t x = rnd(40000), y = rnd(20000);
    d.MoveTo(x, y);
    for (int k = 0; k < 10; ++k) {
      int32_t nx = x + rnd(1200) - 600, ny = y + rnd(1200) - 600;
      if (k % 2)
        d.LineTo(nx, ny);
      else
        d.BezierTo({double(x + rnd(900) - 450), double(y + rnd(900) - 450)},
                   {double(nx + rnd(900) - 450), double(ny + rnd(900) - 450)}, {double(nx), double(ny)});
      x = nx, y = ny;
    }
  }
  return d;
}

bool SameLines(const std::vector<std::vector<driver::PlotPoint>>& A,
               const std::vector<std::vector<driver::PlotPoint>>& B) {
  auto same = [](driver::PlotPoint p, driver::PlotPoint q) { return p.X == q.X && p.Y == q.Y; };
  return std::equal(A.begin(), A.end(), B.begin(), B.end(), [&](const auto& a, const auto& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), same);
  });
}

TEST(Plotter, CurvesFlattenedOnASecondThreadGiveTheSameLinesInTheSameOrder) {
  const driver::Drawing d = Scribbles(3000);
  driver::JobSettings s;
  s.RepeatCount = 2;
  s.OrientationFlags = cutter::kMirrorX;
  const auto here = driver::PlotLines(d, s, driver::HelperThreads::Never);
  ASSERT_GT(here.size(), 5000u);
  size_t points = 0;
  for (const auto& l : here) points += l.size();
  ASSERT_GT(points, 400000u);  // many batches, the queue full at times
  EXPECT_TRUE(SameLines(driver::PlotLines(d, s, driver::HelperThreads::Always), here));
  EXPECT_TRUE(SameLines(driver::PlotLines(d, s, driver::HelperThreads::ForLargeJobs), here));
}

// The caller refusing a line midway (a plot too large, say) ends the job at
// once: the error reaches the caller, and the thread that flattens stops.
TEST(Plotter, ALineRefusedMidwayStopsTheFlatteningThread) {
  const driver::Drawing d = Scribbles(3000);
  for (size_t refuse : {size_t(0), size_t(1), size_t(1500), size_t(2999)}) {
    SCOPED_TRACE(refuse);
    size_t taken = 0;
    EXPECT_THROW(driver::ForEachPlotLine(
                     d, {},
                     [&](const std::vector<driver::PlotPoint>&) {
                       if (taken++ == refuse) throw driver::PlotTooLarge();
                     },
                     {}, driver::HelperThreads::Always),
                 driver::PlotTooLarge);
    EXPECT_EQ(taken, refuse + 1);
  }
}

// The whole program, its HP-GL made on a helper thread while the strokes are
// planned: the same bytes as made on one thread, blade offset and overcut
// included (each stroke's blade carries over to the next).
TEST(CutPlan, TextMadeBesideThePlanIsTheSameProgram) {
  const driver::Drawing d = Scribbles(3000);
  driver::JobSettings s;
  s.Cut.BladeOffsetMm = 0.25;
  s.Cut.OvercutMm = 1;
  const std::string here = driver::CutProgram(d, s, {}, driver::HelperThreads::Never);
  ASSERT_GT(here.size(), size_t(40) << 16);  // many pieces, the queues full at times
  EXPECT_EQ(driver::CutProgram(d, s, {}, driver::HelperThreads::Always), here);
  EXPECT_EQ(driver::CutProgram(d, s, {}, driver::HelperThreads::ForLargeJobs), here);
}

// A piece the writer refuses (a port gone, say) or a plan cancelled while the
// strokes are written ends the job at once: the error reaches the caller, and
// the thread that makes the text stops.
TEST(CutPlan, APieceRefusedOrAPlanCancelledStopsTheTextThread) {
  const driver::Drawing d = Scribbles(3000);
  for (size_t refuse : {size_t(0), size_t(1), size_t(20)}) {
    SCOPED_TRACE(refuse);
    size_t taken = 0;
    EXPECT_THROW(driver::WriteCutProgram(
                     driver::Drawing(d), {},
                     [&](std::string_view) {
                       if (taken++ == refuse) throw std::runtime_error("port gone");
                     },
                     {}, driver::HelperThreads::Always),
                 std::runtime_error);
    EXPECT_EQ(taken, refuse + 1);
  }
  size_t pieces = 0;
  EXPECT_THROW(driver::WriteCutProgram(
                   driver::Drawing(d), {}, [&](std::string_view) { ++pieces; },
                   [](double Fraction) { return Fraction < 0.95; }, driver::HelperThreads::Always),
               driver::PlanCancelled);
  EXPECT_GT(pieces, 0u);  // cancelled while the strokes were being written
}

}  // namespace
