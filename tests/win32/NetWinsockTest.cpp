// Winsock through the platform: the interface query of the sockets 2 library
// bound by name, and a TCP session to the simulated cutter on loopback.
#include <gtest/gtest.h>

#include <string>

#include "cuttersim/NetSim.h"
#include "comms/BraskSockets.h"
#include "platform/Network.h"
#include "platform/Platform.h"
#include "support/SystemHelpers.h"
#include "ui/headless/HeadlessApplication.h"

namespace {

// Stands in for the session's owner: it reports the port open, ignores Touch, and counts each
// reported session failure.
class Owner : public TTelnetOwner {
 public:
  bool SessionPortOpen() override { return true; }
  void Touch() override {}
  void SessionFailed(const std::string&) override { ++failures; }
  int failures = 0;
};

TEST(NetWinsock, InterfaceQueryListsTheLoopback) {
  auto net = platform::CreateNativeNetwork();
  platform::InterfaceQuery q = net->ListInterfaces();
  ASSERT_EQ(q.status, platform::InterfaceQueryStatus::Ok) << q.errorCode;
  ASSERT_FALSE(q.entries.empty());
  ASSERT_LE(q.entries.size(), 10u);
  bool loopback = false;
  for (const auto& e : q.entries)
    if (net->AddressText(e.address) == "127.0.0.1") loopback = (e.flags & platform::IffLoopback) != 0;
  EXPECT_TRUE(loopback);
  // ReadInterfaceList must record as many interfaces in InterfaceCount as the direct query
  // returned.
  ASSERT_TRUE(ReadInterfaceList(net.get()));
  EXPECT_EQ(InterfaceCount, static_cast<int32_t>(q.entries.size()));
}

TEST(NetWinsock, SessionExchangesPacketsWithTheCutterOnLoopback) {
  auto net = platform::CreateNativeNetwork();
  InitSystemHelpers();
  ui::HeadlessApplication app;
  ui::InstallApplication(&app);
  cuttersim::TcpOptions o;
  o.script = "NA";
  cuttersim::TcpCutter sim(o);
  sim.Send("reply\r");
  Owner owner;
  {
    TTelnetSocket s(nullptr, &owner, net.get());
    s.Host = "127.0.0.1";
    s.Port = sim.Port();
    s.Connect();
    ASSERT_TRUE(s.Connected());
    const std::string text(300, 'x');
    s.SendText(text);
    std::string got;
    // Pumps the application for up to 60 s, collecting received text on each pass, until both
    // state machines are idle, the simulator got exactly the 300 bytes and the reply arrived
    // whole.
    EXPECT_TRUE(app.RunUntil(
        [&] {
          got += s.TakeReceived(100);
          return s.FArcState == ARC_IDLE && s.FLinkState == LCS_Idle && sim.Delivered() == text &&
                 got == "reply\r";
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(sim.GetStats().ids, (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(sim.GetStats().sizes, (std::vector<int>{512, 512}));
    EXPECT_EQ(sim.GetStats().connections, 2);  // a NAK reconnects before the resend
    s.Disconnect();
  }
  ui::InstallApplication(nullptr);
}

}  // namespace
