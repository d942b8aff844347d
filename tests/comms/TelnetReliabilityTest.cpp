// A megabyte each way through the session while the simulated cutter refuses,
// ignores, corrupts, repeats, cuts short and hangs up at random (seeded).
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cuttersim/NetSim.h"
#include "testsupport/NetFixture.h"

namespace {

using cuttersim::TcpCutter;
using cuttersim::TcpOptions;

class TelnetReliability : public testsupport::NetFixture {};

std::string RandomText(std::mt19937& rng, size_t n) {
  std::string s(n, ' ');
  for (char& c : s) c = static_cast<char>(' ' + rng() % 95);
  return s;
}

TEST_F(TelnetReliability, EveryByteNotGivenUpArrivesOnceAndInOrder) {
  const uint32_t seed = 20261215;
  std::mt19937 rng(seed);
  TcpOptions o;
  o.seed = seed;
  o.nakRate = 0.03;
  o.silenceRate = 0.01;
  o.dropRate = 0.01;
  o.badCrcRate = 0.03;
  o.shortRate = 0.01;
  o.noiseRate = 0.05;
  o.repeatRate = 0.03;
  TcpCutter sim(o);

  const size_t total = 1 << 20;
  const std::string fromCutter = RandomText(rng, total);
  sim.Send(fromCutter);

  testsupport::FakeOwner owner;
  TTelnetSocket s(nullptr, &owner);
  s.Host = "127.0.0.1";
  s.Port = sim.Port();
  s.Connect();
  ASSERT_TRUE(s.Connected());

  // The system's side: pieces of every length class, each cut into packets
  // from the first size whose capacity exceeds what is left of the piece.
  std::vector<std::string> packets;  // expected payload of packet id i
  std::string received;
  size_t sent = 0;
  while (sent < total) {
    size_t n = std::min<size_t>(total - sent, 1 + rng() % 9000);
    const std::string piece = RandomText(rng, n);
    std::vector<std::string> cut;
    for (size_t i = 0; i < n;) {
      size_t cap = static_cast<size_t>(cuttersim::SizeForLength(n - i) - 12);
      cut.push_back(piece.substr(i, std::min(cap, n - i)));
      i += cut.back().size();
    }
    // A packet given up ends its piece: the packets after it are never made.
    const uint32_t firstId = s.FSendId;
    s.SendText(piece);
    cut.resize(std::min<size_t>(cut.size(), s.FSendId - firstId));
    packets.insert(packets.end(), cut.begin(), cut.end());
    received += s.TakeReceived(1000000);
    sent += n;
  }
  ASSERT_TRUE(RunUntil(
      [&] {
        received += s.TakeReceived(1000000);
        return s.FArcState == ARC_IDLE && s.FLinkState == LCS_Idle && sim.OwnQueueEmpty() &&
               received.size() >= total;
      },
      280));
  received += s.TakeReceived(1000000);

  // Cutter to system: nothing is given up on the cutter's side.
  EXPECT_EQ(received.size(), fromCutter.size());
  EXPECT_TRUE(received == fromCutter);

  // System to cutter: delivered packets in id order, each with its payload;
  // the missing ones are exactly those with a give-up line in the log.
  const std::string log = LogText();
  std::set<uint32_t> givenUp;
  for (uint32_t id = 0; id < packets.size(); ++id)
    if (Count(log, "nak received on packet " + std::to_string(id) + ". packet not sent.") +
            Count(log, "timeout on packet #" + std::to_string(id) + ". packet not sent.") >
        0)
      givenUp.insert(id);
  auto delivered = sim.DeliveredPackets();
  uint32_t expectId = 0;
  for (const auto& [id, payload] : delivered) {
    while (expectId < id) {
      EXPECT_TRUE(givenUp.count(expectId)) << "packet " << expectId << " lost without a log line";
      ++expectId;
    }
    ASSERT_EQ(id, expectId) << "packet delivered twice or out of order";
    ASSERT_LT(id, packets.size());
    EXPECT_TRUE(payload == packets[id]) << "payload of packet " << id;
    EXPECT_FALSE(givenUp.count(id)) << "packet " << id << " delivered and given up";
    ++expectId;
  }
  for (uint32_t id = expectId; id < packets.size(); ++id) EXPECT_TRUE(givenUp.count(id)) << id;

  // The faults did happen.
  auto st = sim.GetStats();
  EXPECT_GT(st.naksSent, 0);
  EXPECT_GT(st.connections, 1);
  EXPECT_GT(st.naksSeen, 0);   // the system refused corrupted packets
  EXPECT_GT(Count(log, "timeout sending packet #"), 0);
  std::printf("packets %zu, given up %zu, connections %d, NAKs sent %d, NAKs seen %d\n",
              packets.size(), givenUp.size(), st.connections, st.naksSent, st.naksSeen);
  s.Disconnect();
}

}  // namespace
