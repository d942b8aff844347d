// The cutter port: a file ("lpt..."), a cutter on the network ("lan" + host)
// or a device driven by the serial engine (anything else).
#pragma once
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "comms/SerialPort.h"

namespace platform {
class File;
}
class TTelnetSocket;

// Frees a session; defined with the network kind.
struct TSessionDeleter {
  // Defined in the network source, where TTelnetSocket is complete, so this header can declare the
  // session member with only a forward declaration.
  void operator()(TTelnetSocket* Session) const;
};

// Owns the network session through TSessionDeleter and replaces it on every NetOpen; NetDestroy
// closes the port first and then frees the session.
class TPortOut : public TSerial {
 public:
  using Clock = std::chrono::steady_clock;

  static std::shared_ptr<TPortOut> Create(const std::string& PortName, int32_t BaudRate,
                                          uint8_t Parity, int32_t DataBits, uint8_t StopBits,
                                          int32_t BufferSize, bool SoftwareFlowOnly,
                                          const std::string& DevicePath);
  ~TPortOut() override;

  void Open() override;
  bool ReadAvailable() override;
  void SetTimeout(double Span) override;
  bool WriteQueued() override;
  void Close() override;
  void ApplyTimeouts() override;
  void ReceiveReply(int32_t MaxChars, std::string& Reply) override;
  void Send(const std::string& Text) override;
  void QueryOnce(const std::string& Command, int32_t MaxChars, std::string& Reply) override;
  void Query(const std::string& Command, int32_t MaxChars, std::string& Reply) override;
  void WaitOutputDrained() override;

  // Re-entry guard of NetWriteQueued: only the caller that swaps it from 0 to 1 writes, any other
  // returns false at once, and FlagHold resets it afterwards.
  std::atomic<int32_t> FPortWriteBusy{0};
  bool FIsLan = false;
  Clock::time_point FLastActivity;
  // Session time-out in milliseconds that NetOpen applies once a connection stands; connecting
  // itself uses 1000 and closing uses 60000.
  int32_t FSessionTimeout = 1000;
  bool FIsFile = false;
  std::unique_ptr<TTelnetSocket, TSessionDeleter> FSession;
  std::unique_ptr<platform::File> FFileStream;
  double FReconnectIdle = 0;  // days
  std::atomic<bool> FQueryInProgress{false};

 protected:
  TPortOut(const std::string& PortName, int32_t BaudRate, uint8_t Parity, int32_t DataBits,
           uint8_t StopBits, int32_t BufferSize, bool SoftwareFlowOnly,
           const std::string& DevicePath);

 private:
  std::atomic<std::thread::id> FQueryThread{};
  void WriteToFile(const std::string& Bytes);
  void FileQuery(const std::string& Command, std::string& Reply);

  // The network kind (PortOutNet.cpp).
  void NetOpen();
  void NetClose();
  void NetSetTimeout();
  bool NetReadAvailable();
  bool NetWriteQueued();
  void NetWaitOutputDrained();
  void NetDestroy();
};
