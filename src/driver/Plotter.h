// Turns the drawing of one print job into HP-GL for the cutter.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "driver/CutterDriver.h"
#include "platform/LargeBlocks.h"

namespace driver {

struct PlotPoint {
  double X = 0;
  double Y = 0;
};

// An array of a large job, filled in one go: see LargeAllocator.
template <typename T>
using JobArray = std::vector<T, platform::LargeAllocator<T>>;

// What was drawn on the device context, in pixels (origin top left, Y down).
// Held flat (a kind per element, its points in one array), as a large job
// has millions of elements.
class Drawing {
 public:
  void MoveTo(int32_t X, int32_t Y);
  void LineTo(int32_t X, int32_t Y);
  // A cubic curve from the current position through C1 and C2 to End.
  void BezierTo(PlotPoint C1, PlotPoint C2, PlotPoint End);
  void SetPen(uint32_t Color) { FPen = Color; }
  bool Empty() const { return FKinds.empty(); }

  // Start opens a path at its one point; Line has one point, Curve three
  // (C1, C2, End).
  enum Kind : uint8_t { Start, Line, Curve };
  const JobArray<Kind>& Kinds() const { return FKinds; }
  const JobArray<PlotPoint>& Points() const { return FPoints; }

 private:
  void Open();
  JobArray<Kind> FKinds;
  JobArray<PlotPoint> FPoints;
  PlotPoint FPos;
  bool FOpen = false;
  uint32_t FPen = 0;
};

// Largest distance, in plotter steps, by which a chord of a flattened curve
// may stray from the curve before output rounding.
inline constexpr double kFlatness = 1.0;

// The polylines of a drawing as the cutter cuts them, in plotter steps:
// turned and mirrored by the orientation flags, doubled back for a large plot,
// moved so the plot starts at 0,0, and repeated across the media (Y).
// Whether a job's work is shared with helper threads: the curves flattened on
// a second thread while the lines are taken on the caller's, the HP-GL text
// made on one while the strokes are planned (the result is the same either way).
enum class HelperThreads { ForLargeJobs, Always, Never };
// Jobs of fewer points (as counted for Sizes) are done on the caller's thread.
inline constexpr size_t kHelperPoints = 256 * 1024;
std::vector<std::vector<PlotPoint>> PlotLines(const Drawing& D, const JobSettings& S,
                                              HelperThreads Helper = HelperThreads::ForLargeJobs);
// The same lines handed over one at a time in a buffer that is reused, so no
// copy of the whole job is made; Sizes, when given, is told first how many
// lines and points will come.
void ForEachPlotLine(const Drawing& D, const JobSettings& S,
                     const std::function<void(const std::vector<PlotPoint>&)>& Line,
                     const std::function<void(size_t Lines, size_t Points)>& Sizes = {},
                     HelperThreads Helper = HelperThreads::ForLargeJobs);

}  // namespace driver
