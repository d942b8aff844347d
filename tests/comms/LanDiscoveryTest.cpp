// LAN discovery and its listener over a scripted network: which interfaces
// are searched, which answers count, what the listener logs.
#include <string>
#include <vector>

#include "comms/LanSelect.h"
#include "testsupport/FakeNetwork.h"
#include "testsupport/NetFixture.h"

namespace {

using testsupport::FakeAnswer;
using testsupport::FakeNetwork;
using testsupport::V4;

class LanDiscovery : public testsupport::NetFixture {};

TEST_F(LanDiscovery, RequestsGoFourTimesToEverySuitableInterface) {
  FakeNetwork net;
  net.query = testsupport::AdapterAndLoopback();
  // Down, point-to-point without broadcast, and a second adapter.
  net.query.entries.push_back({V4(10, 1, 0, 2), V4(255, 255, 0, 0), 0, platform::IffBroadcast});
  net.query.entries.push_back({V4(10, 2, 0, 2), V4(255, 255, 255, 255), 0,
                               platform::IffUp | platform::IffPointToPoint});
  net.query.entries.push_back({V4(172, 16, 5, 9), V4(255, 255, 240, 0), 0,
                               platform::IffUp | platform::IffBroadcast});
  TZEPHLan lan(&net);
  EXPECT_EQ(lan.FBroadcastList, (std::vector<std::string>{"192.168.1.255", "172.16.15.255"}));
  std::vector<std::string> hosts;
  for (const auto& s : net.SentList()) {
    EXPECT_EQ(s.localPort, 32000);
    EXPECT_EQ(s.port, 32001);
    EXPECT_EQ(s.data, "ZEPH GET");
    hosts.push_back(s.host);
  }
  std::vector<std::string> expected;
  for (int i = 0; i < 4; ++i) expected.insert(expected.end(), {"192.168.1.255", "172.16.15.255"});
  EXPECT_EQ(hosts, expected);
  EXPECT_EQ(Count(LogText(), "send ZEPH GET to 192.168.1.255\r\n"), 4);
  EXPECT_TRUE(lan.FEquipment.empty());
}

// An interface that refuses the request is left out of the search (logged
// once); the cutters answering on the other interfaces are still found.
TEST_F(LanDiscovery, InterfaceThatRefusesTheRequestIsLeftOutOfTheSearch) {
  FakeNetwork net;
  net.query = testsupport::AdapterAndLoopback();
  net.query.entries.push_back({V4(172, 16, 5, 9), V4(255, 255, 240, 0), 0,
                               platform::IffUp | platform::IffBroadcast});
  net.refused = {"192.168.1.255"};
  net.answers = {{"172.16.5.20", 32001, "ZEPH cutter"}};
  TZEPHLan lan(&net);
  ASSERT_EQ(lan.FEquipment.size(), 1u);
  EXPECT_EQ(lan.FEquipment[0]->FAddress, "172.16.5.20");
  std::vector<std::string> hosts;
  for (const auto& s : net.SentList()) hosts.push_back(s.host);
  EXPECT_EQ(hosts, std::vector<std::string>(4, "172.16.15.255"));
  EXPECT_EQ(Count(LogText(), "LAN discovery to 192.168.1.255 failed: sendto: Permission denied"), 1);
}

TEST_F(LanDiscovery, OnlyWellFormedAnswersFromTheCutterPortAreListedOncePerAddress) {
  FakeNetwork net;
  net.query = testsupport::AdapterAndLoopback();
  net.answers = {
      {"192.168.1.5", 32001, "ZEPH first"},   {"192.168.1.5", 32001, "ZEPH second"},
      {"192.168.1.6", 32001, "ZEPH"},         {"192.168.1.7", 32001, "ZEP"},
      {"192.168.1.8", 32002, "ZEPH port"},    {"192.168.1.9", 32001, "zeph lower"},
      {"192.168.1.10", 32001, "ZEPH FILE"},   {"192.168.1.11", 32001, "ZEPH FILE and more"},
  };
  TZEPHLan lan(&net);
  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& e : lan.FEquipment) found.push_back({e->FAddress, e->FReply});
  EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{
                       {"192.168.1.5", "ZEPH first"},
                       {"192.168.1.6", "ZEPH"},
                       {"192.168.1.11", "ZEPH FILE and more"}}));
  // The LAN select window lists them with three blanks between.
  TLanSelectForm form;
  form.FLan = &lan;
  form.FillLanList();
  ASSERT_EQ(form.LanCB.size(), 3u);
  EXPECT_EQ(form.LanCB[0].Text, "192.168.1.5   ZEPH first");
  EXPECT_EQ(form.LanCB[0].Record, lan.FEquipment[0].get());
}

TEST_F(LanDiscovery, ListenerLogsTheOwnRequestAndNeverAnswers) {
  FakeNetwork net;
  net.query = testsupport::AdapterAndLoopback();
  net.loopBroadcast = true;
  TZEPHLan lan(&net);
  EXPECT_EQ(Count(LogText(), "received 8 bytes from 192.168.1.20 port 32000 msg ZEPH GET\r\n"), 4);
  for (const auto& s : net.SentList()) EXPECT_EQ(s.localPort, 32000);
}

TEST_F(LanDiscovery, LoopbackOnlyMachineSendsNothing) {
  FakeNetwork net;
  net.query = testsupport::AdapterAndLoopback();
  net.query.entries.erase(net.query.entries.begin());
  TZEPHLan lan(&net);
  EXPECT_TRUE(lan.FBroadcastList.empty());
  EXPECT_TRUE(net.SentList().empty());
  EXPECT_TRUE(lan.FEquipment.empty());
}

// The system's UDP sockets keep their port to themselves: a second one on
// a port already bound (as the discovery port is while a search runs) is
// refused, so it cannot share or take the answers. A port beside the
// discovery port: the window programs other tests start beside this one
// bind the discovery port itself while they search.
TEST_F(LanDiscovery, NativeSocketsDoNotShareAPort) {
  constexpr int kPort = 32007;
  auto net = platform::CreateNativeNetwork();
  auto first = net->CreateUdpSocket();
  ASSERT_NO_THROW(first->Bind(kPort));
  auto second = net->CreateUdpSocket();
  EXPECT_THROW(second->Bind(kPort), platform::SocketError);
  first.reset();
  EXPECT_NO_THROW(net->CreateUdpSocket()->Bind(kPort)) << "free again once the first is gone";
}

}  // namespace
