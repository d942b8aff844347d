// The serial engine under every cutter port: the device, its receive thread,
// the two character queues, the idle timer and the port's status fields.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/Types.h"
#include "comms/CharQueue.h"
#include "comms/CommThread.h"
#include "comms/PortHost.h"
#include "platform/SerialDevice.h"

namespace ui {
class Timer;
}

class TSerial : public std::enable_shared_from_this<TSerial> {
 public:
  // Bytes handed to the device in one write.
  static constexpr int32_t kWriteStep = 4000;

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

// The platform's serial ports; none when no platform is installed.
platform::SerialPorts* SerialService();
