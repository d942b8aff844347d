// The serial engine against a scripted device: what it asks of the device.
#include <future>

#include "comms/PortOut.h"
#include "comms/SerialTestSupport.h"
#include "support/SystemHelpers.h"

using namespace serialtest;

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
