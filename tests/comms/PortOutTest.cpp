// The cutter port's message operations against a scripted device and a fake
// main window.
#include <filesystem>
#include <fstream>

#include "comms/PortOut.h"
#include "support/Conversions.h"
#include "support/SystemHelpers.h"
#include "testsupport/PortFixture.h"

using namespace testsupport;

namespace {

const std::string kHeight = "\x1b.vheight:";

class PortOutFixture : public FakeDeviceFixture {
 protected:
  std::shared_ptr<TPortOut> Port(const std::string& name = "COM1") {
    auto p = TPortOut::Create(name, 9600, 0, 8, 0, 20000, false, "");
    p->FAutoClose = false;
    return p;
  }
  std::string Written() {
    std::lock_guard<std::mutex> l(device->Lock);
    return device->Written;
  }
};

std::string Text(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 26));
  return s;
}

}  // namespace

TEST_F(PortOutFixture, LongSendsFollowTheCarriageReturnAndProgressWindowRules) {
  struct Row {
    size_t length;
    bool carriageReturn;
    bool progressWindow;
  };
  for (const Row& r : {Row{4999, true, false}, Row{5000, false, false}, Row{5001, false, true}}) {
    SCOPED_TRACE(r.length);
    {
      std::lock_guard<std::mutex> l(device->Lock);
      device->Written.clear();
    }
    host.Windows.clear();
    auto port = Port();
    const std::string text = Text(r.length);
    port->Send(text);
    ASSERT_TRUE(RunUntil([&] { return Written().size() >= text.size(); }));
    EXPECT_EQ(Written(), r.carriageReturn ? text + "\r" : text);
    ASSERT_EQ(host.Windows.size(), r.progressWindow ? 1u : 0u);
    if (r.progressWindow) {
      const auto& w = *host.Windows[0];
      EXPECT_EQ(w.Caption, "Send Message Progress");
      ASSERT_GE(w.Values.size(), 2u);
      EXPECT_EQ(w.Values.front(), 0.0);
      EXPECT_TRUE(std::is_sorted(w.Values.begin(), w.Values.end()));
      EXPECT_DOUBLE_EQ(w.Values.back(), 5000.0 / 5001.0);
      EXPECT_TRUE(w.Destroyed);
    }
    EXPECT_EQ(port->FProgressForm, nullptr);
    EXPECT_FALSE(port->FSending);
    EXPECT_FALSE(port->FAutoClose);  // given back as it was
    EXPECT_EQ(CountLog("(" + std::to_string(r.length) + ")>" + PrintableText(text).substr(0, 400) + "..."), 1);
  }
  // Without the transmit progress window no second one appears.
  host.HasTransmitWindow = false;
  host.Windows.clear();
  Port()->Send(Text(6000));
  EXPECT_TRUE(host.Windows.empty());
}

TEST_F(PortOutFixture, SendAndReplyOnAPortThatIsNotOpenCountAFailure) {
  device->FailOpen = true;
  auto port = Port();
  EXPECT_FALSE(port->FIsOpen);
  std::vector<std::string> hook;
  port->FOnLogLine = [&](const std::string& t, bool) { hook.push_back(t); };
  const int before = port->FErrorCount;
  // Each operation first tries the open again (a failure of its own), then
  // counts the operation on the closed port.
  port->Send("abc");
  EXPECT_EQ(port->FErrorCount, before + 2);
  std::string reply;
  port->ReceiveReply(80, reply);
  EXPECT_EQ(port->FErrorCount, before + 4);
  EXPECT_EQ(device->Opens, 3);
  EXPECT_TRUE(port->FFailed);
  EXPECT_EQ(port->FEndReason, TEndReason::CRReceived);
  EXPECT_EQ(hook, (std::vector<std::string>{"not open>abc", ": not open <"}));
}

TEST_F(PortOutFixture, ReplyLinesGoToTheLogFileInPrintableFormWithoutAHook) {
  device->Answer = "\n12\x01" "7\r";
  auto port = Port();
  std::string reply;
  port->Query(kHeight, 80, reply);
  EXPECT_EQ(reply, "12\x01" "7");
  EXPECT_EQ(CountLog(":CRReceived<" + PrintableText("12\x01" "7")), 1);
  EXPECT_EQ(CountLog("(10)>" + PrintableText(kHeight)), 1);
}

TEST_F(PortOutFixture, WaitsEndOnceTheMainWindowLetsGoAndThePortOutlivesItsOperation) {
  auto port = Port();
  std::weak_ptr<TPortOut> watch = port;
  TPortOut* raw = port.get();
  raw->SetTimeout(TimeSpanToDays("00:00:30"));
  bool aliveInside = false;
  // The main window releases its port from a window event processed inside the wait.
  app.Post([&] {
    port.reset();
    host.Holds = false;
    aliveInside = !watch.expired();
  });
  std::vector<std::string> hook;
  raw->FLogToHook = true;
  raw->FOnLogLine = [&](const std::string& t, bool) { hook.push_back(t); };
  std::string reply = "x";
  raw->ReceiveReply(80, reply);
  EXPECT_TRUE(aliveInside);
  EXPECT_TRUE(watch.expired());  // freed once the operation returned
  // The thirty-second wait ended early, without a reply line.
  EXPECT_TRUE(hook.empty());
  EXPECT_EQ(reply, "");
  EXPECT_EQ(CountLog("close port COM1"), 1);
}

TEST_F(PortOutFixture, QueryMarksItselfInProgressAndANestedQueryGivesUpAtOnce) {
  device->Answer = "300\r";
  auto port = Port();
  bool seenInside = false;
  std::string nestedReply = "old";
  TEndReason nestedReason = TEndReason::CRReceived;
  // A window event inside the query starts another query on the same port.
  app.Post([&] {
    seenInside = port->FQueryInProgress;
    port->Query(kHeight, 80, nestedReply);
    nestedReason = port->FEndReason;
  });
  std::string reply;
  port->Query(kHeight, 80, reply);
  EXPECT_TRUE(seenInside);
  EXPECT_EQ(nestedReason, TEndReason::Timeout);
  EXPECT_EQ(nestedReply, "");
  // The outer query went on and took its own reply.
  EXPECT_FALSE(port->FQueryInProgress);
  EXPECT_FALSE(port->FFailed);
  EXPECT_EQ(reply, "300");
  EXPECT_EQ(Written(), kHeight + "\r");
}

TEST_F(PortOutFixture, FilePortWritesTheBytesAsTheyAreAndGivesAnEmptyReply) {
  auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  {
    std::ofstream("LptOut.prn").flush();
    auto port = Port("LptOut.prn");
    EXPECT_TRUE(port->FIsFile);
    EXPECT_TRUE(port->FIsOpen);
    std::string reply = "old";
    port->Query(kHeight, 80, reply);
    EXPECT_EQ(reply, "");
    EXPECT_EQ(port->FEndReason, TEndReason::CRReceived);
    port->Send("PU;");
    EXPECT_FALSE(port->HasCommThread());
    EXPECT_EQ(port->FIdleTimer, nullptr);

    auto missing = Port("lptmissing");
    EXPECT_TRUE(missing->FIsFile);
    EXPECT_FALSE(missing->FIsOpen);
  }
  std::ifstream in("LptOut.prn", std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::current_path(cwd);
  EXPECT_EQ(content, kHeight + "PU;");
  EXPECT_EQ(device->Opens, 0);
}

// The main window lets go of its port from a window message processed while
// the port opens again (a network port connects that way): the open must not
// run on in a freed object. Under AddressSanitizer the old fault is a
// use-after-free; here it also shows as the port gone inside the message.
TEST_F(PortOutFixture, ReopeningKeepsThePortAliveWhileTheOwnerLetsGoOfIt) {
  struct Row {
    const char* name;
    std::function<void(TPortOut&)> reopen;
  };
  const Row rows[] = {
      {"Touch", [](TPortOut& p) { p.Touch(); }},
      {"SetTimeout", [](TPortOut& p) { p.SetTimeout(TimeSpanToDays("00:00:02")); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto port = Port();
    port->Close();
    std::weak_ptr<TPortOut> watch = port;
    TPortOut* raw = port.get();
    bool aliveInside = false;
    device->OnOpen = [&] { app.ProcessMessages(); };
    app.Post([&] {
      port.reset();
      aliveInside = !watch.expired();
    });
    r.reopen(*raw);
    device->OnOpen = nullptr;
    EXPECT_TRUE(aliveInside);
    EXPECT_TRUE(watch.expired());  // freed once the reopen returned
  }
}

// A query that waits for another one on the same port gives up once port
// waits are cancelled; it used to wait for as long as the other one ran.
TEST_F(PortOutFixture, AQueryWaitingForAnotherOneEndsOnceWaitsAreCancelled) {
  HangGuard guard(std::chrono::seconds(60), "a query waiting for another one");
  device->Answer = "300\r";
  auto port = Port();
  port->FQueryInProgress = true;  // as a query running on another thread leaves it
  app.Post([] { SetPortWaitsCancelled(true); });
  std::string reply = "old";
  port->Query(kHeight, 80, reply);
  EXPECT_EQ(reply, "");
  EXPECT_EQ(port->FEndReason, TEndReason::Timeout);
  EXPECT_EQ(Written(), "");
  EXPECT_TRUE(port->FQueryInProgress);  // still the other query's
}
