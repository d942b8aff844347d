// Start-up time of the window program: from process start to the first
// preview drawn, as the program's own timer reports it, beside the time of
// the command-line preview of the same artwork. Both programs run inside a
// network namespace of their own (the window program searches the LAN).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Run {
  fs::path work;
  Run() {
    work = fs::temp_directory_path() / "trimline-startup-bench";
    fs::remove_all(work);
    fs::create_directories(work / "home");
    fs::create_directories(work / "tmp");
    fs::permissions(work / "tmp", fs::perms::owner_all);
    fs::copy_file(TRIMLINE_SAMPLE, work / "tmp" / "CorelTemp.dat");
    std::ofstream(work / "screen.json")
        << R"({"screens":[{"name":"s","x":0,"y":0,"width":1280,"height":1024,"logicalDpiX":96,"logicalDpiY":96}]})";
  }
  std::string Env() const {
    const std::string w = work.string();
    return "unshare -n env -i PATH=/usr/bin:/bin HOME=" + w + "/home XDG_CONFIG_HOME=" + w +
           "/home/.config TMPDIR=" + w + "/tmp XDG_RUNTIME_DIR=" + w + "/tmp ";
  }
};

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void BM_WindowProgramToFirstPreview(benchmark::State& state) {
  Run run;
  const std::string report = (run.work / "startup.txt").string();
  const std::string cmd = run.Env() + "QT_QPA_PLATFORM=offscreen:configfile=" +
                          (run.work / "screen.json").string() +
                          " " TRIMLINE_GUI " " + report + " >/dev/null 2>&1";
  double wall = 0;
  for (auto _ : state) {
    fs::remove(report);
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("the window program failed");
      return;
    }
    wall += Seconds(std::chrono::steady_clock::now() - t0);
    std::ifstream in(report);
    std::string word;
    double ms = -1;
    in >> word >> ms;
    if (ms < 0) {
      state.SkipWithError("no start-up time reported");
      return;
    }
    state.SetIterationTime(ms / 1000.0);
  }
  // The whole run, including closing the window and ending the process.
  state.counters["process_wall_s"] = benchmark::Counter(wall, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WindowProgramToFirstPreview)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CommandLinePreview(benchmark::State& state) {
  Run run;
  const std::string cmd = run.Env() + TRIMLINE_CLI + std::string(" preview ") + TRIMLINE_SAMPLE +
                          " >/dev/null 2>&1";
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("trimline preview failed");
      return;
    }
    state.SetIterationTime(Seconds(std::chrono::steady_clock::now() - t0));
  }
}
BENCHMARK(BM_CommandLinePreview)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
