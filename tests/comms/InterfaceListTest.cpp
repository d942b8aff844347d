// The local interface list from the platform's interface query.
#include <string>
#include <vector>

#include "comms/CommsMessages.h"
#include "testsupport/FakeNetwork.h"
#include "testsupport/NetFixture.h"

namespace {

using testsupport::FakeNetwork;
using testsupport::V4;

// Fixture that sends message boxes into boxes, so each test can tell a failure that shows a box
// from one that is only logged.
class InterfaceList : public testsupport::NetFixture {
 protected:
  void SetUp() override {
    NetFixture::SetUp();
    CommsMessageBox = [this](const std::string& t) { boxes.push_back(t); };
  }
  void TearDown() override {
    // The box hook captures this, so it is cleared before the fixture is torn down; otherwise a
    // later message box would reach a destroyed vector.
    CommsMessageBox = nullptr;
    NetFixture::TearDown();
  }
  std::vector<std::string> boxes;
};

TEST_F(InterfaceList, AdapterAndLoopbackGiveTwoRecords) {
  FakeNetwork net;
  net.query = testsupport::AdapterAndLoopback();
  ASSERT_TRUE(ReadInterfaceList(&net));
  ASSERT_EQ(InterfaceCount, 2);
  const TInterfaceRecord& a = InterfaceTable[0];
  EXPECT_EQ(a.AddressText, "192.168.1.20");
  EXPECT_EQ(a.NetmaskText, "255.255.255.0");
  EXPECT_EQ(a.BroadcastText, "192.168.1.255");
  EXPECT_EQ(a.DirectedBroadcast, V4(192, 168, 1, 255));
  EXPECT_EQ(a.DirectedBroadcastText, "192.168.1.255");
  EXPECT_TRUE(a.IsUp && a.CanBroadcast && a.IsMulticast);
  EXPECT_FALSE(a.IsLoopback || a.IsPointToPoint);
  const TInterfaceRecord& l = InterfaceTable[1];
  EXPECT_EQ(l.AddressText, "127.0.0.1");
  EXPECT_EQ(l.DirectedBroadcastText, "127.255.255.255");
  EXPECT_TRUE(l.IsUp && l.IsLoopback);
  EXPECT_FALSE(l.CanBroadcast);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(InterfaceList, EachFailureReportsOnceAndLeavesTheTable) {
  FakeNetwork good;
  good.query = testsupport::AdapterAndLoopback();
  // A good read fills the table first, so each failing case can show that a failed read keeps the
  // two earlier records.
  ASSERT_TRUE(ReadInterfaceList(&good));
  struct Case {
    platform::InterfaceQueryStatus status;
    int32_t code;
    std::string box, log;
  };
  using S = platform::InterfaceQueryStatus;
  // Only the missing library raises a box; the other failures only log, and only QueryFailed puts
  // the platform's error code into its line.
  const Case cases[] = {
      {S::NoLibrary, 0, "winsock 2 not installed", ""},
      {S::StartupFailed, 0, "", "getinterfaceinfo:Startup failed"},
      {S::SocketFailed, 0, "", "getinterfaceinfo:Socket creation failed"},
      {S::QueryFailed, 10014, "", "getinterfaceinfo:wsaioctl fails with error 10014"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box + c.log);
    boxes.clear();
    FakeNetwork net;
    net.query.status = c.status;
    net.query.errorCode = c.code;
    EXPECT_FALSE(ReadInterfaceList(&net));
    EXPECT_EQ(boxes, c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box});
    if (!c.log.empty()) {
      // Exactly one match proves the failure is logged once, not once per attempt.
      EXPECT_EQ(Count(LogText(), c.log), 1);
    }
    EXPECT_EQ(InterfaceCount, 2);
    EXPECT_EQ(InterfaceTable[0].AddressText, "192.168.1.20");
  }
}

TEST_F(InterfaceList, NativeListHoldsTheLoopbackInterface) {
  // Reads this machine's real interfaces, with no fake network; only a loopback entry is assumed
  // to exist.
  ASSERT_TRUE(ReadInterfaceList());
  ASSERT_GE(InterfaceCount, 1);
  bool loopback = false;
  for (int i = 0; i < InterfaceCount; ++i)
    if (InterfaceTable[i].AddressText == "127.0.0.1") {
      loopback = InterfaceTable[i].IsLoopback;
      EXPECT_EQ(InterfaceTable[i].NetmaskText, "255.0.0.0");
    }
  EXPECT_TRUE(loopback);
}

}  // namespace
