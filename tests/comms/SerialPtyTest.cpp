// The serial engine and the cutter port against pseudo-terminals, with the
// cutter simulator on the far side.
#ifndef _WIN32
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <future>

#include "comms/PortOut.h"
#include "cuttersim/SerialSim.h"
#include "platform/posix/SerialDeviceTermios.h"
#include "support/Conversions.h"
#include "support/SystemHelpers.h"
#include "testsupport/PortFixture.h"

using namespace testsupport;
using cuttersim::HeightOptions;
using cuttersim::PtyCutter;

namespace {

// Ten bytes (escape, dot and "vheight:"); the tests expect it on the wire followed by a carriage
// return, eleven bytes in all, and logged as "(10)>".
const std::string kHeight = "\x1b.vheight:";

// With an empty device path as the last argument, the open log names the port name itself as its
// pname, as the later log checks expect.
std::shared_ptr<TPortOut> OpenPort(const std::string& device, int32_t baud = 9600,
                                   uint8_t parity = 0, int32_t dataBits = 8, uint8_t stopBits = 0,
                                   int32_t bufferSize = 20000, bool softwareFlow = false) {
  return TPortOut::Create(device, baud, parity, dataBits, stopBits, bufferSize, softwareFlow, "");
}

// Counts the entries of a directory; on /proc/self/task and /proc/self/fd this gives the process's
// threads and open descriptors.
int CountEntries(const char* dir) {
  int n = 0;
  for (auto it = std::filesystem::directory_iterator(dir); it != std::filesystem::directory_iterator(); ++it) ++n;
  return n;
}

class SerialPty : public PortFixture {
 protected:
  // A port as the main window holds it, with a short time-out.
  std::shared_ptr<TPortOut> HeldPort(const std::string& device, double timeoutSeconds = 0.5) {
    auto p = OpenPort(device);
    p->FAutoClose = false;
    p->SetTimeout(Seconds(timeoutSeconds));
    return p;
  }
  // Places a device link under the fixture folder, so a simulator can disappear and come back
  // under the same name.
  std::string Link(const std::string& name) { return (folder / name).string(); }
};

}  // namespace

TEST_F(SerialPty, LineSettingsReachTheFarSide) {
  // A Linux pseudo-terminal keeps eight data bits without parity whatever is
  // set, so those two are read back from the settings the port wrote and
  // from their termios form (next test); speed, stop bits and flow control
  // are read on the far side.
  struct Row {
    int32_t baud;
    uint8_t parity;
    int32_t dataBits;
    uint8_t stopBits;
    bool softwareFlow;
    // The termios speed expected on the far side; 14400 has none here, so that row expects B9600.
    speed_t speed;
    // The port's own speed and data bits after the open; 14400 falls back to 9600 and nine data
    // bits to eight.
    int32_t baudAfter;
    int32_t dataBitsAfter;
    uint8_t parityField;
    // Stop bits 1 and 2 both set CSTOPB; RTS/CTS is on exactly when software flow control is off.
    bool cstopb, crtscts;
  };
  const Row rows[] = {
      {9600, 0, 8, 0, false, B9600, 9600, 8, platform::line::NoParity, false, true},
      {115200, 2, 7, 2, true, B115200, 115200, 7, platform::line::EvenParity, true, false},
      {14400, 1, 9, 0, false, B9600, 9600, 8, platform::line::OddParity, false, true},
      {4800, 0, 5, 0, true, B4800, 4800, 5, platform::line::NoParity, false, false},
      {57600, 0, 6, 1, false, B57600, 57600, 6, platform::line::NoParity, true, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.baud);
    // A fresh simulator for each row, so no setting from an earlier row is read back.
    PtyCutter cutter(HeightOptions{});
    auto port = OpenPort(cutter.Device(), r.baud, r.parity, r.dataBits, r.stopBits, 20000, r.softwareFlow);
    ASSERT_TRUE(port->FIsOpen);
    termios t{};
    // The settings are read through the master side, which shares them with the slave the port
    // opened.
    ASSERT_EQ(::tcgetattr(cutter.MasterFd(), &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), r.speed);
    EXPECT_EQ(port->FBaudRate, r.baudAfter);
    EXPECT_EQ(port->FDataBits, r.dataBitsAfter);
    // FLineState holds what the port wrote, which is the only place parity and data bits survive
    // on a pseudo-terminal.
    EXPECT_EQ(port->FLineState.ByteSize, r.dataBitsAfter);
    EXPECT_EQ(port->FLineState.Parity, r.parityField);
    EXPECT_EQ(port->FLineState.BaudRate, static_cast<uint32_t>(r.baudAfter));
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, r.cstopb);
    EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, r.crtscts);
    // XON/XOFF input flags are set whatever softwareFlow says, and the line is raw: no echo, no
    // canonical input, no output processing, so the carriage return the port appends goes out
    // unchanged.
    EXPECT_TRUE(t.c_iflag & IXON);
    EXPECT_TRUE(t.c_iflag & IXOFF);
    EXPECT_FALSE(t.c_lflag & (ECHO | ICANON));
    EXPECT_FALSE(t.c_oflag & OPOST);
  }
}

// A plain test without the fixture: ApplyLineState fills a termios and ReadLineState must give
// back size, parity, speed and the CTS flow bit.
TEST(SerialTermios, LineSettingsMapOntoTermiosAndBack) {
  using namespace platform::line;
  struct Row {
    uint8_t byteSize, parity, stopBits;
    uint32_t flags;
    tcflag_t size;
    bool parenb, parodd, inpck, cstopb, crtscts;
  };
  const Row rows[] = {
      {8, NoParity, OneStopBit, 0x539D, CS8, false, false, false, false, true},
      {7, EvenParity, TwoStopBits, 0x5391 | Parity, CS7, true, false, true, true, false},
      {5, OddParity, One5StopBits, 0x539D | Parity, CS5, true, true, true, true, true},
      {6, OddParity, OneStopBit, 0x5391, CS6, true, true, false, false, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(int(r.byteSize));
    termios t{};
    // The rows show flags 0x539D give CRTSCTS and 0x5391 do not, and the Parity flag alone decides
    // INPCK: odd parity without it still sets PARENB and PARODD but no input check.
    platform::LineState s{9600, r.flags, r.byteSize, r.parity, r.stopBits};
    platform::posix::ApplyLineState(s, t);
    EXPECT_EQ(t.c_cflag & CSIZE, r.size);
    EXPECT_EQ((t.c_cflag & PARENB) != 0, r.parenb);
    // PARODD only means something while PARENB is set.
    if (r.parenb) {
      EXPECT_EQ((t.c_cflag & PARODD) != 0, r.parodd);
    }
    EXPECT_EQ((t.c_iflag & INPCK) != 0, r.inpck);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, r.cstopb);
    EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, r.crtscts);
    EXPECT_EQ(::cfgetospeed(&t), B9600);
    platform::LineState back = platform::posix::ReadLineState(t);
    EXPECT_EQ(back.ByteSize, r.byteSize);
    EXPECT_EQ(back.Parity, r.parity);
    EXPECT_EQ(back.BaudRate, 9600u);
    EXPECT_EQ((back.Flags & OutxCtsFlow) != 0, r.crtscts);
  }
}

// Stop-bit value 3 and parity value 5 are outside the known ranges; the line keeps the two stop
// bits it had.
TEST_F(SerialPty, UnknownStopBitsLeaveTheLineAsItWas) {
  PtyCutter cutter(HeightOptions{});
  termios t{};
  ::tcgetattr(cutter.MasterFd(), &t);
  // CSTOPB is set beforehand so that a setting kept can be told from one the port wrote.
  t.c_cflag |= CSTOPB;
  ASSERT_EQ(::tcsetattr(cutter.MasterFd(), TCSANOW, &t), 0);
  auto port = OpenPort(cutter.Device(), 9600, 5, 8, 3);
  ASSERT_TRUE(port->FIsOpen);
  ::tcgetattr(cutter.MasterFd(), &t);
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  EXPECT_EQ(port->FLineState.StopBits, platform::line::TwoStopBits);
}

// Bytes from the far side reach FInQueue only through the receive thread; a short Send goes out
// with a carriage return added.
TEST_F(SerialPty, BytesMoveBothWaysThroughTheReceiveThread) {
  PtyCutter cutter(HeightOptions{});
  auto port = HeldPort(cutter.Device());
  ASSERT_TRUE(port->HasCommThread());
  cutter.SendRaw("abc");
  ASSERT_TRUE(RunUntil([&] { return port->FInQueue.Count() == 3; }));
  EXPECT_EQ(port->FInQueue.Get(), 'a');
  port->Send("hello");
  ASSERT_TRUE(RunUntil([&] { return cutter.Received() == "hello\r"; })) << cutter.Received();
}

TEST_F(SerialPty, OpenFailureIsReportedAndALaterTouchOpensTheDeviceOnceItAppears) {
  struct Row {
    std::string portName;
    bool viaDevicePath;
  };
  for (const Row& r : {Row{"ttyCutter", false}, Row{"COM9", true}}) {
    SCOPED_TRACE(r.portName);
    const std::string path = Link("dev-" + r.portName);
    // Either the path is the port name itself, or a port name such as COM9 is given with the path
    // as a separate device path; the error text carries both.
    const std::string name = r.viaDevicePath ? r.portName : path;
    auto port = TPortOut::Create(name, 9600, 0, 8, 0, 20000, false, r.viaDevicePath ? path : "");
    const std::string expected =
        "Unable to open port " + name + " : No such file or directory pname=" + path;
    EXPECT_EQ(port->FLastError, expected);
    EXPECT_FALSE(port->FIsOpen);
    EXPECT_TRUE(port->FFailed);
    EXPECT_EQ(port->FErrorCount, 1);
    EXPECT_FALSE(port->HasCommThread());
    EXPECT_EQ(CountLog(expected), 1);

    PtyCutter cutter(HeightOptions{}, path);
    // The failed open leaves the port closed; Touch retries it and, now that the device exists,
    // starts the receive thread too.
    port->Touch();
    EXPECT_TRUE(port->FIsOpen);
    EXPECT_TRUE(port->HandleValid());
    EXPECT_TRUE(port->HasCommThread());
    EXPECT_EQ(CountLog("port " + name + " pname " + path + " opened"), 1);
  }
}

TEST_F(SerialPty, HeightQueryHandlesEveryReplyVariant) {
  struct Row {
    const char* name;
    HeightOptions opts;
    std::string reply;
    TEndReason reason;
    bool failed;
    int commands;
  };
  HeightOptions plain;
  HeightOptions lfBefore;
  lfBefore.LfBefore = true;
  HeightOptions lfAfter;
  lfAfter.LfAfter = true;
  HeightOptions noCr;
  noCr.NoCr = true;
  HeightOptions digits81;
  digits81.Digits81 = true;
  HeightOptions slow;
  slow.ByteDelayMs = 350;  // six bytes take longer than the time-out, each within it
  // Failing rows show three attempts but one error per query; an 81-digit answer is cut to 80
  // characters and ends as TooManyChars.
  const Row rows[] = {
      {"plain", plain, "25400", TEndReason::CRReceived, false, 1},
      {"lf before", lfBefore, "25400", TEndReason::CRReceived, false, 1},
      {"lf after", lfAfter, "25400", TEndReason::CRReceived, false, 1},
      {"slow", slow, "25400", TEndReason::CRReceived, false, 1},
      {"no cr", noCr, "25400", TEndReason::Timeout, true, 3},
      {"81 digits", digits81, std::string(80, '7'), TEndReason::TooManyChars, true, 3},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    PtyCutter cutter(r.opts);
    // A one-second time-out: the slow row takes six times 350 ms, 2.1 s, yet still ends on the
    // carriage return, so the time-out bounds the gap between bytes.
    auto port = HeldPort(cutter.Device(), 1.0);
    std::vector<std::string> hook;
    port->FLogToHook = true;
    port->FOnLogLine = [&](const std::string& text, bool stamp) {
      EXPECT_TRUE(stamp);
      hook.push_back(text);
    };
    const int errorsBefore = port->FErrorCount;
    std::string reply = "stale";
    port->Query(kHeight, 80, reply);
    EXPECT_EQ(reply, r.reply);
    EXPECT_EQ(port->FEndReason, r.reason);
    EXPECT_EQ(port->FFailed, r.failed);
    EXPECT_EQ(port->FErrorCount, errorsBefore + (r.failed ? 1 : 0));
    EXPECT_EQ(cutter.Commands(), r.commands);
    EXPECT_EQ(cutter.Received().substr(0, 11), kHeight + "\r");
    ASSERT_FALSE(hook.empty());
    EXPECT_EQ(hook.front(), "(10)>" + PrintableText(kHeight));
    // The last hook line is ":" plus the end reason's text, "<" and the reply.
    EXPECT_EQ(hook.back(), std::string(":") + EndReasonText(r.reason) + "<" + r.reply);
    // A lone line feed left behind is dropped without a log line.
    if (!r.failed) {
      EXPECT_EQ(port->FInQueue.Count(), 0);
      for (const auto& l : LogLines()) EXPECT_EQ(l.find("empty buffer(ignored)>"), std::string::npos) << l;
    }
  }
}

TEST_F(SerialPty, SilentCutterGetsThreeAttemptsWithTheLineClosedBetween) {
  HeightOptions silent;
  silent.Silent = true;
  PtyCutter cutter(silent);
  auto port = HeldPort(cutter.Device());
  // A starting count of 4 shows the whole query, three attempts, adds exactly one error.
  port->FErrorCount = 4;
  std::string reply;
  port->Query(kHeight, 80, reply);
  EXPECT_EQ(reply, "");
  EXPECT_EQ(port->FEndReason, TEndReason::Timeout);
  EXPECT_TRUE(port->FFailed);
  EXPECT_EQ(port->FErrorCount, 5);
  EXPECT_EQ(cutter.Commands(), 3);
  const std::string name = cutter.Device();
  // Each attempt opens the line and closes it again, three of each, and the port ends closed with
  // no receive thread.
  EXPECT_EQ(CountLog("port " + name + " pname " + name + " opened"), 3);
  EXPECT_EQ(CountLog("close port " + name), 3);
  EXPECT_EQ(CountLog(":Timeout<"), 3);
  EXPECT_FALSE(port->HandleValid());
  EXPECT_FALSE(port->HasCommThread());
}

TEST_F(SerialPty, InputWaitingBeforeAQueryIsDiscardedAndLogged) {
  HeightOptions late;
  late.ReplyDelayMs = 1500;
  PtyCutter cutter(late);
  // A 0.4-second time-out against a reply delayed 1.5 s, so the single attempt of QueryOnce gives
  // up before it arrives.
  auto port = HeldPort(cutter.Device(), 0.4);
  std::string reply;
  port->QueryOnce(kHeight, 80, reply);
  EXPECT_EQ(port->FEndReason, TEndReason::Timeout);
  // The late answer arrives after the reply has given up.
  ASSERT_TRUE(RunUntil([&] { return port->FInQueue.Count() == 6; }));
  cutter.SetOptions(HeightOptions{});
  // This query first throws away the six stale bytes, logging them, and then reads the fresh
  // answer.
  port->QueryOnce(kHeight, 80, reply);
  EXPECT_EQ(reply, "25400");
  EXPECT_EQ(port->FEndReason, TEndReason::CRReceived);
  EXPECT_EQ(CountLog("empty buffer(ignored)>" + PrintableText("25400\r")), 1);
}

TEST_F(SerialPty, TheLineVanishingMidReplyFailsTheQueryAndThePortRecovers) {
  const std::string link = Link("ttyVanish");
  HeightOptions vanish;
  vanish.VanishAfter = 3;
  auto cutter = std::make_unique<PtyCutter>(vanish, link);
  auto port = HeldPort(link);
  std::string reply;
  // The vanishing simulator takes the link with it, so the reopen inside the query fails with an
  // open error and the port stays closed.
  port->Query(kHeight, 80, reply);
  EXPECT_TRUE(port->FFailed);
  EXPECT_FALSE(port->FIsOpen);
  EXPECT_EQ(port->FLastError.rfind("Unable to open port " + link + " : ", 0), 0u) << port->FLastError;
  cutter.reset();

  PtyCutter back(HeightOptions{}, link);
  // The same link served again: a successful query clears the failed mark.
  port->Query(kHeight, 80, reply);
  EXPECT_FALSE(port->FFailed);
  EXPECT_EQ(reply, "25400");
  EXPECT_EQ(port->FEndReason, TEndReason::CRReceived);
}

TEST_F(SerialPty, TheDeviceDisappearingWhileOpenIsSurvivedAndThePortRecovers) {
  const std::string link = Link("ttyGone");
  auto cutter = std::make_unique<PtyCutter>(HeightOptions{}, link);
  auto port = HeldPort(link);
  ASSERT_TRUE(port->HandleValid());
  cutter.reset();  // hangs up the terminal under the open port
  app.RunFor(std::chrono::milliseconds(300));  // the receive thread polls the dead line
  // The receive thread survives the hang-up; only the next query finds the line dead and closes
  // the handle.
  EXPECT_TRUE(port->HasCommThread());
  std::string reply;
  port->Query(kHeight, 80, reply);
  EXPECT_TRUE(port->FFailed);
  EXPECT_FALSE(port->HandleValid());

  PtyCutter back(HeightOptions{}, link);
  port->Query(kHeight, 80, reply);
  EXPECT_FALSE(port->FFailed);
  EXPECT_EQ(reply, "25400");
}

// A cutter that floods the line (more than the input queue holds before its
// reply, or without end) makes the query fail, or at worst answer late, and
// return: it used to hang in the input flush.
TEST_F(SerialPty, AFloodingCutterCannotHangTheQuery) {
  struct Row {
    const char* name;
    HeightOptions opts;
    bool mustFail;
  };
  HeightOptions before;
  before.FloodBytes = 30000;
  HeightOptions endless;
  endless.Flood = true;
  // Thirty thousand bytes are more than the 20000-byte input queue; the first row may fail or
  // answer, the second must fail.
  const Row rows[] = {{"30000 bytes before each reply", before, false}, {"without end", endless, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    HangGuard guard(std::chrono::seconds(120), std::string("a query to a cutter flooding ") + r.name);
    PtyCutter cutter(r.opts);
    auto port = HeldPort(cutter.Device());
    const auto start = std::chrono::steady_clock::now();
    std::string reply;
    port->Query(kHeight, 80, reply);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    // Either a failure that did not end on a carriage return, or the right answer.
    if (r.mustFail || port->FFailed) {
      EXPECT_TRUE(port->FFailed);
      EXPECT_NE(port->FEndReason, TEndReason::CRReceived);
    } else {
      EXPECT_EQ(reply, "25400");  // an answer that came after its noise
    }
  }
}

// The cutter holds the line with XOFF while the receive thread writes: Close
// cuts the write short at once (it used to wait for the write time-out) and
// reports the bytes that never went out.
TEST_F(SerialPty, CloseDoesNotWaitForOutputTheLineHolds) {
  HeightOptions xoff;
  xoff.Xoff = true;
  PtyCutter cutter(xoff);
  auto port = HeldPort(cutter.Device());
  port->Send(kHeight);
  ASSERT_TRUE(RunUntil([&] { return cutter.Commands() == 1; }));
  app.RunFor(std::chrono::milliseconds(200));  // the XOFF arrives
  const int32_t errors = port->FErrorCount;
  // Filled as one block, so one write step takes it all.
  port->FSending = true;
  for (int i = 0; i < 4000; ++i) port->FOutQueue.Put('x');
  // Released so the receive thread takes the block; the XOFF already received holds that write in
  // place.
  port->FSending = false;
  // An empty queue means the thread has the 4000 bytes inside a write that does not move.
  ASSERT_TRUE(RunUntil([&] { return port->FOutQueue.IsEmpty(); }));
  app.RunFor(std::chrono::milliseconds(100));
  const auto start = std::chrono::steady_clock::now();
  port->Close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  // Only the first command got through; none of the 4000 bytes did.
  EXPECT_EQ(cutter.Received(), kHeight + "\r");
  const std::string line = "port " + cutter.Device() + " closed with 4000 bytes not sent";
  EXPECT_EQ(CountLog(line), 1);
  EXPECT_TRUE(port->FFailed);
  EXPECT_EQ(port->FErrorCount, errors + 1);
  EXPECT_EQ(port->FLastError, line);
}

// The line vanishes under an open port: the port is marked failed with what
// failed and the system's reason, counted once, and a send after it does not
// count as delivered.
TEST_F(SerialPty, AVanishedLineMarksThePortFailed) {
  const std::string link = Link("ttyVanished");
  PtyCutter cutter(HeightOptions{}, link);
  auto port = HeldPort(link);
  const int32_t errors = port->FErrorCount;
  cutter.Vanish();
  ASSERT_TRUE(RunUntil([&] { return port->FFailed.load(); }));
  // Touch lets the owner side see the failure text the receive thread recorded.
  port->Touch();
  // How the terminal reports it (a hang-up, or an input/output error) is the kernel's.
  const std::string head = "Read from port " + link + " failed: ";
  EXPECT_EQ(port->FLastError.rfind(head, 0), 0u) << port->FLastError;
  EXPECT_GT(port->FLastError.size(), head.size());
  EXPECT_EQ(CountLog(port->FLastError), 1);
  // Cleared by hand to show the send after the vanishing fails too, while the error count stays at
  // one for this open.
  port->FFailed = false;
  port->Send("PU;");
  ASSERT_TRUE(RunUntil([&] { return port->FFailed.load(); }));
  EXPECT_EQ(port->FErrorCount, errors + 1);
}

TEST_F(SerialPty, TenThousandOpenCloseCyclesLeakNoThreadOrDescriptor) {
  PtyCutter cutter(HeightOptions{});
  auto port = HeldPort(cutter.Device());
  // Set to zero before ten thousand reopens.
  port->FOpenPauseMs = 0;
  port->Close();
  // Baselines are taken with the port closed, so the first open must add exactly one thread, its
  // receive thread.
  const int threads = CountEntries("/proc/self/task");
  const int fds = CountEntries("/proc/self/fd");
  for (int i = 0; i < 10000; ++i) {
    port->Touch();
    ASSERT_TRUE(port->HandleValid()) << i;
    if (i == 0) {
      EXPECT_EQ(CountEntries("/proc/self/task"), threads + 1);
    }
    port->Close();
  }
  // After every Close the thread and descriptor counts are back to where they started.
  EXPECT_EQ(CountEntries("/proc/self/task"), threads);
  EXPECT_EQ(CountEntries("/proc/self/fd"), fds);
  std::string reply;
  port->Query(kHeight, 80, reply);
  EXPECT_EQ(reply, "25400");
}

TEST_F(SerialPty, CloseReturnsWhileTheReceiveThreadWaitsForRoom) {
  PtyCutter cutter(HeightOptions{});
  // A buffer size of 16 lets the input queue hold 15 bytes, so 200 incoming bytes leave the
  // receive thread blocked.
  auto port = OpenPort(cutter.Device(), 9600, 0, 8, 0, 16);
  cutter.SendRaw(std::string(200, 'x'));
  // Fifteen bytes fill the queue; the receive thread now waits in a Put.
  ASSERT_TRUE(RunUntil([&] { return port->FInQueue.Count() == 15; }));
  // Close runs on another thread so a hang shows as a timed-out future instead of a stuck test.
  auto closing = std::async(std::launch::async, [&] { port->Close(); });
  ASSERT_EQ(closing.wait_for(30s), std::future_status::ready);
  EXPECT_FALSE(port->HasCommThread());
  // Close also empties the input queue it cut the thread off from.
  EXPECT_TRUE(port->FInQueue.IsEmpty());
}

TEST_F(SerialPty, IdleTimerClosesAQuietPortAndReceivedBytesKeepItOpen) {
  PtyCutter cutter(HeightOptions{});
  auto port = OpenPort(cutter.Device());
  // A one-second time-out also sets a one-second idle interval.
  port->SetTimeout(Seconds(1.0));
  ASSERT_TRUE(port->HandleValid());
  // Bytes keep arriving: each read restarts the countdown from the receive thread.
  auto start = std::chrono::steady_clock::now();
  // Set a second in the past so the first pass sends at once.
  auto lastSent = start - 1s;
  bool closedEarly = false;
  RunUntil(
      [&] {
        auto now = std::chrono::steady_clock::now();
        // One byte every 100 ms for three seconds, well inside the one-second idle interval.
        if (now - lastSent > 100ms) {
          cutter.SendRaw("z");
          lastSent = now;
          // Cleared each time so the incoming bytes never fill the queue.
          port->FInQueue.Clear();
        }
        closedEarly = closedEarly || !port->HandleValid();
        return now - start > 3s;
      },
      10s);
  EXPECT_FALSE(closedEarly);
  // Quiet now: the countdown runs out and the port closes.
  ASSERT_TRUE(RunUntil([&] { return !port->HandleValid(); }));
  EXPECT_FALSE(port->FIsOpen);
  EXPECT_EQ(CountLog("close port " + cutter.Device()), 1);
  // The next activity opens it again.
  port->Send("x");
  // Any activity on a closed port opens it again.
  EXPECT_TRUE(port->HandleValid());
}
#endif
