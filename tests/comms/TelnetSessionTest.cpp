// The TCP cutter session against the simulated cutter on 127.0.0.1.
#include <memory>
#include <string>
#include <vector>

#include "../tools/cuttersim/NetSim.h"
#include "TelnetFixture.h"

namespace {

using cuttersim::TcpCutter;
using cuttersim::TcpOptions;
using nettest::FakeOwner;

std::string Text(size_t n, char first = 'a') {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>(first + i % 26);
  return s;
}

class TelnetSession : public nettest::NetFixture {
 protected:
  std::unique_ptr<TTelnetSocket> Open(FakeOwner& owner, TcpCutter& sim) {
    auto s = std::make_unique<TTelnetSocket>(nullptr, &owner);
    s->Host = "127.0.0.1";
    s->Port = sim.Port();
    s->TimeOut = 1000;
    s->Connect();
    EXPECT_TRUE(s->Connected());
    return s;
  }
  static bool Idle(TTelnetSocket& s) {
    return s.FArcState == ARC_IDLE && s.FLinkState == LCS_Idle;
  }
  void Close(std::unique_ptr<TTelnetSocket>& s) {
    s->Disconnect();
    s.reset();
  }
};

TEST_F(TelnetSession, PacketSizeFollowsTheLengthStillToSend) {
  struct Case {
    size_t length;
    std::vector<int> sizes;
  };
  const Case cases[] = {
      {67, {80}},    {68, {256}},   {243, {256}},        {244, {512}},  {999, {1012}},
      {1999, {2012}}, {3999, {4012}}, {4001, {4012, 80}}, {8001, {4012, 4012, 80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("length " + std::to_string(c.length));
    TcpCutter sim(TcpOptions{});
    FakeOwner owner;
    auto s = Open(owner, sim);
    const std::string text = Text(c.length);
    s->SendText(text);
    ASSERT_TRUE(RunUntil([&] { return Idle(*s) && sim.Delivered().size() == text.size(); }));
    auto st = sim.GetStats();
    EXPECT_EQ(st.sizes, c.sizes);
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < c.sizes.size(); ++i) ids.push_back(i);
    EXPECT_EQ(st.ids, ids);
    EXPECT_EQ(sim.Delivered(), text);
    EXPECT_EQ(st.badCrc, 0);
    // Header, and the fill pattern behind the payload.
    const std::string& raw = st.raw.at(0);
    const uint8_t m = static_cast<uint8_t>(raw[0]);
    EXPECT_EQ(static_cast<uint8_t>(raw[1]), m - 1);
    EXPECT_EQ(static_cast<uint8_t>(raw[2]), m - 2);
    EXPECT_EQ(raw[3], 7);
    size_t payload = std::min<size_t>(c.length, raw.size() - 12);
    EXPECT_EQ(static_cast<uint8_t>(raw[4]) | (static_cast<uint8_t>(raw[5]) << 8), payload);
    for (size_t k = 12 + payload; k < raw.size(); ++k)
      ASSERT_EQ(static_cast<uint8_t>(raw[k]), (k + 2) % 200) << "position " << k;
    Close(s);
  }
}

TEST_F(TelnetSession, EmptyTextSendsNothing) {
  TcpCutter sim(TcpOptions{});
  FakeOwner owner;
  auto s = Open(owner, sim);
  s->SendText("");
  app_.RunFor(std::chrono::milliseconds(200));
  EXPECT_EQ(sim.GetStats().packets, 0);
  EXPECT_EQ(s->FSendId, 0u);
  Close(s);
}

TEST_F(TelnetSession, NakResendsWithTheSameIdAndTheSixthNakGivesThePacketUp) {
  TcpOptions o;
  o.script = "NANNNNNN";  // packet 0: NAK then ACK; packet 1: six NAKs; packet 2: ACK
  TcpCutter sim(o);
  FakeOwner owner;
  auto s = Open(owner, sim);
  const std::string first = Text(67);
  s->SendText(first);
  ASSERT_TRUE(RunUntil([&] { return Idle(*s) && sim.Delivered() == first; }));
  const std::string second = Text(4001, 'A');
  s->SendText(second);
  ASSERT_TRUE(RunUntil([&] { return Idle(*s) && sim.Delivered().size() > first.size(); }));
  EXPECT_EQ(sim.Delivered(), first + second.substr(4000));
  EXPECT_EQ(sim.GetStats().ids, (std::vector<uint32_t>{0, 0, 1, 1, 1, 1, 1, 1, 2}));
  const std::string log = LogText();
  EXPECT_EQ(Count(log, "nak received on packet #0. Retry #1"), 1);
  for (int r = 1; r <= 6; ++r)
    EXPECT_EQ(Count(log, "nak received on packet #1. Retry #" + std::to_string(r)), 1) << r;
  EXPECT_EQ(Count(log, "nak received on packet 1. packet not sent.  software or hardware failure."), 1);
  EXPECT_EQ(Count(log, "nak received on packet 0. packet not sent"), 0);
  EXPECT_FALSE(owner.failed);
  Close(s);
}

TEST_F(TelnetSession, SixTimeoutsGiveThePacketUpAndMarkThePortFailed) {
  TcpOptions o;
  o.script = "SSSSSS";
  TcpCutter sim(o);
  FakeOwner owner;
  auto s = Open(owner, sim);
  s->SendText("lost");
  ASSERT_TRUE(RunUntil([&] { return Idle(*s); }, 120));
  s->SendText("kept");
  ASSERT_TRUE(RunUntil([&] { return Idle(*s) && sim.Delivered() == "kept"; }));
  EXPECT_EQ(sim.GetStats().ids, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 1}));
  EXPECT_TRUE(owner.failed);
  EXPECT_EQ(owner.errorCount, 1);
  const std::string log = LogText();
  for (int r = 1; r <= 5; ++r)
    EXPECT_EQ(Count(log, "timeout sending packet #0. Retry #" + std::to_string(r) + "\r\nnow "), 1) << r;
  EXPECT_EQ(Count(log, " timeout 00:00:00.800"), 5);
  EXPECT_EQ(Count(log, "timeout on packet #0. packet not sent.  machine off, software, or hardware failure."), 1);
  Close(s);
}

TEST_F(TelnetSession, CutterPacketWhileAnAckIsAwaitedIsTakenBeforeTheResend) {
  TcpOptions o;
  o.holdOwn = true;
  o.script = "P";  // the first packet is answered by the cutter's own packet
  TcpCutter sim(o);
  sim.Send("HELLO\r");
  FakeOwner owner;
  auto s = Open(owner, sim);
  s->SendText("abc");
  ASSERT_TRUE(RunUntil([&] { return Idle(*s) && sim.Delivered() == "abc" && sim.OwnQueueEmpty(); }));
  EXPECT_EQ(s->TakeReceived(1000), "HELLO\r");
  EXPECT_EQ(sim.GetStats().ids, (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(s->FRetry, 0);
  const std::string log = LogText();
  EXPECT_EQ(Count(log, "timeout"), 0);
  EXPECT_EQ(Count(log, "nak received"), 0);
  Close(s);
}

TEST_F(TelnetSession, IncomingPacketsAreCheckedAndAnswered) {
  auto corrupt = [](std::string p) {
    p[6] = static_cast<char>(p[6] ^ 0x01);
    return p;
  };
  struct Case {
    const char* name;
    std::string bytes;
    std::string delivered;
    int acks, naks;
    uint32_t nextRecvId;
  };
  const std::string big = Text(3000);
  const Case cases[] = {
      {"data packet", cuttersim::BuildPacket(80, 0, "AB"), "AB", 1, 0, 1},
      {"bytes below 0xEE in front are dropped", "xyz\x01\x06" + cuttersim::BuildPacket(80, 4, "AB"),
       "AB", 1, 0, 5},
      {"largest size", cuttersim::BuildPacket(4012, 0, big), big, 1, 0, 1},
      {"wrong CRC", corrupt(cuttersim::BuildPacket(256, 0, "AB")), "", 0, 1, 0},
      {"other type", cuttersim::BuildPacket(80, 5, "AB", 8), "", 0, 0, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TcpCutter sim(TcpOptions{});
    FakeOwner owner;
    auto s = Open(owner, sim);
    sim.SendRaw(c.bytes);
    ASSERT_TRUE(RunUntil([&] {
      auto st = sim.GetStats();
      return Idle(*s) && st.acksSeen == c.acks && st.naksSeen == c.naks &&
             s->FNextRecvId == c.nextRecvId;
    }));
    app_.RunFor(std::chrono::milliseconds(100));  // nothing more may follow
    EXPECT_EQ(s->TakeReceived(5000), c.delivered);
    EXPECT_EQ(sim.GetStats().acksSeen, c.acks);
    EXPECT_EQ(sim.GetStats().naksSeen, c.naks);
    Close(s);
  }
}

TEST_F(TelnetSession, RepeatedIdIsAcknowledgedButNotDelivered) {
  TcpCutter sim(TcpOptions{});
  FakeOwner owner;
  auto s = Open(owner, sim);
  const std::pair<uint32_t, const char*> packets[] = {{0, "AB"}, {0, "CD"}, {1, "EF"}, {0, "GH"}};
  int acks = 0;
  for (const auto& [id, text] : packets) {
    sim.SendRaw(cuttersim::BuildPacket(80, id, text));
    ++acks;
    ASSERT_TRUE(RunUntil([&] { return sim.GetStats().acksSeen == acks; })) << text;
  }
  EXPECT_EQ(s->TakeReceived(1000), "ABEF");
  EXPECT_EQ(s->FNextRecvId, 2u);
  Close(s);
}

TEST_F(TelnetSession, PartialPacketIsDroppedSilentlyAfterItsReceiveTimeout) {
  TcpCutter sim(TcpOptions{});
  FakeOwner owner;
  auto s = Open(owner, sim);
  sim.SendRaw(cuttersim::BuildPacket(256, 0, "cut").substr(0, 100));
  ASSERT_TRUE(RunUntil([&] { return s->FLinkState == LCS_Receiving; }));
  ASSERT_TRUE(RunUntil([&] { return s->FLinkState == LCS_Idle; }));
  sim.SendRaw(cuttersim::BuildPacket(80, 0, "OK"));
  ASSERT_TRUE(RunUntil([&] { return sim.GetStats().acksSeen == 1; }));
  EXPECT_EQ(s->TakeReceived(1000), "OK");
  EXPECT_EQ(sim.GetStats().naksSeen, 0);
  Close(s);
}

TEST_F(TelnetSession, NothingRunsWhileTheOwnerPortIsClosed) {
  TcpCutter sim(TcpOptions{});
  FakeOwner owner;
  auto s = Open(owner, sim);
  owner.open = false;
  s->SendText("never");
  sim.SendRaw(cuttersim::BuildPacket(80, 0, "AB"));
  app_.RunFor(std::chrono::milliseconds(300));
  EXPECT_EQ(sim.GetStats().packets, 0);
  EXPECT_EQ(sim.GetStats().acksSeen, 0);
  EXPECT_EQ(s->FSendId, 0u);
  owner.open = true;
  Close(s);
}

}  // namespace
