// POSIX backend: only POSIX calls here.
// BSD sockets in non-blocking mode, the interface list from getifaddrs.
#include "platform/Network.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// Where errno becomes the system's text.
[[noreturn]] void Fail(const std::string& what, int code) {
  // Turns an errno value into a SocketError that holds the call's name and the system's text, so a
  // refused connect throws with "connect: " followed by that text.
  throw SocketError(what + ": " + std::strerror(code));
}

// Sole owner of one descriptor: it closes it on destruction and whenever reset hands it another,
// so a second StartConnect closes the earlier socket. Copying is deleted so two owners never close
// the same number.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// A literal dotted address is used as is, with no lookup; otherwise getaddrinfo is limited to IPv4
// and the first result wins. Any lookup failure throws "Host not found".
in_addr ResolveV4(const std::string& host) {
  in_addr a{};
  if (::inet_pton(AF_INET, host.c_str(), &a) == 1) return a;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* res = nullptr;
  int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
  if (rc != 0 || !res) throw SocketError("Host not found: " + host);
  a = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
  ::freeaddrinfo(res);
  return a;
}

sockaddr_in MakeAddress(const std::string& host, int port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  // The port is cut to 16 bits before the byte swap, so out-of-range values wrap: 65536 becomes 0.
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr = ResolveV4(host);
  return sa;
}

// Restarts poll when a signal interrupts it. A negative wait becomes 0, a single check, not poll's
// wait-forever. True means some event was reported, which may be an error or hangup; revents lets
// the caller tell which.
bool WaitFor(int fd, short events, int waitMs, short* revents = nullptr) {
  pollfd p{fd, events, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, waitMs < 0 ? 0 : waitMs);
  } while (rc < 0 && errno == EINTR);
  if (revents) *revents = p.revents;
  return rc > 0;
}

class PosixTcpSocket : public TcpSocket {
 public:
  // The socket is non-blocking from the start, so connect usually returns EINPROGRESS and the
  // connection is finished by WaitConnected; an immediate success marks it connected at once. A
  // failed TCP_NODELAY is ignored.
  void StartConnect(const std::string& host, int port) override {
    sockaddr_in sa = MakeAddress(host, port);
    fd_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd_.get() < 0) Fail("socket", errno);
    int one = 1;
    ::setsockopt(fd_.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd_.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
      connected_ = true;
      return;
    }
    if (errno != EINPROGRESS) Fail("connect", errno);
  }

  // Writability means the pending connect ended either way; SO_ERROR tells which, and a nonzero
  // code throws. False only means the wait ran out, so the call can be repeated.
  bool WaitConnected(int waitMs) override {
    if (connected_) return true;
    if (fd_.get() < 0) throw SocketError("connect: not started");
    if (!WaitFor(fd_.get(), POLLOUT, waitMs)) return false;
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) Fail("connect", err);
    connected_ = true;
    return true;
  }

  // Returns the bytes actually sent, which may be fewer than count; 0 means the wait ran out or
  // the buffer was full, so callers loop. MSG_NOSIGNAL turns a closed peer into an EPIPE throw
  // instead of SIGPIPE.
  int SendSome(const void* data, int count, int waitMs) override {
    if (count <= 0) return 0;
    if (!WaitFor(fd_.get(), POLLOUT, waitMs)) return 0;
    ssize_t n = ::send(fd_.get(), data, static_cast<size_t>(count), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
      Fail("send", errno);
    }
    return static_cast<int>(n);
  }

  // Never waits. A positive result is data, 0 means nothing yet, and -1 means the peer closed
  // (recv gave 0) or a real error.
  int ReceiveSome(void* data, int count) override {
    if (count <= 0 || fd_.get() < 0) return 0;
    ssize_t n = ::recv(fd_.get(), data, static_cast<size_t>(count), MSG_DONTWAIT);
    if (n > 0) return static_cast<int>(n);
    if (n == 0) return -1;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    return -1;
  }

  // Half-closes: the peer sees end of stream while data can still be received.
  void ShutdownSend() override {
    if (fd_.get() >= 0) ::shutdown(fd_.get(), SHUT_WR);
  }

  void SetLinger(bool on, int seconds) override {
    linger l{on ? 1 : 0, seconds};
    if (::setsockopt(fd_.get(), SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0) Fail("setsockopt", errno);
  }

 private:
  Fd fd_;
  bool connected_ = false;
};

class PosixUdpSocket : public UdpSocket {
 public:
  PosixUdpSocket() {
    fd_.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd_.get() < 0) Fail("socket", errno);
    int one = 1;
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    // No SO_REUSEADDR: a second socket on the port would share (or take) the
    // answers meant for this one; its bind fails instead.
  }

  // Listens on every local IPv4 address; port 0 lets the kernel pick one.
  void Bind(int localPort) override {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(localPort));
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) Fail("bind", errno);
  }

  // A datagram goes whole or not at all, so only failure is checked, not a short count.
  void SendTo(const std::string& host, int port, const void* data, int count) override {
    sockaddr_in sa = MakeAddress(host, port);
    ssize_t n = ::sendto(fd_.get(), data, static_cast<size_t>(count), 0,
                         reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    if (n < 0) Fail("sendto", errno);
  }

  bool ReceiveFrom(std::string& data, std::string& fromAddress, int& fromPort,
                   int waitMs) override {
    if (!WaitFor(fd_.get(), POLLIN, waitMs)) return false;
    // 64 KiB holds the largest UDP datagram, so none is cut short. A receive error after poll
    // reads as no datagram, like a timeout.
    char buf[65536];
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ssize_t n = ::recvfrom(fd_.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&sa), &len);
    if (n < 0) return false;
    data.assign(buf, static_cast<size_t>(n));
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text);
    fromAddress = text;
    fromPort = ntohs(sa.sin_port);
    return true;
  }

 private:
  Fd fd_;
};

// The address stays in network byte order; null or non-IPv4 gives 0, e.g. an interface without a
// netmask.
uint32_t V4(const sockaddr* sa) {
  if (!sa || sa->sa_family != AF_INET) return 0;
  return reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr;
}

class PosixNetwork : public Network {
 public:
  std::unique_ptr<TcpSocket> CreateTcpSocket() override {
    return std::make_unique<PosixTcpSocket>();
  }
  std::unique_ptr<UdpSocket> CreateUdpSocket() override {
    return std::make_unique<PosixUdpSocket>();
  }

  InterfaceQuery ListInterfaces() override {
    InterfaceQuery q;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
      q.status = InterfaceQueryStatus::SocketFailed;
      q.errorCode = errno;
      return q;
    }
    // Only IPv4 addresses are listed, one entry per address, so an interface with two addresses
    // gives two entries.
    for (ifaddrs* i = list; i; i = i->ifa_next) {
      if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
      InterfaceEntry e;
      e.address = V4(i->ifa_addr);
      e.netmask = V4(i->ifa_netmask);
      // The broadcast field is read only when the flag says the interface has one.
      if (i->ifa_flags & IFF_BROADCAST) e.broadcast = V4(i->ifa_broadaddr);
      if (i->ifa_flags & IFF_UP) e.flags |= IffUp;
      if (i->ifa_flags & IFF_BROADCAST) e.flags |= IffBroadcast;
      if (i->ifa_flags & IFF_LOOPBACK) e.flags |= IffLoopback;
      if (i->ifa_flags & IFF_POINTOPOINT) e.flags |= IffPointToPoint;
      if (i->ifa_flags & IFF_MULTICAST) e.flags |= IffMulticast;
      q.entries.push_back(e);
    }
    ::freeifaddrs(list);
    // Room for ten: a machine with more is searched on its first ten.
    if (q.entries.size() > 10) q.entries.resize(10);
    q.status = InterfaceQueryStatus::Ok;
    return q;
  }

  // Expects network byte order, as V4 gives it.
  std::string AddressText(uint32_t address) override {
    in_addr a{};
    a.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
  }
};

}  // namespace

std::unique_ptr<Network> CreateNativeNetwork() { return std::make_unique<PosixNetwork>(); }

}  // namespace platform
