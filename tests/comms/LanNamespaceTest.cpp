// LAN discovery on real sockets. The test runs inside a network namespace of
// its own; the simulated cutters answer from a second namespace on the far
// side of a veth pair that the test makes. Nothing leaves these namespaces.
#if defined(__linux__)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../tools/cuttersim/NetSim.h"
#include "LanNamespace.h"
#include "TelnetFixture.h"
#include "comms/LanSelect.h"

namespace {

using cuttersim::UdpAnswer;

class LanNamespace : public nettest::NetFixture {};

// A thread that lives in a namespace of its own, holds the far end of the
// veth pair with the given addresses and answers discovery requests.
class FarSide {
 public:
  FarSide(std::vector<std::string> addresses, std::vector<UdpAnswer> answers) {
    thread_ = std::thread([this, addresses, answers] {
      bool ok = nettest::ThreadToOwnNamespace() && std::system("ip link set lo up") == 0;
      Signal(ok ? nettest::ThreadId() : -1);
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
  if (!nettest::InOwnNetworkNamespace()) return;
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
  if (!nettest::InOwnNetworkNamespace()) return;
  FarSide far({"10.77.0.2"}, {{"10.77.0.2", 32001, "ZEPH here"}});
  ASSERT_TRUE(far.Start());
  auto lines = [&](const std::string& what) { return Count(LogText(), what); };
  {
    TZEPHLan lan;
    lan.Discover();  // the first search only warms up ARP
    ASSERT_EQ(lan.FEquipment.size(), 1u);
    ASSERT_EQ(std::system("ip route replace prohibit 10.77.0.255 table local"), 0);
    EXPECT_NO_THROW(lan.Discover());
    EXPECT_TRUE(lan.FEquipment.empty());
    EXPECT_EQ(lines("sendto: Permission denied"), 1);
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

TEST_F(LanNamespace, LoopbackOnlyMachineSendsNothing) {
  if (!nettest::InOwnNetworkNamespace()) return;
  TZEPHLan lan;
  EXPECT_TRUE(lan.FBroadcastList.empty());
  EXPECT_TRUE(lan.FEquipment.empty());
  EXPECT_EQ(Count(LogText(), "send ZEPH GET"), 0);
}

}  // namespace
#endif
