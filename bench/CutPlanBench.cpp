// Planning a cut of many paths: joining, inner-first order, nearest neighbour
// and 2-opt, overcut and blade offset. The sign of N paths is a sheet of small
// letters: an outline of curve pieces with a counter inside, and a serif cut
// as an open stroke, scattered over the media.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>

#include "driver/CutPlan.h"

namespace {

using driver::PlotPoint;
using Lines = std::vector<std::vector<PlotPoint>>;

// A ring of Pieces lines, each its own line as the drawing gives curve pieces.
void Ring(Lines& out, PlotPoint C, double R, int Pieces) {
  for (int i = 0; i < Pieces; ++i) {
    std::vector<PlotPoint> piece;
    for (int k = 0; k <= 4; ++k) {
      double a = 2 * std::numbers::pi * (i + k / 4.0) / Pieces;
      piece.push_back({C.X + R * std::cos(a), C.Y + R * std::sin(a)});
    }
    out.push_back(piece);
  }
}

Lines Sheet(int Paths) {
  std::mt19937 rng(3);
  const double side = std::sqrt(Paths / 3.0) * 400;  // about 10 mm a letter
  std::uniform_real_distribution<double> at(0, side);
  Lines out;
  for (int i = 0; i + 3 <= Paths; i += 3) {
    PlotPoint c{at(rng), at(rng)};
    Ring(out, c, 150, 12);
    Ring(out, c, 60, 8);
    out.push_back({{c.X + 160, c.Y - 150}, {c.X + 220, c.Y - 150}, {c.X + 220, c.Y - 100}});
  }
  return out;
}

void BM_PlanCut(benchmark::State& state) {
  const Lines lines = Sheet(int(state.range(0)));
  driver::CutSettings s;
  s.BladeOffsetMm = 0.25;
  size_t strokes = 0;
  for (auto _ : state) {
    driver::CutPlan plan = driver::PlanCut(lines, s);
    strokes = plan.Strokes.size();
    benchmark::DoNotOptimize(plan);
  }
  state.counters["strokes"] = double(strokes);
  state.counters["travel_mm"] = driver::FiguresOf(driver::PlanCut(lines, s)).TravelMm;
}

// One long outline of N curve pieces (a large letter traced finely): the
// joining of pieces into one stroke must stay linear in N.
void BM_PlanOneLongOutline(benchmark::State& state) {
  Lines lines;
  const int pieces = int(state.range(0));
  Ring(lines, {pieces * 1.0, pieces * 1.0}, pieces * 0.8, pieces);
  for (auto _ : state) benchmark::DoNotOptimize(driver::PlanCut(lines, {}));
  state.SetComplexityN(pieces);
}

}  // namespace

BENCHMARK(BM_PlanCut)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanOneLongOutline)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK_MAIN();
