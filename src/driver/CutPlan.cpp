#include "driver/CutPlan.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <numbers>
#include <optional>
#include <queue>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>

namespace driver {

namespace {

constexpr size_t kNone = std::numeric_limits<size_t>::max();

// Tells the caller how far the plan is, now and then: often enough for a
// status line, seldom enough to cost nothing. Stops the plan when the caller
// answers false.
class Reporter {
 public:
  explicit Reporter(const PlanProgress& Progress) : FProgress(Progress) {}
  // Fraction of the whole plan done; Step counts the calls between reports.
  void At(double Fraction) {
    if (!FProgress || (++FCalls & 1023) != 0) return;
    Report(Fraction);
  }
  void Report(double Fraction) {
    if (FProgress && !FProgress(std::clamp(Fraction, 0.0, 1.0))) throw PlanCancelled();
  }

 private:
  const PlanProgress& FProgress;
  uint32_t FCalls = 0;
};

double Dist(PlotPoint a, PlotPoint b) {
  double dx = a.X - b.X, dy = a.Y - b.Y;
  return std::sqrt(dx * dx + dy * dy);
}
double Dist2(PlotPoint a, PlotPoint b) {
  double dx = a.X - b.X, dy = a.Y - b.Y;
  return dx * dx + dy * dy;
}
bool Same(PlotPoint a, PlotPoint b) { return a.X == b.X && a.Y == b.Y; }
// Within one plotter step on each axis: the pixel grid may put the same point
// of two records a step apart.
bool Touch(PlotPoint a, PlotPoint b) {
  return std::abs(a.X - b.X) <= 1 && std::abs(a.Y - b.Y) <= 1;
}

// Work(From, To) over 0..N, the upper half on a second thread when N is at
// least Least (and a thread is to be had); what either half raises is raised
// here once both are done.
template <class F>
void InHalves(size_t N, size_t Least, const F& Work) {
  std::thread second;
  std::exception_ptr error;
  size_t mine = N;
  if (N >= Least && std::thread::hardware_concurrency() > 1) {
    try {
      second = std::thread([&Work, &error, From = N / 2, N] {
        try {
          Work(From, N);
        } catch (...) {
          error = std::current_exception();
        }
      });
      mine = N / 2;
    } catch (const std::system_error&) {
    }
  }
  try {
    Work(0, mine);
  } catch (...) {
    if (second.joinable()) second.join();
    throw;
  }
  if (second.joinable()) second.join();
  if (error) std::rethrow_exception(error);
}

// A static 2-d tree over points whose points can be switched off and on; a
// subtree with nothing switched on is never entered, so a nearest search
// stays logarithmic while the tour uses the points up.
class PointTree {
 public:
  explicit PointTree(const std::vector<PlotPoint>& Points) : FIds(Points.size()) {
    for (size_t i = 0; i < FIds.size(); ++i) FIds[i] = i;
    FPts = Points;
    FAxis.assign(FIds.size(), 0);
    Build(0, FIds.size());
    FSlot.resize(FIds.size());
    for (size_t s = 0; s < FIds.size(); ++s) FSlot[FIds[s]] = s;
    FOn.assign(FIds.size(), 0);
    FCount.assign(FIds.size(), 0);
  }

  void Set(size_t Id, bool On) {
    size_t slot = FSlot[Id];
    if (bool(FOn[slot]) == On) return;
    FOn[slot] = On;
    int delta = On ? 1 : -1;
    size_t lo = 0, hi = FIds.size();
    while (lo < hi) {
      size_t mid = lo + (hi - lo) / 2;
      FCount[mid] += delta;
      if (slot == mid) break;
      if (slot < mid)
        hi = mid;
      else
        lo = mid + 1;
    }
  }

  // The nearest point switched on; kNone when there is none.
  size_t Nearest(PlotPoint Q) const {
    size_t best = kNone;
    double bestD = std::numeric_limits<double>::infinity();
    Search(0, FIds.size(), Q, best, bestD);
    return best;
  }

  // Up to K nearest points switched on, nearest first, leaving out those Skip names.
  template <class SkipFn>
  std::vector<size_t> Nearest(PlotPoint Q, size_t K, SkipFn Skip) const {
    std::priority_queue<std::pair<double, size_t>> heap;  // farthest on top
    SearchK(0, FIds.size(), Q, K, Skip, heap);
    std::vector<size_t> out(heap.size());
    for (size_t i = out.size(); i-- > 0; heap.pop()) out[i] = heap.top().second;
    return out;
  }

 private:
  double Coord(size_t Id, int Axis) const { return Axis ? FPts[Id].Y : FPts[Id].X; }

  void Build(size_t Lo, size_t Hi) {
    if (Hi - Lo <= 1) return;
    double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
    for (size_t i = Lo; i < Hi; ++i) {
      const PlotPoint& p = FPts[FIds[i]];
      minX = std::min(minX, p.X), maxX = std::max(maxX, p.X);
      minY = std::min(minY, p.Y), maxY = std::max(maxY, p.Y);
    }
    int axis = (maxY - minY) > (maxX - minX) ? 1 : 0;
    size_t mid = Lo + (Hi - Lo) / 2;
    std::nth_element(FIds.begin() + Lo, FIds.begin() + mid, FIds.begin() + Hi,
                     [&](size_t a, size_t b) { return Coord(a, axis) < Coord(b, axis); });
    FAxis[mid] = uint8_t(axis);
    Build(Lo, mid);
    Build(mid + 1, Hi);
  }

  void Search(size_t Lo, size_t Hi, PlotPoint Q, size_t& Best, double& BestD) const {
    if (Lo >= Hi) return;
    size_t mid = Lo + (Hi - Lo) / 2;
    if (FCount[mid] == 0) return;
    size_t id = FIds[mid];
    if (FOn[mid]) {
      double d = Dist2(Q, FPts[id]);
      if (d < BestD) BestD = d, Best = id;
    }
    double diff = (FAxis[mid] ? Q.Y : Q.X) - Coord(id, FAxis[mid]);
    if (diff < 0) {
      Search(Lo, mid, Q, Best, BestD);
      if (diff * diff < BestD) Search(mid + 1, Hi, Q, Best, BestD);
    } else {
      Search(mid + 1, Hi, Q, Best, BestD);
      if (diff * diff < BestD) Search(Lo, mid, Q, Best, BestD);
    }
  }

  template <class SkipFn>
  void SearchK(size_t Lo, size_t Hi, PlotPoint Q, size_t K, SkipFn& Skip,
               std::priority_queue<std::pair<double, size_t>>& Heap) const {
    if (Lo >= Hi) return;
    size_t mid = Lo + (Hi - Lo) / 2;
    if (FCount[mid] == 0) return;
    size_t id = FIds[mid];
    if (FOn[mid] && !Skip(id)) {
      double d = Dist2(Q, FPts[id]);
      if (Heap.size() < K) {
        Heap.push({d, id});
      } else if (d < Heap.top().first) {
        Heap.pop();
        Heap.push({d, id});
      }
    }
    double diff = (FAxis[mid] ? Q.Y : Q.X) - Coord(id, FAxis[mid]);
    auto wide = [&] { return Heap.size() < K || diff * diff < Heap.top().first; };
    if (diff < 0) {
      SearchK(Lo, mid, Q, K, Skip, Heap);
      if (wide()) SearchK(mid + 1, Hi, Q, K, Skip, Heap);
    } else {
      SearchK(mid + 1, Hi, Q, K, Skip, Heap);
      if (wide()) SearchK(Lo, mid, Q, K, Skip, Heap);
    }
  }

  std::vector<size_t> FIds;  // tree order: the node of [lo, hi) sits at its middle
  std::vector<PlotPoint> FPts;
  std::vector<uint8_t> FAxis;
  std::vector<size_t> FSlot;
  std::vector<uint8_t> FOn;
  std::vector<int> FCount;  // points switched on in the subtree of the node
};

// A point of a planned path: a whole plotter step.
struct StepPoint {
  int32_t X = 0, Y = 0;
};

// The points of a path: whole steps of a set, or the points of a CutPath.
class PointRun {
 public:
  PointRun() = default;
  PointRun(const StepPoint* Steps, size_t Size) : FSteps(Steps), FSize(Size) {}
  PointRun(const std::vector<PlotPoint>& Points) : FPts(Points.data()), FSize(Points.size()) {}
  size_t size() const { return FSize; }
  PlotPoint operator[](size_t I) const {
    return FSteps ? PlotPoint{double(FSteps[I].X), double(FSteps[I].Y)} : FPts[I];
  }
  PlotPoint front() const { return (*this)[0]; }
  PlotPoint back() const { return (*this)[FSize - 1]; }

 private:
  const StepPoint* FSteps = nullptr;
  const PlotPoint* FPts = nullptr;
  size_t FSize = 0;
};

// Paths held flat: path i has the points Pts[Begin[i]] up to Pts[Begin[i + 1]].
struct PathSet {
  JobArray<StepPoint> Pts;
  JobArray<size_t> Begin;
  JobArray<uint8_t> Closed;
};

// A path as the planning sees it.
struct PathView {
  PointRun Points;
  bool Closed = false;
};
using Views = std::vector<PathView>;

Views ViewsOf(const PathSet& S) {
  Views v(S.Closed.size());
  for (size_t i = 0; i < v.size(); ++i)
    v[i] = {{S.Pts.data() + S.Begin[i], S.Begin[i + 1] - S.Begin[i]}, bool(S.Closed[i])};
  return v;
}
Views ViewsOf(const std::vector<CutPath>& Paths) {
  Views v(Paths.size());
  for (size_t i = 0; i < v.size(); ++i) v[i] = {Paths[i].Points, Paths[i].Closed};
  return v;
}

PlotPoint PlotOf(StepPoint p) { return {double(p.X), double(p.Y)}; }

// Lines joined into paths as they come (see ConnectedPaths), into a set.
class Joiner {
 public:
  explicit Joiner(PathSet& Out) : FOut(Out) {}
  void Add(const std::vector<PlotPoint>& Line) {
    FPts.clear();
    for (auto p : Line) {
      PlotPoint q{std::round(p.X), std::round(p.Y)};
      if (FPts.empty() || !Same(FPts.back(), q)) FPts.push_back(q);
    }
    if (FPts.size() < 2) return;  // a line that goes nowhere is no cut
    auto& v = FOut.Pts;
    if (!FOut.Closed.empty() && Touch(PlotOf(v.back()), FPts.front())) {
      // The line is free of repeats already: only the joint can bring one.
      for (size_t k = 1; k < FPts.size(); ++k)
        if (!Same(PlotOf(v.back()), FPts[k])) v.push_back(StepOf(FPts[k]));
      return;
    }
    CloseLast();
    FOut.Begin.push_back(v.size());
    FOut.Closed.push_back(0);
    for (auto p : FPts) v.push_back(StepOf(p));
  }
  void Finish() {
    CloseLast();
    FOut.Begin.push_back(FOut.Pts.size());
  }

 private:
  // The path before is complete once another starts.
  void CloseLast() {
    if (FOut.Closed.empty()) return;
    auto& v = FOut.Pts;
    const size_t b = FOut.Begin.back();
    // A triangle is the least that closes; a line out and back does not.
    if (v.size() - b < 4 || !Touch(PlotOf(v[b]), PlotOf(v.back()))) return;
    v.back() = v[b];
    if (Same(PlotOf(v[v.size() - 2]), PlotOf(v.back()))) v.pop_back();
    FOut.Closed.back() = v.size() - b >= 4;
  }

  // HP-GL addresses no more than 2^30 steps either way, well within int32.
  static StepPoint StepOf(PlotPoint p) {
    constexpr double kMax = (1 << 30) - 1;
    if (!(std::abs(p.X) <= kMax && std::abs(p.Y) <= kMax)) throw PlotTooLarge();
    return {int32_t(p.X), int32_t(p.Y)};
  }

  PathSet& FOut;
  std::vector<PlotPoint> FPts;
};

struct Box {
  double MinX = INFINITY, MinY = INFINITY, MaxX = -INFINITY, MaxY = -INFINITY;
  void Add(PlotPoint p) {
    MinX = std::min(MinX, p.X), MaxX = std::max(MaxX, p.X);
    MinY = std::min(MinY, p.Y), MaxY = std::max(MaxY, p.Y);
  }
  bool Within(const Box& o) const {
    return MinX >= o.MinX && MaxX <= o.MaxX && MinY >= o.MinY && MaxY <= o.MaxY;
  }
  bool operator==(const Box& o) const {
    return MinX == o.MinX && MaxX == o.MaxX && MinY == o.MinY && MaxY == o.MaxY;
  }
  double Area() const { return (MaxX - MinX) * (MaxY - MinY); }
};

// Whether p lies inside the ring of the first N points of Ring.
bool Inside(PlotPoint p, const PointRun& Ring, size_t N) {
  bool in = false;
  for (size_t i = 0, j = N - 1; i < N; j = i++) {
    const PlotPoint a = Ring[i], b = Ring[j];
    if ((a.Y > p.Y) != (b.Y > p.Y) && p.X < (b.X - a.X) * (p.Y - a.Y) / (b.Y - a.Y) + a.X) in = !in;
  }
  return in;
}

// For each path, the smallest closed path that encloses it (kNone: none).
// Enclosing means: its box lies within the other's (and is not the same box),
// and its first point lies inside the other. Boxes strictly nest, so the
// relation has no cycle. Closed paths are found through a grid of their boxes.
std::vector<size_t> Parents(const Views& Paths, Reporter& R) {
  std::vector<Box> boxes(Paths.size());
  Box all;
  std::vector<size_t> closed;
  for (size_t i = 0; i < Paths.size(); ++i) {
    for (size_t k = 0; k < Paths[i].Points.size(); ++k) boxes[i].Add(Paths[i].Points[k]);
    all.Add({boxes[i].MinX, boxes[i].MinY});
    all.Add({boxes[i].MaxX, boxes[i].MaxY});
    if (Paths[i].Closed) closed.push_back(i);
  }
  std::vector<size_t> parent(Paths.size(), kNone);
  if (closed.empty()) return parent;

  const size_t side = std::clamp<size_t>(size_t(std::sqrt(double(closed.size()))), 1, 1024);
  const double cw = std::max(1.0, (all.MaxX - all.MinX) / side);
  const double ch = std::max(1.0, (all.MaxY - all.MinY) / side);
  auto cellX = [&](double x) {
    return std::min(side - 1, size_t(std::max(0.0, (x - all.MinX) / cw)));
  };
  auto cellY = [&](double y) {
    return std::min(side - 1, size_t(std::max(0.0, (y - all.MinY) / ch)));
  };
  std::vector<std::vector<size_t>> cells(side * side);
  std::vector<size_t> large;  // boxes over many cells are looked at for every path
  for (size_t c : closed) {
    const Box& b = boxes[c];
    size_t x0 = cellX(b.MinX), x1 = cellX(b.MaxX), y0 = cellY(b.MinY), y1 = cellY(b.MaxY);
    if ((x1 - x0 + 1) * (y1 - y0 + 1) > 64) {
      large.push_back(c);
      continue;
    }
    for (size_t y = y0; y <= y1; ++y)
      for (size_t x = x0; x <= x1; ++x) cells[y * side + x].push_back(c);
  }
  for (size_t i = 0; i < Paths.size(); ++i) {
    R.At(0.1 * double(i) / double(Paths.size()));
    PlotPoint p = Paths[i].Points.front();
    double bestArea = INFINITY;
    auto consider = [&](size_t c) {
      if (c == i || !boxes[i].Within(boxes[c]) || boxes[i] == boxes[c]) return;
      if (boxes[c].Area() >= bestArea) return;
      const auto& pts = Paths[c].Points;
      if (!Inside(p, pts, pts.size() - 1)) return;
      bestArea = boxes[c].Area();
      parent[i] = c;
    };
    for (size_t c : cells[cellY(p.Y) * side + cellX(p.X)]) consider(c);
    for (size_t c : large) consider(c);
  }
  return parent;
}

// Where a path of the order is entered and left.
struct Ends {
  PlotPoint In, Out;
};
Ends EndsOf(const PathView& P, const OrderedPath& O) {
  if (P.Closed) return {P.Points[O.StartVertex], P.Points[O.StartVertex]};
  if (O.Reversed) return {P.Points.back(), P.Points.front()};
  return {P.Points.front(), P.Points.back()};
}

// Nearest neighbour over the paths whose enclosed paths are all cut. A closed
// path may be entered at any of its points; a sample of them is searched, and
// the final pass picks among all of them.
// With Half, only the paths of that half (whole families, as SheetHalves
// gives them) are ordered.
std::vector<OrderedPath> NearestNeighbour(const Views& Paths,
                                          const std::vector<size_t>& Parent, PlotPoint From,
                                          Reporter& R, const std::vector<uint8_t>* Half = nullptr,
                                          uint8_t Which = 0) {
  struct Entry {
    size_t Path;
    bool Reversed;
    size_t Vertex;
  };
  std::vector<Entry> entries;
  std::vector<PlotPoint> points;
  std::vector<size_t> first(Paths.size() + 1);
  size_t count = 0;
  for (size_t i = 0; i < Paths.size(); ++i) {
    first[i] = entries.size();
    const auto& pts = Paths[i].Points;
    if (Half && (*Half)[i] != Which) continue;
    ++count;
    if (Paths[i].Closed) {
      size_t ring = pts.size() - 1, stride = std::max<size_t>(1, ring / 32);
      for (size_t v = 0; v < ring; v += stride) {
        entries.push_back({i, false, v});
        points.push_back(pts[v]);
      }
    } else {
      entries.push_back({i, false, 0});
      points.push_back(pts.front());
      entries.push_back({i, true, 0});
      points.push_back(pts.back());
    }
  }
  first[Paths.size()] = entries.size();

  std::vector<size_t> waiting(Paths.size(), 0);  // enclosed paths not cut yet
  for (size_t p : Parent)
    if (p != kNone) ++waiting[p];
  PointTree tree(points);
  auto offer = [&](size_t path, bool on) {
    for (size_t e = first[path]; e < first[path + 1]; ++e) tree.Set(e, on);
  };
  for (size_t i = 0; i < Paths.size(); ++i)
    if (!waiting[i]) offer(i, true);

  std::vector<OrderedPath> order;
  order.reserve(count);
  PlotPoint at = From;
  for (size_t e; (e = tree.Nearest(at)) != kNone;) {
    R.At(0.1 + 0.3 * double(order.size()) / double(count));
    const Entry& en = entries[e];
    OrderedPath o{en.Path, en.Reversed, en.Vertex};
    order.push_back(o);
    offer(en.Path, false);
    at = EndsOf(Paths[en.Path], o).Out;
    size_t p = Parent[en.Path];
    if (p != kNone && --waiting[p] == 0) offer(p, true);
  }
  return order;
}

// A large job's paths in two halves of the sheet, split across its longer
// side at the median of the families' first points (a path goes with the
// outermost path enclosing it): each half is ordered on a thread of its own
// before the whole order is improved. Empty when the job is small or one
// family holds most of it (a weed border encloses everything).
struct SheetHalves {
  std::vector<uint8_t> Half;  // by path: 0 or 1
  PlotPoint Seam;             // where the second half's order starts
};
SheetHalves SplitSheet(const Views& Paths, const std::vector<size_t>& Parent, PlotPoint From) {
  constexpr size_t kSplitFrom = 2048;
  SheetHalves h;
  const size_t n = Paths.size();
  if (n < kSplitFrom) return h;
  std::vector<size_t> root(n), family(n, 0);
  for (size_t i = 0; i < n; ++i) {
    size_t r = i;
    while (Parent[r] != kNone) r = Parent[r];
    root[i] = r;
    ++family[r];
  }
  if (*std::max_element(family.begin(), family.end()) > n / 2) return h;
  Box all;
  std::vector<size_t> roots;
  for (size_t i = 0; i < n; ++i)
    if (root[i] == i) all.Add(Paths[i].Points.front()), roots.push_back(i);
  const bool alongX = all.MaxX - all.MinX >= all.MaxY - all.MinY;
  auto key = [&](size_t i) {
    const PlotPoint p = Paths[i].Points.front();
    return std::pair(alongX ? p.X : p.Y, i);
  };
  const auto mid = roots.begin() + ptrdiff_t(roots.size() / 2);
  std::nth_element(roots.begin(), mid, roots.end(), [&](size_t a, size_t b) { return key(a) < key(b); });
  const auto seam = key(*mid);
  h.Half.resize(n);
  for (size_t i = 0; i < n; ++i) h.Half[i] = key(root[i]) < seam ? 0 : 1;
  h.Seam = alongX ? PlotPoint{seam.first, From.Y} : PlotPoint{From.X, seam.first};
  return h;
}

// 2-opt on the tour from From (to To, when the knife must end there): a move reverses a run of the
// order (open paths in it turn round), taken when it shortens the travel and no path of the run
// encloses another of it. Moves are looked for only towards the paths nearest to each end, so a
// pass costs n log n plus the reversals, each of a bounded run.
class TwoOpt {
 public:
  // Slots, places and neighbour lists are held in 32-bit words, as the
  // moves walk them: a job of more paths keeps its nearest-neighbour order.
  using Word = uint32_t;
  static constexpr size_t kMostPaths = size_t(1) << 27;
  TwoOpt(const Views& Paths, const std::vector<size_t>& Parent, PlotPoint From,
         std::optional<PlotPoint> To, std::vector<OrderedPath>& Order)
      : FPaths(Paths),
        FFrom(From),
        FTo(To),
        FOrder(Order),
        FPos(Paths.size(), ~Word(0)) {
    // A path is known here by its place in the first order: the moves look at
    // paths near each other, and those are near in that order, so what they
    // read of them shares cache lines instead of lying anywhere in megabytes.
    const size_t n = Paths.size();
    FPathOf.assign(n, ~Word(0));
    FIdOf.assign(n, ~Word(0));
    Word next = 0;
    for (const auto& o : FOrder) FPathOf[next] = Word(o.Index), FIdOf[o.Index] = next++;
    for (size_t p = 0; p < n; ++p)
      if (FIdOf[p] == ~Word(0)) FPathOf[next] = Word(p), FIdOf[p] = next++;
    FParent.assign(n, kNoId);
    for (size_t id = 0; id < n; ++id)
      if (const size_t up = Parent[FPathOf[id]]; up != kNone) FParent[id] = FIdOf[up];
    for (size_t k = 0; k < FOrder.size(); ++k) {  // id k is the path of slot k
      FPos[k] = Word(k);
      if (FParent[k] != kNoId) FEnclosed.push_back(Word(k));
    }
    Neighbours();
  }

  // Reports progress from From to To of the whole plan.
  void Run(int MaxPasses, Reporter& R, double From, double To) {
    Load();
    Passes(Whole(), MaxPasses, &R, From, To, nullptr);
    Store();
  }

  // As Run, the moves within each half of Sheet (the first Half paths of the
  // order lie in half 0) made first, the second half's on another thread.
  void RunInHalves(const SheetHalves& Sheet, size_t Half, int MaxPasses, Reporter& R, double From,
                   double To) {
    Load();
    FHalf.resize(FPathOf.size());
    for (size_t id = 0; id < FHalf.size(); ++id) FHalf[id] = Sheet.Half[FPathOf[id]];
    const long n = long(FOrder.size()), m = long(Half);
    // Neither half moves the slots on either side of the seam, nor reads
    // what the other may change.
    std::vector<Word> pos = FPos;
    std::vector<uint8_t> touched = FTouched;
    const Window half[2] = {{-1, m - 2, 0, FPos.data(), FTouched.data()},
                            {m, n - 1, 1, pos.data(), touched.data()}};
    std::atomic<bool> stop = false;
    InHalves(2, 2, [&](size_t First, size_t End) {
      for (size_t which = First; which < End; ++which) {
        if (which) {
          Passes(half[1], MaxPasses, nullptr, 0, 0, &stop);
          continue;
        }
        try {
          Passes(half[0], MaxPasses, &R, From, From + (To - From) / 2, nullptr);
        } catch (...) {
          stop = true;
          throw;
        }
      }
    });
    // What is left are moves across the seam: they are found from a path
    // with a neighbour in the other half, or from the slots beside the seam.
    for (size_t p = 0; p < FHalf.size(); ++p) {
      if (FHalf[p]) FPos[p] = pos[p];
      FTouched[p] = 0;
      for (Word c : Near(p)) FTouched[p] |= FHalf[c] != FHalf[p];
    }
    const Window whole = Whole();
    Touch(m - 1, whole), Touch(m, whole);
    Passes(whole, MaxPasses, &R, From + (To - From) / 2, To, nullptr, false);
    Store();
  }

 private:
  // The moves a pass may make: runs I+1..J with Lo <= I and J <= Hi, between
  // paths of that Half (-1: any path). Each half has its own places and marks
  // while both are improved: the halves' paths lie side by side in memory,
  // and both threads writing the same cache lines cost more than the second
  // thread gained.
  struct Window {
    long Lo, Hi;
    int Half;
    Word* Pos;
    uint8_t* Touched;
  };
  Window Whole() { return {-1, long(FOrder.size()) - 1, -1, FPos.data(), FTouched.data()}; }

  void Load() {
    // The ends of each path, as drawn, side by side: the moves look at them
    // in no order, and a large job's points are far apart in memory. A
    // closed path's entry may have moved since the last run.
    FEnds.resize(FPaths.size());
    for (const auto& o : FOrder)
      FEnds[FIdOf[o.Index]] = EndsOf(FPaths[o.Index], {o.Index, false, o.StartVertex});
    // The moves walk runs of slots: each slot is one word, so a walk reads
    // memory in order instead of three tables at random.
    FSlots.resize(FOrder.size());
    FStart.resize(FPaths.size());
    for (size_t k = 0; k < FOrder.size(); ++k) {
      const OrderedPath& o = FOrder[k];
      const Word id = FIdOf[o.Index];
      FStart[id] = o.StartVertex;
      FSlots[k] = Word(id << 3 | (FParent[id] != kNoId ? kParented : 0) |
                       (FPaths[o.Index].Closed ? kClosed : 0) | (o.Reversed ? kReversed : 0));
    }
    FEdge.resize(FOrder.size());
    for (long k = 0; k < long(FOrder.size()); ++k) FEdge[size_t(k)] = Dist(Out(k - 1), In(k));
    FTouched.assign(FPaths.size(), 1);
  }
  void Store() {
    for (size_t k = 0; k < FOrder.size(); ++k)
      FOrder[k] = {FPathOf[IndexAt(long(k))], (FSlots[k] & kReversed) != 0, FStart[IndexAt(long(k))]};
  }

  // A large job's passes look again only at the slots next to a path a move
  // has touched, until such a pass finds nothing; a whole pass that finds
  // nothing then ends the run, so it stops where whole passes alone would.
  // (A small job's passes are whole: the plan is as it always was.)
  void Passes(const Window& W, int MaxPasses, Reporter* R, double From, double To,
              const std::atomic<bool>* Stop, bool FirstWhole = true) {
    const size_t n = size_t(W.Hi - W.Lo);
    const bool skip = FOrder.size() >= kSkipFrom;
    const size_t budget = size_t(MaxPasses) * n;
    size_t looked = 0;
    for (bool whole = FirstWhole; looked < budget;) {
      bool better = false;
      for (long i = W.Lo; i <= W.Hi && i + 1 < long(FOrder.size()) && looked < budget; ++i) {
        if (!whole && !(i >= 0 && W.Touched[IndexAt(i)]) && !W.Touched[IndexAt(i + 1)]) continue;
        if (i >= 0) W.Touched[IndexAt(i)] = 0;
        if (R) R->At(From + (To - From) * double(looked) / double(budget));
        if (Stop && Stop->load(std::memory_order_relaxed)) return;
        ++looked;
        better |= Around(i, W);
      }
      if (!better && whole) break;
      whole = !better || !skip;
    }
  }

  // A slot: the path's index above three flags.
  static constexpr Word kReversed = 1, kClosed = 2, kParented = 4;
  // From this many paths on, a pass skips the slots no move has touched. On
  // 50,000 paths that took the first run from 1.2-1.5 s to about 0.85 s and
  // the travel 0.06 % down, but it reaches another plan: a small job's stays.
  static constexpr size_t kSkipFrom = 2048;
  size_t IndexAt(long k) const { return FSlots[size_t(k)] >> 3; }
  PlotPoint In(long k) const {
    const Ends& e = FEnds[IndexAt(k)];
    return FSlots[size_t(k)] & kReversed ? e.Out : e.In;
  }
  PlotPoint Out(long k) const {
    if (k < 0) return FFrom;
    const Ends& e = FEnds[IndexAt(k)];
    return FSlots[size_t(k)] & kReversed ? e.In : e.Out;
  }

  std::span<const Word> Near(size_t Path) const {
    return {FNear.data() + FSpan[Path].Begin, FNear.data() + FSpan[Path].End};
  }

  // The moves that give slot I a new edge towards its end, and slot I+1 a new
  // edge towards its start.
  bool Around(long i, const Window& W) {
    if (i + 1 >= long(FOrder.size())) return false;
    bool better = false;
    // New edge from the end of slot i to the end of another path.
    if (i >= 0)
      for (Word c : Near(IndexAt(i))) {
        if (W.Half >= 0 && FHalf[c] != W.Half) continue;
        long j = long(W.Pos[c]);
        better |= j > i ? Try(i, j, W) : j < i && Try(j, i, W);
      }
    // New edge from the start of slot i+1 to the start of another path.
    for (Word c : Near(IndexAt(i + 1))) {
      if (W.Half >= 0 && FHalf[c] != W.Half) continue;
      long j = long(W.Pos[c]);
      better |= j > i + 1 ? Try(i, j - 1, W) : j < i + 1 && Try(j - 1, i, W);
    }
    better |= Try(i, i + 1, W);  // the path of slot i+1 turned round
    return better;
  }

  // The path of slot K to be looked at again.
  void Touch(long k, const Window& W) {
    if (k >= 0 && k < long(FOrder.size())) W.Touched[IndexAt(k)] = 1;
  }

  void Neighbours() {
    std::vector<PlotPoint> pts;
    std::vector<size_t> owner;
    for (const auto& o : FOrder) {
      const auto& p = FPaths[o.Index];
      Ends e = EndsOf(p, o);
      const size_t id = FIdOf[o.Index];
      pts.push_back(e.In), owner.push_back(id);
      if (!p.Closed) pts.push_back(e.Out), owner.push_back(id);
    }
    PointTree tree(pts);
    for (size_t i = 0; i < pts.size(); ++i) tree.Set(i, true);
    // The searches only read the tree: a large job's are split over two
    // threads, and their finds are taken in the same order as from one.
    constexpr size_t kNear = 8;
    std::vector<size_t> found(pts.size() * kNear, kNone);
    InHalves(pts.size(), 512, [&](size_t From, size_t To) {
      for (size_t i = From; i < To; ++i) {
        const size_t me = owner[i];
        const auto near = tree.Nearest(pts[i], kNear, [&](size_t id) { return owner[id] == me; });
        std::copy(near.begin(), near.end(), found.begin() + ptrdiff_t(i * kNear));
      }
    });
    // Each path's list held flat, in one array (a path's ends are side by
    // side in pts): a try reads one span instead of following a pointer.
    FNear.clear();
    FSpan.assign(FPaths.size(), {0, 0});
    for (size_t i = 0; i < pts.size();) {
      const size_t me = owner[i];
      const auto begin = FNear.size();
      for (; i < pts.size() && owner[i] == me; ++i)
        for (size_t k = i * kNear; k < (i + 1) * kNear && found[k] != kNone; ++k) {
          const Word c = Word(owner[found[k]]);
          if (std::find(FNear.begin() + ptrdiff_t(begin), FNear.end(), c) == FNear.end()) FNear.push_back(c);
        }
      FSpan[me] = {Word(begin), Word(FNear.size())};
    }
  }

  // Reverses slots I+1..J when that shortens the travel. A run longer than
  // kMaxRun is left alone, so a move of a very large job costs at most that
  // many slots walked twice. A smaller bound was dearer: a long move refused
  // is made later by many short ones, and on 50,000 scattered paths a bound
  // of 5,000 took four times the passes and 1.3 % more travel.
  static constexpr long kMaxRun = 50000;
  bool Try(long I, long J, const Window& W) {
    if (J <= I || I < W.Lo || J > W.Hi || J - I > kMaxRun) return false;
    long n = long(FOrder.size());
    PlotPoint before = Out(I), first = In(I + 1), last = Out(J);
    double was = FEdge[size_t(I + 1)];
    if (J + 1 < n) was += FEdge[size_t(J + 1)];
    else if (FTo) was += Dist(last, *FTo);
    // The second new edge only adds: most moves are refused before it, and
    // most of those by the square of the first, clearly too long, without
    // its root (the margin keeps every choice the root would make).
    const double bar = was - 1e-9, square = Dist2(before, last);
    if (bar <= 0 || square >= bar * bar * (1 + 1e-12)) return false;
    double now = std::sqrt(square);
    if (now >= bar) return false;
    double joint = 0;
    if (J + 1 < n || FTo) {
      joint = Dist(first, J + 1 < n ? In(J + 1) : *FTo);
      now += joint;
    }
    if (now >= was - 1e-9) return false;
    // A run is read or the enclosed paths are, whichever are fewer.
    auto within = [&](size_t path) { return long(W.Pos[path]) > I && long(W.Pos[path]) <= J; };
    if (size_t(J - I) <= FEnclosed.size()) {
      for (long k = I + 1; k <= J; ++k)
        if ((FSlots[size_t(k)] & kParented) && within(FParent[IndexAt(k)])) return false;
    } else {
      for (size_t c : FEnclosed)
        if ((W.Half < 0 || FHalf[c] == W.Half) && within(c) && within(FParent[c])) return false;
    }
    // One walk from both ends: the paths swap places and open ones turn
    // round; the edges within the run are the same, met the other way round.
    auto turned = [](Word s) -> Word { return s & kClosed ? s : s ^ kReversed; };
    for (long lo = I + 1, hi = J; lo <= hi; ++lo, --hi) {
      const Word a = turned(FSlots[size_t(hi)]), b = turned(FSlots[size_t(lo)]);
      FSlots[size_t(lo)] = a, FSlots[size_t(hi)] = b;
      W.Pos[a >> 3] = Word(lo), W.Pos[b >> 3] = Word(hi);
      if (lo + 1 < hi) std::swap(FEdge[size_t(lo + 1)], FEdge[size_t(hi)]);
    }
    FEdge[size_t(I + 1)] = Dist(before, last);
    if (J + 1 < n) FEdge[size_t(J + 1)] = joint;
    Touch(I, W), Touch(I + 1, W), Touch(J, W), Touch(J + 1, W);
    return true;
  }

  const Views& FPaths;
  static constexpr Word kNoId = ~Word(0);
  std::vector<Word> FPathOf;  // by id: the path
  std::vector<Word> FIdOf;    // by path: its id
  std::vector<Word> FParent;  // by id: the enclosing path's id, or kNoId
  PlotPoint FFrom;
  std::optional<PlotPoint> FTo;
  std::vector<OrderedPath>& FOrder;
  std::vector<Word> FPos;
  std::vector<Word> FNear;  // the paths near each path, by FSpan
  struct Span {
    Word Begin, End;
  };
  std::vector<Span> FSpan;  // by id
  std::vector<Word> FEnclosed;  // the paths that have a parent
  std::vector<Ends> FEnds;  // by id, not reversed
  std::vector<Word> FSlots;    // the order while a run lasts
  std::vector<size_t> FStart;  // by id: where a closed path is entered
  std::vector<double> FEdge;   // by slot: the travel into it, as Dist gives it
  std::vector<uint8_t> FTouched;  // by id: to be looked at again
  std::vector<uint8_t> FHalf;     // by id, while the halves are improved
};

// Each closed path entered at the point that joins its neighbours best.
void BestEntries(const Views& Paths, PlotPoint From, std::optional<PlotPoint> To,
                 std::vector<OrderedPath>& Order) {
  PlotPoint at = From;
  for (size_t k = 0; k < Order.size(); ++k) {
    OrderedPath& o = Order[k];
    const PathView& p = Paths[o.Index];
    if (p.Closed) {
      bool last = k + 1 == Order.size() && !To;
      PlotPoint next = k + 1 < Order.size() ? EndsOf(Paths[Order[k + 1].Index], Order[k + 1]).In
                       : To                 ? *To
                                            : PlotPoint{};
      double best = INFINITY;
      for (size_t v = 0; v + 1 < p.Points.size(); ++v) {
        double d = Dist(at, p.Points[v]) + (last ? 0 : Dist(p.Points[v], next));
        if (d < best) best = d, o.StartVertex = v;
      }
    }
    at = EndsOf(p, o).Out;
  }
}

// The stroke of a path entered as the order says; Loop is where a closed path
// begins in it.
void Append(const PathView& P, const OrderedPath& O, std::vector<PlotPoint>& Out, size_t& Loop) {
  const auto& pts = P.Points;
  const bool joined = !Out.empty();
  // Joined within a step, the path's first point is the stroke's last.
  auto push = [&](PlotPoint p) {
    if (Out.empty() || !Same(Out.back(), p)) Out.push_back(p);
  };
  if (P.Closed) {
    Loop = Out.size() - (joined ? 1 : 0);
    size_t ring = pts.size() - 1;
    for (size_t k = joined ? 1 : 0; k <= ring; ++k) push(pts[(O.StartVertex + k) % ring]);
    return;
  }
  Loop = kNone;
  if (O.Reversed)
    for (size_t k = pts.size() - (joined ? 1 : 0); k-- > 0;) push(pts[k]);
  else
    for (size_t k = joined ? 1 : 0; k < pts.size(); ++k) push(pts[k]);
}

// The knife runs on along the loop that ends the stroke from its start.
void Overcut(std::vector<PlotPoint>& S, size_t Loop, double Length) {
  const size_t ring = S.size() - Loop;  // the loop is S[Loop] on, before the run-on
  for (size_t k = 1; k < ring && Length > 0; ++k) {
    const PlotPoint a = S[Loop + k - 1], b = S[Loop + k];
    double seg = Dist(a, b);
    if (seg >= Length) {
      // In whole steps, as every other point, so what follows is judged by
      // where the knife really stops.
      double t = Length / seg;
      PlotPoint end{std::round(a.X + t * (b.X - a.X)), std::round(a.Y + t * (b.Y - a.Y))};
      if (!Same(end, S.back())) S.push_back(end);
      return;
    }
    S.push_back(b);
    Length -= seg;
  }
}

// Where the holder's path of each stroke goes, point by point; End closes
// a stroke.
class StrokeOut {
 public:
  virtual void Point(PlotPoint P) = 0;
  virtual void End() = 0;

 protected:
  ~StrokeOut() = default;
};

struct Dir {
  double X = 1, Y = 0;
};
Dir Towards(PlotPoint a, PlotPoint b) {
  double l = Dist(a, b);
  return {(b.X - a.X) / l, (b.Y - a.Y) / l};
}
PlotPoint Ahead(PlotPoint p, Dir d, double Offset) {
  return {p.X + d.X * Offset, p.Y + d.Y * Offset};
}

// The holder swings round the blade's tip at C from direction A to B, the
// shorter way, so the tip turns on the spot; chords stray at most a quarter step.
void Swivel(PlotPoint C, Dir A, Dir B, double R, StrokeOut& Out) {
  double a0 = std::atan2(A.Y, A.X);
  double turn = std::remainder(std::atan2(B.Y, B.X) - a0, 2 * std::numbers::pi);
  double step = 2 * std::acos(std::max(-1.0, 1 - 0.25 / R));
  int n = std::max(1, int(std::ceil(std::abs(turn) / step)));
  for (int k = 1; k <= n; ++k) {
    double a = a0 + turn * k / n;
    Out.Point({C.X + R * std::cos(a), C.Y + R * std::sin(a)});
  }
}

// The holder's path that makes a tip trailing it by Offset follow S. The
// holder runs Offset ahead of the tip along each segment; at a sharp turn (and
// at the plunge, when the blade points elsewhere) it swivels round the tip.
void Compensate(const std::vector<PlotPoint>& S, double Offset, double Corner, Dir& Blade,
                StrokeOut& out) {
  auto sharp = [&](Dir a, Dir b) { return a.X * b.X + a.Y * b.Y < std::cos(Corner); };
  Dir d = Towards(S[0], S[1]);
  out.Point(Ahead(S[0], Blade, Offset));
  if (sharp(Blade, d)) Swivel(S[0], Blade, d, Offset, out);
  for (size_t i = 1; i < S.size(); ++i) {
    out.Point(Ahead(S[i], d, Offset));
    if (i + 1 == S.size()) break;
    Dir next = Towards(S[i], S[i + 1]);
    if (sharp(d, next)) Swivel(S[i], d, next, Offset, out);
    d = next;
  }
  Blade = d;
}

CutSettings Sane(CutSettings s) {
  auto within = [](double v, double lo, double hi, double fallback) {
    return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback;
  };
  CutSettings d;
  s.OvercutMm = within(s.OvercutMm, 0, 5, d.OvercutMm);
  s.BladeOffsetMm = within(s.BladeOffsetMm, 0, 2, d.BladeOffsetMm);
  s.CornerAngleDeg = within(s.CornerAngleDeg, 0, 180, d.CornerAngleDeg);
  s.WeedBorderMm = within(s.WeedBorderMm, 0, 100, d.WeedBorderMm);
  s.FeedMm = within(s.FeedMm, 0, 1000, d.FeedMm);
  return s;
}

}  // namespace

namespace {

std::vector<OrderedPath> OrderOf(const Views& Paths, PlotPoint From, std::optional<PlotPoint> To,
                                 const PlanProgress& Progress) {
  Reporter r(Progress);
  std::vector<size_t> parent = Parents(Paths, r);
  const SheetHalves sheet =
      Paths.size() < TwoOpt::kMostPaths ? SplitSheet(Paths, parent, From) : SheetHalves{};
  std::vector<OrderedPath> order;
  size_t half = 0;
  if (sheet.Half.empty()) {
    order = NearestNeighbour(Paths, parent, From, r);
  } else {
    // The second half's order is made on another thread, without reports.
    std::vector<OrderedPath> second;
    const PlanProgress none;
    InHalves(2, 2, [&](size_t First, size_t End) {
      for (size_t which = First; which < End; ++which) {
        if (which) {
          Reporter quiet(none);
          second = NearestNeighbour(Paths, parent, sheet.Seam, quiet, &sheet.Half, 1);
        } else {
          order = NearestNeighbour(Paths, parent, From, r, &sheet.Half, 0);
        }
      }
    });
    half = order.size();
    order.insert(order.end(), second.begin(), second.end());
  }
  if (Paths.size() >= TwoOpt::kMostPaths) return order;
  TwoOpt opt(Paths, parent, From, To, order);
  if (sheet.Half.empty())
    opt.Run(50, r, 0.4, 0.65);
  else
    opt.RunInHalves(sheet, half, 50, r, 0.4, 0.65);
  BestEntries(Paths, From, To, order);
  opt.Run(50, r, 0.65, 0.9);
  return order;
}

}  // namespace

namespace {

// Plans the paths (their points may move) and hands each stroke to Out as it
// is made; the plan returned carries the park only.
CutPlan PlanPaths(PathSet& Paths, const CutSettings& Settings, const PlanProgress& Progress,
                  StrokeOut& Out) {
  const CutSettings s = Sane(Settings);
  const double overcut = s.OvercutMm * kStepsPerMm, offset = s.BladeOffsetMm * kStepsPerMm;
  const double corner = s.CornerAngleDeg * std::numbers::pi / 180;
  const PlotPoint origin{0, 0};
  CutPlan plan;
  if (Paths.Closed.empty()) return plan;
  Box work;
  for (auto q : Paths.Pts) work.Add(PlotOf(q));
  if (s.WeedBorderMm > 0) {
    // The plot starts at the origin: the work moves over to make room for
    // the border's margin there, in whole steps.
    const double m = std::ceil(s.WeedBorderMm * kStepsPerMm);
    const double dx = std::max(0.0, m - work.MinX), dy = std::max(0.0, m - work.MinY);
    for (auto& q : Paths.Pts) q = {q.X + int32_t(dx), q.Y + int32_t(dy)};
    work = Box{};
    for (auto q : Paths.Pts) work.Add(PlotOf(q));
    const auto x0 = int32_t(work.MinX - m), y0 = int32_t(work.MinY - m);
    const auto x1 = int32_t(work.MaxX + m), y1 = int32_t(work.MaxY + m);
    Paths.Pts.insert(Paths.Pts.end(), {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}});
    Paths.Begin.push_back(Paths.Pts.size());
    Paths.Closed.push_back(1);
    work.Add(PlotOf({x0, y0}));
    work.Add(PlotOf({x1, y1}));
  }
  if (s.After == AfterCut::Feed && s.FeedMm > 0) {
    // Clear of the work: past its end along the feed, the holder's lead included.
    plan.HasPark = true;
    plan.Park = {std::ceil(work.MaxX + offset + s.FeedMm * kStepsPerMm), 0};
  } else if (s.After == AfterCut::Park) {
    plan.HasPark = true;
    plan.Park = origin;
  }
  const Views paths = ViewsOf(Paths);
  std::vector<OrderedPath> order;
  if (s.Order == CutOrdering::File) {
    // A border drawn round the work is still cut last.
    for (size_t i = 0; i < paths.size(); ++i) order.push_back({i, false, 0});
  } else {
    order = OrderOf(paths, origin, plan.HasPark ? std::optional<PlotPoint>(plan.Park) : std::nullopt,
                    Progress);
  }
  Reporter r(Progress);
  r.Report(0.9);

  Dir blade;  // the blade is taken to point along the feed at the start
  std::vector<PlotPoint> stroke;
  size_t loop = kNone;
  auto finish = [&] {
    if (stroke.size() < 2) {
      stroke.clear();
      return;
    }
    if (loop != kNone && overcut > 0) Overcut(stroke, loop, overcut);
    if (offset > 0)
      Compensate(stroke, offset, corner, blade, Out);
    else
      for (auto p : stroke) Out.Point(p);
    Out.End();
    stroke.clear();
    loop = kNone;
  };
  for (const auto& o : order) {
    r.At(0.9 + 0.1 * double(&o - order.data()) / double(order.size()));
    const PathView& p = paths[o.Index];
    // A closed path's run-on comes before whatever follows it.
    if (loop != kNone && overcut > 0) {
      Overcut(stroke, loop, overcut);
      loop = kNone;
    }
    // A path that starts where the knife is goes on without a lift.
    if (stroke.empty() || !Touch(stroke.back(), EndsOf(p, o).In)) finish();
    size_t l;
    Append(p, o, stroke, l);
    loop = l;
  }
  finish();
  return plan;
}

// The strokes kept, for a plan to look at.
class StrokeList : public StrokeOut {
 public:
  explicit StrokeList(std::vector<std::vector<PlotPoint>>& Strokes) : FStrokes(Strokes) {}
  void Point(PlotPoint P) override { FStroke.push_back(P); }
  void End() override { FStrokes.push_back(std::move(FStroke)), FStroke.clear(); }

 private:
  std::vector<std::vector<PlotPoint>>& FStrokes;
  std::vector<PlotPoint> FStroke;
};

// HP-GL in whole plotter steps, handed on in pieces of about kPiece bytes:
// points that round alike are one, and a stroke that rounds to a single point
// is no cut.
class HpglWriter : public StrokeOut {
 public:
  explicit HpglWriter(const PieceWriter& Write) : FWrite(Write) {
    FBuf.reserve(kPiece + 64);
    FBuf = "IN;SP1;";
  }
  void Point(PlotPoint P) override {
    const Step s = StepOf(P);
    if (FCount > 0 && s == FLast) return;
    if (FCount == 0) {
      FFirst = s;
    } else {
      if (FCount == 1) {
        Put("PU");
        Put(FFirst);
        Put(";PD");
      } else {
        Put(",");
      }
      Put(s);
      Spill();
    }
    FLast = s;
    ++FCount;
  }
  void End() override {
    if (FCount >= 2) Put(";");
    FCount = 0;
  }
  // Every job ends "PU;SP0;", whether or not the knife moved to park.
  void Finish(const CutPlan& Plan) {
    if (Plan.HasPark) {
      Put("PU");
      Put(StepOf(Plan.Park));
      Put(";");
    }
    Put("PU;SP0;");
    FWrite(FBuf);
    FBuf.clear();
  }

 private:
  static constexpr size_t kPiece = 64 * 1024;
  using Step = std::pair<long long, long long>;
  static Step StepOf(PlotPoint p) { return {std::llround(p.X), std::llround(p.Y)}; }
  void Put(std::string_view Text) { FBuf.append(Text); }
  void Put(Step p) {
    char t[48];  // two numbers of up to 20 characters and a comma
    char* e = std::to_chars(t, t + 24, p.first).ptr;
    *e++ = ',';
    e = std::to_chars(e, t + sizeof t, p.second).ptr;
    FBuf.append(t, e);
  }
  void Spill() {
    if (FBuf.size() < kPiece) return;
    FWrite(FBuf);
    FBuf.clear();
  }

  const PieceWriter& FWrite;
  std::string FBuf;
  Step FFirst, FLast;
  size_t FCount = 0;
};

// The strokes handed to a helper thread that makes their HP-GL, whose pieces
// come back to be written on the caller's thread, in order: the caller plans
// and offsets the strokes while the helper rounds and prints them. Batches
// and pieces go round, so their memory is taken once.
class TextOnHelper : public StrokeOut {
 public:
  explicit TextOnHelper(const PieceWriter& Write) : FWrite(Write) {}
  // False when no thread was to be had.
  bool Start() {
    try {
      FHelper = std::thread([this] { Make(); });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }
  // However the caller leaves (a piece it refuses, a cancelled plan), the
  // helper is told and waited for.
  ~TextOnHelper() {
    {
      std::lock_guard<std::mutex> l(FLock);
      FStopped = true;
    }
    FToHelper.notify_all();
    if (FHelper.joinable()) FHelper.join();
  }

  void Point(PlotPoint P) override { FBatch.Pts.push_back(P); }
  void End() override {
    FBatch.Ends.push_back(FBatch.Pts.size());
    if (FBatch.Pts.size() >= kPoints) Hand();
  }
  // The last strokes and the program's end; returns once every piece is
  // written, raising what the helper raised.
  void Finish(const CutPlan& Plan) {
    if (!FBatch.Ends.empty()) Hand();
    std::unique_lock<std::mutex> l(FLock);
    FPlan = Plan;
    FClosed = true;
    FToHelper.notify_all();
    for (;;) {
      WriteBack(l);
      if (FDone) break;
      FToCaller.wait(l, [&] { return FDone || !FPieces.empty(); });
    }
    if (FError) std::rethrow_exception(FError);
  }

 private:
  struct Batch {
    std::vector<PlotPoint> Pts;
    std::vector<size_t> Ends;  // where each stroke ends in Pts
  };
  static constexpr size_t kPoints = 16 * 1024;  // a batch holds about this many
  static constexpr size_t kInFlight = 4;        // batches, and pieces, waiting at most
  struct Stopped {};

  // Writes the pieces that came back (the lock let go meanwhile).
  void WriteBack(std::unique_lock<std::mutex>& L) {
    while (!FPieces.empty()) {
      std::string piece = std::move(FPieces.front());
      FPieces.pop_front();
      FToHelper.notify_all();
      L.unlock();
      FWrite(piece);
      piece.clear();
      L.lock();
      FSpareText.push_back(std::move(piece));
    }
  }
  // The batch to the helper, once there is room for it.
  void Hand() {
    std::unique_lock<std::mutex> l(FLock);
    for (;;) {
      WriteBack(l);
      if (FDone && FError) std::rethrow_exception(FError);
      if (FTodo.size() < kInFlight) break;
      FToCaller.wait(l, [&] { return FDone || !FPieces.empty() || FTodo.size() < kInFlight; });
    }
    FTodo.push_back(std::move(FBatch));
    FToHelper.notify_all();
    if (FSpare.empty()) {
      FBatch = Batch{};
    } else {
      FBatch = std::move(FSpare.back());
      FSpare.pop_back();
    }
    FBatch.Pts.clear(), FBatch.Ends.clear();
  }

  // The helper's side.
  void Make() {
    try {
      const PieceWriter give = [this](std::string_view Piece) {
        std::unique_lock<std::mutex> l(FLock);
        FToHelper.wait(l, [&] { return FStopped || FPieces.size() < kInFlight; });
        if (FStopped) throw Stopped{};
        std::string text;
        if (!FSpareText.empty()) text = std::move(FSpareText.back()), FSpareText.pop_back();
        text.assign(Piece);
        FPieces.push_back(std::move(text));
        FToCaller.notify_all();
      };
      HpglWriter out(give);
      Batch b;
      for (;;) {
        {
          std::unique_lock<std::mutex> l(FLock);
          if (!b.Ends.empty()) FSpare.push_back(std::move(b));
          FToHelper.wait(l, [&] { return FStopped || FClosed || !FTodo.empty(); });
          if (FStopped) throw Stopped{};
          if (FTodo.empty()) break;
          b = std::move(FTodo.front());
          FTodo.pop_front();
          FToCaller.notify_all();
        }
        size_t from = 0;
        for (size_t end : b.Ends) {
          for (size_t k = from; k < end; ++k) out.Point(b.Pts[k]);
          out.End();
          from = end;
        }
      }
      out.Finish(FPlan);
      Close(nullptr);
    } catch (const Stopped&) {
      Close(nullptr);
    } catch (...) {
      Close(std::current_exception());
    }
  }
  void Close(std::exception_ptr Error) {
    std::lock_guard<std::mutex> l(FLock);
    FDone = true;
    FError = Error;
    FToCaller.notify_all();
  }

  const PieceWriter& FWrite;
  Batch FBatch;  // the caller's, filling
  std::mutex FLock;
  std::condition_variable FToHelper, FToCaller;
  std::deque<Batch> FTodo;
  std::vector<Batch> FSpare;
  std::deque<std::string> FPieces;
  std::vector<std::string> FSpareText;
  CutPlan FPlan;  // its park, once the strokes are all handed over
  bool FClosed = false, FStopped = false, FDone = false;
  std::exception_ptr FError;
  std::thread FHelper;
};

PathSet Joined(const std::vector<std::vector<PlotPoint>>& Lines) {
  PathSet set;
  Joiner joiner(set);
  for (const auto& l : Lines) joiner.Add(l);
  joiner.Finish();
  return set;
}

void WriteProgram(const Drawing& D, Drawing* Release, const JobSettings& S,
                  const PieceWriter& Write, const PlanProgress& Progress, HelperThreads Helpers) {
  PathSet paths;
  Joiner joiner(paths);
  // Held at their final size: growing by doubling would need half as much again.
  ForEachPlotLine(
      D, S, [&](const std::vector<PlotPoint>& l) { joiner.Add(l); },
      [&](size_t Lines, size_t Points) {
        paths.Pts.reserve(Points + 5);  // and a weed border
        paths.Begin.reserve(Lines + 2);
        paths.Closed.reserve(Lines + 1);
      },
      Helpers);
  joiner.Finish();
  if (Release) *Release = Drawing();  // one copy of a large job at a time
  // A large job's text is made beside the planning of its strokes (about
  // half of this step each).
  if (Helpers == HelperThreads::Always ||
      (Helpers == HelperThreads::ForLargeJobs && paths.Pts.size() >= kHelperPoints &&
       std::thread::hardware_concurrency() > 1)) {
    TextOnHelper out(Write);
    if (out.Start()) {
      out.Finish(PlanPaths(paths, S.Cut, Progress, out));
      return;
    }
  }
  HpglWriter out(Write);
  out.Finish(PlanPaths(paths, S.Cut, Progress, out));
}

}  // namespace

std::vector<CutPath> ConnectedPaths(const std::vector<std::vector<PlotPoint>>& Lines) {
  const PathSet set = Joined(Lines);
  std::vector<CutPath> out(set.Closed.size());
  for (size_t i = 0; i < out.size(); ++i) {
    for (size_t k = set.Begin[i]; k < set.Begin[i + 1]; ++k) out[i].Points.push_back(PlotOf(set.Pts[k]));
    out[i].Closed = set.Closed[i];
  }
  return out;
}

std::vector<OrderedPath> CutOrder(const std::vector<CutPath>& Paths, PlotPoint From,
                                  std::optional<PlotPoint> To, const PlanProgress& Progress) {
  return OrderOf(ViewsOf(Paths), From, To, Progress);
}

CutPlan PlanCut(std::vector<std::vector<PlotPoint>> Lines, const CutSettings& Settings,
                const PlanProgress& Progress) {
  PathSet paths = Joined(Lines);
  std::vector<std::vector<PlotPoint>>().swap(Lines);  // one copy of a large job at a time
  std::vector<std::vector<PlotPoint>> strokes;
  StrokeList out(strokes);
  CutPlan plan = PlanPaths(paths, Settings, Progress, out);
  plan.Strokes = std::move(strokes);
  return plan;
}

std::string Hpgl(const CutPlan& Plan) {
  std::string s;
  const PieceWriter append = [&](std::string_view p) { s.append(p); };
  HpglWriter out(append);
  for (const auto& stroke : Plan.Strokes) {
    for (auto p : stroke) out.Point(p);
    out.End();
  }
  out.Finish(Plan);
  return s;
}

PlanFigures FiguresOf(const CutPlan& Plan) {
  PlanFigures f;
  PlotPoint at{0, 0};
  for (const auto& st : Plan.Strokes) {
    if (st.empty()) continue;
    ++f.Strokes;
    f.TravelMm += Dist(at, st.front());
    for (size_t i = 1; i < st.size(); ++i) f.CutMm += Dist(st[i - 1], st[i]);
    at = st.back();
  }
  f.Lifts = f.Strokes ? f.Strokes - 1 : 0;
  for (size_t k = 1; k < Plan.Strokes.size(); ++k)
    if (!Plan.Strokes[k - 1].empty() && !Plan.Strokes[k].empty() &&
        Touch(Plan.Strokes[k - 1].back(), Plan.Strokes[k].front()))
      ++f.LiftsInPlace;
  if (Plan.HasPark) f.TravelMm += Dist(at, Plan.Park);
  f.CutMm /= kStepsPerMm;
  f.TravelMm /= kStepsPerMm;
  return f;
}

CutPlan ReadHpgl(const std::string& Program) {
  CutPlan plan;
  PlotPoint at{0, 0};
  bool down = false;
  size_t pos = 0;
  while (pos < Program.size()) {
    size_t end = std::min(Program.find(';', pos), Program.size());
    const std::string cmd = Program.substr(pos, end - pos);
    pos = end + 1;
    if (cmd.size() < 2 || (cmd.compare(0, 2, "PU") != 0 && cmd.compare(0, 2, "PD") != 0)) continue;
    const bool pd = cmd[1] == 'D';
    if (!pd) down = false;
    std::vector<double> nums;
    for (size_t i = 2; i < cmd.size();) {
      size_t used = 0;
      nums.push_back(std::stod(cmd.substr(i), &used));
      i += used;
      if (i < cmd.size() && cmd[i] == ',') ++i;
    }
    for (size_t i = 0; i + 1 < nums.size(); i += 2) {
      PlotPoint q{nums[i], nums[i + 1]};
      if (pd) {
        if (!down) plan.Strokes.push_back({at});
        down = true;
        plan.Strokes.back().push_back(q);
      }
      at = q;
    }
  }
  // A move after the last cut is the park.
  if (!down && !plan.Strokes.empty() && !Same(plan.Strokes.back().back(), at)) {
    plan.HasPark = true;
    plan.Park = at;
  }
  return plan;
}

std::string CutProgram(const Drawing& D, const JobSettings& S, const PlanProgress& Progress,
                       HelperThreads Helpers) {
  std::string s;
  WriteProgram(D, nullptr, S, [&](std::string_view p) { s.append(p); }, Progress, Helpers);
  return s;
}

std::string CutProgram(Drawing&& D, const JobSettings& S, const PlanProgress& Progress) {
  std::string s;
  WriteProgram(D, &D, S, [&](std::string_view p) { s.append(p); }, Progress,
               HelperThreads::ForLargeJobs);
  return s;
}

void WriteCutProgram(Drawing&& D, const JobSettings& S, const PieceWriter& Write,
                     const PlanProgress& Progress, HelperThreads Helpers) {
  WriteProgram(D, &D, S, Write, Progress, Helpers);
}

}  // namespace driver
