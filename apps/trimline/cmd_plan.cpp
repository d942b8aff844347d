// trimline plan: how the built-in driver's knife would go for the node file,
// without cutting. Only the Linux build has the built-in driver.
#ifndef _WIN32
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "PipelineCli.h"
#include "driver/CutPlan.h"
#include "driver/PortSink.h"

namespace {

const cli::Syntax kSyntax{
    "Runs the cut job of the node file through the queue's driver, as \"cut\" would, but\n"
    "keeps the job instead of sending it, and prints how the knife goes: the knife-down\n"
    "strokes, the lifts between them, the length cut and the length travelled with the\n"
    "knife up (from the origin to the park). --svg draws the knife's path: cuts in\n"
    "black, travel dashed in red, in millimetres with the feed to the right.",
    {cli::PlacementQueueOption(),
     cli::OriginOption(),
     {"--svg", "OUT", "draw the knife's path as an SVG file"}},
    1};

// Asked before every other sink while the plan runs: keeps the job.
class KeepJob : public driver::PortSink {
 public:
  bool Serves(const std::string&) const override { return true; }
  // Keeps the job's bytes, replacing any earlier job, and returns the line reported as the job's
  // destination.
  std::string Send(const std::string& Port, const std::string& Data) override {
    Job = Data;
    return "Cut job for " + Port + " kept by the plan (" + std::to_string(Data.size()) + " bytes)";
  }
  std::string Job;
};

// One decimal for the SVG's coordinates and sizes and for the printed lengths.
std::string Num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f", v);
  return b;
}

// The plan as SVG: plotter steps, Y up, become millimetres with Y down.
void WriteSvg(const std::string& Path, const driver::CutPlan& Plan) {
  // The box starts at the origin, so the picture always holds the knife's starting point even when
  // every stroke lies away from it.
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  auto take = [&](driver::PlotPoint p) {
    minX = std::min(minX, p.X), maxX = std::max(maxX, p.X);
    minY = std::min(minY, p.Y), maxY = std::max(maxY, p.Y);
  };
  for (const auto& s : Plan.Strokes)
    for (auto p : s) take(p);
  if (Plan.HasPark) take(Plan.Park);
  // Two millimetres of blank margin on each side, in plotter steps.
  const double margin = 2 * driver::kStepsPerMm;
  minX -= margin, minY -= margin, maxX += margin, maxY += margin;
  // Y is measured down from maxY, so the highest point lands at the top, one margin (2 mm) below
  // the edge.
  auto pt = [&](driver::PlotPoint p) { return Num(p.X - minX) + "," + Num(maxY - p.Y); };
  const double w = maxX - minX, h = maxY - minY;

  // Width and height are in millimetres while the viewBox stays in steps. One user unit is
  // therefore one step, and the stroke widths 8 and 6 are in steps.
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    Num(w / driver::kStepsPerMm) + "mm\" height=\"" + Num(h / driver::kStepsPerMm) +
                    "mm\" viewBox=\"0 0 " + Num(w) + " " + Num(h) +
                    "\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  std::string travel;
  // Travel starts at the origin, where the plan's knife starts.
  driver::PlotPoint at{0, 0};
  for (const auto& s : Plan.Strokes) {
    // An empty stroke gets no travel move and leaves the knife's position unchanged.
    if (s.empty()) continue;
    // Each stroke adds a knife-up move from where the last one ended to its first point. All
    // travel goes into one dashed path, written after the cuts so it is drawn over them.
    travel += "M" + pt(at) + "L" + pt(s.front());
    svg +=
        "<polyline fill=\"none\" stroke=\"black\" stroke-width=\"8\" stroke-linejoin=\"round\" "
        "points=\"";
    for (auto p : s) svg += pt(p) + " ";
    svg += "\"/>\n";
    at = s.back();
  }
  if (Plan.HasPark) travel += "M" + pt(at) + "L" + pt(Plan.Park);
  if (!travel.empty())
    svg += "<path fill=\"none\" stroke=\"#d00000\" stroke-width=\"6\" "
           "stroke-dasharray=\"24,16\" d=\"" + travel + "\"/>\n";
  svg += "</svg>\n";

  // Cleared so strerror reports the cause of this fopen failure, not an earlier one.
  errno = 0;
  std::FILE* f = std::fopen(Path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + Path + ": " + std::strerror(errno));
  // A short write or a failed close both count as failure; the close is still done either way.
  const bool written = std::fwrite(svg.data(), 1, svg.size(), f) == svg.size();
  if (std::fclose(f) != 0 || !written) throw std::runtime_error("cannot write " + Path);
}

int RunPlan(const cli::Args& args, cli::Context& context) {
  AppContext& app = context.Get();
  cli::RunSettings settings(app);
  Toption& o = settings.Run();
  cli::ApplyOrigin(args, o);
  const std::string file = cli::UseNodeFile(cli::PositionalOf(args, kSyntax), o);
  const std::string queue = cli::PlacementQueue(app.Printer, cli::Option(args, "--queue"), o);
  if (queue.empty())
    throw std::runtime_error("there is no queue with the cutter's driver to plan for");

  // The sink is added before the run so it receives the job. Release removes it on every way out,
  // thrown errors included, so later sends reach the real sinks again.
  auto keep = std::make_shared<KeepJob>();
  driver::AddPortSink(keep);
  struct Release {
    std::shared_ptr<KeepJob> sink;
    ~Release() { driver::RemovePortSink(sink); }
  } release{keep};

  cli::PipelineRun run("plan", "plan failed", o, app.Printer, 940, 400,
                       cli::PipelineRun::Preview::Unseen);
  // The host is pointed at the chosen queue so the cut goes through that queue's driver.
  run.host.FPrinter = queue;
  cli::SettlePlacement(run.form, o, queue);
  const bool ok = run.form.Cut();
  // The stored settings are put back after the cut and before any early return below.
  settings.PutBackStored();
  if (!ok) return 1;  // the cause went to standard error
  if (run.form.FNodes.empty()) throw std::runtime_error("no artwork in " + file);
  // Both checks are needed: the form may report no send, or the job that reached the kept sink may
  // be empty.
  if (!run.form.JobSent() || keep->Job.empty()) throw std::runtime_error("the driver made no job");

  // The kept job is read back into strokes, and every figure printed below and the SVG come from
  // that reading.
  const driver::CutPlan plan = driver::ReadHpgl(keep->Job);
  const driver::PlanFigures f = driver::FiguresOf(plan);
  std::printf("%s\n", run.host.FLabel.c_str());
  std::printf("queue: %s\n", queue.c_str());
  std::printf("strokes: %zu\n", f.Strokes);
  std::printf("lifts: %zu (in place: %zu)\n", f.Lifts, f.LiftsInPlace);
  std::printf("knife down: %s mm\n", Num(f.CutMm).c_str());
  std::printf("travel: %s mm\n", Num(f.TravelMm).c_str());
  const std::string svg = cli::Option(args, "--svg");
  if (!svg.empty()) {
    WriteSvg(svg, plan);
    std::printf("knife path: %s\n", svg.c_str());
  }
  return 0;
}

const bool reg = cli::Register(
    {"plan", "plan [NODEFILE] [--queue NAME] [--origin ul|ll|ur|lr] [--svg OUT]", RunPlan},
    kSyntax);

}  // namespace
#endif
