// trimline cut: the cut job of the node file through a printer queue.
#include <cstdio>
#include <cstdint>
#include <stdexcept>

#include "PipelineCli.h"
#include "settings/ZephPrinters.h"
#include "support/Conversions.h"

namespace {

// "--height STEPS": the media height the cutter reported, in plotter steps.
int32_t ParseSteps(const std::string& text) {
  const std::string usage =
      "--height wants the media height in whole plotter steps, for example 24000";
  size_t used = 0;
  long long steps = -1;
  try {
    steps = std::stoll(text, &used);
  } catch (const std::exception&) {
    throw std::invalid_argument(usage);
  }
  if (used != text.size() || steps < 0 || steps > INT32_MAX) throw std::invalid_argument(usage);
  return int32_t(steps);
}

// The queue as the spooler lists it. The window only offers listed queues; an
// unlisted name would fail later as a printer without the cutter's driver.
std::string ListedQueue(const std::string& name) {
  for (const std::string& listed : GetPrinterObject()->PrinterTexts())
    if (SameTextNoCase(listed, name)) return listed;
  throw std::runtime_error("there is no printer queue named \"" + name + "\"");
}

int RunCut(const cli::Args& args) {
  std::string queue = cli::Option(args, "--queue");
  // The height check of the window: on with --height STEPS; the question's
  // answer is --yes.
  std::string height = cli::Option(args, "--height");
  int32_t steps = 0;
  Toption& o = *GetOptions();
  try {
    if (queue.empty()) throw std::invalid_argument("cut needs --queue NAME");
    if (!height.empty()) steps = ParseSteps(height);
    cli::ApplyOrigin(args, o);
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "trimline cut: %s\n", e.what());
    return 2;
  }
  cli::ApplyNodeFile(cli::Positional(args, {"--queue", "--origin", "--height"}), o);
  queue = ListedQueue(queue);
  cli::PreviewPicture picture(940, 400);
  pipeline::TConsoleHost host(picture.Canvas(), [&] { picture.ResetToSize(); });
  host.FPrinter = queue;
  host.FCheckHeight = !height.empty();
  host.FCutterHeight = steps;
  host.FAnswerYes = cli::Flag(args, "--yes");
  Tmain110form form;
  form.SetHost(&host);
  bool ok = form.Cut();
  std::printf("%s\n", host.FLabel.c_str());
  if (form.JobSent()) {
    std::printf("cut sent to %s\n", queue.c_str());
    return 0;
  }
  // Why it was not sent went to standard error with the window's text.
  std::printf("cut %s\n", ok ? "stopped" : "failed");
  return 1;
}

const bool reg = cli::Register(
    {"cut", "cut --queue NAME [NODEFILE] [--origin ul|ll|ur|lr] [--height STEPS] [--yes]", RunCut});

}  // namespace
