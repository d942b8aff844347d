// trimline preview: the preview of the node file, its size label and a PNG.
#include <cstdio>
#include <stdexcept>

#include "PipelineCli.h"

namespace {

// The final 1 allows one positional argument, the node file.
const cli::Syntax kSyntax{
    "Places the artwork of the node file as the cutter will and prints its size. The\n"
    "placement follows the driver properties a cut through the queue runs with: the\n"
    "saved ones, else the driver's defaults.",
    {cli::OriginOption(),
     cli::PlacementQueueOption(),
     {"--size", "WxH", "preview picture size in pixels (default 940x400)"},
     cli::PngOption()},
    1};

int RunPreview(const cli::Args& args, cli::Context& context) {
  AppContext& app = context.Get();
  cli::RunSettings settings(app);
  Toption& o = settings.Run();
  cli::ApplyOrigin(args, o);
  int w, h;
  // The size is parsed before the node file is read, so a bad --size fails before any loading.
  cli::ParseSize(cli::Option(args, "--size"), w, h);
  const std::string file = cli::UseNodeFile(cli::PositionalOf(args, kSyntax), o);
  // The queue chosen here decides which driver properties the placement follows.
  const std::string queue = cli::PlacementQueue(app.Printer, cli::Option(args, "--queue"), o);
  cli::PipelineRun run("preview", "preview failed", o, app.Printer, w, h);
  // Returns the name of the placement that was settled, which is printed below.
  const std::string placement = cli::SettlePlacement(run.form, o, queue);
  if (!run.form.Preview()) return 1;  // the cause went to standard error
  if (run.form.FNodes.empty()) throw std::runtime_error("no artwork in " + file);
  const std::string png = cli::Option(args, "--png");
  // The PNG is saved before anything is printed, so a failed save leaves no size label on standard
  // output.
  if (!png.empty()) run.picture.SavePng(png);
  std::printf("%s\n", run.host.FLabel.c_str());
  std::printf("placement: %s, origin %s\n", placement.c_str(), cli::OriginName(o).c_str());
  if (!png.empty()) std::printf("preview picture: %s\n", png.c_str());
  return 0;
}

const bool reg = cli::Register(
    {"preview", "preview [NODEFILE] [--origin ul|ll|ur|lr] [--queue NAME] [--size WxH] [--png OUT]",
     RunPreview},
    kSyntax);

}  // namespace
