// The serial engine through the Windows communications functions, against the
// cutter simulator on pseudo-terminals that the prefix maps as COM ports.
// TRIMLINE_WINE_PORTS names them, for example "plain=COM5,silent=COM6"; the
// runner (tools/cuttersim/wine-serial-test.sh) starts the simulators and sets it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>

#include "comms/PortOut.h"
#include "platform/Platform.h"
#include "platform/win32/Win.h"
#include "support/LogOutput.h"
#include "testsupport/HangGuard.h"
#include "testsupport/WineSupport.h"
#include "ui/headless/HeadlessApplication.h"

namespace {

const std::string kHeight = "\x1b.vheight:";
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::map<std::string, std::string> Ports() { return testsupport::RunnerList("TRIMLINE_WINE_PORTS"); }

class SerialWine : public ::testing::Test {
 protected:
  void SetUp() override {
    ports = Ports();
    if (ports.empty()) GTEST_SKIP() << "no simulated COM ports (run through wine-serial-test.sh)";
    ui::InstallApplication(&app);
    previous = platform::InstallPlatform(platform::CreateNativePlatform());
  }
  void TearDown() override {
    if (ports.empty()) return;
    platform::InstallPlatform(std::move(previous));
    ui::InstallApplication(nullptr);
  }
  std::shared_ptr<TPortOut> Held(const std::string& kind, int32_t baud = 9600, int32_t dataBits = 8,
                                 uint8_t stopBits = 0) {
    auto p = TPortOut::Create(ports.at(kind), baud, 0, dataBits, stopBits, 20000, false, "");
    p->FAutoClose = false;
    p->SetTimeout(0.5 / 86400.0);
    return p;
  }

  std::map<std::string, std::string> ports;
  ui::HeadlessApplication app;
  std::unique_ptr<platform::Platform> previous;
};

}  // namespace

TEST_F(SerialWine, HeightQueryReplyVariants) {
  struct Row {
    const char* kind;
    std::string reply;
    TEndReason reason;
    bool failed;
  };
  const Row rows[] = {
      {"plain", "25400", TEndReason::CRReceived, false},
      {"slow", "25400", TEndReason::CRReceived, false},
      {"silent", "", TEndReason::Timeout, true},
      {"digits81", std::string(80, '7'), TEndReason::TooManyChars, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.kind);
    auto port = Held(r.kind);
    ASSERT_TRUE(port->FIsOpen) << port->FLastError;
    port->FErrorCount = 7;
    std::string reply;
    port->Query(kHeight, 80, reply);
    EXPECT_EQ(reply, r.reply);
    EXPECT_EQ(port->FEndReason, r.reason);
    EXPECT_EQ(port->FFailed, r.failed);
    EXPECT_EQ(port->FErrorCount, r.failed ? 8 : 7);
    // A failed query leaves the port closed after its last attempt.
    EXPECT_EQ(port->HandleValid(), !r.failed);
  }
}

TEST_F(SerialWine, LineSettingsAreWrittenToTheDevice) {
  auto port = Held("plain", 14400, 9, 2);
  ASSERT_TRUE(port->HandleValid());
  EXPECT_EQ(port->FBaudRate, 9600);
  EXPECT_EQ(port->FDataBits, 8);
  // Read back from the device, not from what the engine kept.
  platform::LineState s;
  ASSERT_TRUE(port->FHandle->GetLineState(s));
  EXPECT_EQ(s.BaudRate, 9600u);
  EXPECT_EQ(s.ByteSize, 8);
  EXPECT_EQ(s.StopBits, platform::line::TwoStopBits);
  EXPECT_EQ(s.Parity, platform::line::NoParity);
  EXPECT_TRUE(s.Flags & platform::line::OutX);
  EXPECT_TRUE(s.Flags & platform::line::InX);
}

TEST_F(SerialWine, MissingPortGivesTheOpenFailureText) {
  auto port = TPortOut::Create("COM42", 9600, 0, 8, 0, 20000, false, "");
  EXPECT_FALSE(port->FIsOpen);
  const std::string head = "Unable to open port COM42 : ";
  const std::string tail = " pname=COM42";
  ASSERT_GT(port->FLastError.size(), head.size() + tail.size());
  EXPECT_EQ(port->FLastError.substr(0, head.size()), head);
  EXPECT_EQ(port->FLastError.substr(port->FLastError.size() - tail.size()), tail);
}

TEST_F(SerialWine, OpenCloseCyclesLeakNoThreadOrHandle) {
  auto port = Held("plain");
  port->FOpenPauseMs = 0;
  port->Close();
  DWORD handles = 0;
  ::GetProcessHandleCount(::GetCurrentProcess(), &handles);
  const int threads = testsupport::ThreadsOfThisProcess();
  for (int i = 0; i < 300; ++i) {
    port->Touch();
    ASSERT_TRUE(port->HandleValid()) << i << " " << port->FLastError;
    port->Close();
  }
  DWORD after = 0;
  ::GetProcessHandleCount(::GetCurrentProcess(), &after);
  EXPECT_LE(after, handles + 2);  // the log file may come and go meanwhile
  EXPECT_EQ(testsupport::ThreadsOfThisProcess(), threads);
  std::string reply;
  port->Query(kHeight, 80, reply);
  EXPECT_EQ(reply, "25400");
}

// A cutter that floods the line without end: the query fails within about its
// time-out per attempt. The receive thread used to spin on the read interlock
// while the window thread waited for room in the full input queue.
TEST_F(SerialWine, AFloodingCutterFailsTheQueryInsteadOfHanging) {
  testsupport::HangGuard guard(120s, "a query to a flooding cutter");
  auto port = Held("flood");
  ASSERT_TRUE(port->FIsOpen) << port->FLastError;
  const auto start = Clock::now();
  std::string reply;
  port->Query(kHeight, 80, reply);
  EXPECT_LT(Clock::now() - start, 30s);
  EXPECT_TRUE(port->FFailed);
  EXPECT_NE(port->FEndReason, TEndReason::CRReceived);
}

// The cutter holds the line with XOFF while the receive thread writes: Close
// cancels the write at once instead of waiting for its time-out, and reports
// the bytes that never went out.
TEST_F(SerialWine, CloseDoesNotWaitForOutputTheLineHolds) {
  testsupport::HangGuard guard(120s, "closing a port whose output the line holds");
  auto port = Held("xoff");
  ASSERT_TRUE(port->FIsOpen) << port->FLastError;
  port->Send(kHeight);  // answered with XOFF
  app.RunFor(500ms);
  const int32_t errors = port->FErrorCount;
  // Filled as one block, so one write step takes it all.
  port->FSending = true;
  for (int i = 0; i < 4000; ++i) port->FOutQueue.Put('x');
  port->FSending = false;
  ASSERT_TRUE(app.RunUntil([&] { return port->FOutQueue.IsEmpty(); }, 10s));
  app.RunFor(200ms);
  const auto start = Clock::now();
  port->Close();
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_TRUE(port->FFailed);
  EXPECT_EQ(port->FErrorCount, errors + 1);
  const std::string head = "port " + ports.at("xoff") + " closed with ";
  EXPECT_EQ(port->FLastError.substr(0, head.size()), head) << port->FLastError;
}

// The line vanishes under an open port (the simulator closes its terminal
// after three bytes of its answer): the port is marked failed, saying what
// failed, and a send after it does not pass for delivered.
TEST_F(SerialWine, AVanishedLineMarksThePortFailed) {
  auto port = Held("vanish");
  ASSERT_TRUE(port->FIsOpen) << port->FLastError;
  const int32_t errors = port->FErrorCount;
  port->Send(kHeight);
  app.RunFor(1s);
  port->Send("PU;");
  ASSERT_TRUE(app.RunUntil([&] { return port->FFailed.load(); }, 10s));
  port->Touch();
  const std::string read = "Read from port " + ports.at("vanish") + " failed: ";
  const std::string write = "Write to port " + ports.at("vanish") + " failed: ";
  EXPECT_TRUE(port->FLastError.rfind(read, 0) == 0 || port->FLastError.rfind(write, 0) == 0)
      << port->FLastError;
  EXPECT_EQ(port->FErrorCount, errors + 1);
}
