// Speed of the drawing pipeline on generated artwork of 1,000,000 nodes (half
// lines, half curves):
//  - reading the node file into the node list, beside a plain scan of the same
//    bytes for line ends (the floor no reader can beat), with peak memory;
//  - Preview into a 940 x 400 image end to end, beside rsvg-convert rendering
//    the same outlines from an SVG file to a PNG of the same size;
//  - Cut through the built-in cutter driver into an HP-GL file.
// Run: build/linux/bench/pipeline_bench
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Artwork.h"
#include "driver/BuiltInSpooler.h"
#include "pipeline/ConsoleHost.h"
#include "pipeline/Main110.h"
#include "pipeline/NodeFile.h"
#include "platform/Platform.h"
#include "settings/Option.h"
#include "settings/ZephPrinters.h"
#include "ui/qt/ImageCanvas.h"

namespace fs = std::filesystem;

namespace {

// Count of nodes written into the artwork and the record count BM_ReadNodeFile demands back from
// each read; main also scales the printed memory budget by it, at 200 bytes a record.
constexpr int kNodes = 1000000;
// Set once by Generate before any benchmark runs; Rate and CpuRate divide g_fileBytes by a time,
// so it must be known before the first measurement.
fs::path g_dir;
std::string g_nodeFile;
std::string g_svgFile;
size_t g_fileBytes = 0;

// Best figures across all iterations: rates keep their maximum, times keep their minimum, and zero
// means nothing was measured yet, which main uses to print only the groups that ran.
struct Figures {
  double readMBs = 0, scanMBs = 0, readPeakMB = 0, warmMBs = 0;
  double readCpuMBs = 0, scanCpuMBs = 0, warmCpuMBs = 0;
  double previewCpu = 0, rsvgCpu = 0;
  double previewSec = 0, rsvgSec = 0, previewPeakMB = 0, cutSec = 0;
} g;

// Resident-set high-water mark, reset to the current size by clear_refs.
long ReadStatusKb(const char* key) {
  // Returns the number after "key:", or 0 when no line starts with the key; for "VmHWM:   123456
  // kB", n is 5, so the number is read from offset 6, atol skips the blanks, and the result is
  // 123456.
  std::ifstream in("/proc/self/status");
  std::string line;
  size_t n = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0) return std::atol(line.c_str() + n + 1);
  return 0;
}
long ResetPeakKb() {
  // Writing 5 to clear_refs lowers VmHWM to the current resident size, so the VmRSS read just
  // after is the base that PeakSinceMB subtracts to leave only the growth from the measured step.
  std::ofstream("/proc/self/clear_refs") << "5";
  return ReadStatusKb("VmRSS");
}
// Both values are in kB, so dividing by 1024 gives MB; Rate instead counts MB as 1e6 bytes.
double PeakSinceMB(long baseKb) { return (ReadStatusKb("VmHWM") - baseKb) / 1024.0; }

void Generate() {
  // The same folder main prepares; the node file and the SVG hold the same outlines, so Preview
  // and rsvg-convert draw equal work.
  g_dir = fs::temp_directory_path() / "trimline-bench";
  fs::create_directories(g_dir);
  g_nodeFile = (g_dir / "CorelTemp.dat").string();
  g_svgFile = (g_dir / "outlines.svg").string();
  // Every benchmark reads these files, so failing to write them ends the program rather than
  // timing empty input.
  if (!bench::WriteArtwork(kNodes, g_nodeFile, g_svgFile)) std::abort();
  g_fileBytes = fs::file_size(g_nodeFile);
}

// MB/s of the node file's bytes since t0.
double Rate(std::chrono::steady_clock::time_point t0) {
  // For a 50,000,000-byte file read in 0.25 s this gives 50 / 0.25 = 200 MB/s.
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return g_fileBytes / 1e6 / s;
}
// The same by processor time of this process (and of its finished children),
// which a machine busy with other work disturbs less than the wall clock.
double CpuSeconds() {
  // RUSAGE_CHILDREN counts only children already waited for, so rsvg-convert, run through
  // std::system, is included once it has ended.
  struct rusage self {}, kids {};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &kids);
  auto sec = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return sec(self.ru_utime) + sec(self.ru_stime) + sec(kids.ru_utime) + sec(kids.ru_stime);
}
double CpuRate(double c0) { return g_fileBytes / 1e6 / (CpuSeconds() - c0); }

void BM_ReadNodeFile(benchmark::State& state) {
  for (auto _ : state) {
    // The peak reset and the clock readings are kept out of the benchmark's own timing.
    state.PauseTiming();
    long base = ResetPeakKb();
    auto t0 = std::chrono::steady_clock::now();
    double c0 = CpuSeconds();
    state.ResumeTiming();
    // A fresh list each iteration, so the read allocates new memory and the peak reflects that
    // allocation.
    TNodeList nodes;
    pipeline::ReadNodeFileInto(g_nodeFile, nodes);
    benchmark::DoNotOptimize(nodes.data());
    state.PauseTiming();
    g.readMBs = std::max(g.readMBs, Rate(t0));
    g.readCpuMBs = std::max(g.readCpuMBs, CpuRate(c0));
    g.readPeakMB = std::max(g.readPeakMB, PeakSinceMB(base));
    // Checked after the figures are recorded, so a short read still shows its rate but marks the
    // run as failed.
    if (nodes.size() != size_t(kNodes)) state.SkipWithError("wrong record count");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_fileBytes));
}

// Reading again into the same list, as Preview after Preview does.
void BM_RereadNodeFile(benchmark::State& state) {
  TNodeList nodes;
  // One untimed read first, so every timed read reuses the memory the list already holds.
  pipeline::ReadNodeFileInto(g_nodeFile, nodes);
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    double c0 = CpuSeconds();
    pipeline::ReadNodeFileInto(g_nodeFile, nodes);
    benchmark::DoNotOptimize(nodes.data());
    g.warmMBs = std::max(g.warmMBs, Rate(t0));
    g.warmCpuMBs = std::max(g.warmCpuMBs, CpuRate(c0));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_fileBytes));
}

// The same bytes read the way the reader reads them (through one 1 MB buffer)
// and scanned for CRs, nothing else.
void BM_ScanLineEnds(benchmark::State& state) {
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    double c0 = CpuSeconds();
    size_t lines = bench::ScanLineEnds(g_nodeFile);
    benchmark::DoNotOptimize(lines);
    g.scanMBs = std::max(g.scanMBs, Rate(t0));
    g.scanCpuMBs = std::max(g.scanCpuMBs, CpuRate(c0));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_fileBytes));
}

void BM_Preview(benchmark::State& state) {
  // The options are changed in place; the form built each iteration reads the node file from them.
  Toption& o = *GetOptions();
  o.FNodeFilePath = g_nodeFile;
  o.FOriginLocation = 1;
  for (auto _ : state) {
    state.PauseTiming();
    long base = ResetPeakKb();
    // Canvas, host and form are rebuilt while timing is paused, so each Preview starts from
    // nothing and only Preview itself is timed.
    ui::qt::ImageCanvas canvas(940, 400);
    pipeline::TConsoleHost host(canvas);
    Tmain110form form(o, *GetPrinterObject());
    form.SetHost(&host);
    auto t0 = std::chrono::steady_clock::now();
    double c0 = CpuSeconds();
    state.ResumeTiming();
    bool ok = form.Preview();
    state.PauseTiming();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double c = CpuSeconds() - c0;
    // Times keep the fastest iteration; the 0 test takes the first measurement as it stands.
    g.previewCpu = g.previewCpu == 0 ? c : std::min(g.previewCpu, c);
    g.previewSec = g.previewSec == 0 ? s : std::min(g.previewSec, s);
    g.previewPeakMB = std::max(g.previewPeakMB, PeakSinceMB(base));
    if (!ok) state.SkipWithError("preview failed");
    // The PNG is written while timing is paused, so saving it counts neither in the time nor in
    // the peak.
    canvas.SavePng((g_dir / "preview.png").string());
    state.ResumeTiming();
  }
}

void BM_RsvgConvert(benchmark::State& state) {
  // Paths are quoted with single quotes for the shell; the output goes to rsvg.png in the
  // temporary folder.
  std::string cmd = "rsvg-convert -w 940 -h 400 -o '" + (g_dir / "rsvg.png").string() + "' '" +
                    g_svgFile + "'";
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    double c0 = CpuSeconds();
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("rsvg-convert failed (librsvg2-bin)");
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double c = CpuSeconds() - c0;
    g.rsvgCpu = g.rsvgCpu == 0 ? c : std::min(g.rsvgCpu, c);
    // With UseManualTime this wall time of the whole child process is the reported time.
    state.SetIterationTime(s);
    g.rsvgSec = g.rsvgSec == 0 ? s : std::min(g.rsvgSec, s);
  }
}

void BM_CutToHpgl(benchmark::State& state) {
  Toption& o = *GetOptions();
  o.FNodeFilePath = g_nodeFile;
  for (auto _ : state) {
    state.PauseTiming();
    ui::qt::ImageCanvas canvas(940, 400);
    pipeline::TConsoleHost host(canvas);
    // The host is given this printer name so that Cut goes through the installed built-in spooler.
    host.FPrinter = "Trimline Cutter";
    Tmain110form form(o, *GetPrinterObject());
    form.SetHost(&host);
    auto t0 = std::chrono::steady_clock::now();
    state.ResumeTiming();
    // A cut counts as good only when Cut succeeds and the host recorded no messages.
    bool ok = form.Cut() && host.FMessages == 0;
    state.PauseTiming();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    g.cutSec = g.cutSec == 0 ? s : std::min(g.cutSec, s);
    if (!ok) state.SkipWithError("cut failed");
    state.ResumeTiming();
  }
}

}  // namespace

// Reads and scans repeat for at least two seconds; Preview, rsvg-convert and Cut are slow, so they
// run a fixed few iterations.
BENCHMARK(BM_ReadNodeFile)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_RereadNodeFile)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ScanLineEnds)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Preview)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RsvgConvert)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_CutToHpgl)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) {
  // Everything this program writes stays in its own temporary folder.
  fs::path dir = fs::temp_directory_path() / "trimline-bench";
  // The same folder Generate uses; docs and the hive file live there too.
  fs::create_directories(dir / "docs");
  // Both variables are set before the platform and spooler are installed below.
  setenv("TRIMLINE_HIVE", (dir / "hive.db").c_str(), 1);
  setenv("XDG_DOCUMENTS_DIR", (dir / "docs").c_str(), 1);
  platform::InstallPlatform(platform::CreateNativePlatform());
  driver::InstallBuiltInSpooler(platform::GetPlatform());
  // Artwork is written once, before benchmark::Initialize, and is never part of any timing.
  Generate();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const double fileMB = g_fileBytes / 1e6;
  // Budget in MB of 1024 x 1024 bytes; for a 50,000,000-byte file it is (50e6 + 200e6) / 1048576,
  // about 238 MB.
  const double budgetMB = (g_fileBytes + 200.0 * kNodes) / (1024.0 * 1024.0);
  std::printf("\nnode file: %d lines, %.1f MB (%s)\n", kNodes, fileMB, g_nodeFile.c_str());
  {
    // The load average helps judge whether other work on the machine disturbed the wall-clock
    // figures.
    std::ifstream in("/proc/loadavg");
    std::string load;
    std::getline(in, load);
    std::printf("load average at the end: %s\n", load.c_str());
  }
  // A benchmark left out by a filter leaves its figures at zero, so its lines are skipped.
  if (g.readMBs > 0)
    std::printf("read into a new node list: %.0f MB/s (by processor time %.0f MB/s); again into "
                "the same list: %.0f MB/s (%.0f)\n"
                "plain scan for line ends: %.0f MB/s (%.0f)\n"
                "peak memory of the read: %.0f MB (budget file + 200 B/record: %.0f MB)\n",
                g.readMBs, g.readCpuMBs, g.warmMBs, g.warmCpuMBs, g.scanMBs, g.scanCpuMBs,
                g.readPeakMB, budgetMB);
  // A ratio above 1 means Preview took longer than rsvg-convert for the same outlines.
  if (g.previewSec > 0 && g.rsvgSec > 0)
    std::printf("Preview 940x400, %d nodes: %.2f s (processor %.2f s), peak %.0f MB\n"
                "rsvg-convert, same outlines, same size: %.2f s (processor %.2f s)\n"
                "ratio Preview / rsvg-convert: %.2f (by processor time %.2f)\n",
                kNodes, g.previewSec, g.previewCpu, g.previewPeakMB, g.rsvgSec, g.rsvgCpu,
                g.previewSec / g.rsvgSec, g.previewCpu / g.rsvgCpu);
  if (g.cutSec > 0) std::printf("Cut to HP-GL through the built-in driver: %.2f s\n", g.cutSec);
  return 0;
}
