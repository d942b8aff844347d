// Network service: plain TCP and UDP sockets and the IPv4 interface list.
// The blocking, message-processing behaviour of the socket components lives in
// the core (comms/SocketComponents.h); the backends only do socket calls here.
#pragma once
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// A socket call failed; the text is the system's message for it.
class SocketError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One TCP connection in non-blocking mode. Calls never wait longer than the
// time given to them.
class TcpSocket {
 public:
  virtual ~TcpSocket() = default;
  // Starts connecting to host (dotted IPv4 or a name) and port; raises
  // SocketError when the address is bad or the attempt fails at once.
  virtual void StartConnect(const std::string& host, int port) = 0;
  // Waits up to waitMs for the connection: true once connected, false while
  // still pending; raises SocketError when the attempt failed.
  virtual bool WaitConnected(int waitMs) = 0;
  // Sends what the system takes within waitMs (0 when nothing fits yet);
  // raises SocketError on failure.
  virtual int SendSome(const void* data, int count, int waitMs) = 0;
  // Takes up to count received bytes without waiting: 0 when none are there,
  // -1 when the peer has closed or reset the connection.
  virtual int ReceiveSome(void* data, int count) = 0;
  virtual void ShutdownSend() = 0;
  // SO_LINGER: on with zero seconds makes closing reset the connection.
  virtual void SetLinger(bool on, int seconds) = 0;
};

// A UDP socket that may send to broadcast addresses.
class UdpSocket {
 public:
  virtual ~UdpSocket() = default;
  // Binds every local address on the port (0: any port); raises SocketError.
  virtual void Bind(int localPort) = 0;
  // Sends one datagram; raises SocketError.
  virtual void SendTo(const std::string& host, int port, const void* data, int count) = 0;
  // Waits up to waitMs for one datagram: true with its bytes, its source
  // address as dotted text and its source port; false when none came.
  virtual bool ReceiveFrom(std::string& data, std::string& fromAddress, int& fromPort,
                           int waitMs) = 0;
};

// One entry of the system's IPv4 interface query. Addresses in network byte
// order; flags as the Windows sockets query gives them.
struct InterfaceEntry {
  uint32_t address = 0;
  uint32_t netmask = 0;
  uint32_t broadcast = 0;
  uint32_t flags = 0;
};
enum InterfaceFlag : uint32_t {
  IffUp = 0x1,
  IffBroadcast = 0x2,
  IffLoopback = 0x4,
  IffPointToPoint = 0x8,
  IffMulticast = 0x10,
};

enum class InterfaceQueryStatus { Ok, NoLibrary, StartupFailed, SocketFailed, QueryFailed };
struct InterfaceQuery {
  InterfaceQueryStatus status = InterfaceQueryStatus::NoLibrary;
  int32_t errorCode = 0;  // the system's last error when the query itself failed
  std::vector<InterfaceEntry> entries;
};

class Network {
 public:
  virtual ~Network() = default;
  virtual std::unique_ptr<TcpSocket> CreateTcpSocket() = 0;
  virtual std::unique_ptr<UdpSocket> CreateUdpSocket() = 0;
  // The IPv4 interfaces in the order the system reports them: the first ten
  // when there are more.
  virtual InterfaceQuery ListInterfaces() = 0;
  // Dotted text of an address in network byte order.
  virtual std::string AddressText(uint32_t address) = 0;
};

// The network service of this build.
std::unique_ptr<Network> CreateNativeNetwork();

}  // namespace platform
