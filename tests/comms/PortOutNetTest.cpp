// The network kind of the cutter port against the simulated cutter on
// 127.0.0.1 port 23, inside a network namespace of the test's own.
#if defined(__linux__)
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "comms/PortOut.h"
#include "cuttersim/NetSim.h"
#include "support/SystemHelpers.h"
#include "testsupport/HangGuard.h"
#include "testsupport/NetFixture.h"
#include "testsupport/OwnNetwork.h"

namespace {

using cuttersim::TcpCutter;
using cuttersim::TcpOptions;

class PortOutNet : public testsupport::NetFixture {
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
  // A port set up as a cut job sets it up.
  static std::shared_ptr<TPortOut> JobPort() {
    auto p = Lan();
    p->SetTimeout(TimeSpanToDays("00:00:30"));
    p->FFailed = false;
    return p;
  }
  // HP-GL of n line segments, 28 bytes each.
  static std::string Segments(int n) {
    std::string job = "IN;";
    for (int i = 0; i < n; ++i)
      job += "PU" + std::to_string(10000 + i * 37 % 30000) + "," +
             std::to_string(10000 + i * 53 % 20000) + ";PD" +
             std::to_string(10000 + i * 41 % 30000) + "," +
             std::to_string(10000 + i * 59 % 20000) + ";";
    return job;
  }
  static bool Has(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
  }
};

TEST_F(PortOutNet, HeightQueryGoesThroughTheSession) {
  if (!testsupport::InOwnNetworkNamespace()) return;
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
  if (!testsupport::InOwnNetworkNamespace()) return;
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
  if (!testsupport::InOwnNetworkNamespace()) return;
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

// The cutter takes the first three packets of a job of 20,000 segments and
// then refuses, ignores or hangs up on the fourth. The job ends failed well
// within a minute, naming that packet; nothing after it is tried and what is
// left of the job is not kept for a later send.
TEST_F(PortOutNet, JobEndsFailedAtThePacketTheCutterDoesNotTake) {
  if (!testsupport::InOwnNetworkNamespace()) return;
  struct Case {
    const char* name;
    char answer;
    std::string cause;
  };
  const Case cases[] = {
      {"refused for ever", 'N', "refused"},
      {"silent", 'S', "no answer"},
      {"hangs up on each packet", 'D', "no answer"},
  };
  const std::string job = Segments(20000);
  ASSERT_GT(job.size(), 500000u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TcpOptions o = OnPort23();
    o.script = "AAA";
    o.thereafter = c.answer;
    TcpCutter sim(o);
    auto port = JobPort();
    ASSERT_TRUE(port->FIsOpen);
    const int32_t errors = port->FErrorCount;
    testsupport::HangGuard guard(std::chrono::seconds(150), "a job to a cutter that does not take it");
    const auto start = std::chrono::steady_clock::now();
    port->Send(job);
    port->WaitOutputDrained();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_TRUE(port->FFailed);
    EXPECT_EQ(port->FErrorCount, errors + 1);
    EXPECT_TRUE(port->FOutQueue.IsEmpty());
    EXPECT_TRUE(Has(port->FLastError, "packet #3")) << port->FLastError;
    EXPECT_TRUE(Has(port->FLastError, c.cause)) << port->FLastError;
    const std::string got = sim.Delivered();
    EXPECT_LT(got.size(), job.size());
    EXPECT_TRUE(got == job.substr(0, got.size())) << "the cutter got a hole in the job";
    const std::vector<uint32_t> ids = sim.GetStats().ids;
    EXPECT_EQ(*std::max_element(ids.begin(), ids.end()), 3u);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 3u), 6);
  }
}

// Port waits cancelled (the window closing) end a job to a silent cutter at
// once; the job counts as failed. Its first packet alone would otherwise wait
// through six time-outs.
TEST_F(PortOutNet, CancelledWaitsEndAJobToASilentCutter) {
  if (!testsupport::InOwnNetworkNamespace()) return;
  TcpOptions o = OnPort23();
  o.thereafter = 'S';
  TcpCutter sim(o);
  auto port = JobPort();
  ASSERT_TRUE(port->FIsOpen);
  testsupport::HangGuard guard(std::chrono::seconds(150), "a job with cancelled waits");
  const auto start = std::chrono::steady_clock::now();
  {
    testsupport::CancelWaitsAfter cancel(std::chrono::milliseconds(500));
    port->Send(Segments(20000));
    port->WaitOutputDrained();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  EXPECT_TRUE(port->FFailed);
  EXPECT_TRUE(port->FOutQueue.IsEmpty());
}

// Closing the port while the cutter has not answered the last packet waits
// for the answer within the packet's acknowledgement time-out, then reports
// the packet: a log line naming the port and the packet, and a failed port.
TEST_F(PortOutNet, CloseReportsAPacketTheCutterNeverAcknowledged) {
  if (!testsupport::InOwnNetworkNamespace()) return;
  TcpOptions o = OnPort23();
  o.thereafter = 'S';
  TcpCutter sim(o);
  auto port = Lan();
  ASSERT_TRUE(port->FIsOpen);
  const int32_t errors = port->FErrorCount;
  for (char ch : std::string("PU0,0;")) port->FOutQueue.Put(static_cast<uint8_t>(ch));
  port->WriteQueued();
  ASSERT_TRUE(RunUntil([&] { return sim.GetStats().packets == 1; }, 10));
  const auto start = std::chrono::steady_clock::now();
  port->Close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(port->FIsOpen);
  EXPECT_TRUE(port->FFailed);
  EXPECT_EQ(port->FErrorCount, errors + 1);
  EXPECT_EQ(Count(LogText(), "port lan127.0.0.1: packet #0 not acknowledged"), 1) << LogText();
  EXPECT_EQ(sim.GetStats().packets, 1);
}

}  // namespace
#endif
