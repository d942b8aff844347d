/*
 * Runs a serial port whose device opens on demand: Touch opens it when no valid handle exists, a
 * receive thread moves bytes between the device and the two character queues, and an idle timer on
 * the window thread closes the port once no output is queued and auto-close is set. Message
 * operations run on the owner's thread: Send fills the output queue and drives writes,
 * ReceiveReply collects characters up to a carriage return, and Query wraps QueryOnce (flush,
 * send, receive, flush) in retries that close the port between attempts. A failure seen on the
 * receive thread is counted once per open, and its reason waits under a lock until TakeDeviceError
 * hands it to the owner. Message operations hold a shared reference (KeepAlive), because window
 * messages processed during their waits may release the port.
 */
#include "comms/SerialPort.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/Platform.h"
#include "support/FlagHold.h"
#include "support/LogOutput.h"
#include "support/SystemHelpers.h"
#include "support/Text.h"
#include "ui/Application.h"
#include "ui/ExceptionReporting.h"

using Clock = std::chrono::steady_clock;

namespace {

// Largest device read in one step; also the size of FReadBuffer and of FlushInput's block.
constexpr int32_t kReadStep = 1000;
// Texts longer than this get a progress window; texts of this length or more are sent without a
// closing carriage return.
constexpr int32_t kLongText = 5000;
// Discarded input beyond this many bytes is counted, not logged.
constexpr size_t kFlushLogged = 4000;
// Line flag bits OpenDevice clears before it sets one of the two flow-control sets below.
constexpr uint32_t kLineBitsCleared = 0x7FFF;
constexpr uint32_t kLineBitsHardwareFlow = 0x539D;
constexpr uint32_t kLineBitsSoftwareFlow = 0x5391;

// Time spans are kept in days: 5 seconds is 5/86400 days, and times 86,400,000 that gives 5000 ms.
std::chrono::milliseconds DaysToDuration(double days) {
  return std::chrono::milliseconds(static_cast<int64_t>(std::llround(days * 86400000.0)));
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void WriteLogLine(const std::string& Text) { GetLogOutput()->Write(Text, true, true); }

}  // namespace

// Null when the platform accessor throws a std::exception, so callers then behave as if there were
// no serial devices.
platform::SerialPorts* SerialService() {
  try {
    return platform::GetPlatform().serial.get();
  } catch (const std::exception&) {
    return nullptr;
  }
}

// The idle timer lives on the window thread. A Touch on the receive thread
// hands its restart over through this link, which the port cuts when it goes.
struct TSerial::IdleLink {
  // Held while Port is read or cleared, so a posted restart never reaches a destroyed port.
  std::mutex Lock;
  TSerial* Port = nullptr;
  // True from posting a restart until it runs; further Touches off the owner's thread post nothing
  // meanwhile.
  std::atomic<bool> Pending{false};
};

// Leaves the device closed while FIsOpen starts true, so the first Touch (from Initialise via
// SetTimeout) opens it.
TSerial::TSerial(const std::string& PortName, int32_t BaudRate, uint8_t Parity, int32_t DataBits,
                 uint8_t StopBits, int32_t BufferSize, bool SoftwareFlowOnly,
                 const std::string& DevicePath)
    : FBaudRate(BaudRate),
      FBufferSize(BufferSize),
      FDevicePath(DevicePath),
      FDataBits(DataBits),
      FSoftwareFlowOnly(SoftwareFlowOnly),
      FParity(Parity),
      FPortName(PortName),
      FStopBits(StopBits),
      FInQueue(BufferSize),
      FOutQueue(BufferSize),
      FIdleLink(std::make_shared<IdleLink>()) {
  FIdleLink->Port = this;
  if (auto* app = ui::GetApplication()) {
    FIdleTimer = app->CreateTimer();
    FIdleTimer->SetEnabled(false);
    // The callback captures this raw; the destructor disables the timer and frees it before the
    // object goes.
    FIdleTimer->OnTimer = [this] { IdleTimerFired(); };
  }
  if (auto* ports = SerialService()) FPlatformId = ports->PlatformId();
  FInQueue.FOwner = this;
  FOutQueue.FOwner = this;
  FReadBuffer.assign(kReadStep, '\0');
  FWriteBuffer.assign(kWriteStep, '\0');
}

std::shared_ptr<TSerial> TSerial::Create(const std::string& PortName, int32_t BaudRate,
                                         uint8_t Parity, int32_t DataBits, uint8_t StopBits,
                                         int32_t BufferSize, bool SoftwareFlowOnly,
                                         const std::string& DevicePath) {
  std::shared_ptr<TSerial> p(new TSerial(PortName, BaudRate, Parity, DataBits, StopBits,
                                         BufferSize, SoftwareFlowOnly, DevicePath));
  // Initialise calls the virtual SetTimeout, which must reach subclass overrides and so cannot run
  // inside the constructor.
  p->Initialise();
  return p;
}

// SetTimeout turns these five seconds into an idle interval of 5000 ms.
void TSerial::Initialise() { SetTimeout(TimeSpanToDays("00:00:05")); }

// Calls TSerial::Close directly, since subclass overrides are no longer reachable here; then cuts
// the idle link so a restart posted earlier finds no port.
TSerial::~TSerial() {
  StopIdleTimer();
  TSerial::Close();
  {
    std::lock_guard<std::mutex> l(FIdleLink->Lock);
    FIdleLink->Port = nullptr;
  }
  FIdleTimer.reset();
}

// Empty once the last owner has let go, as in the destructor; callers then simply get no extra
// hold.
std::shared_ptr<TSerial> TSerial::KeepAlive() { return weak_from_this().lock(); }

// Port names "none" and "keiner" stand for no device: most operations return without touching
// hardware.
bool TSerial::IsNoPort() const { return FPortName == "none" || FPortName == "keiner"; }

void TSerial::CountFailure() {
  FFailed = true;
  FErrorCount.fetch_add(1);
}

void TSerial::ClearCommErrors() {
  std::lock_guard<std::mutex> l(FCommStatusLock);
  if (FHandle) FHandle->ClearErrors(FCommErrors, FCommStatus);
}

// A receive thread never owns the port; without an application object, any other thread does.
bool TSerial::OnOwnerThread() {
  if (TCommThread::OnReceiveThread()) return false;
  auto* app = ui::GetApplication();
  return !app || app->IsWindowThread();
}

// OpenDevice resets FDeviceFailed, so only the first failure of each open logs and counts; off the
// owner's thread the text waits in FDeviceError for TakeDeviceError.
void TSerial::DeviceFailed(const std::string& Text) {
  // A dead line fails every pass of the receive thread: counted once an open.
  if (!FDeviceFailed.exchange(true)) {
    FErrorCount.fetch_add(1);
    WriteLogLine(Text);
    if (OnOwnerThread()) {
      FLastError = Text;
    } else {
      std::lock_guard<std::mutex> l(FDeviceErrorLock);
      FDeviceError = Text;
      FDeviceErrorPending = true;
    }
  }
  // Shown failed only once the reason waits: an owner that sees the flag
  // and takes the reason at once must not find it still missing.
  FFailed = true;
}

void TSerial::TakeDeviceError() {
  if (!FDeviceErrorPending.exchange(false)) return;
  std::lock_guard<std::mutex> l(FDeviceErrorLock);
  FLastError = FDeviceError;
}

void TSerial::StopIdleTimer() {
  if (FIdleTimer) FIdleTimer->SetEnabled(false);
}

void TSerial::StartIdleTimer() {
  if (!FIdleTimer) return;
  // The interval is set before Restart, so the countdown begins now with the current
  // FIdleInterval.
  FIdleTimer->SetInterval(FIdleInterval.load());
  FIdleTimer->SetEnabled(true);
  FIdleTimer->Restart();
}

void TSerial::Touch() {
  if (!OnOwnerThread()) {
    // Off the window thread only the countdown restarts (the device is open
    // while the receive thread runs); at most one hand-over is in flight.
    // Nothing here may hold the port: a receive thread that became its last
    // owner would join itself.
    if (!ui::GetApplication()) return;
    auto link = FIdleLink;
    if (link->Pending.exchange(true)) return;
    ui::GetApplication()->Post([link] {
      link->Pending = false;
      std::lock_guard<std::mutex> l(link->Lock);
      if (link->Port && link->Port->HandleValid()) link->Port->StartIdleTimer();
    });
    return;
  }
  // An open can process window messages, and the owner may let go of the
  // port in one of them.
  auto keep = KeepAlive();
  TakeDeviceError();
  StopIdleTimer();
  // Reopens a device closed by the idle timer or by a failed open; the countdown then starts from
  // this use.
  if (!HandleValid()) Open();
  StartIdleTimer();
}

// Queued output postpones the close by one more interval; otherwise the port closes only when
// FAutoClose is set, which Send clears while filling.
void TSerial::IdleTimerFired() {
  auto keep = KeepAlive();
  StopIdleTimer();
  if (FOutQueue.Count() > 0) {
    StartIdleTimer();
    return;
  }
  if (FAutoClose) Close();
}

void TSerial::SetTimeout(double Span) {
  auto keep = KeepAlive();
  FTimeout = Span;
  // The span is taken modulo one day in milliseconds: 1.25 days gives 21,600,000 ms, and -0.1 days
  // gives -8,640,000, which wraps to 77,760,000.
  int64_t ms = std::llround(Span * 86400000.0) % 86400000;
  if (ms < 0) ms += 86400000;
  FIdleInterval = static_cast<int32_t>(ms);
  if (FIdleTimer) FIdleTimer->SetInterval(FIdleInterval.load());
  // Touch opens the device if needed, so ApplyTimeouts then finds a handle to configure.
  Touch();
  ApplyTimeouts();
}

void TSerial::ApplyTimeouts() {
  if (IsNoPort() || !FHandle) return;
  platform::CommTimeouts t;
  t.ReadInterval = 0xFFFFFFFFu;
  t.ReadTotalMultiplier = 0;
  t.ReadTotalConstant = 0;
  t.WriteTotalMultiplier = 2;
  // The write constant is the idle interval but never below 2000, or just 2000 when there is no
  // timer.
  t.WriteTotalConstant = FIdleTimer ? static_cast<uint32_t>(std::max(FIdleInterval.load(), 2000)) : 2000;
  FHandle->SetTimeouts(t);
}

void TSerial::Open() { OpenDevice(); }

void TSerial::OpenDevice() {
  // Set even for a "none" port or one already open; a failed open below clears it again.
  FIsOpen = true;
  if (IsNoPort() || HandleValid()) return;
  // An empty device path falls back to the port name.
  const std::string path = FDevicePath.empty() ? FPortName : FDevicePath;
  std::string err = "no serial devices on this platform";
  std::unique_ptr<platform::SerialDevice> dev;
  if (auto* ports = SerialService()) dev = ports->Open(path, err);
  if (!dev) {
    FIsOpen = false;
    CountFailure();
    FLastError = "Unable to open port " + FPortName + " : " + err + " pname=" + path;
    WriteLogLine(FLastError);
    return;
  }
  WriteLogLine("port " + FPortName + " pname " + path + " opened");
  FHandle = std::move(dev);
  FHandleValid = true;
  FEventMask = 0;
  FDeviceFailed = false;
  FCancelledBytes = 0;
  FInQueue.SetPortOpen(true);
  FOutQueue.SetPortOpen(true);
  StartCommThread();

  // Line configuration failures are ignored: the port stays open.
  ApplyTimeouts();
  FHandle->SetEventMask(platform::kEvRxChar | platform::kEvTxEmpty);
  FHandle->SetQueueSizes(static_cast<uint32_t>(FBufferSize), static_cast<uint32_t>(FBufferSize));
  FHandle->Purge();
  ClearCommErrors();
  if (FHandle->GetLineState(FLineState)) {
    platform::LineState& s = FLineState;
    // Unsupported rates fall back to 9600 and are stored back, so 2400 becomes 9600 in FBaudRate
    // as well.
    switch (FBaudRate) {
      case 4800: case 9600: case 19200: case 38400: case 57600: case 115200: break;
      default: FBaudRate = 9600; break;
    }
    s.BaudRate = static_cast<uint32_t>(FBaudRate);
    s.Flags &= ~kLineBitsCleared;
    // Parity codes 1 and 2 also set the parity flag; codes above 2 keep the device's current
    // parity value.
    if (FParity == 1 || FParity == 2) s.Flags |= platform::line::Parity;
    s.Flags |= FSoftwareFlowOnly ? kLineBitsSoftwareFlow : kLineBitsHardwareFlow;
    switch (FParity) {
      case 0: s.Parity = platform::line::NoParity; break;
      case 1: s.Parity = platform::line::OddParity; break;
      case 2: s.Parity = platform::line::EvenParity; break;
      default: break;
    }
    // Data bits outside 5..8 become 8, and that value is stored back.
    if (FDataBits < 5 || FDataBits > 8) FDataBits = 8;
    s.ByteSize = static_cast<uint8_t>(FDataBits);
    // Codes 0, 1 and 2 select one, one and a half and two stop bits; any other code keeps the
    // device's value.
    switch (FStopBits) {
      case 0: s.StopBits = platform::line::OneStopBit; break;
      case 1: s.StopBits = platform::line::One5StopBits; break;
      case 2: s.StopBits = platform::line::TwoStopBits; break;
      default: break;
    }
    FHandle->SetLineState(s);
  }
  if (FOpenPauseMs > 0) Pause(FOpenPauseMs);
}

void TSerial::StartCommThread() {
  // A running thread is kept, so repeated opens start at most one.
  if (FCommThread) return;
  FCommThread = std::make_unique<TCommThread>(this);
  FCommThread->Start();
}

void TSerial::StopCommThread() {
  if (!FCommThread) return;
  // The thread is reset only after WaitFor returns, since until then it still works on this port.
  FCommThread->Terminate();
  FCommThread->WaitFor();
  FCommThread.reset();
}

void TSerial::Close() { CloseDevice(); }

void TSerial::CloseDevice() {
  StopIdleTimer();
  // A receive thread waiting for room in a queue gives up now, and one inside
  // a device write that does not move (the far end does not read, or flow
  // control holds the line) is cut short, so waiting for the thread is brief.
  FInQueue.SetPortOpen(false);
  FOutQueue.SetPortOpen(false);
  // Tells the read and write steps that errors now come from the cancel, not from the line.
  FClosing = true;
  if (FHandle) FHandle->CancelIo();
  StopCommThread();
  FClosing = false;
  TakeDeviceError();
  // Bytes that never went out are lost with the close: the owner must learn
  // that what it sent did not arrive.
  const int32_t unsent = FOutQueue.Count() + FCancelledBytes.exchange(0);
  if (unsent > 0 && FHandle) {
    const std::string text =
        "port " + FPortName + " closed with " + std::to_string(unsent) + " bytes not sent";
    FFailed = true;
    WriteLogLine(text);
    // The count and FLastError change only if no device failure was counted in this open; the log
    // line is written either way.
    if (!FDeviceFailed.exchange(true)) {
      FErrorCount.fetch_add(1);
      FLastError = text;
    }
  }
  if (FHandle) {
    std::string err;
    if (FHandle->Close(err))
      WriteLogLine("close port " + FPortName);
    else
      WriteLogLine("close_port failed: unable to close serial handle for " + FPortName + " : " + err);
  }
  FHandle.reset();
  FHandleValid = false;
  FEventMask = 0;
  // Emptied after the thread has stopped, so nothing refills the queues.
  FInQueue.Clear();
  FOutQueue.Clear();
  FIsOpen = false;
}

bool TSerial::ReadAvailable() {
  if (IsNoPort()) return false;
  // Waits for the read guard instead of giving up: it yields for the first 100 tries, then sleeps
  // 1 ms per try.
  for (int spins = 0; FReadBusy.exchange(1) != 0; ++spins) {
    // A real-time receive thread must not starve the holder on a busy core.
    if (spins < 100)
      std::this_thread::yield();
    else
      Pause(1);
  }
  const support::FlagHold release(FReadBusy);
  if (!FHandle) return false;
  // Never more than the input queue has room for: a read step that waited
  // for room would wait on a reader that may itself wait for this step. The
  // device keeps the rest.
  const int32_t room = std::min(FInQueue.Room(), kReadStep);
  if (room <= 0) return false;
  std::fill(FReadBuffer.begin(), FReadBuffer.end(), '\0');
  auto* bytes = reinterpret_cast<uint8_t*>(FReadBuffer.data());
  std::string err;
  int32_t n = FHandle->Read(bytes, room, err);
  // A negative count is a read error; during Close it comes from the cancel and is not counted.
  if (n < 0) {
    ClearCommErrors();
    if (!FClosing) DeviceFailed("Read from port " + FPortName + " failed: " + err);
    return false;
  }
  if (n > 0) {
    // Restarts the idle countdown; on the receive thread Touch only posts that restart.
    Touch();
    FInQueue.PutBlock(bytes, n);
  }
  return n > 0;
}

bool TSerial::WriteQueued() {
  if (IsNoPort()) return true;
  // Unlike ReadAvailable, a second writer returns at once instead of waiting for the guard.
  if (FWriteBusy.exchange(1) != 0) return false;
  const support::FlagHold release(FWriteBusy);
  if (FOutQueue.IsEmpty() || !FHandle) return false;
  int32_t n = 0;
  try {
    n = FOutQueue.GetBlock(FWriteBuffer);
    if (n > 0) {
      Touch();
      std::string err;
      int32_t w = FHandle->Write(reinterpret_cast<const uint8_t*>(FWriteBuffer.data()), n,
                                 FPlatformId == 2, err);
      if (w < n) {
        ClearCommErrors();
        // Handing over 4000 bytes and writing 1500 loses 2500; a negative result counts all n as
        // lost.
        const int32_t lost = n - std::max(w, 0);
        // Bytes of a write that Close cut short are reported by Close.
        if (FClosing)
          FCancelledBytes.fetch_add(lost);
        else
          DeviceFailed("Write to port " + FPortName + " failed: " + err + " (" + std::to_string(lost) +
                       " bytes lost)");
      }
      // Keeps the window responsive after writes of more than 100 bytes on the window thread.
      if (n > 100 && OnWindowThread()) ProcessPendingMessages();
    }
  } catch (...) {
    ReportException("TSerial.write_comm", "Error writing to serial port", std::current_exception());
  }
  return n > 0;
}

// ------------------------------------------------------- message operations

void TSerial::HookLine(const std::string& Text) {
  if (FOnLogLine) FOnLogLine(Text, true);
}

void TSerial::LogSent(const std::string& Text) {
  // Logs the length and at most 400 printable characters, with "..." after longer texts, as in
  // "(1200)>text...".
  std::string line = "(" + std::to_string(Text.size()) + ")>" + PrintableText(Text).substr(0, 400);
  if (Text.size() > 400) line += "...";
  if (FLogToHook && FOnLogLine)
    FOnLogLine(line, true);
  else
    WriteLogLine(line);
}

void TSerial::LogReply(TEndReason Reason, const std::string& Reply) {
  // Hooked lines carry the raw reply; log-file lines carry a printable copy.
  std::string head = std::string(":") + EndReasonText(Reason) + "<";
  if (FLogToHook && FOnLogLine)
    FOnLogLine(head + Reply, true);
  else
    WriteLogLine(head + PrintableText(Reply));
}

void TSerial::Send(const std::string& Text) {
  auto keep = KeepAlive();
  const auto L = static_cast<int64_t>(Text.size());
  Touch();
  // Touch has already tried to open; a port still closed counts a failure and sends nothing.
  if (!FIsOpen) {
    HookLine("not open>" + Text);
    CountFailure();
    return;
  }
  std::unique_ptr<TSendProgress> progress;
  if (L > kLongText) {
    if (TPortHost* host = GetPortHost()) progress = host->CreateSendProgress("Send Message Progress");
  }
  // ProgressDone frees the window and clears FProgressForm on every exit, exceptions included.
  FProgressForm = progress.get();
  struct ProgressDone {
    TSerial* Port;
    std::unique_ptr<TSendProgress>& Window;
    ~ProgressDone() {
      Window.reset();
      Port->FProgressForm = nullptr;
    }
  } progressDone{this, progress};

  // Auto-close is suspended while filling, so the idle timer cannot close the port mid-send;
  // finishFilling restores it.
  const bool savedAutoClose = FAutoClose;
  FAutoClose = false;
  // While set, a network session that has failed keeps dropping what this send still queues.
  FSending = true;
  auto finishFilling = [&] {
    FSending = false;
    WriteQueued();
    WaitOutputDrained();
    FAutoClose = savedAutoClose;
  };
  try {
    bool complete = true;
    for (int64_t i = 1; i <= L; ++i) {
      if (!FOutQueue.Put(static_cast<uint8_t>(Text[static_cast<size_t>(i - 1)]))) {
        // The port closed under the send, or the wait for room ended.
        complete = false;
        if (IsNoPort()) break;
        CountFailure();
        WriteLogLine("send to port " + FPortName + " stopped: " + std::to_string(L - i + 1) + " of " +
                     std::to_string(L) + " bytes not queued");
        break;
      }
      // Every 200 bytes: at byte 1000 of 5000 the progress shows 0.2 and the idle countdown
      // restarts.
      if (i % 200 == 0) {
        ProcessPendingMessages();
        if (FProgressForm) FProgressForm->SetProgress(static_cast<double>(i) / static_cast<double>(L));
        Touch();
      }
      // Each full step of 4000 bytes is written and drained before more bytes are queued.
      if (FOutQueue.Count() >= kWriteStep) {
        WriteQueued();
        WaitOutputDrained();
      }
    }
    // Complete texts shorter than kLongText end with a carriage return (13).
    if (complete && L < kLongText) FOutQueue.Put(13);
  } catch (...) {
    // The queue is still drained and auto-close restored before the exception goes on.
    finishFilling();
    throw;
  }
  finishFilling();
  LogSent(Text);
  WriteQueued();
  WaitOutputDrained();
  Touch();
}

// Writes and pumps messages every 50 ms until the queue is empty, the main window no longer holds
// the port, or FTimeout has passed since the start; then takes any reason the receive thread left.
void TSerial::WaitOutputDrained() {
  const auto start = Clock::now();
  if (IsNoPort()) return;
  auto keep = KeepAlive();
  Touch();
  const auto limit = DaysToDuration(FTimeout);
  while (!FOutQueue.IsEmpty() && MainWindowHoldsPort()) {
    WriteQueued();
    ProcessPendingMessages();
    Pause(50);
    if (Clock::now() - start > limit) break;
  }
  TakeDeviceError();
}

// Collects characters until a CR, MaxChars or a gap of FTimeout without input, skipping LF; a
// time-out and too many characters both count as failures.
void TSerial::ReceiveReply(int32_t MaxChars, std::string& Reply) {
  FEndReason = TEndReason::CRReceived;
  Reply.clear();
  if (IsNoPort()) return;
  auto keep = KeepAlive();
  TEndReason reason = TEndReason::Timeout;
  int32_t count = 0;
  int32_t last = 0;
  auto lastActivity = Clock::now();
  auto now = lastActivity;
  Touch();
  if (!FIsOpen) {
    HookLine(": not open <");
    CountFailure();
    return;
  }
  const auto timeout = DaysToDuration(FTimeout);
  // The limit counts from the last character received, so with 5 s a slow reply succeeds as long
  // as no gap exceeds 5 s.
  while (lastActivity + timeout > now && count < MaxChars && last != 13) {
    Touch();
    now = Clock::now();
    int32_t ch = FInQueue.Get();
    if (ch < 0) {
      Pause(50);
      ProcessPendingMessages();
      if (!MainWindowHoldsPort()) return;
      continue;
    }
    lastActivity = now = Clock::now();
    last = ch;
    if (ch == 10) continue;
    if (ch == 13) {
      reason = TEndReason::CRReceived;
      break;
    }
    Reply.push_back(static_cast<char>(ch));
    // With MaxChars 10, the tenth kept character ends the read as TooManyChars.
    if (++count >= MaxChars) {
      reason = TEndReason::TooManyChars;
      CountFailure();
      break;
    }
    if (!MainWindowHoldsPort()) return;
  }
  if (reason == TEndReason::Timeout) CountFailure();
  FEndReason = reason;
  LogReply(reason, Reply);
}

bool TSerial::FlushInput() {
  auto keep = KeepAlive();
  const auto start = Clock::now();
  const auto limit = DaysToDuration(FTimeout);
  // Taken as it is read, so a device that holds more than the queue does
  // never waits for room; bounded by the time-out, so one that never stops
  // sending does not keep the caller here.
  std::string block(static_cast<size_t>(kReadStep), '\0');
  std::string taken;
  int64_t total = 0;
  bool endless = false;
  for (;;) {
    const bool read = ReadAvailable();
    ProcessPendingMessages();
    const int32_t n = FInQueue.GetBlock(block);
    // Only the first kFlushLogged bytes are kept for the log: after 6000 discarded bytes the line
    // shows 4000 and "...".
    if (taken.size() < kFlushLogged)
      taken.append(block, 0, std::min(static_cast<size_t>(n), kFlushLogged - taken.size()));
    total += n;
    // Stops once a pass neither read from the device nor found bytes in the queue.
    if (!read && n == 0) break;
    if (!MainWindowHoldsPort()) break;
    if (Clock::now() - start > limit) {
      endless = true;
      break;
    }
  }
  // A lone LF left from the previous reply is not logged.
  if (!taken.empty() && taken != "\n")
    WriteLogLine("empty buffer(ignored)>" + PrintableText(taken) +
                 (total > static_cast<int64_t>(taken.size()) ? "..." : ""));
  if (!endless) return true;
  CountFailure();
  FLastError = "port " + FPortName + " would not stop sending: " + std::to_string(total) +
               " bytes discarded";
  WriteLogLine(FLastError);
  return false;
}

void TSerial::QueryOnce(const std::string& Command, int32_t MaxChars, std::string& Reply) {
  if (IsNoPort()) return;
  auto keep = KeepAlive();
  Touch();
  if (!FlushInput()) {
    // The command's answer could not be told from the flood.
    Reply.clear();
    FEndReason = TEndReason::Timeout;
    return;
  }
  Send(Command);
  WaitOutputDrained();
  ReceiveReply(MaxChars, Reply);
  // Discards what followed the reply, so the next command starts from an empty input.
  if (MainWindowHoldsPort()) FlushInput();
}

void TSerial::Query(const std::string& Command, int32_t MaxChars, std::string& Reply) {
  auto keep = KeepAlive();
  // Each attempt restores the error count, so only the last attempt's failures remain counted.
  const int32_t savedErrors = FErrorCount;
  for (int32_t attempt = 1; attempt <= FRetries; ++attempt) {
    FFailed = false;
    FErrorCount = savedErrors;
    try {
      QueryOnce(Command, MaxChars, Reply);
    } catch (...) {
      FFailed = true;
    }
    // Success or a lost port ends the loop; otherwise the port closes and about 320 ms (20 × 16
    // ms) pass before the next attempt reopens it through Touch.
    if (!FFailed || !MainWindowHoldsPort()) return;
    Close();
    for (int i = 0; i < 20; ++i) {
      Pause(16);
      ProcessPendingMessages();
      if (!MainWindowHoldsPort()) return;
    }
  }
}
