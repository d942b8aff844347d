#include "driver/Plotter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "driver/CutPlan.h"
#include "settings/CutterDriver.h"

namespace driver {

Drawing::Path& Drawing::Current() {
  if (!FOpen) {
    FPaths.push_back(Path{FPos, {}});
    FOpen = true;
  }
  return FPaths.back();
}

void Drawing::MoveTo(int32_t X, int32_t Y) {
  // A move to where the pen is (drawn before every curve piece) goes
  // nowhere: the path goes on.
  if (FOpen && FPos.X == X && FPos.Y == Y) return;
  FPos = {double(X), double(Y)};
  FOpen = false;
}

void Drawing::LineTo(int32_t X, int32_t Y) {
  PlotPoint p{double(X), double(Y)};
  Current().Elements.push_back(Element{false, {}, {}, p});
  FPos = p;
}

void Drawing::BezierTo(PlotPoint C1, PlotPoint C2, PlotPoint End) {
  Current().Elements.push_back(Element{true, C1, C2, End});
  FPos = End;
}

namespace {

// Pixel (Y down) to the cutter's frame (Y up), then mirrors, quarter turns
// and the doubling of a large plot. Mirrors first, then turns, in the order
// and sense the preview shows them, so the cut matches the preview.
struct Transform {
  bool MirrorX = false, MirrorY = false;
  int Quarter = 0;  // counter-clockwise quarter turns
  double Scale = 1;

  PlotPoint operator()(PlotPoint p) const {
    double x = p.X, y = -p.Y;
    if (MirrorX) x = -x;
    if (MirrorY) y = -y;
    for (int i = 0; i < Quarter; ++i) {
      double t = x;
      x = -y;
      y = t;
    }
    return {x * Scale, y * Scale};
  }
};

Transform TransformOf(const JobSettings& S) {
  Transform t;
  uint32_t f = S.OrientationFlags;
  t.MirrorX = f & cutter::kMirrorX;
  t.MirrorY = f & cutter::kMirrorY;
  t.Quarter = (f & cutter::kRotate270) ? 3 : (f & cutter::kRotate180) ? 2 : (f & cutter::kRotate90) ? 1 : 0;
  t.Scale = (f & cutter::kLargePlot) ? 2 : 1;
  return t;
}

double DistanceToSegment(PlotPoint p, PlotPoint a, PlotPoint b) {
  double dx = b.X - a.X, dy = b.Y - a.Y;
  double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((p.X - a.X) * dx + (p.Y - a.Y) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  double ex = a.X + t * dx - p.X, ey = a.Y + t * dy - p.Y;
  return std::sqrt(ex * ex + ey * ey);
}

// The curve lies in the hull of its control points, so when both inner points
// are within the flatness of the chord, so is every point of the curve (and the
// chord within the flatness of the curve).
void Flatten(PlotPoint p0, PlotPoint p1, PlotPoint p2, PlotPoint p3, int Depth,
             std::vector<PlotPoint>& Out) {
  if (Depth >= 24 || (DistanceToSegment(p1, p0, p3) <= kFlatness &&
                      DistanceToSegment(p2, p0, p3) <= kFlatness)) {
    Out.push_back(p3);
    return;
  }
  auto mid = [](PlotPoint a, PlotPoint b) { return PlotPoint{(a.X + b.X) / 2, (a.Y + b.Y) / 2}; };
  PlotPoint a = mid(p0, p1), b = mid(p1, p2), c = mid(p2, p3);
  PlotPoint d = mid(a, b), e = mid(b, c), m = mid(d, e);
  Flatten(p0, a, d, m, Depth + 1, Out);
  Flatten(m, e, c, p3, Depth + 1, Out);
}

}  // namespace

std::vector<std::vector<PlotPoint>> PlotLines(const Drawing& D, const JobSettings& S) {
  Transform t = TransformOf(S);
  std::vector<std::vector<PlotPoint>> lines;
  for (const auto& path : D.Paths()) {
    std::vector<PlotPoint> line{t(path.Start)};
    for (const auto& e : path.Elements) {
      if (e.Curve)
        Flatten(line.back(), t(e.C1), t(e.C2), t(e.End), 0, line);
      else
        line.push_back(t(e.End));
    }
    lines.push_back(std::move(line));
  }
  if (lines.empty()) return lines;

  double minX = std::numeric_limits<double>::max(), minY = minX;
  double maxY = std::numeric_limits<double>::lowest();
  for (const auto& l : lines)
    for (const auto& p : l) {
      minX = std::min(minX, p.X);
      minY = std::min(minY, p.Y);
      maxY = std::max(maxY, p.Y);
    }
  // The plot moves to the origin; whole steps keep the integer points integer.
  double shiftX = -std::floor(minX), shiftY = -std::floor(minY);
  double across = std::ceil(maxY) - std::floor(minY);

  std::vector<std::vector<PlotPoint>> out;
  int32_t copies = std::clamp(S.RepeatCount, 1, kMaxRepeatCount);
  for (int32_t k = 0; k < copies; ++k) {
    double dy = shiftY + k * (across + std::max(S.RepeatGap, 0));
    for (const auto& l : lines) {
      std::vector<PlotPoint> moved;
      moved.reserve(l.size());
      for (const auto& p : l) moved.push_back({p.X + shiftX, p.Y + dy});
      out.push_back(std::move(moved));
    }
  }
  return out;
}

std::string Hpgl(const CutPlan& Plan) {
  using Step = std::pair<long long, long long>;
  auto step = [](PlotPoint p) { return Step{std::llround(p.X), std::llround(p.Y)}; };
  auto text = [](Step p) { return std::to_string(p.first) + "," + std::to_string(p.second); };
  std::string s = "IN;SP1;";
  std::vector<Step> pts;
  for (const auto& stroke : Plan.Strokes) {
    // In whole steps, points that round alike are one, and a stroke that
    // rounds to a single point is no cut.
    pts.clear();
    for (const auto& p : stroke)
      if (pts.empty() || pts.back() != step(p)) pts.push_back(step(p));
    if (pts.size() < 2) continue;
    s += "PU" + text(pts[0]) + ";PD";
    for (size_t i = 1; i < pts.size(); ++i) s += (i > 1 ? "," : "") + text(pts[i]);
    s += ";";
  }
  // Every job ends "PU;SP0;", whether or not the knife moved to park.
  if (Plan.HasPark) s += "PU" + text(step(Plan.Park)) + ";";
  return s + "PU;SP0;";
}

}  // namespace driver
