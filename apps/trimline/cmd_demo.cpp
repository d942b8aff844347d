// trimline demo: the program's main job on a node file (by default the
// sample artwork): the preview with its size label as a PNG, and a cut to the
// default queue, saying where each went and where the log is.
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "PipelineCli.h"
#include "platform/Environment.h"
#include "platform/FileSystem.h"
#include "platform/Platform.h"
#include "support/LogOutput.h"

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// Without the cutter's driver installed there is no queue to cut to here.
const char* kDefaultQueue = "";
#else
// The built-in spooler's queue on "FILE Output".
const char* kDefaultQueue = "Trimline Cutter";
#endif

const cli::Syntax kSyntax{
    "The program's main job: previews the artwork of the node file to a PNG picture and\n"
    "cuts it through a queue, saying where both went and where the log is.",
    {cli::PngOption(),
     {"--queue", "NAME", std::string("the queue to cut through (default: ") +
                             (*kDefaultQueue ? std::string("\"") + kDefaultQueue + "\")" : "none: no cut)")},
     cli::OriginOption()},
    1};

int RunDemo(const cli::Args& args, cli::Context& context) {
  AppContext& app = context.Get();
  cli::RunSettings settings(app);
  Toption& o = settings.Run();
  cli::ApplyOrigin(args, o);
  const std::string file = cli::UseNodeFile(cli::PositionalOf(args, kSyntax), o);
  std::string png = cli::Option(args, "--png");
  if (png.empty())
    png = (fs::path(platform::GetPlatform().environment->TempFolder()) / "trimline-preview.png").string();
  std::string queue = cli::Option(args, "--queue");
  if (queue.empty()) queue = kDefaultQueue;
  if (!queue.empty()) queue = cli::ListedQueue(app.Printer, queue);
  InitLogUnit();

  cli::PipelineRun run("demo", "demo failed", o, app.Printer);
  const std::string placement = cli::SettlePlacement(run.form, o, queue);
  if (!run.form.Preview()) return 1;  // the cause went to standard error
  if (run.form.FNodes.empty()) throw std::runtime_error("no artwork in " + file);
  run.picture.SavePng(png);
  std::printf("node file: %s\n", file.c_str());
  std::printf("%s\n", run.host.FLabel.c_str());
  std::printf("placement: %s, origin %s\n", placement.c_str(), cli::OriginName(o).c_str());
  std::printf("preview picture: %s\n", png.c_str());

  int rc = 0;
  if (!queue.empty()) {
    run.host.FPrinter = queue;
    // A notice on the way (properties taken from the driver's defaults) does
    // not stop a job; whether it went out does.
    run.form.Cut();
    settings.PutBackStored();
    if (run.form.JobSent()) {
      std::printf("cut: sent to queue \"%s\", %s\n", queue.c_str(), cli::JobDestination(app.Spooler, queue).c_str());
    } else {
      std::fprintf(stderr, "trimline demo: the cut was not sent\n");
      rc = 1;
    }
  }
  std::printf("log: %s\n",
              platform::GetPlatform().files->NativePath(GetLogOutput()->FileName()).c_str());
  return rc;
}

const bool reg = cli::Register(
    {"demo", "demo [NODEFILE] [--png OUT] [--queue NAME] [--origin ul|ll|ur|lr]", RunDemo}, kSyntax);

}  // namespace
