// The serial engine against a scripted device: what it asks of the device.
#include <filesystem>
#include <future>

#include "comms/PortOut.h"
#include "support/Conversions.h"
#include "support/SystemHelpers.h"
#include "testsupport/PortFixture.h"

using namespace testsupport;

namespace {

std::shared_ptr<TSerial> Make(const std::string& name, int32_t baud = 9600, uint8_t parity = 0,
                              int32_t dataBits = 8, uint8_t stopBits = 0, bool soft = false) {
  return TSerial::Create(name, baud, parity, dataBits, stopBits, 20000, soft, "");
}

using SerialEngine = FakeDeviceFixture;

}  // namespace

TEST_F(SerialEngine, NoPortNamesNeverTouchADevice) {
  for (const char* name : {"none", "keiner"}) {
    SCOPED_TRACE(name);
    auto port = TPortOut::Create(name, 9600, 0, 8, 0, 20000, false, "");
    EXPECT_TRUE(port->FIsOpen);
    EXPECT_FALSE(port->ReadAvailable());
    EXPECT_TRUE(port->WriteQueued());
    EXPECT_FALSE(port->FOutQueue.Put('x'));
    EXPECT_TRUE(port->FOutQueue.IsEmpty());
    EXPECT_FALSE(port->HasCommThread());
    std::string reply = "old";
    port->Query("\x1b.vheight:", 80, reply);
    EXPECT_EQ(reply, "old");
    port->ReceiveReply(80, reply);
    EXPECT_EQ(reply, "");
    EXPECT_EQ(port->FEndReason, TEndReason::CRReceived);
    port->Send("text");
    port->Touch();
    EXPECT_FALSE(port->FFailed);
    EXPECT_EQ(device->Opens, 0);
  }
  // The comparison is exact: another spelling is a device name.
  auto other = Make("None");
  EXPECT_EQ(device->Opens, 1);
  EXPECT_TRUE(other->HasCommThread());
}

TEST_F(SerialEngine, TimeoutSetsIdleIntervalAndWriteTimeouts) {
  struct Row {
    const char* span;
    int32_t interval;
    uint32_t writeConstant;
  };
  auto port = Make("COM1");
  for (const Row& r : {Row{"00:00:02", 2000, 2000}, Row{"00:00:01", 1000, 2000},
                       Row{"00:00:05", 5000, 5000}, Row{"00:00:00.3", 300, 2000}}) {
    SCOPED_TRACE(r.span);
    port->SetTimeout(TimeSpanToDays(r.span));
    EXPECT_EQ(port->IdleInterval(), r.interval);
    std::lock_guard<std::mutex> l(device->Lock);
    EXPECT_EQ(device->Timeouts.ReadInterval, 0xFFFFFFFFu);
    EXPECT_EQ(device->Timeouts.ReadTotalMultiplier, 0u);
    EXPECT_EQ(device->Timeouts.ReadTotalConstant, 0u);
    EXPECT_EQ(device->Timeouts.WriteTotalMultiplier, 2u);
    EXPECT_EQ(device->Timeouts.WriteTotalConstant, r.writeConstant);
  }
  // Whole days are dropped from the idle interval.
  port->SetTimeout(1.0 + TimeSpanToDays("00:00:03"));
  EXPECT_EQ(port->IdleInterval(), 3000);
}

TEST_F(SerialEngine, SetTimeoutOnAClosedPortOpensIt) {
  auto port = Make("COM1");
  port->Close();
  EXPECT_FALSE(port->FIsOpen);
  port->SetTimeout(TimeSpanToDays("00:00:02"));
  EXPECT_TRUE(port->FIsOpen);
  EXPECT_TRUE(port->HandleValid());
  EXPECT_EQ(device->Opens, 2);
}

TEST_F(SerialEngine, LineSettingsAreWrittenOverWhatTheDeviceReported) {
  using namespace platform::line;
  struct Row {
    int32_t baud;
    uint8_t parity;
    int32_t dataBits;
    uint8_t stopBits;
    bool soft;
    uint32_t flags;  // bits 0 to 14
    uint32_t baudSet;
    uint8_t paritySet, byteSize, stopSet;
  };
  // The device reports even parity, two stop bits, seven data bits and bits
  // both below and above bit 15.
  device->Reported = {19200, 0xFFFF8000u | 0x7FFFu, 7, EvenParity, TwoStopBits};
  const Row rows[] = {
      {9600, 0, 8, 0, false, 0x539D, 9600, NoParity, 8, OneStopBit},
      {115200, 1, 7, 2, true, 0x5391 | Parity, 115200, OddParity, 7, TwoStopBits},
      {14400, 2, 9, 1, false, 0x539D | Parity, 9600, EvenParity, 8, One5StopBits},
      {38400, 5, 4, 3, true, 0x5391, 38400, EvenParity, 8, TwoStopBits},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.baud);
    auto port = Make("COM1", r.baud, r.parity, r.dataBits, r.stopBits, r.soft);
    std::lock_guard<std::mutex> l(device->Lock);
    ASSERT_TRUE(device->LineSet);
    EXPECT_EQ(device->Set.Flags, 0xFFFF8000u | r.flags);
    EXPECT_EQ(device->Set.BaudRate, r.baudSet);
    EXPECT_EQ(device->Set.Parity, r.paritySet);
    EXPECT_EQ(device->Set.ByteSize, r.byteSize);
    EXPECT_EQ(device->Set.StopBits, r.stopSet);
    EXPECT_EQ(device->EventMask, platform::kEvRxChar | platform::kEvTxEmpty);
    EXPECT_EQ(port->FBaudRate, static_cast<int32_t>(r.baudSet));
    EXPECT_EQ(port->FDataBits, r.byteSize);
  }
}

TEST_F(SerialEngine, IdleTimeoutKeepsThePortOpenWhileBytesWaitToGoOut) {
  auto port = Make("COM1");
  device->HoldWrites = true;
  port->FOutQueue.Put('a');
  // The receive thread takes the byte and hangs in the write; more bytes wait.
  ASSERT_TRUE(RunUntil([&] { return device->InWrite.load(); }));
  port->FOutQueue.Put('b');
  port->IdleTimerFired();
  EXPECT_TRUE(port->HandleValid());
  ASSERT_NE(port->FIdleTimer, nullptr);
  EXPECT_TRUE(port->FIdleTimer->Enabled());
  device->HoldWrites = false;
  ASSERT_TRUE(RunUntil([&] { return port->FOutQueue.IsEmpty() && !device->InWrite; }));
  port->IdleTimerFired();
  EXPECT_FALSE(port->HandleValid());
  EXPECT_FALSE(port->FIsOpen);
  // A port whose owner turned automatic closing off stays open.
  port->Touch();
  port->FAutoClose = false;
  port->IdleTimerFired();
  EXPECT_TRUE(port->HandleValid());
}

TEST_F(SerialEngine, ReceiveReplyOfZeroCharactersTimesOutAtOnce) {
  auto port = Make("COM1");
  {
    std::lock_guard<std::mutex> l(device->Lock);
    device->ToRead.assign({'1', '\r'});
  }
  std::string reply;
  port->ReceiveReply(0, reply);
  EXPECT_EQ(port->FEndReason, TEndReason::Timeout);
  EXPECT_TRUE(port->FFailed);
  EXPECT_EQ(port->FErrorCount, 1);
}

namespace {

const std::string kHeight = "\x1b.vheight:";

std::string WrittenTo(FakeDeviceState& d) {
  std::lock_guard<std::mutex> l(d.Lock);
  return d.Written;
}

int CountStarting(const std::vector<std::string>& lines, const std::string& head) {
  int n = 0;
  for (const auto& l : lines) n += l.rfind(head, 0) == 0;
  return n;
}

}  // namespace

// More stale input than the input queue holds: the flush takes it as it reads
// it (it used to fill the queue and then wait for room only it could make).
TEST_F(SerialEngine, StaleInputLargerThanTheInputQueueIsDiscardedAndTheQueryGoesOn) {
  HangGuard guard(std::chrono::seconds(60), "a query after a flood of stale input");
  auto port = Make("COM1");
  port->FAutoClose = false;
  port->SetTimeout(Seconds(2));
  device->Answer = "25400\r";
  {
    std::lock_guard<std::mutex> l(device->Lock);
    device->ToRead.assign(30000, '~');
  }
  std::string reply;
  port->Query(kHeight, 80, reply);
  EXPECT_EQ(reply, "25400");
  EXPECT_EQ(port->FEndReason, TEndReason::CRReceived);
  EXPECT_FALSE(port->FFailed);
  // The log keeps the start of what was thrown away.
  EXPECT_EQ(CountLog("empty buffer(ignored)>" + PrintableText(std::string(4000, '~')) + "..."), 1);
}

// A device that never stops sending: each attempt's flush gives up at the
// time-out and fails the attempt, and no command is sent into the flood.
TEST_F(SerialEngine, ADeviceThatNeverStopsSendingFailsEachAttemptAtItsTimeOut) {
  HangGuard guard(std::chrono::seconds(60), "a query to a flooding device");
  auto port = Make("COM1");
  port->FAutoClose = false;
  port->SetTimeout(Seconds(0.3));
  device->Flood = true;
  port->FErrorCount = 2;
  const auto start = std::chrono::steady_clock::now();
  std::string reply = "old";
  port->Query(kHeight, 80, reply);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  EXPECT_EQ(reply, "");
  EXPECT_EQ(port->FEndReason, TEndReason::Timeout);
  EXPECT_TRUE(port->FFailed);
  EXPECT_EQ(port->FErrorCount, 3);
  EXPECT_EQ(port->FLastError.rfind("port COM1 would not stop sending: ", 0), 0u) << port->FLastError;
  EXPECT_EQ(CountStarting(LogLines(), "port COM1 would not stop sending: "), 3);
  EXPECT_EQ(WrittenTo(*device), "");
}

// Close never waits on a write that does not move, and bytes it drops are
// reported: those of the cut write and those still queued. Nothing to drop,
// nothing said.
TEST_F(SerialEngine, CloseCutsAStalledWriteShortAndReportsTheBytesNotSent) {
  struct Row {
    const char* name;
    bool stalledWrite;  // the receive thread is inside a write of "abc" that does not end
    int queued;         // bytes left in the output queue
    int notSent;
  };
  const Row rows[] = {
      {"stalled write and queued bytes", true, 100, 103},
      {"stalled write alone", true, 0, 3},
      {"queued bytes of a send in progress", false, 10, 10},
      {"nothing pending", false, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    device->HoldWrites = r.stalledWrite;
    device->Cancels = 0;
    auto port = Make("COM1");
    port->FAutoClose = false;
    const int32_t errors = port->FErrorCount;
    if (r.stalledWrite) {
      for (char c : std::string("abc")) port->FOutQueue.Put(static_cast<uint8_t>(c));
      ASSERT_TRUE(RunUntil([&] { return device->InWrite.load() && port->FOutQueue.IsEmpty(); }));
    }
    port->FSending = true;  // keeps the receive thread off the queue
    for (int i = 0; i < r.queued; ++i) port->FOutQueue.Put('x');
    {
      HangGuard guard(std::chrono::seconds(60), "closing a port inside a stalled write");
      port->Close();
    }
    device->HoldWrites = false;
    EXPECT_FALSE(port->HasCommThread());
    EXPECT_GE(device->Cancels, 1);
    const std::string line = "port COM1 closed with " + std::to_string(r.notSent) + " bytes not sent";
    EXPECT_EQ(port->FFailed.load(), r.notSent > 0);
    EXPECT_EQ(port->FErrorCount, errors + (r.notSent > 0 ? 1 : 0));
    EXPECT_EQ(CountLog(line), r.notSent > 0 ? 1 : 0);
    if (r.notSent > 0) {
      EXPECT_EQ(port->FLastError, line);
    }
    EXPECT_EQ(CountStarting(LogLines(), "Write to port"), 0);
    std::filesystem::remove(folder / "serial.log");
  }
}

// A device step that fails marks the port failed, with what failed and the
// system's text, counted once however often the dead line fails again. The
// owner sees the text from its next operation on.
TEST_F(SerialEngine, DeviceFailuresMarkThePortFailedOnceAnOpen) {
  const std::string why = "The device does not recognize the command.";
  struct Row {
    const char* name;
    bool reads;  // reads fail; otherwise writes fail
    std::string error;
  };
  const Row rows[] = {
      {"read", true, "Read from port COM1 failed: " + why},
      {"write", false, "Write to port COM1 failed: " + why + " (4 bytes lost)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    {
      std::lock_guard<std::mutex> l(device->Lock);
      device->ReadError.clear();
      device->WriteError.clear();
    }
    auto port = Make("COM1");
    port->FAutoClose = false;
    const int32_t errors = port->FErrorCount;
    {
      std::lock_guard<std::mutex> l(device->Lock);
      (r.reads ? device->ReadError : device->WriteError) = why;
    }
    if (!r.reads) port->Send("abc");
    ASSERT_TRUE(RunUntil([&] { return port->FFailed.load(); }));
    if (!r.reads) port->Send("def");
    app.RunFor(std::chrono::milliseconds(300));  // more failing passes
    port->Touch();
    EXPECT_EQ(port->FLastError, r.error);
    EXPECT_EQ(port->FErrorCount, errors + 1);
    EXPECT_EQ(CountLog(r.error), 1);
    // A fresh open counts afresh.
    port->Close();
    port->Touch();
    if (!r.reads) port->Send("ghi");
    ASSERT_TRUE(RunUntil([&] { return port->FErrorCount == errors + 2; }));
  }
}

// Every wait of a port ends once port waits are cancelled (the window is
// closing), long before its own time-out of thirty seconds.
TEST_F(SerialEngine, EveryWaitEndsOnceWaitsAreCancelled) {
  struct Row {
    const char* name;
    std::function<void(TSerial&)> prepare;
    std::function<void(TSerial&)> wait;
  };
  // The receive thread hangs in a write while more bytes wait in the queue.
  auto stallOutput = [this](TSerial& p) {
    device->HoldWrites = true;
    p.FOutQueue.Put('a');
    ASSERT_TRUE(RunUntil([&] { return device->InWrite.load() && p.FOutQueue.IsEmpty(); }));
    p.FOutQueue.Put('b');
  };
  const Row rows[] = {
      {"output drain", stallOutput, [](TSerial& p) { p.WaitOutputDrained(); }},
      {"send larger than the queue", stallOutput, [](TSerial& p) { p.Send(std::string(30000, 's')); }},
      {"input flush", [this](TSerial&) { device->Flood = true; }, [](TSerial& p) { p.FlushInput(); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    HangGuard guard(std::chrono::seconds(120), r.name);
    auto port = Make("COM1");
    port->FAutoClose = false;
    port->SetTimeout(Seconds(30));
    r.prepare(*port);
    app.Post([] { SetPortWaitsCancelled(true); });
    const auto start = std::chrono::steady_clock::now();
    r.wait(*port);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    SetPortWaitsCancelled(false);
    device->HoldWrites = false;
    device->Flood = false;
  }
}

// Cancelled between attempts, a query tries no more.
TEST_F(SerialEngine, QueryStopsRetryingOnceWaitsAreCancelled) {
  auto port = Make("COM1");
  port->FAutoClose = false;
  port->SetTimeout(Seconds(0.3));
  port->FLogToHook = true;
  port->FOnLogLine = [](const std::string& text, bool) {
    if (text.rfind(":Timeout<", 0) == 0) SetPortWaitsCancelled(true);
  };
  std::string reply;
  port->Query(kHeight, 80, reply);
  EXPECT_EQ(WrittenTo(*device), kHeight + "\r");
  EXPECT_TRUE(port->FFailed);
}
