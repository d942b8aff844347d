// trimline cut: the cut job of the node file through a printer queue.
#include <cstdio>

#include "PipelineCli.h"

namespace {

int RunCut(const cli::Args& args) {
  std::string queue = cli::Option(args, "--queue");
  if (queue.empty()) throw std::invalid_argument("cut needs --queue NAME");
  Toption& o = *GetOptions();
  cli::ApplyNodeFile(cli::Positional(args, {"--queue", "--origin", "--height"}), o);
  cli::ApplyOrigin(args, o);
  cli::PreviewPicture picture(940, 400);
  pipeline::TConsoleHost host(picture.Canvas(), [&] { picture.ResetToSize(); });
  host.FPrinter = queue;
  // The height check of the window: on with --height STEPS (the media height
  // the cutter reported); the question's answer is --yes.
  std::string height = cli::Option(args, "--height");
  host.FCheckHeight = !height.empty();
  host.FCutterHeight = height.empty() ? 0 : std::stoi(height);
  host.FAnswerYes = cli::Flag(args, "--yes");
  Tmain110form form;
  form.SetHost(&host);
  bool ok = form.Cut();
  std::printf("%s\n", host.FLabel.c_str());
  std::printf("cut %s\n", ok ? (host.FMessages ? "stopped" : "sent to " + queue).c_str() : "failed");
  return ok && host.FMessages == 0 ? 0 : 1;
}

const bool reg = cli::Register(
    {"cut", "cut --queue NAME [NODEFILE] [--origin ul|ll|ur|lr] [--height STEPS] [--yes]", RunCut});

}  // namespace
