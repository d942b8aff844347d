#include "comms/PortOut.h"

#include <thread>

#include "platform/FileSystem.h"
#include "platform/Platform.h"
#include "support/FlagHold.h"
#include "support/LogOutput.h"
#include "support/SystemHelpers.h"
#include "support/Text.h"
#include "ui/Application.h"

namespace {

std::chrono::milliseconds Days(double days) {
  return std::chrono::milliseconds(static_cast<int64_t>(days * 86400000.0 + 0.5));
}

}  // namespace

TPortOut::TPortOut(const std::string& PortName, int32_t BaudRate, uint8_t Parity, int32_t DataBits,
                   uint8_t StopBits, int32_t BufferSize, bool SoftwareFlowOnly,
                   const std::string& DevicePath)
    : TSerial(PortName, BaudRate, Parity, DataBits, StopBits, BufferSize, SoftwareFlowOnly,
              DevicePath),
      FLastActivity(Clock::now()) {
  FReconnectIdle = TimeSpanToDays("00:00:01");
  if (StartsWithNoCase(PortName, "lpt")) {
    FIsFile = true;
    // A file port has no engine behind it: no timer, no thread, no device.
    FIdleTimer.reset();
    try {
      FFileStream = platform::GetPlatform().files->Open(PortName, platform::OpenMode::WriteOnly, false);
    } catch (...) {
      FFileStream.reset();
    }
    FIsOpen = FFileStream != nullptr;
    return;
  }
  FIsLan = StartsWithNoCase(PortName, "lan");
}

std::shared_ptr<TPortOut> TPortOut::Create(const std::string& PortName, int32_t BaudRate,
                                           uint8_t Parity, int32_t DataBits, uint8_t StopBits,
                                           int32_t BufferSize, bool SoftwareFlowOnly,
                                           const std::string& DevicePath) {
  std::shared_ptr<TPortOut> p(new TPortOut(PortName, BaudRate, Parity, DataBits, StopBits,
                                           BufferSize, SoftwareFlowOnly, DevicePath));
  if (!p->FIsFile) p->Initialise();
  return p;
}

TPortOut::~TPortOut() {
  // The receive thread calls this class's slots: it ends before the object
  // shrinks back to the engine.
  if (FIsLan)
    NetDestroy();
  else if (!FIsFile)
    Close();
  FFileStream.reset();
}

void TPortOut::Open() {
  if (FIsFile) return;
  if (FIsLan)
    NetOpen();
  else
    OpenDevice();
}

void TPortOut::Close() {
  if (FIsFile) return;
  if (FIsLan)
    NetClose();
  else
    CloseDevice();
}

bool TPortOut::ReadAvailable() {
  if (FIsFile) return false;
  if (FIsLan) return NetReadAvailable();
  return TSerial::ReadAvailable();
}

bool TPortOut::WriteQueued() {
  if (FIsFile) return false;
  if (FIsLan) return NetWriteQueued();
  if (FPortWriteBusy.exchange(1) != 0) return false;
  const support::FlagHold release(FPortWriteBusy);
  return TSerial::WriteQueued();
}

void TPortOut::SetTimeout(double Span) {
  auto keep = KeepAlive();
  if (FIsFile) {
    FTimeout = Span;
    return;
  }
  TSerial::SetTimeout(Span);
  if (FIsLan) NetSetTimeout();
}

void TPortOut::ApplyTimeouts() {
  if (FIsFile || FIsLan) return;
  TSerial::ApplyTimeouts();
}

void TPortOut::WriteToFile(const std::string& Bytes) {
  if (!FFileStream) {
    // Nothing to write to: counted as a send on a port that is not open.
    HookLine("not open>" + Bytes);
    CountFailure();
    return;
  }
  if (!FFileStream->Write(Bytes.data(), static_cast<int64_t>(Bytes.size()))) CountFailure();
}

void TPortOut::Send(const std::string& Text) {
  auto keep = KeepAlive();
  if (FIsFile) {
    WriteToFile(Text);
    FLastActivity = Clock::now();
    return;
  }
  // A network link that has been quiet reconnects before it sends.
  if (FIsLan && Clock::now() - FLastActivity > Days(FReconnectIdle)) Close();
  TSerial::Send(Text);
  FLastActivity = Clock::now();
}

void TPortOut::WaitOutputDrained() {
  if (FIsFile) return;
  auto keep = KeepAlive();
  TSerial::WaitOutputDrained();
  if (FIsLan) NetWaitOutputDrained();
}

void TPortOut::ReceiveReply(int32_t MaxChars, std::string& Reply) {
  if (FIsFile) {
    Reply.clear();
    FEndReason = TEndReason::CRReceived;
    return;
  }
  auto keep = KeepAlive();
  TSerial::ReceiveReply(MaxChars, Reply);
  if (!Reply.empty()) FLastActivity = Clock::now();
}

void TPortOut::FileQuery(const std::string& Command, std::string& Reply) {
  WriteToFile(Command);
  Reply.clear();
  FEndReason = TEndReason::CRReceived;
}

void TPortOut::QueryOnce(const std::string& Command, int32_t MaxChars, std::string& Reply) {
  if (FIsFile) {
    FileQuery(Command, Reply);
    return;
  }
  TSerial::QueryOnce(Command, MaxChars, Reply);
}

void TPortOut::Query(const std::string& Command, int32_t MaxChars, std::string& Reply) {
  auto keep = KeepAlive();
  // A query started from a window event inside a running one, on the same
  // thread, could wait for ever: the running one resumes only once it
  // returns. It gives up at once with no reply instead, leaving the running
  // query's failure fields alone.
  if (FQueryInProgress && FQueryThread.load() == std::this_thread::get_id()) {
    Reply.clear();
    FEndReason = TEndReason::Timeout;
    return;
  }
  // One query at a time on a port: another one waits for it, but not once
  // the main window lets go of the port, and no longer than the running one
  // can take (each of its attempts has about six waits of the time-out).
  const auto limit = Clock::now() + FRetries * (6 * Days(FTimeout) + std::chrono::seconds(3));
  while (FQueryInProgress.exchange(true)) {
    const bool late = Clock::now() > limit;
    if (late || !MainWindowHoldsPort()) {
      if (late)
        GetLogOutput()->Write("query on port " + FPortName + " gave up: another query on it did not end",
                              true, true);
      Reply.clear();
      FEndReason = TEndReason::Timeout;
      return;
    }
    ProcessPendingMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  FQueryThread = std::this_thread::get_id();
  const support::FlagHold done(FQueryInProgress);
  if (FIsFile)
    FileQuery(Command, Reply);
  else
    TSerial::Query(Command, MaxChars, Reply);
}
