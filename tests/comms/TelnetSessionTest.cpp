// The TCP cutter session against the simulated cutter on 127.0.0.1.
#include <memory>
#include <string>
#include <vector>

#include "cuttersim/NetSim.h"
#include "testsupport/NetFixture.h"

namespace {

using cuttersim::TcpCutter;
using cuttersim::TcpOptions;
using testsupport::FakeOwner;

std::string Text(size_t n, char first = 'a') {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>(first + i % 26);
  return s;
}

class TelnetSession : public testsupport::NetFixture {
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

TEST_F(TelnetSession, NakResendsThePacketWithItsId) {
  TcpOptions o;
  o.script = "NA";
  TcpCutter sim(o);
  FakeOwner owner;
  auto s = Open(owner, sim);
  const std::string text = Text(67);
  s->SendText(text);
  ASSERT_TRUE(RunUntil([&] { return Idle(*s) && sim.Delivered() == text; }));
  EXPECT_EQ(sim.GetStats().ids, (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(Count(LogText(), "nak received on packet #0. Retry #1"), 1);
  EXPECT_FALSE(owner.failed);
  Close(s);
}

// The sixth NAK or time-out gives a packet up: the owner port fails with a
// reason naming the packet, and the rest of that text is not tried. A later
// text goes out again.
TEST_F(TelnetSession, GivenUpPacketFailsThePortAndEndsItsText) {
  struct Case {
    const char* name;
    const char* script;
    std::string retryLine;  // followed by the retry number
    int retryLines;
    std::string giveUpLine;
    std::string cause;
  };
  const Case cases[] = {
      {"six NAKs", "NNNNNN", "nak received on packet #0. Retry #", 6,
       "nak received on packet 0. packet not sent.  software or hardware failure.", "refused"},
      {"six time-outs", "SSSSSS", "timeout sending packet #0. Retry #", 5,
       "timeout on packet #0. packet not sent.  machine off, software, or hardware failure.",
       "no answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TcpOptions o;
    o.script = c.script;
    TcpCutter sim(o);
    FakeOwner owner;
    auto s = Open(owner, sim);
    s->SendText(Text(4001));  // a 4012-byte packet, then an 80-byte one
    app_.RunFor(std::chrono::milliseconds(300));
    EXPECT_EQ(sim.GetStats().ids, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(sim.Delivered(), "");
    EXPECT_TRUE(Idle(*s));
    EXPECT_TRUE(owner.failed);
    EXPECT_EQ(owner.errorCount, 1);
    const std::string reasons = owner.Reasons();
    EXPECT_NE(reasons.find("packet #0"), std::string::npos) << reasons;
    EXPECT_NE(reasons.find(c.cause), std::string::npos) << reasons;
    const std::string log = LogText();
    for (int r = 1; r <= c.retryLines; ++r)
      EXPECT_EQ(Count(log, c.retryLine + std::to_string(r)), 1) << r;
    EXPECT_EQ(Count(log, c.giveUpLine), 1);

    s->SendText("kept");
    ASSERT_TRUE(RunUntil([&] { return Idle(*s) && sim.Delivered() == "kept"; }));
    EXPECT_EQ(sim.GetStats().ids.back(), 1u);
    EXPECT_EQ(owner.errorCount, 1);
    Close(s);
  }
}

// Disconnecting with a packet whose answer is still awaited waits for that
// answer up to the packet's acknowledgement time-out, never resending; a
// packet left unacknowledged fails the owner port.
TEST_F(TelnetSession, DisconnectGivesThePendingPacketItsAcknowledgementTime) {
  struct Case {
    const char* name;
    const char* script;
    char thereafter;
    int delayMs;
    std::string cause;  // empty: delivered
  };
  const Case cases[] = {
      {"late ACK", "A", 0, 300, ""},
      {"late NAK", "N", 0, 300, "refused"},
      {"no answer", "", 'S', 0, "not acknowledged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TcpOptions o;
    o.script = c.script;
    o.thereafter = c.thereafter;
    o.answerDelayMs = c.delayMs;
    TcpCutter sim(o);
    FakeOwner owner;
    auto s = Open(owner, sim);
    s->SendText("PU0,0;");  // returns once the packet is out; its answer is awaited
    ASSERT_EQ(s->FArcState, ARC_READY);
    const auto start = std::chrono::steady_clock::now();
    s->Disconnect();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(Idle(*s));
    EXPECT_FALSE(s->Connected());
    EXPECT_EQ(sim.GetStats().ids, (std::vector<uint32_t>{0}));
    EXPECT_EQ(owner.failed, !c.cause.empty());
    if (!c.cause.empty()) {
      EXPECT_EQ(owner.errorCount, 1);
      const std::string reasons = owner.Reasons();
      EXPECT_NE(reasons.find("packet #0"), std::string::npos) << reasons;
      EXPECT_NE(reasons.find(c.cause), std::string::npos) << reasons;
    }
    s.reset();
  }
}

// Once port waits are cancelled, a send waiting for its acknowledgement (or
// in the pauses of a retry) and the disconnect after it end at once; the text
// that did not go out counts as a failure. Without the cancel the first packet
// alone would take its six time-outs, well over ten seconds.
TEST_F(TelnetSession, CancelledWaitsEndTheSendAndTheDisconnect) {
  for (int pauseMs : {300, 1750}) {  // in the first wait; about the retry's pauses
    SCOPED_TRACE(pauseMs);
    TcpOptions o;
    o.thereafter = 'S';
    TcpCutter sim(o);
    FakeOwner owner;
    auto s = Open(owner, sim);
    const auto start = std::chrono::steady_clock::now();
    {
      testsupport::CancelWaitsAfter cancel(std::chrono::milliseconds{pauseMs});
      s->SendText(Text(4001));
      s->Disconnect();
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
    EXPECT_TRUE(owner.failed);
    for (uint32_t id : sim.GetStats().ids) EXPECT_EQ(id, 0u);
    s.reset();
  }
}

// A cutter that answers with a packet of its own instead: the packet is taken
// and answered, and the answer to the system's packet is still awaited; when
// it is overdue the packet goes out again on a new connection, once.
TEST_F(TelnetSession, CutterPacketWhileAnAckIsAwaitedIsTakenAndTheAnswerStillAwaited) {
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
  EXPECT_EQ(sim.GetStats().connections, 2);
  EXPECT_EQ(s->FRetry, 1);
  const std::string log = LogText();
  EXPECT_EQ(Count(log, "timeout sending packet #0. Retry #1"), 1);
  EXPECT_EQ(Count(log, "packet not sent"), 0);
  EXPECT_EQ(Count(log, "nak received"), 0);
  EXPECT_FALSE(owner.failed);
  Close(s);
}

// The cutter's own packet comes before the answer to a packet of the system,
// and the answer comes late. Sent again on the same connection, the packet
// would get two answers: the late one taken for it, the second for the next
// packet, which the cutter refuses here: that packet would be lost with the
// send reported done.
TEST_F(TelnetSession, ALateAnswerAfterTheCuttersPacketIsNotTakenForTheNextPacket) {
  TcpOptions o;
  o.holdOwn = true;
  o.answerDelayMs = 600;
  o.script = "QAN";  // the third packet the cutter sees is refused once
  TcpCutter sim(o);
  sim.Send("HELLO\r");
  FakeOwner owner;
  auto s = Open(owner, sim);
  for (const char* t : {"abc", "def", "ghi"}) EXPECT_TRUE(s->SendText(t)) << t;
  ASSERT_TRUE(RunUntil([&] { return Idle(*s) && sim.OwnQueueEmpty() && sim.Delivered().size() >= 9; }, 15))
      << "delivered \"" << sim.Delivered() << "\"";
  EXPECT_EQ(sim.Delivered(), "abcdefghi");
  EXPECT_EQ(s->TakeReceived(1000), "HELLO\r");
  EXPECT_FALSE(owner.failed);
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
