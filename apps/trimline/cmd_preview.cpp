// trimline preview: the preview of the node file, its size label and a PNG.
#include <cstdio>

#include "PipelineCli.h"

namespace {

int RunPreview(const cli::Args& args) {
  Toption& o = *GetOptions();
  cli::ApplyNodeFile(cli::Positional(args, {"--origin", "--size", "--png"}), o);
  cli::ApplyOrigin(args, o);
  int w, h;
  cli::ParseSize(cli::Option(args, "--size"), w, h);
  cli::PreviewPicture picture(w, h);
  pipeline::TConsoleHost host(picture.Canvas(), [&] { picture.ResetToSize(); });
  Tmain110form form;
  form.SetHost(&host);
  bool ok = form.Preview();
  std::printf("%s\n", host.FLabel.c_str());
  std::string png = cli::Option(args, "--png");
  if (!png.empty()) {
    if (!picture.SavePng(png)) {
      std::fprintf(stderr, "cannot write %s\n", png.c_str());
      return 1;
    }
    std::printf("preview picture: %s\n", png.c_str());
  }
  return ok ? 0 : 1;
}

const bool reg = cli::Register(
    {"preview", "preview [NODEFILE] [--origin ul|ll|ur|lr] [--size WxH] [--png OUT]", RunPreview});

}  // namespace
