/*
 * Runs the receive loop of one serial owner on a thread of its own: Start launches Execute, which
 * marks the thread, raises its priority and runs one Pass over the owner's events, queues and
 * handle every 50 ms, or sooner once Terminate wakes it. A failing pass is reported and the loop
 * goes on. The destructor terminates the loop and joins it.
 */
#include "comms/CommThread.h"

#include <chrono>
#include <exception>

#include "comms/SerialPort.h"
#include "ui/ExceptionReporting.h"

namespace {

// Set in every receive thread: Touch there never opens a port.
thread_local bool tl_receiveThread = false;

}  // namespace

bool TCommThread::OnReceiveThread() { return tl_receiveThread; }

TCommThread::TCommThread(TSerial* Owner) : FOwner(Owner) {}

TCommThread::~TCommThread() {
  Terminate();
  WaitFor();
}

void TCommThread::Start() {
  if (!FThread.joinable()) FThread = std::thread([this] { Execute(); });
}

void TCommThread::Terminate() {
  {
    std::lock_guard<std::mutex> l(FSleepLock);
    // Set under the sleep lock so that a waiting Execute cannot miss the notify between its check
    // and its wait.
    FTerminated = true;
  }
  FWake.notify_all();
}

void TCommThread::WaitFor() {
  // Joining from the loop itself would deadlock, so that case returns at once.
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
}

void TCommThread::Execute() {
  tl_receiveThread = true;
  if (auto* ports = SerialService()) ports->RaiseThreadPriority();
  for (;;) {
    {
      std::unique_lock<std::mutex> l(FSleepLock);
      FWake.wait_for(l, std::chrono::milliseconds(50), [this] { return FTerminated.load(); });
    }
    if (FTerminated) return;
    try {
      Pass();
    } catch (...) {
      ReportException("TCommThread.execute", "Error reading from serial port",
                      std::current_exception());
    }
  }
}

void TCommThread::Pass() {
  TSerial* s = FOwner;
  if (s->IsNoPort() || !s->HandleValid()) return;
  // A stored mask of zero means no events are pending yet, so the handle is polled for fresh ones.
  if (s->FEventMask.load() == 0 && s->FHandle) s->FEventMask = s->FHandle->PollEvents();
  uint32_t mask = s->FEventMask.load();
  if (mask != 0) {
    mask &= platform::kEvRxChar | platform::kEvTxEmpty;
    if (mask & platform::kEvRxChar) {
      mask &= ~platform::kEvRxChar;
      while (!FTerminated && s->ReadAvailable()) {
      }
    }
    if (mask & platform::kEvTxEmpty) {
      mask &= ~platform::kEvTxEmpty;
      if (!s->FOutQueue.IsEmpty()) s->WriteQueued();
    }
    s->FEventMask = mask;
  }
  if (!s->FOutQueue.IsEmpty() && (!s->FSending || s->FOutQueue.Count() > TSerial::kWriteStep))
    s->WriteQueued();
  else if (s->FInQueue.IsEmpty())
    s->ReadAvailable();
}
