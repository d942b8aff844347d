// The network kind of the cutter port ("lan" + host): the port's byte stream
// goes through a TCP cutter session; the receive thread moves it between the
// session and the port's character queues.
#include <chrono>
#include <thread>

#include "comms/BraskSockets.h"
#include "comms/PortOut.h"
#include "support/Conversions.h"
#include "support/ExceptionReporting.h"
#include "support/SystemHelpers.h"
#include "ui/Application.h"

namespace {

// The session of one network port; it is also the session's view of the port.
class TPortTelnet final : public TTelnetOwner, public TTelnetSocket {
 public:
  explicit TPortTelnet(TPortOut& Port) : TTelnetSocket(nullptr, this), FPort(Port) {}

  bool SessionPortOpen() override { return FPort.FIsOpen && !FClosing; }
  void Touch() override {
    // A port without a valid handle would open again inside Touch and free
    // this very session; an open port only restarts its idle countdown.
    if (FPort.HandleValid()) FPort.Touch();
  }
  void SessionFailed() override {
    FPort.FFailed = true;
    FPort.FErrorCount.fetch_add(1);
  }

  // Set while the port closes: the session then sends nothing more and does
  // not connect again from the receive thread.
  std::atomic<bool> FClosing{false};

 private:
  TPortOut& FPort;
};

TPortTelnet* Of(const std::unique_ptr<TTelnetSocket, TSessionDeleter>& S) {
  return static_cast<TPortTelnet*>(S.get());
}

}  // namespace

void TSessionDeleter::operator()(TTelnetSocket* Session) const { delete Session; }

void TPortOut::NetOpen() {
  FSession.reset();
  auto make = [this] {
    FSession.reset(new TPortTelnet(*this));
    FSession->Host = FPortName.substr(std::min<size_t>(3, FPortName.size()));
    FSession->TimeOut = 1000;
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
  if (FSession) {
    Of(FSession)->FClosing = true;
    FSession->TimeOut = 60000;
    if (FSession->Connected()) {
      try {
        FSession->Disconnect();
      } catch (...) {
        // A failed disconnect is of no consequence.
      }
    }
  }
  StopIdleTimer();
  StopCommThread();
  FHandleValid = false;
  FIsOpen = false;
  if (FSession) Of(FSession)->FClosing = false;
}

void TPortOut::NetSetTimeout() {
  if (FSession) FSession->TimeOut = IdleInterval();
}

bool TPortOut::NetReadAvailable() {
  if (!FSession) return false;
  if (FReadBusy.exchange(1) != 0) return false;
  struct Release {
    std::atomic<int32_t>& Flag;
    ~Release() { Flag = 0; }
  } release{FReadBusy};
  std::string got = FSession->TakeReceived(1000);
  if (got.empty()) return false;
  Touch();
  for (char c : got) FInQueue.Put(static_cast<uint8_t>(c));
  return true;
}

bool TPortOut::NetWriteQueued() {
  if (FPortWriteBusy.exchange(1) != 0) return false;
  struct Release {
    std::atomic<int32_t>& Flag;
    ~Release() { Flag = 0; }
  } release{FPortWriteBusy};
  if (!FSession || FOutQueue.IsEmpty()) return false;
  FWriteBuffer.resize(4000);
  int32_t n = FOutQueue.GetBlock(FWriteBuffer);
  if (n <= 0) return false;
  try {
    Touch();
    FSession->SendText(FWriteBuffer.substr(0, static_cast<size_t>(n)));
    if (n > 100 && ui::GetApplication() && ui::GetApplication()->IsWindowThread())
      ProcessPendingMessages();
  } catch (...) {
    ReportException("TSerial.write_comm", "Error writing to lan port " + FSession->Host,
                    std::current_exception());
  }
  return true;
}

void TPortOut::NetWaitOutputDrained() {
  if (!FSession) return;
  const double start = NowDays();
  const double limit = TimeSpanToDays("00:00:05");
  while (FSession && (FSession->FArcState != ARC_IDLE || FSession->FLinkState != LCS_Idle)) {
    if (NowDays() - start > limit) break;
    ProcessPendingMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void TPortOut::NetDestroy() {
  NetClose();
  FSession.reset();
}
