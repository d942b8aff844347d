// One megabyte through the TCP cutter session to the simulated cutter on
// loopback, in packets of each size. SendText polls the state machine with
// 1 ms pauses while a packet waits for its ACK, so about one packet per
// millisecond is the bound: bound_MBps is the payload of one packet per ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "../tools/cuttersim/NetSim.h"
#include "comms/BraskSockets.h"
#include "platform/Network.h"
#include "platform/Platform.h"
#include "support/SystemHelpers.h"
#include "ui/headless/HeadlessApplication.h"

namespace {

class Owner : public TTelnetOwner {
 public:
  bool SessionPortOpen() override { return true; }
  void Touch() override {}
  void SessionFailed(const std::string&) override {}
};

void BM_SessionMegabyte(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  // The longest piece that SendText puts into one packet of this size.
  const size_t piece = size == 4012 ? 4000 : static_cast<size_t>(size - 12 - 1);
  const size_t total = 1 << 20;
  const std::string text(piece, 'x');

  ui::HeadlessApplication app;
  ui::InstallApplication(&app);
  auto net = platform::CreateNativeNetwork();
  InitSystemHelpers();
  size_t packets = 0;
  for (auto _ : state) {
    cuttersim::TcpCutter sim(cuttersim::TcpOptions{});
    Owner owner;
    TTelnetSocket s(nullptr, &owner, net.get());
    s.Host = "127.0.0.1";
    s.Port = sim.Port();
    s.Connect();
    size_t sent = 0;
    packets = 0;
    while (sent < total) {
      s.SendText(text);
      sent += piece;
      ++packets;
    }
    app.RunUntil([&] { return s.FArcState == ARC_IDLE && s.FLinkState == LCS_Idle; },
                 std::chrono::seconds(60));
    if (sim.Delivered().size() != sent) state.SkipWithError("not every byte arrived");
    s.Disconnect();
    state.SetBytesProcessed(static_cast<int64_t>(sent));
  }
  state.counters["packets"] = static_cast<double>(packets);
  state.counters["packets_per_ms"] =
      benchmark::Counter(static_cast<double>(packets) / 1000.0, benchmark::Counter::kIsRate);
  state.counters["bound_MBps"] = static_cast<double>(piece) * 1000.0 / 1e6;
  ui::InstallApplication(nullptr);
}

BENCHMARK(BM_SessionMegabyte)
    ->Arg(80)->Arg(256)->Arg(512)->Arg(1012)->Arg(2012)->Arg(4012)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
