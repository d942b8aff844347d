// Round trips of the media-height query over a pseudo-terminal to the
// simulated cutter, at 9600 and 115200 baud, against the floor the line speed
// sets: 11 bytes out and the 6-byte reply back, ten bits a byte.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "comms/PortOut.h"
#include "platform/Platform.h"
#include "support/LogOutput.h"
#include "tools/cuttersim/SerialSim.h"
#include "ui/headless/HeadlessApplication.h"

namespace {

// Installs a headless application and the native platform for one run and puts the previous
// platform back at the end.
void HeightRoundTrip(benchmark::State& state) {
  const int32_t baud = static_cast<int32_t>(state.range(0));
  ui::HeadlessApplication app;
  ui::InstallApplication(&app);
  auto previous = platform::InstallPlatform(platform::CreateNativePlatform());
  auto folder = std::filesystem::temp_directory_path() / "trimline-serial-bench";
  std::filesystem::create_directories(folder);
  SetLogUnitForTests(folder.string() + "/", "bench");
  {
    // Inner scope, so the cutter and port are destroyed before logging is reset and the platform
    // restored.
    cuttersim::PtyCutter cutter(cuttersim::HeightOptions{});
    auto port = TPortOut::Create(cutter.Device(), baud, 0, 8, 0, 20000, false, "");
    port->FAutoClose = false;
    port->SetTimeout(2.0 / 86400.0);
    std::vector<double> ms;
    for (auto _ : state) {
      auto start = std::chrono::steady_clock::now();
      std::string reply;
      port->QueryOnce("\x1b.vheight:", 80, reply);
      std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      state.SetIterationTime(took.count());
      ms.push_back(took.count() * 1000.0);
      // The first wrong reply or a reply not ended by CR stops the loop with an error.
      if (reply != "25400" || port->FEndReason != TEndReason::CRReceived) {
        state.SkipWithError("the query failed");
        break;
      }
    }
    if (!ms.empty()) {
      std::sort(ms.begin(), ms.end());
      // With 40 iterations this is ms[20], the upper of the two middle values.
      state.counters["median_ms"] = ms[ms.size() / 2];
      state.counters["worst_ms"] = ms.back();
      // Seventeen bytes at ten bits each: at 9600 baud 1700000 / 9600 gives about 17.7 ms, at
      // 115200 about 1.48 ms.
      state.counters["floor_ms"] = (11 + 6) * 10 * 1000.0 / baud;
    }
  }
  ResetLogOutputForTests();
  platform::InstallPlatform(std::move(previous));
  ui::InstallApplication(nullptr);
  std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK(HeightRoundTrip)->Arg(9600)->Arg(115200)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
