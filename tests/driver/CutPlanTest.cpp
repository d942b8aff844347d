// How the built-in driver cuts: strokes, order, overcut, blade offset and park,
// read back from its HP-GL.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <set>

#include "driver/CutPlan.h"
#include "testsupport/HpglReader.h"

namespace {

using testsupport::Line;
using testsupport::Pt;

constexpr double kOvercutSteps = 0.5 * driver::kStepsPerMm;  // the default overcut

double Dist(Pt a, Pt b) { return std::hypot(a.X - b.X, a.Y - b.Y); }
bool Same(Pt a, Pt b) { return a.X == b.X && a.Y == b.Y; }
double Length(const Line& l) {
  double s = 0;
  for (size_t i = 1; i < l.size(); ++i) s += Dist(l[i - 1], l[i]);
  return s;
}
double DistToLine(Pt q, const Line& l) {
  double best = 1e18;
  for (size_t i = 0; i + 1 < l.size(); ++i) {
    double dx = l[i + 1].X - l[i].X, dy = l[i + 1].Y - l[i].Y;
    double len2 = dx * dx + dy * dy;
    double t =
        len2 > 0 ? std::clamp(((q.X - l[i].X) * dx + (q.Y - l[i].Y) * dy) / len2, 0.0, 1.0) : 0;
    best = std::min(best, std::hypot(l[i].X + t * dx - q.X, l[i].Y + t * dy - q.Y));
  }
  return best;
}
double DistToAny(Pt q, const std::vector<Line>& ls) {
  double best = 1e18;
  for (const auto& l : ls) best = std::min(best, DistToLine(q, l));
  return best;
}

testsupport::Program Cut(const driver::Drawing& D, const driver::JobSettings& S = {}) {
  testsupport::Program p = testsupport::Parse(driver::CutProgram(D, S));
  EXPECT_EQ(p.Error, "");
  return p;
}

// Knife-up travel from the origin to the start of each stroke, park left out.
double Travel(const std::vector<Line>& Strokes) {
  double t = 0;
  Pt at;
  for (const auto& s : Strokes) t += Dist(at, s.front()), at = s.back();
  return t;
}

// Drawing as the pipeline draws on the printer canvas: each curve node is a
// line to its anchor (where the pen already is) and a move there before the
// curve itself.
struct Artist {
  driver::Drawing D;
  void Polyline(const std::vector<Pt>& P) {
    D.MoveTo(int32_t(P[0].X), int32_t(P[0].Y));
    for (size_t i = 1; i < P.size(); ++i) D.LineTo(int32_t(P[i].X), int32_t(P[i].Y));
  }
  void Square(double X, double Y, double Side) {
    Polyline({{X, Y}, {X + Side, Y}, {X + Side, Y + Side}, {X, Y + Side}, {X, Y}});
  }
  // A circle of Segments curve nodes.
  void Circle(double Cx, double Cy, double R, int Segments) {
    const double th = 2 * std::numbers::pi / Segments, k = 4.0 / 3 * std::tan(th / 4) * R;
    auto at = [&](int i) {
      return Pt{std::round(Cx + R * std::cos(i * th)), std::round(Cy + R * std::sin(i * th))};
    };
    for (int i = 0; i < Segments; ++i) {
      Pt a = at(i), b = at(i + 1);
      double a0 = i * th, a1 = (i + 1) * th;
      if (i == 0)
        D.MoveTo(int32_t(a.X), int32_t(a.Y));
      else
        D.LineTo(int32_t(a.X), int32_t(a.Y));
      D.MoveTo(int32_t(a.X), int32_t(a.Y));
      D.BezierTo({a.X - k * std::sin(a0), a.Y + k * std::cos(a0)},
                 {b.X + k * std::sin(a1), b.Y - k * std::cos(a1)}, {b.X, b.Y});
    }
  }
};

struct ArtCase {
  const char* Name;
  std::function<void(Artist&)> Draw;
  size_t Paths;   // connected paths drawn
  size_t Closed;  // of them closed
};

const ArtCase kArt[] = {
    {"square", [](Artist& a) { a.Square(100, 100, 800); }, 1, 1},
    {"letterWithCounter",
     [](Artist& a) {
       a.Polyline({{0, 0}, {600, 0}, {600, 1000}, {0, 1000}, {0, 0}});
       a.Polyline({{200, 200}, {400, 200}, {400, 500}, {200, 500}, {200, 200}});
     },
     2, 2},
    {"twentyCurvedOutlines",
     [](Artist& a) {
       for (int i = 0; i < 20; ++i)
         a.Circle(500 + (i % 5) * 1100, 500 + (i / 5) * 1100, 400 + 5 * i, 100);
     },
     20, 20},
    {"openPath",
     [](Artist& a) {
       a.Polyline({{0, 0}, {300, 200}, {600, 0}, {900, 200}});
     },
     1, 0},
    {"closesWithinAStep",
     [](Artist& a) {
       a.Polyline({{0, 0}, {500, 0}, {500, 500}, {0, 500}, {1, 1}});
     },
     1, 1},
};

void PrintTo(const ArtCase& c, std::ostream* os) { *os << c.Name; }

class ArtCases : public ::testing::TestWithParam<ArtCase> {};

TEST_P(ArtCases, OneStrokePerPathNoneInPlaceOvercutOnlyOnClosedOnesGeometryKept) {
  const ArtCase& c = GetParam();
  Artist a;
  c.Draw(a);
  const driver::JobSettings s;
  const auto art = driver::PlotLines(a.D, s);
  std::vector<Line> drawn;
  for (const auto& l : art) {
    drawn.emplace_back();
    for (auto p : l) drawn.back().push_back({p.X, p.Y});
  }
  const auto prog = Cut(a.D, s);
  const auto& strokes = prog.Lines;

  ASSERT_EQ(strokes.size(), c.Paths);
  size_t closed = 0;
  for (size_t k = 0; k < strokes.size(); ++k) {
    const Line& st = strokes[k];
    for (size_t i = 1; i < st.size(); ++i)
      EXPECT_FALSE(Same(st[i - 1], st[i])) << "stroke " << k << " stands still";
    if (k > 0) {
      EXPECT_GT(Dist(strokes[k - 1].back(), st.front()), 1.5)
          << "stroke " << k << " plunges where the last lifted";
    }
    // Every point cut lies on the artwork, and every point of the artwork is cut.
    for (auto p : st) EXPECT_LE(DistToAny(p, drawn), 1.0) << "stroke " << k;
    // A closed stroke comes back to its start and runs on by the overcut.
    size_t back = 0;
    for (size_t i = 3; i < st.size(); ++i)
      if (Same(st[i], st.front())) back = i;
    if (back) {
      ++closed;
      Line tail(st.begin() + long(back), st.end());
      EXPECT_NEAR(Length(tail), kOvercutSteps, 1.5) << "stroke " << k;
    } else {
      EXPECT_GT(Dist(st.front(), st.back()), 1.5) << "open stroke " << k << " closes";
    }
  }
  EXPECT_EQ(closed, c.Closed);
  for (const auto& l : drawn)
    for (auto p : l) EXPECT_LE(DistToAny(p, strokes), 1.0) << "artwork point left uncut";
}

INSTANTIATE_TEST_SUITE_P(Artworks, ArtCases, ::testing::ValuesIn(kArt),
                         [](const auto& info) { return std::string(info.param.Name); });

// A swivel knife: the blade's tip is dragged behind the holder's axis at the
// offset, turning only as the holder pulls it (it trails by the offset in the
// direction of travel on a straight line). The blade points along the feed
// (+X) when the job starts; with the knife up it keeps its direction.
std::vector<Line> TipPaths(const std::vector<Line>& Holder, double Offset) {
  std::vector<Line> tips;
  Pt dir{1, 0};
  for (const auto& st : Holder) {
    Pt tip{st[0].X - Offset * dir.X, st[0].Y - Offset * dir.Y};
    Line path{tip};
    for (size_t i = 1; i < st.size(); ++i) {
      int n = std::max(1, int(Dist(st[i - 1], st[i]) * 20));
      for (int k = 1; k <= n; ++k) {
        double t = double(k) / n;
        Pt h{st[i - 1].X + t * (st[i].X - st[i - 1].X), st[i - 1].Y + t * (st[i].Y - st[i - 1].Y)};
        double l = Dist(h, tip);
        if (l > 1e-9) dir = {(h.X - tip.X) / l, (h.Y - tip.Y) / l};
        tip = {h.X - Offset * dir.X, h.Y - Offset * dir.Y};
        path.push_back(tip);
      }
    }
    tips.push_back(path);
  }
  return tips;
}

// A closed outline of Sides straight sides round a circle of radius R.
std::vector<Pt> Polygon(int Sides, double R) {
  std::vector<Pt> p;
  for (int i = 0; i <= Sides; ++i)
    p.push_back({std::round(R + R * std::cos(2 * std::numbers::pi * i / Sides)),
                 std::round(R + R * std::sin(2 * std::numbers::pi * i / Sides))});
  return p;
}

struct BladeCase {
  const char* Name;
  std::vector<Pt> Outline;  // closed, in pixels
};

const BladeCase kBladeCases[] = {
    {"square", {{0, 0}, {400, 0}, {400, 400}, {0, 400}, {0, 0}}},
    {"sharpTriangle", {{0, 0}, {600, 0}, {0, 200}, {0, 0}}},
    {"gentleTurns", Polygon(60, 300)},  // 6 degrees a corner: no swivel arcs
};

void PrintTo(const BladeCase& c, std::ostream* os) { *os << c.Name; }

class BladeCases : public ::testing::TestWithParam<BladeCase> {};

TEST_P(BladeCases, CompensatedTipFollowsTheOutlineCornersIncluded) {
  const BladeCase& c = GetParam();
  Artist a;
  a.Polyline(c.Outline);
  driver::JobSettings s;
  std::vector<Line> outline;
  for (const auto& l : driver::PlotLines(a.D, s)) {
    outline.emplace_back();
    for (auto p : l) outline.back().push_back({p.X, p.Y});
  }
  const double offset = 0.25 * driver::kStepsPerMm, tolerance = 0.05 * driver::kStepsPerMm;

  auto worst = [&](const std::vector<Line>& tips) {
    double w = 0;
    for (const auto& t : tips)
      for (auto p : t) w = std::max(w, DistToAny(p, outline));
    for (auto p : outline[0]) w = std::max(w, DistToAny(p, tips));
    return w;
  };
  // Uncompensated, the same blade rounds the corners off: the check can fail.
  EXPECT_GT(worst(TipPaths(Cut(a.D, s).Lines, offset)), 2 * tolerance);

  s.Cut.BladeOffsetMm = 0.25;
  const auto prog = Cut(a.D, s);
  ASSERT_EQ(prog.Lines.size(), 1u);
  EXPECT_LE(worst(TipPaths(prog.Lines, offset)), tolerance);
}

INSTANTIATE_TEST_SUITE_P(Outlines, BladeCases, ::testing::ValuesIn(kBladeCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Which drawn path a stroke cuts: the one its points lie on.
size_t PathOf(const Line& Stroke, const std::vector<Line>& Paths) {
  size_t best = 0;
  double bestD = 1e18;
  for (size_t i = 0; i < Paths.size(); ++i) {
    double d = 0;
    for (auto p : Stroke) d = std::max(d, DistToLine(p, Paths[i]));
    if (d < bestD) bestD = d, best = i;
  }
  return best;
}

TEST(CutOrder, EveryCounterIsCutBeforeTheOutlineAroundIt) {
  // Outlines drawn first, as a letter's outline usually is; a bullseye three
  // deep, a letter with two counters, and a small part outside them all.
  Artist a;
  std::vector<std::pair<size_t, size_t>> inside;  // (inner, outer) by path number
  a.Square(0, 0, 3000);
  a.Square(500, 500, 2000);
  a.Square(1000, 1000, 1000);
  inside.insert(inside.end(), {{1, 0}, {2, 1}, {2, 0}});
  a.Polyline({{4000, 0}, {5000, 0}, {5000, 2000}, {4000, 2000}, {4000, 0}});
  a.Square(4300, 300, 400);
  a.Square(4300, 1300, 400);
  inside.insert(inside.end(), {{4, 3}, {5, 3}});
  a.Square(3200, 3200, 100);
  const driver::JobSettings s;
  std::vector<Line> paths;
  for (const auto& l : driver::PlotLines(a.D, s)) {
    paths.emplace_back();
    for (auto p : l) paths.back().push_back({p.X, p.Y});
  }
  const auto prog = Cut(a.D, s);
  ASSERT_EQ(prog.Lines.size(), paths.size());
  std::vector<size_t> when(paths.size());
  for (size_t k = 0; k < prog.Lines.size(); ++k) when[PathOf(prog.Lines[k], paths)] = k;
  for (auto [in, out] : inside)
    EXPECT_LT(when[in], when[out]) << "path " << in << " inside " << out;
}

// Enough letters that the order is made in two halves of the sheet, each on a
// thread of its own; and outlines across the middle whose counters lie on
// either side of it (a family is ordered in one half, whatever its extent).
TEST(CutOrder, CountersComeFirstWhenALargeJobIsOrderedInHalves) {
  std::vector<driver::CutPath> paths;
  std::vector<std::pair<size_t, size_t>> inside;  // (inner, outer)
  auto box = [&](double X, double Y, double W, double H) {
    paths.push_back({{{X, Y}, {X + W, Y}, {X + W, Y + H}, {X, Y + H}, {X, Y}}, true});
    return paths.size() - 1;
  };
  for (int i = 0; i < 900; ++i) {
    const double x = (i % 30) * 1000, y = (i / 30) * 1000;
    const size_t o = box(x, y, 800, 800);
    inside.push_back({box(x + 100, y + 100, 200, 200), o});
    inside.push_back({box(x + 100, y + 500, 200, 200), o});
  }
  for (int k = 0; k < 4; ++k) {
    const double y = 30000 + k * 2000;
    const size_t o = box(9000 + k * 500, y, 12000 - k * 1000, 1500);
    inside.push_back({box(10000 + k * 500, y + 200, 1000, 1000), o});
    const size_t mid = box(16000, y + 200, 3000, 1000);
    inside.push_back({mid, o});
    inside.push_back({box(16500, y + 400, 500, 500), mid});
  }
  const auto order = driver::CutOrder(paths, {0, 0});
  ASSERT_EQ(order.size(), paths.size());
  std::vector<long> when(paths.size(), -1);
  for (size_t k = 0; k < order.size(); ++k) when[order[k].Index] = long(k);
  ASSERT_EQ(std::count(when.begin(), when.end(), -1), 0) << "a path is not in the order";
  for (auto [in, out] : inside) EXPECT_LT(when[in], when[out]) << "path " << in << " inside " << out;
}

// 2-opt from a random start, the best of several, over the squares' corners:
// what the driver's travel is measured against.
double ReferenceTravel(const std::vector<Pt>& P, int Starts) {
  std::mt19937 rng(7);
  double best = 1e18;
  const long n = long(P.size());
  for (int s = 0; s < Starts; ++s) {
    std::vector<Pt> t = P;
    std::shuffle(t.begin(), t.end(), rng);
    auto at = [&](long i) { return i < 0 ? Pt{} : t[size_t(i)]; };
    for (bool better = true; better;) {
      better = false;
      for (long i = -1; i + 1 < n; ++i)
        for (long j = i + 1; j < n; ++j) {
          double was = Dist(at(i), at(i + 1)) + (j + 1 < n ? Dist(at(j), at(j + 1)) : 0);
          double now = Dist(at(i), at(j)) + (j + 1 < n ? Dist(at(i + 1), at(j + 1)) : 0);
          if (now < was - 1e-9) {
            std::reverse(t.begin() + (i + 1), t.begin() + (j + 1));
            better = true;
          }
        }
    }
    double len = 0;
    for (long i = 0; i < n; ++i) len += Dist(at(i - 1), at(i));
    best = std::min(best, len);
  }
  return best;
}

TEST(CutOrder, TravelOverAThousandPathsIsCloseToAGoodTour) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> x(0, 40000), y(0, 24000);
  Artist a;
  std::vector<Pt> corners;
  for (int i = 0; i < 1000; ++i) {
    Pt p{std::round(x(rng)), std::round(y(rng))};
    a.Square(p.X, p.Y, 80);
    corners.push_back(p);
  }
  // The corners in the cutter's frame (Y up, moved to the origin).
  const auto lines = driver::PlotLines(a.D, {});
  std::vector<Pt> starts;
  for (const auto& l : lines) starts.push_back({l[0].X, l[0].Y});

  const auto prog = Cut(a.D);
  ASSERT_EQ(prog.Lines.size(), 1000u);
  const double got = Travel(prog.Lines), reference = ReferenceTravel(starts, 8);
  EXPECT_LE(got, 1.15 * reference) << "travel " << got << " steps against " << reference;
  RecordProperty("TravelToReferencePercent", int(std::lround(100 * got / reference)));
}

// Every path's nearest other paths (by their ends) were tried: no move that
// brings the ends of two of them together (the run between them turned round), nor a path turned
// round, shortens the travel any more. Enough paths that their neighbours are searched on two
// threads and that a pass skips the paths no move has touched.
TEST(CutOrder, NoMoveTowardsAPathsNearestNeighboursIsLeft) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> x(0, 40000), y(0, 24000), d(-300, 300);
  std::vector<driver::CutPath> paths;
  for (int i = 0; i < 3000; ++i) {
    const driver::PlotPoint a{std::round(x(rng)), std::round(y(rng))};
    paths.push_back({{a, {a.X + std::round(d(rng)), a.Y + std::round(d(rng))}}, false});
  }
  const auto order = driver::CutOrder(paths, {0, 0});
  ASSERT_EQ(order.size(), paths.size());
  const long n = long(order.size());
  std::vector<long> pos(paths.size(), -1);
  for (long k = 0; k < n; ++k) pos[order[size_t(k)].Index] = k;
  ASSERT_EQ(std::count(pos.begin(), pos.end(), -1), 0) << "a path is not in the order";
  auto end = [&](long k, bool Exit) -> Pt {
    if (k < 0) return {0, 0};
    const auto& o = order[size_t(k)];
    const auto& pts = paths[o.Index].Points;
    const auto p = Exit != o.Reversed ? pts.back() : pts.front();
    return {p.X, p.Y};
  };
  // What turning the slots I+1..J round would save.
  auto saving = [&](long I, long J) {
    const bool tail = J + 1 < n;
    return Dist(end(I, true), end(I + 1, false)) + (tail ? Dist(end(J, true), end(J + 1, false)) : 0) -
           Dist(end(I, true), end(J, true)) - (tail ? Dist(end(I + 1, false), end(J + 1, false)) : 0);
  };
  auto ends = [&](size_t p) {
    const auto& pts = paths[p].Points;
    return std::array<Pt, 2>{Pt{pts.front().X, pts.front().Y}, Pt{pts.back().X, pts.back().Y}};
  };
  for (size_t p = 0; p < paths.size(); ++p) {
    // The paths that own the eight ends nearest to either end of this one
    // (those the plan looks at).
    std::set<size_t> near;
    for (Pt a : ends(p)) {
      std::vector<std::pair<double, size_t>> by;
      for (size_t q = 0; q < paths.size(); ++q)
        for (Pt b : ends(q))
          if (q != p) by.push_back({Dist(a, b), q});
      std::partial_sort(by.begin(), by.begin() + 8, by.end());
      for (int k = 0; k < 8; ++k) near.insert(by[size_t(k)].second);
    }
    for (size_t q : near) {
      const long i = std::min(pos[p], pos[q]), j = std::max(pos[p], pos[q]);
      // Their exits joined, then their entries joined.
      EXPECT_LE(saving(i, j), 1e-6) << "path " << p << " and path " << q << ", at " << i << " and " << j;
      EXPECT_LE(saving(i - 1, j - 1), 1e-6) << "path " << p << " and path " << q << ", at " << i << " and " << j;
    }
    EXPECT_LE(saving(pos[p] - 1, pos[p]), 1e-6) << "path " << p << " turned round, at " << pos[p];
  }
}

// Random drawings of lines and curves, some continuing the last, some closing
// on their start or a step beside it, with every overcut and corner setting:
// every point is cut and the knife never plunges where it lifted.
TEST(CutPlan, RandomDrawingsKeepEveryPointAndNeverLiftInPlace) {
  for (int seed = 0; seed < 300; ++seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> coord(0, seed % 3 ? 3000 : 5), count(1, 12), kind(0, 9);
    auto at = [&] { return driver::PlotPoint{double(coord(rng)), double(coord(rng))}; };
    driver::Drawing d;
    int x = coord(rng), y = coord(rng);
    for (int p = 0, paths = count(rng) * (seed % 7 + 1); p < paths; ++p) {
      const int k = kind(rng);
      if (k < 6) x = coord(rng), y = coord(rng);  // else it goes on from the last
      d.MoveTo(x, y);
      const int sx = x, sy = y;
      for (int i = 0, m = count(rng); i < m; ++i) {
        driver::PlotPoint c1 = at(), c2 = at(), e = at();
        if (kind(rng) < 3)
          d.BezierTo(c1, c2, e);
        else
          d.LineTo(int32_t(e.X), int32_t(e.Y));
        x = int(e.X), y = int(e.Y);
      }
      if (k > 6) d.LineTo(x = sx + (k == 9), y = sy);
    }
    driver::JobSettings s;
    s.RepeatCount = 1 + seed % 3;
    s.Cut.OvercutMm = (seed % 5) * 0.3;
    const auto lines = driver::PlotLines(d, s);
    const auto paths = driver::ConnectedPaths(lines);
    const auto strokes = Cut(d, s).Lines;
    ASSERT_LE(strokes.size(), paths.size()) << "seed " << seed;
    for (size_t k = 1; k < strokes.size(); ++k)
      ASSERT_GT(std::max(std::abs(strokes[k - 1].back().X - strokes[k].front().X),
                         std::abs(strokes[k - 1].back().Y - strokes[k].front().Y)),
                1.0)
          << "seed " << seed << ": stroke " << k << " plunges where the last lifted";
    // Every point of the joined lines is a point of a stroke, or a step beside one.
    std::set<std::pair<long, long>> cut;
    for (const auto& st : strokes)
      for (auto p : st) cut.insert({std::lround(p.X), std::lround(p.Y)});
    for (const auto& path : paths)
      for (auto p : path.Points) {
        bool near = false;
        for (long dx = -1; dx <= 1; ++dx)
          for (long dy = -1; dy <= 1; ++dy) near |= cut.count({long(p.X) + dx, long(p.Y) + dy}) > 0;
        ASSERT_TRUE(near) << "seed " << seed << ": " << p.X << "," << p.Y << " is not cut";
      }
  }
}

// Where the knife ends: fed past the work, back at the origin, or where the
// last cut ended (a feed of 0 is the same).
TEST(CutPlan, KnifeEndsWhereTheSettingsSay) {
  Artist a;
  a.Square(0, 0, 400);  // spans 0..400 along the feed, ends at the origin
  a.Polyline({{600, 100}, {700, 300}});
  const std::string stay = "PD700,100;PU;SP0;";  // the plot's Y runs up
  struct Case {
    driver::AfterCut After;
    double FeedMm;
    std::string Ending;
  } cases[] = {
      {driver::AfterCut::Feed, 20, "PD700,100;PU1500,0;PU;SP0;"},  // 700 + 20 mm
      {driver::AfterCut::Feed, 0, stay},
      {driver::AfterCut::Park, 20, "PD700,100;PU0,0;PU;SP0;"},
      {driver::AfterCut::Stay, 20, stay},
  };
  for (const auto& c : cases) {
    driver::JobSettings s;
    s.Cut.After = c.After;
    s.Cut.FeedMm = c.FeedMm;
    s.Cut.Order = driver::CutOrdering::File;
    const std::string text = driver::CutProgram(a.D, s);
    EXPECT_TRUE(text.ends_with(c.Ending)) << int(c.After) << " " << c.FeedMm << ": " << text;
  }
}

// File order cuts the paths as drawn, the outline before its counter.
TEST(CutPlan, FileOrderKeepsTheDrawingsOrder) {
  Artist a;
  a.Polyline({{0, 0}, {600, 0}, {600, 1000}, {0, 1000}, {0, 0}});  // 3200 round
  a.Square(2000, 2000, 100);                                         // 400
  a.Polyline({{200, 200}, {400, 200}, {400, 500}, {200, 500}, {200, 200}});  // 1000
  driver::JobSettings s;
  s.Cut.OvercutMm = 0;
  auto lengths = [](const testsupport::Program& p) {
    std::vector<double> out;
    for (const auto& l : p.Lines) out.push_back(std::round(Length(l)));
    return out;
  };
  s.Cut.Order = driver::CutOrdering::File;
  EXPECT_EQ(lengths(Cut(a.D, s)), (std::vector<double>{3200, 400, 1000}));
  // The planned order: the counter before its outline, the far square last.
  s.Cut.Order = driver::CutOrdering::InnerFirst;
  EXPECT_EQ(lengths(Cut(a.D, s)), (std::vector<double>{1000, 3200, 400}));
}

// A weed border is one closed rectangle the margin round the work, cut after
// everything it encloses, with overcut; the work moves off the origin to make
// room for it.
TEST(CutPlan, WeedBorderIsCutLastRoundTheWork) {
  Artist a;
  a.Square(400, 40, 800);
  a.Circle(3000, 600, 300, 40);
  for (auto order : {driver::CutOrdering::InnerFirst, driver::CutOrdering::File}) {
    driver::JobSettings s;
    s.Cut.Order = order;
    s.Cut.WeedBorderMm = 5;
    const auto p = Cut(a.D, s);
    ASSERT_EQ(p.Lines.size(), 3u) << int(order);
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (size_t k = 0; k + 1 < p.Lines.size(); ++k)
      for (auto q : p.Lines[k])
        x0 = std::min(x0, q.X), y0 = std::min(y0, q.Y), x1 = std::max(x1, q.X), y1 = std::max(y1, q.Y);
    EXPECT_EQ(x0, 200) << int(order);  // the work starts a margin from the origin
    EXPECT_EQ(y0, 200) << int(order);
    const Line& border = p.Lines.back();
    // Round once and on by the overcut, along the rectangle's sides only.
    EXPECT_NEAR(Length(border), 2 * (x1 - x0 + 400 + y1 - y0 + 400) + kOvercutSteps, 1) << int(order);
    for (const auto& q : border)
      EXPECT_TRUE(q.X == 0 || q.X == x1 + 200 || q.Y == 0 || q.Y == y1 + 200) << q.X << "," << q.Y;
  }
}

// Progress comes in rising fractions up to the end, and a false answer stops
// the plan.
TEST(CutPlan, ReportsProgressAndStopsWhenTold) {
  Artist a;
  for (int i = 0; i < 3000; ++i) a.Square(100 + (i % 60) * 300, 100 + (i / 60) * 300, 200);
  const auto lines = driver::PlotLines(a.D, {});
  std::vector<double> seen;
  driver::PlanCut(lines, {}, [&](double f) {
    seen.push_back(f);
    return true;
  });
  ASSERT_GT(seen.size(), 3u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_GE(seen.back(), 0.9);
  EXPECT_LE(seen.back(), 1.0);

  int calls = 0;
  EXPECT_THROW(driver::PlanCut(lines, {}, [&](double) { return ++calls < 2; }),
               driver::PlanCancelled);
  EXPECT_EQ(calls, 2);
  // Stopped at the first report of the 2-opt, while the second half of the
  // sheet is improved on another thread.
  double stopped = 0;
  EXPECT_THROW(driver::PlanCut(lines, {}, [&](double f) { return (stopped = f) < 0.4; }),
               driver::PlanCancelled);
  EXPECT_GE(stopped, 0.4);
  EXPECT_LT(stopped, 0.5);
}

// HP-GL addresses 2^30 steps at most: a plot repeated past that is refused,
// not sent with coordinates the cutter cannot take.
TEST(CutPlan, APlotBeyondTheCuttersCoordinatesIsRefused) {
  Artist a;
  a.Square(0, 0, 400);
  driver::JobSettings s;
  s.RepeatCount = driver::kMaxRepeatCount;
  s.RepeatGap = 12'000'000;  // the last copy at about 1.2e9 steps
  EXPECT_THROW(driver::CutProgram(a.D, s), driver::PlotTooLarge);
  s.RepeatGap = 10'000'000;  // the last copy just under 2^30
  const testsupport::Program p = Cut(a.D, s);
  EXPECT_EQ(p.Lines.size(), size_t(driver::kMaxRepeatCount));
}

}  // namespace
