// The TCP cutter session (packets of six sizes with a CRC-16, one at a time,
// acknowledged by ACK or NAK) and the local IPv4 interface list.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "comms/SocketComponents.h"

namespace ui {
class Timer;
}

// What the session uses of the port that created it.
class TTelnetOwner {
 public:
  virtual ~TTelnetOwner() = default;
  // The port's FIsOpen: the session does nothing while it is false.
  virtual bool SessionPortOpen() = 0;
  // Keeps the port's idle countdown from closing it.
  virtual void Touch() = 0;
  // Text handed to the session did not all reach the cutter: a packet was
  // given up after its retries or left unacknowledged at disconnect, or the
  // rest of a text was not sent. The port fails (FFailed, FErrorCount + 1)
  // with Reason as its last error and drops what it still holds of the send.
  virtual void SessionFailed(const std::string& Reason) = 0;
};

enum : uint8_t { ARC_IDLE = 0, ARC_READY = 1 };
enum : uint8_t { LCS_Idle = 0, LCS_WaitAckNak = 1, LCS_Receiving = 2, LCS_RecvDone = 3 };

// Packet framing shared by the session and its tests.
namespace telnet {
constexpr uint8_t ACK = 0x06;
constexpr uint8_t NAK = 0x15;
constexpr uint8_t DataType = 7;
constexpr int32_t HeaderSize = 12;
constexpr int32_t BufferSize = 4016;
constexpr int32_t SizeCount = 6;
constexpr int32_t Sizes[SizeCount] = {80, 256, 512, 1012, 2012, 4012};
constexpr int32_t Capacity(int32_t Size) { return Size - HeaderSize; }
// Start byte M of a packet size.
uint8_t StartByte(int32_t Size);
// The size that a first byte announces (0 below 0xEE).
int32_t AnnouncedSize(uint8_t First);
bool IsStartByte(uint8_t B);
// The smallest size whose capacity exceeds Remaining, else 4012.
int32_t SizeFor(size_t Remaining);
// (k + 2) mod 200 at every position k from 0 to 4012.
void FillPattern(uint8_t* Buffer);
}  // namespace telnet

class TTelnetSocket : public TTcpClient {
 public:
  // AOwner is the owning component (the port passes none).
  TTelnetSocket(void* AOwner, TTelnetOwner* OwnerPort, platform::Network* Network = nullptr);
  ~TTelnetSocket() override;

  void Connect() override;
  // Ends the link. A packet still awaiting its answer gets up to its
  // acknowledgement time-out to be answered, without retries; unanswered or
  // refused, it is reported to the owner port. From here until the next
  // Connect the session neither sends new packets nor connects again.
  void Disconnect() override;
  void Abort() override;

  // False when not all of Text went into packets: a packet was given up,
  // the link closed or port waits were cancelled (the owner port has been told).
  bool SendText(const std::string& Text);
  void TimerTick();

  // The port's side of FReceived: takes out the first up to Max characters.
  std::string TakeReceived(size_t Max);

  bool Finishing() const { return FFinishing.load(); }
  uint32_t PendingId() const;
  // Moves on whenever a packet is built, sent again or given up.
  uint32_t Progress() const { return FProgress.load(); }

  // Fields in the order the session keeps them.
  int32_t FSendCount = 0;
  uint8_t FSendPacket[telnet::BufferSize];
  int32_t FRecvSize = 0;
  int32_t FSendSize = 0;
  uint32_t FNextRecvId = 0;
  uint32_t FSendId = 0;
  double FOneSecond;
  double FRecvTimeout = 0;
  double FRecvStart = 0;
  int32_t FRetry = 0;
  int32_t FRecvLen = 0;
  uint8_t FRecvPacket[telnet::BufferSize];
  std::unique_ptr<ui::Timer> FTimer;
  std::atomic<int32_t> FBusy{0};
  double FSendTimeout = 0;
  double FSendTime = 0;
  uint8_t FBlanks[telnet::BufferSize];
  TTelnetOwner* FOwnerPort;
  std::string FReceived;
  std::atomic<uint8_t> FArcState{ARC_IDLE};
  std::atomic<uint8_t> FLinkState{LCS_Idle};

 private:
  struct Run;
  bool OwnerOpen();
  void SetTimer(bool Enabled);
  void StepIdle(Run& R);
  void StepWaitAckNak(Run& R);
  void StepReceiving(Run& R);
  void StepRecvDone(Run& R);
  void Answer(uint8_t Code, const char* FailureText);
  void RetrySequence(Run& R, bool NakForm);
  void GiveUp();
  void Fail(const std::string& Reason);
  void StopLink();
  void CheckWaiting();
  bool OwnRun() const;
  void EnsureConnected();
  void DrainInput();
  std::string PendingPacketText() const;

  std::mutex FReceivedLock;  // between the state machine and the port's reader
  std::atomic<bool> FFinishing{false};
  std::atomic<uint32_t> FGiveUps{0};
  std::atomic<uint32_t> FProgress{0};
  std::atomic<uint32_t> FPendingId{0};  // id of the packet last built, for any thread
  // The pending packet went out on this connection and its answer has not
  // come: it is not sent there again, or a late answer to the first sending
  // would be taken for the next packet. Changed only inside a run.
  bool FAnswerDue = false;
  std::atomic<std::thread::id> FRunThread{};  // the thread whose run holds FBusy
};

// ------------------------------------------------------- local interface list

struct TInterfaceRecord {
  uint32_t Broadcast = 0;
  std::string BroadcastText;
  bool CanBroadcast = false;
  uint32_t Address = 0;
  std::string AddressText;
  bool IsLoopback = false;
  bool IsMulticast = false;
  bool IsPointToPoint = false;
  uint32_t DirectedBroadcast = 0;
  std::string DirectedBroadcastText;
  uint32_t Netmask = 0;
  std::string NetmaskText;
  bool IsUp = false;
};

extern int32_t InterfaceCount;
extern TInterfaceRecord InterfaceTable[10];

// Fills InterfaceCount and InterfaceTable from the platform's interface
// query; true when they were filled. Each failure reports once.
bool ReadInterfaceList(platform::Network* Network = nullptr);
