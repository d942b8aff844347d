#include "comms/BraskSockets.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "comms/SerialPort.h"
#include "support/Dates.h"
#include "support/LogOutput.h"
#include "support/SystemHelpers.h"
#include "support/Text.h"
#include "ui/Application.h"

// ------------------------------------------------------------------ framing

namespace telnet {

uint8_t StartByte(int32_t Size) {
  for (int i = 0; i < SizeCount; ++i)
    if (Sizes[i] == Size) return static_cast<uint8_t>(0xF0 + 3 * i);
  return 0;
}

int32_t AnnouncedSize(uint8_t First) {
  if (First < 0xEE) return 0;
  // 0xEE-0xF0 announce 80, 0xF1-0xF3 256, ... 0xFD-0xFF 4012.
  return Sizes[(First - 0xEE) / 3];
}

bool IsStartByte(uint8_t B) { return B >= 0xF0 && (B - 0xF0) % 3 == 0; }

int32_t SizeFor(size_t Remaining) {
  for (int32_t s : Sizes)
    if (static_cast<size_t>(Capacity(s)) > Remaining) return s;
  return 4012;
}

void FillPattern(uint8_t* Buffer) {
  for (int k = 0; k <= 4012; ++k) Buffer[k] = static_cast<uint8_t>((k + 2) % 200);
}

}  // namespace telnet

// ------------------------------------------------------------------ helpers

namespace {

using namespace telnet;

// hh:mm:ss.zzz of a time stamp or span in days.
std::string FormatTime(double Days) {
  auto ms = static_cast<long long>(Days * 86400000.0 + 0.5);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%03lld", (ms / 3600000) % 24,
                (ms / 60000) % 60, (ms / 1000) % 60, ms % 1000);
  return buf;
}

void Log(const std::string& Text) { GetLogOutput()->Write(Text, true, true); }

double AckTimeout(int32_t Size, double OneSec) {
  double t = Size * 0.0004 * OneSec;
  return t < 0.5 * OneSec ? 0.8 * OneSec : t;
}

double RecvTimeout(int32_t Size, double OneSec) {
  return std::max(Size * 0.0004 * OneSec, OneSec / 6);
}

uint16_t Get16(const uint8_t* P) { return static_cast<uint16_t>(P[0] | (P[1] << 8)); }
uint32_t Get32(const uint8_t* P) {
  return static_cast<uint32_t>(P[0]) | (static_cast<uint32_t>(P[1]) << 8) |
         (static_cast<uint32_t>(P[2]) << 16) | (static_cast<uint32_t>(P[3]) << 24);
}
void Put16(uint8_t* P, uint16_t V) {
  P[0] = static_cast<uint8_t>(V);
  P[1] = static_cast<uint8_t>(V >> 8);
}
void Put32(uint8_t* P, uint32_t V) {
  for (int i = 0; i < 4; ++i) P[i] = static_cast<uint8_t>(V >> (8 * i));
}

void Sleep1ms() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// Thrown when a Disconnect cleared FBusy during a step: the run ends at once.
struct EndRun {};

}  // namespace

// Local state of one run of the state machine.
struct TTelnetSocket::Run {
  std::string Held;
  bool Again = false;
  std::string PacketText;  // the packet text last prepared in this run
};

// ------------------------------------------------------------------ lifecycle

TTelnetSocket::TTelnetSocket(void* AOwner, TTelnetOwner* OwnerPort, platform::Network* Network)
    : TTcpClient(Network), FOneSecond(TimeSpanToDays("00:00:01")), FOwnerPort(OwnerPort) {
  Port = 23;
  if (ui::Application* app = ui::GetApplication()) {
    FTimer = app->CreateTimer();
    FTimer->SetInterval(15);
    FTimer->SetEnabled(false);
    FTimer->OnTimer = [this] { TimerTick(); };
  }
  FillPattern(FSendPacket);
  std::memset(FRecvPacket, 0, sizeof FRecvPacket);
  std::memset(FBlanks, 0, sizeof FBlanks);
  std::memset(FBlanks, ' ', 4013);
}

TTelnetSocket::~TTelnetSocket() {
  if (Connected()) Abort();
  if (FTimer) {
    FTimer->SetEnabled(false);
    FTimer->OnTimer = nullptr;
    FTimer.reset();
  }
}

void TTelnetSocket::SetTimer(bool Enabled) {
  if (FTimer) FTimer->SetEnabled(Enabled);
}

bool TTelnetSocket::OwnerOpen() { return FOwnerPort && FOwnerPort->SessionPortOpen(); }

void TTelnetSocket::Connect() {
  TTcpClient::Connect();
  if (Connected()) {
    FFinishing = false;
    FAnswerDue = false;
    FBusy = 0;
    SetTimer(true);
  }
}

bool TTelnetSocket::OwnRun() const {
  return FBusy != 0 && FRunThread.load() == std::this_thread::get_id();
}

void TTelnetSocket::StopLink() {
  SetTimer(false);
  FBusy = 0;
  BaseDisconnect();
}

void TTelnetSocket::Disconnect() {
  FFinishing = true;
  // Called from inside a run of this thread, the machine cannot move before
  // this returns: waiting would only hold it. Otherwise the run's own
  // time-outs end the wait; its bound, the longest of them, only matters
  // while a run on another thread holds the machine.
  if (!OwnRun()) {
    const double start = NowDays();
    const double bound = AckTimeout(Sizes[SizeCount - 1], FOneSecond);
    while ((FArcState != ARC_IDLE || FLinkState != LCS_Idle) && Connected() && OwnerOpen() &&
           !PortWaitsCancelled()) {
      TimerTick();
      Sleep1ms();
      if (NowDays() - start > bound) break;
    }
  }
  if (FArcState == ARC_READY)
    Fail("packet #" + std::to_string(PendingId()) + " not acknowledged before the link closed");
  StopLink();
}

void TTelnetSocket::Abort() {
  if (!Connected()) return;
  Cancel();
  ShutdownSend();
  StopLink();
}

std::string TTelnetSocket::TakeReceived(size_t Max) {
  std::lock_guard<std::mutex> l(FReceivedLock);
  std::string out = FReceived.substr(0, Max);
  FReceived.erase(0, out.size());
  return out;
}

uint32_t TTelnetSocket::PendingId() const { return FPendingId.load(); }

std::string TTelnetSocket::PendingPacketText() const {
  return std::string(reinterpret_cast<const char*>(FSendPacket), static_cast<size_t>(FSendSize));
}

// ------------------------------------------------------------------ sending

bool TTelnetSocket::SendText(const std::string& Text) {
  FSendCount = 0;
  size_t i = 0;
  const uint32_t giveUps = FGiveUps;
  // The rest of the text stays unsent; a give-up has told the owner already.
  auto stop = [&](const char* Why) {
    if (FGiveUps == giveUps && FOwnerPort)
      FOwnerPort->SessionFailed(std::to_string(Text.size() - i + static_cast<size_t>(FSendCount)) +
                                " of " + std::to_string(Text.size()) + " bytes not sent: " + Why);
    FSendCount = 0;
    return false;
  };
  while (i < Text.size()) {
    if (FGiveUps != giveUps) return stop("");
    if (!OwnerOpen()) return stop("the port is closed");
    if (FFinishing) return stop("the link closed");
    if (PortWaitsCancelled()) return stop("port waits cancelled");
    ProcessWindowMessages();
    if (FArcState.load(std::memory_order_acquire) == ARC_IDLE) {
      if (FSendCount == 0) {
        FillPattern(FSendPacket);
        FSendSize = SizeFor(Text.size() - i);
        FSendTimeout = AckTimeout(FSendSize, FOneSecond);
      }
      FSendPacket[HeaderSize + FSendCount] = static_cast<uint8_t>(Text[i]);
      ++FSendCount;
      ++i;
      if (FSendCount < Capacity(FSendSize) && i < Text.size()) continue;
      uint8_t m = StartByte(FSendSize);
      FSendPacket[0] = m;
      FSendPacket[1] = static_cast<uint8_t>(m - 1);
      FSendPacket[2] = static_cast<uint8_t>(m - 2);
      FSendPacket[3] = DataType;
      Put16(FSendPacket + 4, static_cast<uint16_t>(FSendCount));
      Put32(FSendPacket + 8, FSendId);
      FPendingId = FSendId;
      ++FSendId;
      Put16(FSendPacket + 6, 0);
      Put16(FSendPacket + 6, GetCrcCalculator()->CrcOfBuffer(FSendPacket, FSendSize));
      FSendCount = 0;
      FRetry = 0;
      FAnswerDue = false;
      ++FProgress;
      FArcState.store(ARC_READY, std::memory_order_release);
    }
    if (FArcState.load(std::memory_order_acquire) == ARC_READY) {
      TimerTick();
      Sleep1ms();
    }
  }
  return true;
}

// ------------------------------------------------------------------ state machine

// Connects again from inside a run; the run keeps the machine throughout.
void TTelnetSocket::EnsureConnected() {
  TimeOut = 1000;
  if (Connected()) return;
  if (FFinishing) throw EndRun{};  // a link being closed is not opened again
  try {
    TTcpClient::Connect();
  } catch (const platform::SocketError&) {
    if (FBusy == 0 || FFinishing) throw EndRun{};  // a Disconnect ended the attempt
    throw;
  }
}

// Bounded, so a cutter that keeps sending cannot hold the run.
void TTelnetSocket::DrainInput() {
  const double until = NowDays() + FOneSecond;
  while (!Read(1000).empty() && FBusy != 0 && NowDays() < until && !PortWaitsCancelled()) {
  }
}

// The waits inside a run end once the link closes or port waits are cancelled.
void TTelnetSocket::CheckWaiting() {
  if (FBusy == 0 || FFinishing || PortWaitsCancelled() || !OwnerOpen()) throw EndRun{};
}

namespace {
// The run ends at once when a Disconnect cleared FBusy inside a blocking call.
inline void Check(const std::atomic<int32_t>& Busy) {
  if (Busy == 0) throw EndRun{};
}

// A guarded call: an exception is logged with the bytes concerned and the
// step goes on; the end of a run passes through.
template <class F>
void Guarded(const char* Text, const std::string& Concerned, F&& Call) {
  try {
    Call();
  } catch (const EndRun&) {
    throw;
  } catch (...) {
    Log(std::string(Text) + PrintableText(Concerned) + "\n\r" +
        ui::ExceptionMessage(std::current_exception()));
  }
}
}  // namespace

void TTelnetSocket::TimerTick() {
  Run R;
  if (!OwnerOpen()) return;
  int32_t savedTimeOut = TimeOut;
  if (FLinkState != LCS_Idle) FOwnerPort->Touch();
  if (FBusy.exchange(1) == 1) return;
  FRunThread = std::this_thread::get_id();
  SetTimer(false);
  bool escaped = false;
  try {
    R.Again = true;
    while (R.Again) {
      if (!OwnerOpen() || FBusy == 0) break;
      R.Again = false;
      switch (FLinkState.load()) {
        case LCS_Idle: StepIdle(R); break;
        case LCS_WaitAckNak: StepWaitAckNak(R); break;
        case LCS_Receiving: StepReceiving(R); break;
        case LCS_RecvDone: StepRecvDone(R); break;
        default: FLinkState = LCS_Idle; break;
      }
    }
  } catch (const EndRun&) {
  } catch (...) {
    escaped = true;
  }
  // A Disconnect meanwhile may have let another run take the machine: only
  // this run's own hold is released.
  const bool mine = FRunThread.load() == std::this_thread::get_id();
  try {
    if (mine) {
      FRunThread = std::thread::id();
      FBusy = 0;
    }
    TimeOut = savedTimeOut;
    if (!FFinishing) SetTimer(true);
  } catch (...) {
  }
  if (escaped) {
    // An error outside the guarded calls leaves the timer off until the next Connect.
    if (mine) FBusy = 0;
    try {
      SetTimer(false);
    } catch (...) {
    }
  }
}

void TTelnetSocket::StepIdle(Run& R) {
  FRecvLen = 0;
  if (FArcState == ARC_READY && R.Held.empty() && FAnswerDue) {
    // A packet of the cutter came in between: the answer is still awaited.
    FLinkState = LCS_WaitAckNak;
    R.Again = true;
    return;
  }
  if (FArcState == ARC_READY && R.Held.empty()) {
    FLinkState = LCS_WaitAckNak;
    R.PacketText = PendingPacketText();
    Guarded("error sending block LCS_IDLE ", R.PacketText, [&] {
      EnsureConnected();
      Check(FBusy);
      DrainInput();
      Check(FBusy);
      SendBuffer(FSendPacket, FSendSize);
      Check(FBusy);
      FAnswerDue = true;
    });
    FSendTime = NowDays();
    R.Again = true;
    return;
  }
  std::string Data;
  Guarded("error reading bytes LCS_IDLE ", Data, [&] {
    EnsureConnected();
    Check(FBusy);
    // No more than the smallest packet: what follows it may be an answer.
    Data = R.Held + Read(80 - static_cast<int32_t>(R.Held.size()));
    Check(FBusy);
    R.Held.clear();
  });
  if (Data.empty()) return;
  FRecvSize = 0;
  while (FRecvSize == 0 && !Data.empty()) {
    FRecvSize = AnnouncedSize(static_cast<uint8_t>(Data[0]));
    if (FRecvSize == 0) {
      Data.erase(0, 1);
      continue;
    }
    FRecvTimeout = RecvTimeout(FRecvSize, FOneSecond);
    R.Again = true;
    FRecvLen = 0;
    size_t pos = 0;
    while (pos < Data.size() && !IsStartByte(static_cast<uint8_t>(Data[pos]))) ++pos;
    size_t n = std::min(Data.size() - pos, static_cast<size_t>(FRecvSize));
    std::memcpy(FRecvPacket, Data.data() + pos, n);
    FRecvLen = static_cast<int32_t>(n);
    if (FRecvLen == 0) return;
    FLinkState = FRecvLen >= FRecvSize ? LCS_RecvDone : LCS_Receiving;
    FRecvStart = NowDays();
  }
}

void TTelnetSocket::GiveUp() {
  FAnswerDue = false;
  FLinkState = LCS_Idle;
  FArcState.store(ARC_IDLE, std::memory_order_release);
}

// The pending packet is not delivered: given up, the rest of its text is
// not tried and the owner port fails.
void TTelnetSocket::Fail(const std::string& Reason) {
  GiveUp();
  ++FGiveUps;
  ++FProgress;
  if (FOwnerPort) FOwnerPort->SessionFailed(Reason);
}

void TTelnetSocket::StepWaitAckNak(Run& R) {
  std::string Reply;
  Guarded("error reading LCS_WAITACKNAK ", Reply, [&] {
    EnsureConnected();
    Check(FBusy);
    Reply = Read(1);
    Check(FBusy);
  });
  if (Reply.empty()) Reply = "none";
  uint8_t b = static_cast<uint8_t>(Reply[0]);
  uint32_t id = PendingId();
  const std::string packet = "packet #" + std::to_string(id);
  if (b == ACK) {
    FAnswerDue = false;
    FLinkState = LCS_Idle;
    FArcState.store(ARC_IDLE, std::memory_order_release);
    ++FProgress;
    R.Again = true;
  } else if (b == NAK && FFinishing) {
    // A closing link sends nothing again.
    Fail(packet + " refused by the cutter as the link closed");
    R.Again = true;
  } else if (b == NAK) {
    FAnswerDue = false;
    ++FRetry;
    ++FProgress;
    Log("nak received on packet #" + std::to_string(id) + ". Retry #" + std::to_string(FRetry));
    if (FRetry > 5) {
      Log("nak received on packet " + std::to_string(id) +
          ". packet not sent.  software or hardware failure.");
      Fail(packet + " refused by the cutter six times");
    } else {
      FSendTime = NowDays();
      DrainInput();
      Check(FBusy);
      RetrySequence(R, true);
    }
    R.Again = true;
  } else if (b >= 0xEE) {
    FRetry = 0;
    R.Held = Reply;
    FLinkState = LCS_Idle;
    R.Again = true;
  } else if (NowDays() - FSendTime > FSendTimeout && FFinishing) {
    Fail(packet + " not acknowledged before the link closed");
    R.Again = true;
  } else if (NowDays() - FSendTime > FSendTimeout) {
    FAnswerDue = false;
    ++FRetry;
    ++FProgress;
    if (FRetry > 5) {
      Log("timeout on packet #" + std::to_string(id) +
          ". packet not sent.  machine off, software, or hardware failure.");
      Fail(packet + " not acknowledged: no answer from the cutter after six tries");
    } else {
      RetrySequence(R, false);
    }
    R.Again = true;
  }
}

void TTelnetSocket::RetrySequence(Run& R, bool NakForm) {
  const char* text = NakForm ? "error resending nak LCS_IDLE " : "error resending timeout LCS_IDLE ";
  Guarded(text, R.PacketText, [&] {
    FAnswerDue = false;  // the packet goes out again on a new connection
    EnsureConnected();
    Check(FBusy);
    uint32_t id = PendingId();
    if (!NakForm) {
      DrainInput();
      Check(FBusy);
      double now = NowDays();
      Log("timeout sending packet #" + std::to_string(id) + ". Retry #" + std::to_string(FRetry) +
          "\r\n" + "now " + FormatTime(now) + " timeout@ " + FormatTime(FSendTime) +
          " timeout " + FormatTime(FSendTimeout));
    }
    SendBuffer(FBlanks, 4012);
    // The connection is dropped here; the session's own Disconnect is not
    // run: its wait for idle states could only hold this run.
    if (Connected()) BaseDisconnect();
    for (int k = 0; k < 20; ++k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
      ProcessWindowMessages();
      CheckWaiting();
    }
    EnsureConnected();
    Check(FBusy);
    // Bytes that are no packet start are skipped, for at most the packet's
    // acknowledgement time-out.
    const double until = NowDays() + FSendTimeout;
    for (;;) {
      ProcessWindowMessages();
      CheckWaiting();
      std::string B = Read(1);
      if (!B.empty() && static_cast<uint8_t>(B[0]) >= 0xEE) {
        R.Held = B;
        FLinkState = LCS_Idle;
        return;
      }
      if (B.empty() || NowDays() > until) {
        if (!NakForm) FSendTime = NowDays();
        R.PacketText = "resend " + PendingPacketText();
        SendBuffer(FSendPacket, FSendSize);
        Check(FBusy);
        FAnswerDue = true;
        return;
      }
    }
  });
}

void TTelnetSocket::StepReceiving(Run& R) {
  std::string Data;
  Guarded("error reading bytes LCS_Receiving ", Data, [&] {
    EnsureConnected();
    Check(FBusy);
    Data = Read(FRecvSize - FRecvLen);
    Check(FBusy);
  });
  if (!Data.empty()) {
    size_t n = std::min(Data.size(), static_cast<size_t>(BufferSize - FRecvLen));
    std::memcpy(FRecvPacket + FRecvLen, Data.data(), n);
    FRecvLen += static_cast<int32_t>(n);
    R.Again = true;
    if (FRecvLen >= FRecvSize) FLinkState = LCS_RecvDone;
  } else if (NowDays() - FRecvStart > FRecvTimeout) {
    FLinkState = LCS_Idle;
    FRecvLen = 0;
    FRecvStart = NowDays();
    R.Again = true;
  }
}

// The one-byte answer to a packet received whole (ACK) or damaged (NAK).
void TTelnetSocket::Answer(uint8_t Code, const char* FailureText) {
  const std::string answer(1, static_cast<char>(Code));
  Guarded(FailureText, answer, [&] {
    EnsureConnected();
    Check(FBusy);
    SendBuffer(answer.data(), 1);
    Check(FBusy);
  });
}

void TTelnetSocket::StepRecvDone(Run& R) {
  R.Again = true;
  uint16_t saved = Get16(FRecvPacket + 6);
  Put16(FRecvPacket + 6, 0);
  uint16_t crc = GetCrcCalculator()->CrcOfBuffer(FRecvPacket, FRecvSize);
  // While a packet of the system awaits its answer, what follows a whole
  // packet may be that answer; after a damaged one the input is suspect.
  if (!FAnswerDue || crc != saved) {
    DrainInput();
    Check(FBusy);
  }
  if (crc == saved) {
    uint32_t id = Get32(FRecvPacket + 8);
    uint8_t type = FRecvPacket[3];
    if (id >= FNextRecvId) {
      FNextRecvId = id + 1;
      if (type == DataType) {
        size_t len = std::min<size_t>(Get16(FRecvPacket + 4), Capacity(FRecvSize));
        std::lock_guard<std::mutex> l(FReceivedLock);
        FReceived.append(reinterpret_cast<const char*>(FRecvPacket + HeaderSize), len);
      }
    }
    if (type == DataType) Answer(ACK, "error sending ack LCS_RecvDone ");
  } else {
    Answer(NAK, "error sending nak LCS_RecvDone ");
    FRecvLen = 0;
    FRecvStart = NowDays();
  }
  FLinkState = LCS_Idle;
}
