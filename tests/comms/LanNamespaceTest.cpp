// LAN discovery on real sockets. The test runs inside a network namespace of
// its own; the simulated cutters answer from a second namespace on the far
// side of a veth pair that the test makes. Nothing leaves these namespaces.
#if defined(__linux__)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comms/LanSelect.h"
#include "cuttersim/NetSim.h"
#include "testsupport/NetFixture.h"
#include "testsupport/OwnNetwork.h"

namespace {

using cuttersim::UdpAnswer;

class LanNamespace : public testsupport::NetFixture {};

// A thread that lives in a namespace of its own, holds the far end of the
// veth pair with the given addresses and answers discovery requests.
class FarSide {
 public:
  FarSide(std::vector<std::string> addresses, std::vector<UdpAnswer> answers) {
    thread_ = std::thread([this, addresses, answers] {
      bool ok = testsupport::ThreadToOwnNamespace() && std::system("ip link set lo up") == 0;
      Signal(ok ? testsupport::ThreadId() : -1);
      if (!ok) return;
      WaitMoved();
      for (const auto& a : addresses)
        ok = ok && std::system(("ip addr add " + a + "/24 dev vsim").c_str()) == 0;
      ok = ok && std::system("ip link set vsim up") == 0;
      std::unique_ptr<cuttersim::UdpResponder> responder;
      if (ok) responder = std::make_unique<cuttersim::UdpResponder>("0.0.0.0", answers);
      SignalReady(ok);
      std::unique_lock<std::mutex> l(lock_);
      cv_.wait(l, [&] { return stop_; });
      requests_ = responder ? responder->Requests() : 0;
    });
  }
  ~FarSide() {
    {
      std::lock_guard<std::mutex> l(lock_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  // Makes the veth pair and hands its far end over; true once all is up.
  bool Start() {
    long tid;
    {
      std::unique_lock<std::mutex> l(lock_);
      cv_.wait(l, [&] { return tid_ != 0; });
      tid = tid_;
    }
    if (tid < 0) return false;
    bool ok = std::system("ip link add vsys type veth peer name vsim") == 0 &&
              std::system(("ip link set vsim netns " + std::to_string(tid)).c_str()) == 0 &&
              std::system("ip addr add 10.77.0.1/24 dev vsys && ip link set vsys up") == 0;
    {
      std::lock_guard<std::mutex> l(lock_);
      moved_ = true;
    }
    cv_.notify_all();
    std::unique_lock<std::mutex> l(lock_);
    cv_.wait(l, [&] { return ready_ != 0; });
    return ok && ready_ > 0;
  }

 private:
  void Signal(long tid) {
    std::lock_guard<std::mutex> l(lock_);
    tid_ = tid;
    cv_.notify_all();
  }
  void WaitMoved() {
    std::unique_lock<std::mutex> l(lock_);
    cv_.wait(l, [&] { return moved_; });
  }
  void SignalReady(bool ok) {
    std::lock_guard<std::mutex> l(lock_);
    ready_ = ok ? 1 : -1;
    cv_.notify_all();
  }

  std::thread thread_;
  std::mutex lock_;
  std::condition_variable cv_;
  long tid_ = 0;
  bool moved_ = false;
  int ready_ = 0;
  bool stop_ = false;
  int requests_ = 0;
};

TEST_F(LanNamespace, CuttersOnTheFarSideAreFoundAndMalformedAnswersDropped) {
  if (!testsupport::InOwnNetworkNamespace()) return;
  FarSide far({"10.77.0.2", "10.77.0.3", "10.77.0.4", "10.77.0.5", "10.77.0.6", "10.77.0.7",
               "10.77.0.8"},
              {
                  {"10.77.0.2", 32001, "ZEPH answer %n"},  // answers each of the four requests
                  {"10.77.0.3", 32001, "ZEPH"},
                  {"10.77.0.4", 32001, "ZEP"},
                  {"10.77.0.5", 32002, "ZEPH wrong port"},
                  {"10.77.0.6", 32001, "zeph lower case"},
                  {"10.77.0.7", 32001, "ZEPH FILE"},
                  {"10.77.0.8", 32001, "ZEPH FILE and more"},
              });
  ASSERT_TRUE(far.Start());
  // The far side answers an address only after ARP has found it; a first
  // search warms that up, the second is the one checked.
  TZEPHLan lan;
  EXPECT_EQ(lan.FBroadcastList, (std::vector<std::string>{"10.77.0.255"}));
  lan.Discover();
  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& e : lan.FEquipment) found.push_back({e->FAddress, e->FReply});
  ASSERT_EQ(found.size(), 3u);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found[0].first, "10.77.0.2");
  EXPECT_EQ(found[0].second.rfind("ZEPH answer ", 0), 0u);
  EXPECT_EQ(found[1], (std::pair<std::string, std::string>{"10.77.0.3", "ZEPH"}));
  EXPECT_EQ(found[2], (std::pair<std::string, std::string>{"10.77.0.8", "ZEPH FILE and more"}));
  // One record per address, with the first answer of the search.
  EXPECT_EQ(found[0].second, "ZEPH answer 5");
  const std::string log = LogText();
  EXPECT_EQ(Count(log, "send ZEPH GET to 10.77.0.255\r\n"), 8);
  // The broadcast reaches the system's own listener as well.
  EXPECT_GE(Count(log, "received 8 bytes from 10.77.0.1 port 32000 msg ZEPH GET\r\n"), 4);
}

// A request the interface refuses, or a discovery port another socket holds,
// means no cutter found: the search logs the failing call with the system's
// text once and leaves its list empty, in the constructor's first search too.
TEST_F(LanNamespace, SendOrBindFailureMeansNoCutterFound) {
  if (!testsupport::InOwnNetworkNamespace()) return;
  FarSide far({"10.77.0.2"}, {{"10.77.0.2", 32001, "ZEPH here"}});
  ASSERT_TRUE(far.Start());
  auto lines = [&](const std::string& what) { return Count(LogText(), what); };
  {
    auto lan = std::make_unique<TZEPHLan>();
    lan->Discover();  // the first search only warms up ARP
    ASSERT_EQ(lan->FEquipment.size(), 1u);
    ASSERT_EQ(std::system("ip route replace prohibit 10.77.0.255 table local"), 0);
    EXPECT_NO_THROW(lan->Discover());
    EXPECT_TRUE(lan->FEquipment.empty());
    EXPECT_EQ(lines("sendto: Permission denied"), 1);
    lan.reset();  // the port is this search's alone
    std::unique_ptr<TZEPHLan> second;
    EXPECT_NO_THROW(second = std::make_unique<TZEPHLan>());
    EXPECT_TRUE(second && second->FEquipment.empty());
    EXPECT_EQ(lines("sendto: Permission denied"), 2);
    ASSERT_EQ(std::system("ip route replace broadcast 10.77.0.255 dev vsys table local "
                          "proto kernel scope link src 10.77.0.1"),
              0);
  }
  const int blocker = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(32000);
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  std::unique_ptr<TZEPHLan> lan;
  EXPECT_NO_THROW(lan = std::make_unique<TZEPHLan>());
  EXPECT_TRUE(lan && lan->FEquipment.empty());
  EXPECT_EQ(lines("bind: Address already in use"), 1);
  lan.reset();
  ::close(blocker);
}

// More than ten IPv4 addresses: the search goes out on the first ten (the
// cutter's network among them) instead of failing the interface query.
TEST_F(LanNamespace, MoreThanTenAddressesSearchTheFirstTen) {
  if (!testsupport::InOwnNetworkNamespace()) return;
  FarSide far({"10.77.0.2"}, {{"10.77.0.2", 32001, "ZEPH here"}});
  ASSERT_TRUE(far.Start());
  for (int k = 1; k <= 11; ++k)
    ASSERT_EQ(std::system(("ip addr add 10.78." + std::to_string(k) + ".1/24 dev vsys").c_str()), 0);
  TZEPHLan lan;
  // The loopback address, then the link's: 10.77.0.1 and the first eight others.
  ASSERT_EQ(lan.FBroadcastList.size(), 9u);
  EXPECT_EQ(lan.FBroadcastList[0], "10.77.0.255");
  EXPECT_EQ(lan.FBroadcastList[8], "10.78.8.255");
  lan.Discover();
  ASSERT_EQ(lan.FEquipment.size(), 1u);
  EXPECT_EQ(lan.FEquipment[0]->FAddress, "10.77.0.2");
}

// Another program that asks to share the discovery port (SO_REUSEADDR) is
// refused, so the cutters' answers keep coming to the search.
TEST_F(LanNamespace, NoOtherSocketSharesTheDiscoveryPort) {
  if (!testsupport::InOwnNetworkNamespace()) return;
  FarSide far({"10.77.0.2"}, {{"10.77.0.2", 32001, "ZEPH here"}});
  ASSERT_TRUE(far.Start());
  TZEPHLan lan;
  for (int port : {32000, 32001}) {
    SCOPED_TRACE(port);
    const int thief = ::socket(AF_INET, SOCK_DGRAM, 0);
    int one = 1;
    ASSERT_EQ(::setsockopt(thief, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one), 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    EXPECT_NE(::bind(thief, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(errno, EADDRINUSE);
    if (port == 32000) {
      lan.Discover();
      ASSERT_EQ(lan.FEquipment.size(), 1u) << "the answers went to the other socket";
    }
    ::close(thief);
  }
}

// Resident memory of this process in kB.
long ResidentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// 100,000 datagrams on each discovery port while the window thread is busy:
// the queue and the memory stay bounded, the log gets a line a second at
// most about them, and a search during the flood still finds the cutter.
TEST_F(LanNamespace, FloodKeepsMemoryAndLogBoundedAndTheCutterIsFound) {
  if (!testsupport::InOwnNetworkNamespace()) return;
  FarSide far({"10.77.0.2"}, {{"10.77.0.2", 32001, "ZEPH here"}});
  ASSERT_TRUE(far.Start());
  TZEPHLan lan;
  ASSERT_TRUE(lan.FResponder);
  lan.Discover();  // warms up ARP
  ASSERT_EQ(lan.FEquipment.size(), 1u);
  const auto start = std::chrono::steady_clock::now();
  const long before = ResidentKb();

  std::atomic<long> sent{0};
  std::atomic<bool> stop{false};
  std::thread flood([&] {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    const std::string junk(512, 'j');
    sockaddr_in to[2] = {};
    for (int i = 0; i < 2; ++i) {
      to[i].sin_family = AF_INET;
      to[i].sin_port = htons(static_cast<uint16_t>(32000 + i));
      to[i].sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    while (!stop) {
      for (auto& t : to)
        if (::sendto(s, junk.data(), junk.size(), 0, reinterpret_cast<sockaddr*>(&t), sizeof t) > 0) ++sent;
      // Paced a little, so the receivers (not the kernel's buffer) meet most of it.
      if (sent % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::close(s);
  });
  // The window thread does nothing while the first 100,000 arrive.
  size_t mostQueued = 0;
  while (sent < 200000 && std::chrono::steady_clock::now() - start < std::chrono::seconds(120)) {
    mostQueued = std::max({mostQueued, lan.FUdp->Queued(), lan.FResponder->FUdp->Queued()});
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GE(sent, 200000) << "the flood did not get out";
  const long during = ResidentKb();
  EXPECT_LE(mostQueued, kUdpQueueLimit);
  EXPECT_GT(lan.FUdp->Dropped() + lan.FResponder->FUdp->Dropped(), 0u);
  // A search while the flood goes on.
  lan.Discover();
  stop = true;
  flood.join();
  std::vector<std::string> found;
  for (const auto& e : lan.FEquipment) found.push_back(e->FAddress);
  EXPECT_EQ(found, std::vector<std::string>{"10.77.0.2"});
  app_.RunFor(std::chrono::milliseconds(200));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::string log = LogText();
  const int dropLines = Count(log, " datagrams dropped, more than the window thread could take");
  const int received = Count(log, "received 512 bytes from 127.0.0.1");
  std::printf("flood: %ld datagrams in %.1f s; resident %ld kB before, %ld kB at 100,000 each; "
              "most queued %zu; dropped %llu + %llu; log: %d drop lines, %d datagrams logged, %zu bytes\n",
              sent.load(), seconds, before, during, mostQueued,
              static_cast<unsigned long long>(lan.FUdp->Dropped()),
              static_cast<unsigned long long>(lan.FResponder->FUdp->Dropped()), dropLines, received,
              log.size());
  // Bounded: the queues hold at most 1 MiB each.
  EXPECT_LT(during - before, 16 * 1024) << "kB";
  EXPECT_LE(dropLines, 2 * (static_cast<int>(seconds) + 2)) << "one line a second for each port";
  EXPECT_LE(received, static_cast<int>(TZEPHServer::kLoggedPerSecond) * (static_cast<int>(seconds) + 2));
  EXPECT_LT(log.size(), 1u << 20);
}

TEST_F(LanNamespace, LoopbackOnlyMachineSendsNothing) {
  if (!testsupport::InOwnNetworkNamespace()) return;
  TZEPHLan lan;
  EXPECT_TRUE(lan.FBroadcastList.empty());
  EXPECT_TRUE(lan.FEquipment.empty());
  EXPECT_EQ(Count(LogText(), "send ZEPH GET"), 0);
}

}  // namespace
#endif
