// trimline cut: the cut job of the node file through a printer queue.
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "PipelineCli.h"

namespace {

const cli::Syntax kSyntax{
    "Cuts the artwork of the node file through the printer queue NAME and says where\n"
    "the job went. With --height the plot is checked against that media height first.",
    {{"--queue", "NAME", "the printer queue to cut through (needed)"},
     cli::OriginOption(),
     {"--height", "STEPS", "the cutter's media height in plotter steps (1016 an inch)"},
     {"--yes", "", "send a plot taller than the media anyway"}},
    1};

// "--height STEPS": the media height the cutter reported, in plotter steps.
int32_t ParseSteps(const std::string& text) {
  size_t used = 0;
  long long steps = -1;
  try {
    steps = std::stoll(text, &used);
  } catch (const std::exception&) {
  }
  if (used != text.size() || steps < 0 || steps > INT32_MAX)
    throw cli::UsageError("--height wants the media height in whole plotter steps, for example 24000");
  return int32_t(steps);
}

int RunCut(const cli::Args& args, cli::Context& context) {
  const std::string given = cli::Option(args, "--queue");
  if (given.empty()) throw cli::UsageError("cut needs --queue NAME");
  // The height check of the window: on with --height STEPS; the question's
  // answer is --yes.
  const std::string height = cli::Option(args, "--height");
  const int32_t steps = height.empty() ? 0 : ParseSteps(height);
  AppContext& app = context.Get();
  cli::RunSettings settings(app);
  Toption& o = settings.Run();
  cli::ApplyOrigin(args, o);
  cli::UseNodeFile(cli::PositionalOf(args, kSyntax), o);
  const std::string queue = cli::ListedQueue(app.Printer, given);

  cli::PipelineRun run("cut", "cut failed", o, app.Printer, 940, 400,
                       cli::PipelineRun::Preview::Unseen);
  run.host.FPrinter = queue;
  run.host.FCheckHeight = !height.empty();
  run.host.FCutterHeight = steps;
  run.host.FAnswerYes = cli::Flag(args, "--yes");
  const std::string placement = cli::SettlePlacement(run.form, o, queue);
  // Nothing reads the node list after this cut: the driver plans without it.
  run.form.SetNodesKeptThroughCut(false);
  const bool ok = run.form.Cut();
  settings.PutBackStored();
  if (run.form.JobSent()) {
    std::printf("%s\n", run.host.FLabel.c_str());
    std::printf("placement: %s, origin %s\n", placement.c_str(), cli::OriginName(o).c_str());
    std::printf("cut sent to %s: %s\n", queue.c_str(), cli::JobDestination(app.Spooler, queue).c_str());
    return 0;
  }
  // A failure's cause went to standard error with the window's text.
  if (ok) std::fprintf(stderr, "trimline cut: not sent (the plot is taller than the media; --yes sends it)\n");
  return 1;
}

const bool reg = cli::Register(
    {"cut", "cut --queue NAME [NODEFILE] [--origin ul|ll|ur|lr] [--height STEPS] [--yes]", RunCut},
    kSyntax);

}  // namespace
