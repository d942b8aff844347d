// The TCP client and UDP socket components: the platform's plain sockets made
// to behave as the window framework's socket components. Blocking calls keep
// the window responsive; received datagrams are raised as events on the
// window thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Network.h"

// Processes pending window messages when called on the window thread. Off it
// there is nothing to process: the receive thread has no window messages.
void ProcessWindowMessages();

// The platform's network service (the installed platform's unless given).
platform::Network& NetworkService(platform::Network* given);

class TTcpClient {
 public:
  explicit TTcpClient(platform::Network* network = nullptr);
  virtual ~TTcpClient();
  TTcpClient(const TTcpClient&) = delete;
  TTcpClient& operator=(const TTcpClient&) = delete;

  std::string Host;
  int32_t Port = 0;
  // Milliseconds that bound each blocking call; on overrun Abort runs.
  std::atomic<int32_t> TimeOut{1000};

  bool Connected() const;
  // Blocks until connected, processing window messages; raises
  // platform::SocketError on failure, on a disconnect meanwhile and once
  // port waits are cancelled.
  virtual void Connect();
  virtual void Disconnect();
  // Cancels a blocked send and disconnects.
  virtual void Abort();
  // A SendBuffer that is blocked, or the next one, fails with "Socket send aborted".
  void Cancel();
  // Sends all count bytes, blocking and processing window messages; raises on
  // failure, on a disconnect meanwhile and once port waits are cancelled.
  void SendBuffer(const void* data, int32_t count);
  // The first up to n received bytes, at once; empty when none are there.
  std::string Read(int32_t n);
  // Shuts down the sending direction of the socket (SD_SEND).
  void ShutdownSend();
  // The socket's linger option.
  void SetLinger(bool on, int32_t seconds);

 protected:
  // The component's own disconnect, whatever a derived class makes of Disconnect.
  void BaseDisconnect();

 private:
  std::shared_ptr<platform::TcpSocket> Socket() const;
  void Drop(const std::shared_ptr<platform::TcpSocket>& which);

  platform::Network& net_;
  mutable std::mutex lock_;
  std::shared_ptr<platform::TcpSocket> socket_;
  std::atomic<bool> cancelled_{false};
  std::atomic<uint64_t> generation_{0};  // moves on at every disconnect
  std::mutex readLock_;
  std::string received_;
};

// Received datagrams waiting for the window thread, by number and by bytes;
// beyond either the newest are dropped, counted and logged (one line a
// second at most).
inline constexpr size_t kUdpQueueLimit = 1024;
inline constexpr size_t kUdpQueueBytes = 1 << 20;

class TUdpSocket {
 public:
  using DataReceivedEvent =
      std::function<void(int32_t Count, const std::string& FromAddress, int32_t FromPort)>;

  explicit TUdpSocket(platform::Network* network = nullptr);
  ~TUdpSocket();
  TUdpSocket(const TUdpSocket&) = delete;
  TUdpSocket& operator=(const TUdpSocket&) = delete;

  // Setting the local port makes the socket listen on it.
  void SetLocalPort(int32_t port);
  int32_t LocalPort() const { return localPort_; }
  std::string RemoteHost;
  int32_t RemotePort = 0;
  DataReceivedEvent OnDataReceived;

  // Sends count bytes to RemoteHost:RemotePort; raises platform::SocketError.
  void SendBuf(const void* data, int32_t count);
  // Inside OnDataReceived: copies the datagram being reported into buffer
  // (at most size bytes) and returns its length.
  int32_t ReceiveBuf(void* buffer, int32_t size);
  // Datagrams dropped because the queue was full, since the port was set;
  // datagrams waiting now.
  uint64_t Dropped() const;
  size_t Queued() const;

 private:
  struct Shared;
  void Listen();
  void Deliver();

  platform::Network& net_;
  std::unique_ptr<platform::UdpSocket> socket_;
  int32_t localPort_ = 0;
  std::shared_ptr<Shared> shared_;
  std::thread watcher_;
  std::string current_;
  bool inEvent_ = false;
};
