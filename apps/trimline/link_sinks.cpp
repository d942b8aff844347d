// The built-in driver of the Linux build reaches cutters on every link: a
// serial device, the first USB cutter and the first cutter on the network.
// The command line says where each job went, so the sink that took it is
// asked through a tap that keeps its answer.
#include <string>

namespace cli {
std::string LastJobDestination();
}

#ifndef _WIN32
#include <mutex>

#include "driver/CommsSinks.h"
#include "driver/PortSink.h"
#include "support/FlagHold.h"

namespace {

class JobTap : public driver::PortSink {
 public:
  // Asked first for every port; while it passes a job on, it steps aside.
  bool Serves(const std::string&) const override { return !tPassing; }
  std::string Send(const std::string& Port, const std::string& Data) override {
    return PassOn([&] { return driver::SendToPort(Port, Data); });
  }
  // A job made piece by piece goes on that way, never gathered here.
  std::string SendMade(const std::string& Port, const driver::JobMaker& Make) override {
    return PassOn([&] { return driver::SendToPort(Port, Make); });
  }
  std::string Last() {
    std::lock_guard<std::mutex> guard(FLock);
    return FLast;
  }

 private:
  template <typename SendFn>
  std::string PassOn(const SendFn& Send) {
    const auto passing = support::RaiseFlag(tPassing);
    std::string line = Send();
    std::lock_guard<std::mutex> guard(FLock);
    FLast = line;
    return line;
  }

  static thread_local bool tPassing;
  std::mutex FLock;
  std::string FLast;
};
thread_local bool JobTap::tPassing = false;

std::shared_ptr<JobTap> InstallSinks() {
  driver::InstallCommsSinks();
  auto tap = std::make_shared<JobTap>();
  driver::AddPortSink(tap);  // added last: asked first
  return tap;
}
const std::shared_ptr<JobTap> g_tap = InstallSinks();

}  // namespace

std::string cli::LastJobDestination() { return g_tap->Last(); }
#else
// The system's spooler and the maker's driver take the job on; they do not say where.
std::string cli::LastJobDestination() { return {}; }
#endif
