// trimline demo: the program's main job on a node file (by default the
// sample artwork): the preview with its size label as a PNG, and a cut to the
// default queue, saying where each went and where the log is.
#include <cstdio>
#include <filesystem>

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

// The newest cut file in a folder, empty when none.
std::string NewestFile(const fs::path& folder, fs::file_time_type after) {
  std::error_code ec;
  std::string best;
  fs::file_time_type bestTime = after;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    auto t = e.last_write_time(ec);
    if (!ec && e.is_regular_file(ec) && t >= bestTime) {
      bestTime = t;
      best = e.path().string();
    }
  }
  return best;
}

std::string FileOutputFolder() {
  auto& env = *platform::GetPlatform().environment;
  if (auto d = env.Get("XDG_DOCUMENTS_DIR"); d && !d->empty()) return *d;
  auto home = env.Get("HOME");
  return (home && !home->empty() ? *home : std::string(".")) + "/Documents";
}

int RunDemo(const cli::Args& args) {
  InitLogUnit();
  Toption& o = *GetOptions();
  cli::ApplyNodeFile(cli::Positional(args, {"--png", "--queue", "--origin"}), o);
  cli::ApplyOrigin(args, o);
  std::string png = cli::Option(args, "--png");
  if (png.empty())
    png = (fs::path(platform::GetPlatform().environment->TempFolder()) / "trimline-preview.png").string();
  std::string queue = cli::Option(args, "--queue");
  if (queue.empty()) queue = kDefaultQueue;

  std::printf("node file: %s\n", o.FNodeFilePath.c_str());
  cli::PreviewPicture picture(940, 400);
  pipeline::TConsoleHost host(picture.Canvas(), [&] { picture.ResetToSize(); });
  Tmain110form form;
  form.SetHost(&host);
  bool previewed = form.Preview();
  std::printf("%s\n", host.FLabel.c_str());
  int rc = previewed ? 0 : 1;
  if (previewed && picture.SavePng(png))
    std::printf("preview picture: %s\n", png.c_str());

  if (previewed && !queue.empty()) {
    auto before = fs::file_time_type::clock::now();
    host.FPrinter = queue;
    // A notice on the way (properties taken from the driver's defaults) does
    // not stop a job; whether it went out does.
    form.Cut();
    const bool cut = form.JobSent();
    if (cut) {
      std::string file = NewestFile(FileOutputFolder(), before - std::chrono::seconds(2));
      std::printf("cut: sent to queue \"%s\"%s%s\n", queue.c_str(), file.empty() ? "" : ", HP-GL in ",
                  file.c_str());
    } else {
      std::printf("cut: not sent\n");
      rc = 1;
    }
  }
  std::printf("log: %s\n",
              platform::GetPlatform().files->NativePath(GetLogOutput()->FileName()).c_str());
  return rc;
}

const bool reg = cli::Register(
    {"demo", "demo [NODEFILE] [--png OUT] [--queue NAME] [--origin ul|ll|ur|lr]", RunDemo});

}  // namespace
