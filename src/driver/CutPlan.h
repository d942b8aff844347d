// Path planning of a cut job: which lines are one knife-down stroke, the order
// they are cut in, overcut, blade-offset compensation and the final park.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "driver/CutterDriver.h"
#include "driver/Plotter.h"

namespace driver {

// A polyline to cut, in whole plotter steps; a closed one ends where it starts.
struct CutPath {
  std::vector<PlotPoint> Points;
  bool Closed = false;
};

// The lines as the cutter must cut them: points rounded to whole steps, no
// repeated point, no line that goes nowhere, lines that continue one another
// (the end of one within a step of the start of the next) joined, and a line
// that ends within a step of its start closed exactly.
std::vector<CutPath> ConnectedPaths(const std::vector<std::vector<PlotPoint>>& Lines);

// Told now and then how far a plan is (0 to 1); false stops the plan, which
// then raises PlanCancelled.
using PlanProgress = std::function<bool(double Fraction)>;
class PlanCancelled : public std::runtime_error {
 public:
  PlanCancelled() : std::runtime_error("The cut job was cancelled") {}
};

// A plot that reaches beyond the cutter's coordinates (2^30 steps, some
// 26 km, from the origin) is not planned.
class PlotTooLarge : public std::runtime_error {
 public:
  PlotTooLarge() : std::runtime_error("The plot reaches beyond the cutter's coordinates") {}
};

// One entry of a cutting order.
struct OrderedPath {
  size_t Index = 0;        // into the paths
  bool Reversed = false;   // an open path cut from its end
  size_t StartVertex = 0;  // where a closed path is entered (and left)
};

// The order to cut Paths in, starting with the knife at From (and ending at
// To, when given): every path that lies inside a closed path comes before it
// (a counter before its outline, so the material is still held while the
// small parts are cut), and within that the travel is kept short (nearest
// neighbour, then 2-opt). Near-linearithmic in the number of paths.
std::vector<OrderedPath> CutOrder(const std::vector<CutPath>& Paths, PlotPoint From,
                                  std::optional<PlotPoint> To = std::nullopt,
                                  const PlanProgress& Progress = {});

// The planned job: the holder's path for each knife-down stroke, in order,
// then the knife lifted to Park.
struct CutPlan {
  std::vector<std::vector<PlotPoint>> Strokes;
  bool HasPark = false;
  PlotPoint Park;
};

// The HP-GL program of a plan: IN, SP1, PU/PD in whole plotter steps, the
// park, SP0.
std::string Hpgl(const CutPlan& Plan);

// The plan a program of this driver carries (absolute PU and PD; other
// commands are passed over).
CutPlan ReadHpgl(const std::string& Program);

// Plans lines (as PlotLines gives them) with the cut settings: the order they
// ask for, a weed border cut last, overcut, blade offset, and the knife fed
// clear of the work, parked at the origin or left where it ends.
CutPlan PlanCut(std::vector<std::vector<PlotPoint>> Lines, const CutSettings& S,
                const PlanProgress& Progress = {});

// The figures a job's plan is judged by, in millimetres.
struct PlanFigures {
  size_t Strokes = 0;       // knife-down strokes
  size_t Lifts = 0;         // lifts between strokes
  size_t LiftsInPlace = 0;  // of them, lifts that plunge again where they lifted
  double CutMm = 0;         // length with the knife down
  double TravelMm = 0;      // length with the knife up, from the origin to the park
};
PlanFigures FiguresOf(const CutPlan& Plan);

// Takes a job's HP-GL piece by piece, in order; raises to stop the job.
using PieceWriter = std::function<void(std::string_view Piece)>;

// The whole job of a drawing: lines, plan and HP-GL.
std::string CutProgram(const Drawing& D, const JobSettings& S, const PlanProgress& Progress = {},
                       HelperThreads Helpers = HelperThreads::ForLargeJobs);
// The same, letting go of the drawing once its lines are taken, so a large
// job is held once at a time.
std::string CutProgram(Drawing&& D, const JobSettings& S, const PlanProgress& Progress = {});
// The same written to Write as it is made, each stroke once planned: the
// lines are joined as they are flattened, and neither the strokes nor the
// program are held whole. Write is called on the caller's thread.
void WriteCutProgram(Drawing&& D, const JobSettings& S, const PieceWriter& Write,
                     const PlanProgress& Progress = {},
                     HelperThreads Helpers = HelperThreads::ForLargeJobs);

}  // namespace driver
