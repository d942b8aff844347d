#include "driver/Plotter.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "driver/CutPlan.h"
#include "settings/CutterDriver.h"

namespace driver {

void Drawing::Open() {
  if (!FOpen) {
    FKinds.push_back(Start);
    FPoints.push_back(FPos);
    FOpen = true;
  }
}

void Drawing::MoveTo(int32_t X, int32_t Y) {
  // A move to where the pen is (drawn before every curve piece) goes
  // nowhere: the path goes on.
  if (FOpen && FPos.X == X && FPos.Y == Y) return;
  FPos = {double(X), double(Y)};
  FOpen = false;
}

void Drawing::LineTo(int32_t X, int32_t Y) {
  // Nor does a line to where the pen is (drawn before every curve piece):
  // the cut drops repeated points.
  if (FOpen && FPos.X == X && FPos.Y == Y) return;
  Open();
  FPos = {double(X), double(Y)};
  FKinds.push_back(Line);
  FPoints.push_back(FPos);
}

void Drawing::BezierTo(PlotPoint C1, PlotPoint C2, PlotPoint End) {
  Open();
  FKinds.push_back(Curve);
  FPoints.insert(FPoints.end(), {C1, C2, End});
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
  t.Quarter = cutter::QuarterTurns(f);
  t.Scale = (f & cutter::kLargePlot) ? 2 : 1;
  return t;
}

// Whether p lies within the flatness of the segment a b. The square decides
// all but a hair's breadth around the flatness, where the root does, so the
// answer is the root's.
bool WithinFlatness(PlotPoint p, PlotPoint a, PlotPoint b) {
  double dx = b.X - a.X, dy = b.Y - a.Y;
  double len2 = dx * dx + dy * dy;
  // Most points are clearly near the chord's line or clearly far from it:
  // told without a division. The margin is far wider than the rounding of
  // either way, so the answer is the one the distance below gives.
  if (len2 > 0) {
    const double ux = p.X - a.X, uy = p.Y - a.Y;
    const double cross = ux * dy - uy * dx, square = cross * cross, bar = kFlatness * kFlatness * len2;
    if (square >= bar * (1 + 1e-6)) return false;  // the chord lies no nearer than its line
    const double along = ux * dx + uy * dy;
    if (along >= 0 && along <= len2 && square <= bar * (1 - 1e-6)) return true;
  }
  double t = len2 > 0 ? ((p.X - a.X) * dx + (p.Y - a.Y) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  double ex = a.X + t * dx - p.X, ey = a.Y + t * dy - p.Y;
  const double square = ex * ex + ey * ey, bar = kFlatness * kFlatness;
  if (square <= bar * (1 - 1e-9)) return true;
  if (square >= bar * (1 + 1e-9)) return false;
  return std::sqrt(square) <= kFlatness;
}

// The curve lies in the hull of its control points, so when both inner points
// are within the flatness of the chord, so is every point of the curve (and the
// chord within the flatness of the curve).
void Flatten(PlotPoint p0, PlotPoint p1, PlotPoint p2, PlotPoint p3, int Depth,
             std::vector<PlotPoint>& Out) {
  if (Depth >= 24 || (WithinFlatness(p1, p0, p3) && WithinFlatness(p2, p0, p3))) {
    Out.push_back(p3);
    return;
  }
  auto mid = [](PlotPoint a, PlotPoint b) { return PlotPoint{(a.X + b.X) / 2, (a.Y + b.Y) / 2}; };
  PlotPoint a = mid(p0, p1), b = mid(p1, p2), c = mid(p2, p3);
  PlotPoint d = mid(a, b), e = mid(b, c), m = mid(d, e);
  Flatten(p0, a, d, m, Depth + 1, Out);
  Flatten(m, e, c, p3, Depth + 1, Out);
}

// The most points Flatten gives the curve: a piece's inner control points lie
// within its largest second difference of its chord, and each halving
// quarters that difference, so no piece is halved once it is within the
// flatness. (A wrong bound would only make a reservation too small.)
size_t FlatPointsBound(PlotPoint p0, PlotPoint p1, PlotPoint p2, PlotPoint p3) {
  auto second = [](PlotPoint a, PlotPoint b, PlotPoint c) {
    return std::hypot(a.X - 2 * b.X + c.X, a.Y - 2 * b.Y + c.Y);
  };
  double m = std::max(second(p0, p1, p2), second(p1, p2, p3)) + 1e-6;
  int depth = 0;
  for (; depth < 24 && m > kFlatness; ++depth) m /= 4;
  return size_t(1) << depth;
}

}  // namespace

namespace {

// A run of the drawing's elements that starts a path: its first element and
// that element's first point.
struct Stretch {
  size_t Element = 0, Point = 0;
};

// Each path of the elements from From up to To (each starting a path; To one
// past the end at most) flattened in the cutter's frame, in turn, in Line.
template <class Fn>
void ForEachFlatLine(const Drawing& D, const Transform& T, Stretch From, size_t To,
                     std::vector<PlotPoint>& Line, Fn Take) {
  const auto& kinds = D.Kinds();
  const auto& pts = D.Points();
  size_t at = From.Point;
  Line.clear();
  for (size_t e = From.Element; e < To; ++e) {
    switch (kinds[e]) {
      case Drawing::Start:
        if (!Line.empty()) Take(Line);
        Line.assign(1, T(pts[at++]));
        break;
      case Drawing::Line:
        Line.push_back(T(pts[at++]));
        break;
      case Drawing::Curve:
        Flatten(Line.back(), T(pts[at]), T(pts[at + 1]), T(pts[at + 2]), 0, Line);
        at += 3;
        break;
    }
  }
  if (!Line.empty()) Take(Line);
}

// The flattening is shared out in stretches of paths of about this many points.
constexpr size_t kStretchPoints = 16 * 1024;

// Flat lines handed from a helper thread to the caller's, in order, a few
// batches at a time; the batches go round, so their memory is taken once.
class LineBatches {
 public:
  struct Batch {
    std::vector<PlotPoint> Pts;
    std::vector<size_t> Ends;  // where each line ends in Pts
  };

  // The helper's side. False once the caller has stopped.
  bool Push(Batch& B) {
    std::unique_lock<std::mutex> l(FLock);
    FRoom.wait(l, [&] { return FStopped || FFull.size() < kInFlight; });
    if (FStopped) return false;
    FFull.push_back(std::move(B));
    FReady.notify_one();
    if (FSpare.empty()) {
      B = Batch{};
    } else {
      B = std::move(FSpare.back());
      FSpare.pop_back();
    }
    B.Pts.clear(), B.Ends.clear();
    return true;
  }
  void Close(std::exception_ptr Error) {
    std::lock_guard<std::mutex> l(FLock);
    FClosed = true;
    FError = Error;
    FReady.notify_one();
  }
  // The caller's side. False when all is taken; raises what the helper raised.
  bool Pop(Batch& B) {
    std::unique_lock<std::mutex> l(FLock);
    if (!B.Ends.empty() || !B.Pts.empty()) FSpare.push_back(std::move(B));
    FReady.wait(l, [&] { return FClosed || !FFull.empty(); });
    if (FFull.empty()) {
      if (FError) std::rethrow_exception(FError);
      return false;
    }
    B = std::move(FFull.front());
    FFull.pop_front();
    FRoom.notify_one();
    return true;
  }
  void Stop() {
    std::lock_guard<std::mutex> l(FLock);
    FStopped = true;
    FRoom.notify_one();
  }

 private:
  static constexpr size_t kInFlight = 4;
  std::mutex FLock;
  std::condition_variable FRoom, FReady;
  std::deque<Batch> FFull;
  std::vector<Batch> FSpare;
  bool FStopped = false, FClosed = false;
  std::exception_ptr FError;
};

// The stretches 0..Count-1 flattened by FlatOne(i, Sink) (which hands each
// line of stretch i to the sink), one in two on a helper thread, and their
// lines given to Line here, in order: the caller flattens the others and
// takes every line, while the helper runs up to a few stretches ahead. False
// when no thread was to be had.
template <class Flat>
bool FlatOnHelper(size_t Count, Flat&& FlatOne, const std::function<void(const std::vector<PlotPoint>&)>& Line) {
  LineBatches q;
  std::thread helper;
  try {
    helper = std::thread([&] {
      try {
        LineBatches::Batch b;
        auto into = [&](const std::vector<PlotPoint>& l) {
          b.Pts.insert(b.Pts.end(), l.begin(), l.end());
          b.Ends.push_back(b.Pts.size());
        };
        for (size_t i = 1; i < Count; i += 2) {
          FlatOne(i, into);
          if (!q.Push(b)) break;  // the caller has stopped
        }
        q.Close(nullptr);
      } catch (...) {
        q.Close(std::current_exception());
      }
    });
  } catch (const std::system_error&) {
    return false;
  }
  // However the caller's side ends (a line it refuses raises), the helper is
  // told and waited for.
  struct Join {
    LineBatches& Q;
    std::thread& T;
    ~Join() {
      Q.Stop();
      T.join();
    }
  } join{q, helper};
  LineBatches::Batch b;
  std::vector<PlotPoint> line;
  for (size_t i = 0; i < Count; ++i) {
    if (i % 2 == 0) {
      FlatOne(i, Line);
      continue;
    }
    // Raises what the helper raised; it gives one batch a stretch.
    if (!q.Pop(b)) throw std::logic_error("The flattening thread ended early");
    size_t from = 0;
    for (size_t end : b.Ends) {
      line.assign(b.Pts.begin() + ptrdiff_t(from), b.Pts.begin() + ptrdiff_t(end));
      Line(line);
      from = end;
    }
  }
  return true;
}

}  // namespace

void ForEachPlotLine(const Drawing& D, const JobSettings& S,
                     const std::function<void(const std::vector<PlotPoint>&)>& Line,
                     const std::function<void(size_t Lines, size_t Points)>& Sizes,
                     HelperThreads Helper) {
  if (D.Empty()) return;
  Transform t = TransformOf(S);
  // The bounds of the flattened lines without flattening them all: first the
  // points the lines pass through, then only the curves whose control points
  // reach past those (a flattened point lies within its curve's control
  // points, halving never leaves them). Points are counted at most.
  double minX = std::numeric_limits<double>::max(), minY = minX;
  double maxY = std::numeric_limits<double>::lowest();
  auto take = [&](PlotPoint p) {
    minX = std::min(minX, p.X);
    minY = std::min(minY, p.Y);
    maxY = std::max(maxY, p.Y);
  };
  const auto& kinds = D.Kinds();
  const auto& pts = D.Points();
  size_t lines = 1, points = 0;
  PlotPoint at{};
  // Stretches of about kStretchPoints points (as counted), for two threads to
  // share.
  std::vector<Stretch> stretches;
  for (size_t e = 0, k = 0, since = 0; e < kinds.size(); ++e) {
    if (kinds[e] == Drawing::Start && (stretches.empty() || points - since >= kStretchPoints)) {
      stretches.push_back({e, k});
      since = points;
    }
    if (kinds[e] != Drawing::Curve) {
      lines += kinds[e] == Drawing::Start && e > 0;
      take(at = t(pts[k++]));
      ++points;
      continue;
    }
    const PlotPoint end = t(pts[k + 2]);
    points += FlatPointsBound(at, t(pts[k]), t(pts[k + 1]), end);
    take(at = end);
    k += 3;
  }
  std::vector<PlotPoint> line;
  for (size_t e = 0, k = 0; e < kinds.size(); ++e) {
    if (kinds[e] != Drawing::Curve) {
      at = t(pts[k++]);
      continue;
    }
    const PlotPoint c1 = t(pts[k]), c2 = t(pts[k + 1]), end = t(pts[k + 2]);
    k += 3;
    if (std::min(c1.X, c2.X) < minX || std::min(c1.Y, c2.Y) < minY || std::max(c1.Y, c2.Y) > maxY) {
      line.assign(1, at);
      Flatten(at, c1, c2, end, 0, line);
      for (const auto& p : line) take(p);
    }
    at = end;
  }
  // The plot moves to the origin; whole steps keep the integer points integer.
  double shiftX = -std::floor(minX), shiftY = -std::floor(minY);
  double across = std::ceil(maxY) - std::floor(minY);

  int32_t copies = std::clamp(S.RepeatCount, 1, kMaxRepeatCount);
  if (Sizes) Sizes(lines * size_t(copies), points * size_t(copies));
  // Stretch i of the whole job: copy i / n, stretch i % n of the drawing.
  const size_t n = stretches.size();
  auto flatOne = [&](size_t i, const auto& Take) {
    std::vector<PlotPoint> flat;
    const double dy = shiftY + double(i / n) * (across + std::max(S.RepeatGap, 0));
    const size_t s = i % n;
    ForEachFlatLine(D, t, stretches[s], s + 1 < n ? stretches[s + 1].Element : kinds.size(), flat,
                    [&](std::vector<PlotPoint>& l) {
                      for (auto& p : l) p = {p.X + shiftX, p.Y + dy};
                      Take(l);
                    });
  };
  const size_t count = n * size_t(copies);
  // A large job's flattening is shared with a helper thread; a small one is
  // not worth a thread.
  const bool helper = Helper == HelperThreads::Always ||
                      (Helper == HelperThreads::ForLargeJobs &&
                       points * size_t(copies) >= kHelperPoints && std::thread::hardware_concurrency() > 1);
  if (helper && FlatOnHelper(count, flatOne, Line)) return;
  for (size_t i = 0; i < count; ++i) flatOne(i, Line);
}

std::vector<std::vector<PlotPoint>> PlotLines(const Drawing& D, const JobSettings& S,
                                              HelperThreads Helper) {
  std::vector<std::vector<PlotPoint>> out;
  ForEachPlotLine(D, S, [&](const std::vector<PlotPoint>& l) { out.push_back(l); }, {}, Helper);
  return out;
}

}  // namespace driver
