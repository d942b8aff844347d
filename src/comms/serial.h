// The serial engine under every cutter port: the device, its receive thread,
// the two character queues, the idle timer and the port's status fields.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Types.h"
#include "platform/SerialDevice.h"

namespace ui {
class Timer;
}

class TSerial;

// A progress window shown while a long text is sent.
class TSendProgress {
 public:
  virtual ~TSendProgress() = default;
  virtual void SetProgress(double Fraction) = 0;
};

// What a port asks of the main window, which implements this (tests use a fake).
class TPortHost {
 public:
  virtual ~TPortHost() = default;
  // The main window still holds a cutter port; a port's waits end once it does not.
  virtual bool HoldsPort() = 0;
  // A second transmit progress window for a long send, owned by the main
  // window, placed under the transmit progress window, at 0 and shown; none
  // when the transmit progress window does not exist.
  virtual std::unique_ptr<TSendProgress> CreateSendProgress(const std::string& Caption) = 0;
};

// The installed host (none: a port is always held, no progress window).
TPortHost* GetPortHost();
void SetPortHost(TPortHost* Host);

// Once set, every wait of every port ends at its next check as if the port
// had been let go: the window is closing or the process is ending. Tests set
// it back to false between cases.
void SetPortWaitsCancelled(bool Cancelled);
bool PortWaitsCancelled();

// A ring buffer of bytes under a lock; one slot always stays free.
class TCharQueue {
 public:
  explicit TCharQueue(int32_t Capacity);

  // Waits while the queue is full. False when the byte was dropped: the owner
  // is a no-port, or the port closed while the byte waited for room, or the
  // wait ended (on the window thread: the main window let go of its port;
  // on any thread: port waits were cancelled).
  bool Put(uint8_t Ch);
  // Puts as many of the bytes as there is room for, without waiting; the
  // number put.
  int32_t PutBlock(const uint8_t* Bytes, int32_t Count);
  int32_t Get();
  // Bytes taken into Buffer from its first position, at most its length.
  int32_t GetBlock(std::string& Buffer);
  bool IsEmpty();
  void Clear();

  // Whether the port behind the queue runs; a Put that waits for room gives
  // up when it stops, so a closing port never waits on a full queue.
  void SetPortOpen(bool Open);
  // Read without the lock by the idle timer, the receive thread and Send.
  int32_t Count() const { return FCount.load(std::memory_order_relaxed); }
  int32_t Capacity() const { return FCapacity; }
  // Free slots, read without the lock: only the one reader of a port adds
  // to its input queue, so the room it sees can only grow meanwhile.
  int32_t Room() const { return FCapacity - 1 - Count(); }

  TSerial* FOwner = nullptr;

 private:
  bool OwnerIsNoPort() const;
  int32_t Next(int32_t Slot) const { return Slot + 1 == FCapacity ? 0 : Slot + 1; }

  int32_t FCapacity;
  int32_t FHead = 0;
  int32_t FTail = 0;
  std::vector<uint8_t> FBuffer;
  std::mutex FLock;
  std::atomic<int32_t> FCount{0};
  std::condition_variable FRoom;  // signalled when a byte is taken or the port stops
  bool FPortOpen = true;
  uint64_t FStops = 0;  // counts SetPortOpen(false), so a waiting Put sees every stop
};

// The receive thread of one open port.
class TCommThread {
 public:
  explicit TCommThread(TSerial* Owner);
  ~TCommThread();
  void Start();
  // Asks the thread to end; it notices at the start of its next pass.
  void Terminate();
  void WaitFor();
  bool Terminated() const { return FTerminated.load(); }

  TSerial* FOwner;

 private:
  void Execute();
  void Pass();
  std::thread FThread;
  std::atomic<bool> FTerminated{false};
  std::mutex FSleepLock;
  std::condition_variable FWake;
};

class TSerial : public std::enable_shared_from_this<TSerial> {
 public:
  // Builds the port and tries to open it before it returns.
  static std::shared_ptr<TSerial> Create(const std::string& PortName, int32_t BaudRate,
                                         uint8_t Parity, int32_t DataBits, uint8_t StopBits,
                                         int32_t BufferSize, bool SoftwareFlowOnly,
                                         const std::string& DevicePath);
  virtual ~TSerial();
  TSerial(const TSerial&) = delete;
  TSerial& operator=(const TSerial&) = delete;

  virtual void Open();
  virtual bool ReadAvailable();
  // Span in days.
  virtual void SetTimeout(double Span);
  virtual bool WriteQueued();
  virtual void Close();
  virtual void ApplyTimeouts();

  virtual void ReceiveReply(int32_t MaxChars, std::string& Reply);
  virtual void Send(const std::string& Text);
  virtual void QueryOnce(const std::string& Command, int32_t MaxChars, std::string& Reply);
  virtual void Query(const std::string& Command, int32_t MaxChars, std::string& Reply);
  virtual void WaitOutputDrained();
  // Reads and discards what the device holds, for at most the time-out.
  // False when the device kept sending all that time: the port is then
  // marked failed.
  bool FlushInput();

  void Touch();
  bool IsNoPort() const;
  void IdleTimerFired();
  // The idle timer's interval in milliseconds.
  int32_t IdleInterval() const { return FIdleInterval.load(); }
  bool HandleValid() const { return FHandleValid.load(); }
  bool HasCommThread() const { return FCommThread != nullptr; }

  // Status and settings. Owners read FIsOpen, FFailed, FErrorCount,
  // FLastError, FEndReason, FLogLineLimit and set FAutoClose, FLogToHook,
  // FLogLineLimit, FOnLogLine and FPortName.
  std::atomic<bool> FAutoClose{true};
  int32_t FBaudRate;
  int32_t FBufferSize;
  platform::CommStatus FCommStatus{};
  platform::LineState FLineState{};
  std::string FDevicePath;
  int32_t FDataBits;
  std::atomic<bool> FFailed{false};
  std::atomic<int32_t> FErrorCount{0};
  uint32_t FCommErrors = 0;
  std::atomic<uint32_t> FEventMask{0};
  TEndReason FEndReason = TEndReason::Timeout;
  bool FSoftwareFlowOnly;
  bool FLogToHook = false;
  int32_t FLogLineLimit = 100;
  std::atomic<bool> FIsOpen{true};
  uint32_t FPlatformId = 0;
  uint8_t FParity;
  std::string FPortName;
  TSendProgress* FProgressForm = nullptr;
  int32_t FRetries = 3;
  uint8_t FStopBits;
  std::atomic<int32_t> FWriteBusy{0};
  std::unique_ptr<TCommThread> FCommThread;
  TCharQueue FInQueue;
  TCharQueue FOutQueue;
  std::unique_ptr<platform::SerialDevice> FHandle;
  std::unique_ptr<ui::Timer> FIdleTimer;
  std::atomic<bool> FSending{false};
  std::function<void(const std::string& Text, bool TimeStamp)> FOnLogLine;
  std::string FReadBuffer;
  double FTimeout = 0;  // days
  std::atomic<int32_t> FReadBusy{0};
  std::string FWriteBuffer;
  std::string FLastError;

  // Settle time after the line is configured at open, in milliseconds.
  int32_t FOpenPauseMs = 100;

 protected:
  TSerial(const std::string& PortName, int32_t BaudRate, uint8_t Parity, int32_t DataBits,
          uint8_t StopBits, int32_t BufferSize, bool SoftwareFlowOnly,
          const std::string& DevicePath);
  // The last construction step; runs through the virtual slots, so it is
  // called by Create once the object is complete.
  void Initialise();
  // Keeps the port alive while a message operation runs, even if its owner
  // lets go of it from a window event processed meanwhile.
  std::shared_ptr<TSerial> KeepAlive();
  // The device parts of Open and Close, for the subclass's own slots.
  void OpenDevice();
  void CloseDevice();
  void StartCommThread();
  void StopCommThread();
  void StopIdleTimer();
  void StartIdleTimer();
  // Log lines of the message operations.
  void LogSent(const std::string& Text);
  void LogReply(TEndReason Reason, const std::string& Reply);
  void HookLine(const std::string& Text);
  void CountFailure();
  // Reads the device's error state into FCommErrors and FCommStatus (both threads do).
  void ClearCommErrors();
  // A device step lost bytes or the line failed (any thread): FFailed, and
  // once per open FErrorCount + 1, the log line Text and FLastError.
  void DeviceFailed(const std::string& Text);
  // FLastError of a failure seen on the receive thread, taken over on the
  // owner's thread.
  void TakeDeviceError();
  // The thread that owns the port: the window thread, or any thread but a
  // receive thread when there is no window layer.
  static bool OnOwnerThread();

  std::atomic<bool> FHandleValid{false};
  std::mutex FCommStatusLock;
  std::atomic<int32_t> FIdleInterval{5000};
  std::atomic<bool> FDeviceFailed{false};   // a device failure counted in this open
  std::atomic<bool> FClosing{false};        // Close is cancelling the device's writes
  std::atomic<int32_t> FCancelledBytes{0};  // bytes of writes Close cancelled
  std::mutex FDeviceErrorLock;
  std::string FDeviceError;                 // guarded by FDeviceErrorLock
  std::atomic<bool> FDeviceErrorPending{false};

 private:
  friend class TCommThread;
  struct IdleLink;
  std::shared_ptr<IdleLink> FIdleLink;
};

// Pending window messages, when called on the window thread.
void ProcessPendingMessages();
// A message operation's wait ends when the main window has let go of its port.
bool MainWindowHoldsPort();
