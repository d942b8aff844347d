// The network kind of the cutter port ("lan" + host): the port's byte stream
// goes through a TCP cutter session; the receive thread moves it between the
// session and the port's character queues.
#include <chrono>
#include <mutex>
#include <thread>

#include "comms/BraskSockets.h"
#include "comms/PortOut.h"
#include "support/FlagHold.h"
#include "support/LogOutput.h"
#include "support/SystemHelpers.h"
#include "ui/Application.h"
#include "ui/ExceptionReporting.h"

namespace {

// The session of one network port; it is also the session's view of the port.
class TPortTelnet final : public TTelnetOwner, public TTelnetSocket {
 public:
  explicit TPortTelnet(TPortOut& Port) : TTelnetSocket(nullptr, this), FPort(Port) {}

  bool SessionPortOpen() override { return FPort.FIsOpen; }
  void Touch() override {
    // A port without a valid handle would open again inside Touch and free
    // this very session; an open port only restarts its idle countdown.
    if (FPort.HandleValid()) FPort.Touch();
  }
  // Runs on whichever thread holds the state machine; the reason becomes the
  // port's last error on the port's own thread (TakeError).
  void SessionFailed(const std::string& Reason) override {
    {
      std::lock_guard<std::mutex> l(FErrorLock);
      FError = Reason;
    }
    FPort.FErrorCount.fetch_add(1);
    GetLogOutput()->Write("port " + FPort.FPortName + ": " + Reason, true, true);
    // Last, as on a serial line: whoever sees the flag finds count and log line.
    FPort.FFailed = true;
    // What the running send still puts into the queue is dropped as well.
    if (FPort.FSending) FDiscarding = true;
    FPort.FOutQueue.Clear();
  }

  // After a failure inside a send: empties the output queue until that send
  // has put in its last byte. True while it drops.
  bool DropFailedSend() {
    if (!FDiscarding) return false;
    const bool filling = FPort.FSending;
    FPort.FOutQueue.Clear();
    if (!filling) FDiscarding = false;
    return true;
  }

  // On the port's own thread: the latest failure's reason as FLastError.
  void TakeError() {
    std::lock_guard<std::mutex> l(FErrorLock);
    if (FError.empty()) return;
    FPort.FLastError = FError;
    FError.clear();
  }

  std::atomic<bool> FDiscarding{false};
  // Tells this session from a later one of the same port.
  const uint64_t FSerial = NextSerial();

 private:
  static uint64_t NextSerial() {
    static std::atomic<uint64_t> serial{0};
    return ++serial;
  }
  TPortOut& FPort;
  std::mutex FErrorLock;
  std::string FError;
};

TPortTelnet* Of(const std::unique_ptr<TTelnetSocket, TSessionDeleter>& S) {
  return static_cast<TPortTelnet*>(S.get());
}

}  // namespace

void TSessionDeleter::operator()(TTelnetSocket* Session) const { delete Session; }

void TPortOut::NetOpen() {
  // A send that failed on the old connection keeps dropping its rest.
  const bool discarding = FSession && Of(FSession)->FDiscarding && FSending;
  FSession.reset();
  auto make = [this, discarding] {
    FSession.reset(new TPortTelnet(*this));
    FSession->Host = FPortName.substr(std::min<size_t>(3, FPortName.size()));
    FSession->TimeOut = 1000;
    Of(FSession)->FDiscarding = discarding;
  };
  make();
  try {
    FSession->Connect();
  } catch (...) {
    FSession.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ProcessPendingMessages();
    make();
    try {
      FSession->Connect();
    } catch (...) {
      // The second failure stays quiet: the next Touch tries again.
    }
  }
  if (FSession->Connected()) {
    FSession->SetLinger(true, 0);
    FInQueue.SetPortOpen(true);
    FOutQueue.SetPortOpen(true);
    FHandleValid = true;
    FIsOpen = true;
    StartCommThread();
    FSession->TimeOut = FSessionTimeout;
  } else {
    FIsOpen = false;
    FHandleValid = false;
  }
}

void TPortOut::NetClose() {
  // A receive thread or a send waiting for room in a queue gives up now.
  FInQueue.SetPortOpen(false);
  FOutQueue.SetPortOpen(false);
  if (FSession) {
    FSession->TimeOut = 60000;
    // Also when not connected: a connect in progress then ends, and a packet
    // still pending is reported.
    try {
      FSession->Disconnect();
    } catch (...) {
      // A failed disconnect is of no consequence.
    }
    Of(FSession)->TakeError();
  }
  StopIdleTimer();
  StopCommThread();
  FHandleValid = false;
  FIsOpen = false;
}

void TPortOut::NetSetTimeout() {
  if (FSession) FSession->TimeOut = IdleInterval();
}

bool TPortOut::NetReadAvailable() {
  if (!FSession) return false;
  if (FReadBusy.exchange(1) != 0) return false;
  const support::FlagHold release(FReadBusy);
  std::string got = FSession->TakeReceived(1000);
  if (got.empty()) return false;
  Touch();
  for (char c : got) FInQueue.Put(static_cast<uint8_t>(c));
  return true;
}

bool TPortOut::NetWriteQueued() {
  if (FPortWriteBusy.exchange(1) != 0) return false;
  const support::FlagHold release(FPortWriteBusy);
  if (!FSession || Of(FSession)->DropFailedSend()) return false;
  if (FOutQueue.IsEmpty() || FSession->Finishing()) return false;
  FWriteBuffer.resize(4000);
  int32_t n = FOutQueue.GetBlock(FWriteBuffer);
  if (n <= 0) return false;
  try {
    Touch();
    // A text that does not all go out has failed the port through the session.
    FSession->SendText(FWriteBuffer.substr(0, static_cast<size_t>(n)));
    if (n > 100 && ui::GetApplication() && ui::GetApplication()->IsWindowThread())
      ProcessPendingMessages();
  } catch (...) {
    ReportException("TSerial.write_comm", "Error writing to lan port " + FSession->Host,
                    std::current_exception());
  }
  return true;
}

// Waits for the session's pending packet to be delivered or given up, up to
// five seconds without progress (a packet going out again counts as
// progress), the port closing or port waits being cancelled. A packet still
// pending then fails the port: the send cannot count as complete.
void TPortOut::NetWaitOutputDrained() {
  if (!FSession) return;
  const uint64_t serial = Of(FSession)->FSerial;
  Of(FSession)->DropFailedSend();
  const auto quiet = std::chrono::seconds(5);
  auto same = [&] { return FSession && Of(FSession)->FSerial == serial; };
  uint32_t progress = FSession->Progress();
  auto since = Clock::now();
  const char* why = nullptr;
  while (same() && (FSession->FArcState != ARC_IDLE || FSession->FLinkState != LCS_Idle)) {
    if (!FIsOpen || FSession->Finishing()) return;  // the close reports a pending packet
    if (PortWaitsCancelled()) {
      why = "port waits cancelled";
      break;
    }
    if (FSession->Progress() != progress) {
      progress = FSession->Progress();
      since = Clock::now();
    } else if (Clock::now() - since > quiet) {
      why = "no progress for five seconds";
      break;
    }
    ProcessPendingMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!same()) return;
  if (why && FSession->FArcState == ARC_READY)
    Of(FSession)->SessionFailed("packet #" + std::to_string(FSession->PendingId()) +
                                " not acknowledged: " + why);
  Of(FSession)->DropFailedSend();
  Of(FSession)->TakeError();
}

void TPortOut::NetDestroy() {
  NetClose();
  FSession.reset();
}
