// The network kind of the cutter port against the simulated cutter on
// 127.0.0.1 port 23, inside a network namespace of the test's own.
#if defined(__linux__)
#include <memory>
#include <string>

#include "../tools/cuttersim/NetSim.h"
#include "LanNamespace.h"
#include "TelnetFixture.h"
#include "comms/PortOut.h"

namespace {

using cuttersim::TcpCutter;
using cuttersim::TcpOptions;

class PortOutNet : public nettest::NetFixture {
 protected:
  static TcpOptions OnPort23() {
    TcpOptions o;
    o.port = 23;
    return o;
  }
  static std::shared_ptr<TPortOut> Lan() {
    auto p = TPortOut::Create("lan127.0.0.1", 9600, 0, 8, 0, 20000, false, "");
    p->FAutoClose = false;
    return p;
  }
};

TEST_F(PortOutNet, HeightQueryGoesThroughTheSession) {
  if (!nettest::InOwnNetworkNamespace()) return;
  TcpOptions o = OnPort23();
  o.height = "24384";
  TcpCutter sim(o);
  auto port = Lan();
  ASSERT_TRUE(port->FIsOpen);
  ASSERT_TRUE(port->HasCommThread());
  std::string reply;
  port->Query("\x1b.vheight:", 80, reply);
  EXPECT_EQ(reply, "24384");
  EXPECT_EQ(port->FEndReason, TEndReason::CRReceived);
  EXPECT_FALSE(port->FFailed);
  EXPECT_EQ(sim.Delivered(), "\x1b.vheight:\r");
  port.reset();
  EXPECT_TRUE(RunUntil([&] { return !sim.Connected(); }, 10));
}

TEST_F(PortOutNet, QuietLinkReconnectsBeforeItSends) {
  if (!nettest::InOwnNetworkNamespace()) return;
  TcpCutter sim(OnPort23());
  auto port = Lan();
  ASSERT_TRUE(port->FIsOpen);
  port->Send("one");
  port->Send("two");  // within a second: the same connection
  EXPECT_EQ(sim.GetStats().connections, 1);
  app_.RunFor(std::chrono::milliseconds(1300));
  port->Send("three");
  EXPECT_TRUE(RunUntil([&] { return sim.Delivered() == "one\rtwo\rthree\r"; }, 20));
  EXPECT_EQ(sim.GetStats().connections, 2);
  // A new session numbers its packets from 0 again.
  EXPECT_EQ(sim.GetStats().ids, (std::vector<uint32_t>{0, 1, 0}));
}

TEST_F(PortOutNet, NoCutterLeavesThePortClosedUntilATouchFindsOne) {
  if (!nettest::InOwnNetworkNamespace()) return;
  auto port = Lan();
  EXPECT_FALSE(port->FIsOpen);
  EXPECT_FALSE(port->HandleValid());
  TcpCutter sim(OnPort23());
  port->Touch();
  EXPECT_TRUE(port->FIsOpen);
  EXPECT_TRUE(RunUntil([&] { return sim.Connected(); }, 10));
  port->Close();
  EXPECT_FALSE(port->FIsOpen);
  EXPECT_FALSE(port->HasCommThread());
  EXPECT_TRUE(RunUntil([&] { return !sim.Connected(); }, 10));
}

}  // namespace
#endif
