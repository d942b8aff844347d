// Win32 backend: only Win32 calls here.
// Winsock sockets in non-blocking mode; the interface list through the
// sockets 2 library bound by name at start.
#include "platform/Network.h"

#include "platform/win32/Library.h"
#include "platform/win32/Win.h"

namespace platform {

namespace {

// Where the Winsock error becomes the system's text.
[[noreturn]] void Fail(const std::string& what, int code) {
  // Throws with text like "connect: <system message>", built from the Winsock code.
  throw SocketError(what + ": " + win32::ErrorText(static_cast<DWORD>(code)));
}

// Holds one WSAStartup reference for its owner's lifetime, and calls WSACleanup only if startup
// succeeded. In each class that holds one, it is declared before the socket, so Winsock is up
// before the socket opens and still up when it closes.
class WinsockUser {
 public:
  WinsockUser() {
    WSADATA d;
    ok_ = ::WSAStartup(MAKEWORD(2, 2), &d) == 0;
  }
  ~WinsockUser() {
    if (ok_) ::WSACleanup();
  }

 private:
  bool ok_ = false;
};

class Socket {
 public:
  explicit Socket(SOCKET s = INVALID_SOCKET) : s_(s) {}
  ~Socket() { reset(); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  SOCKET get() const { return s_; }
  // The socket already held is closed before the new one is taken, so reset() alone closes it.
  void reset(SOCKET s = INVALID_SOCKET) {
    if (s_ != INVALID_SOCKET) ::closesocket(s_);
    s_ = s;
  }

 private:
  SOCKET s_;
};

// A dotted numeric address is parsed directly. Otherwise the first IPv4 result from getaddrinfo is
// used, and SocketError is thrown when there is none.
in_addr ResolveV4(const std::string& host) {
  in_addr a{};
  if (::inet_pton(AF_INET, host.c_str(), &a) == 1) return a;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* res = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res)
    throw SocketError("Host not found: " + host);
  a = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
  ::freeaddrinfo(res);
  return a;
}

sockaddr_in MakeAddress(const std::string& host, int port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<u_short>(port));
  sa.sin_addr = ResolveV4(host);
  return sa;
}

// select() on one socket: readable, writable, or an error condition.
int Wait(SOCKET s, bool write, int waitMs, bool* failed = nullptr) {
  fd_set fds, errs;
  FD_ZERO(&fds);
  FD_ZERO(&errs);
  FD_SET(s, &fds);
  FD_SET(s, &errs);
  // Milliseconds are split into seconds and microseconds; 2500 becomes 2 s and 500000 µs.
  timeval tv{waitMs / 1000, (waitMs % 1000) * 1000};
  // Winsock ignores the first argument of select. The result is greater than 0 when ready, 0 on
  // timeout, and SOCKET_ERROR on failure.
  int rc = ::select(0, write ? nullptr : &fds, write ? &fds : nullptr, &errs, &tv);
  // A failed connect shows up in the error set, so failed is set only when select reported the
  // socket there.
  if (failed) *failed = rc > 0 && FD_ISSET(s, &errs);
  return rc;
}

class WinTcpSocket : public TcpSocket {
 public:
  // The host is resolved before any socket exists, so a bad name throws without opening one. The
  // socket is non-blocking with Nagle off. An immediate connect marks it connected, WSAEWOULDBLOCK
  // means the connect is still in progress, and any other error throws.
  void StartConnect(const std::string& host, int port) override {
    sockaddr_in sa = MakeAddress(host, port);
    // Calling this again closes any socket from an earlier attempt.
    s_.reset(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (s_.get() == INVALID_SOCKET) Fail("socket", ::WSAGetLastError());
    u_long on = 1;
    ::ioctlsocket(s_.get(), FIONBIO, &on);
    BOOL nodelay = TRUE;
    ::setsockopt(s_.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&nodelay),
                 sizeof nodelay);
    if (::connect(s_.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
      connected_ = true;
      return;
    }
    int err = ::WSAGetLastError();
    if (err != WSAEWOULDBLOCK) Fail("connect", err);
  }

  // Returns false on timeout, true once connected, and throws when the connect failed. When the
  // error set fired but SO_ERROR reads 0, WSAECONNREFUSED is reported instead.
  bool WaitConnected(int waitMs) override {
    if (connected_) return true;
    bool failed = false;
    int rc = Wait(s_.get(), true, waitMs, &failed);
    if (rc == SOCKET_ERROR) Fail("connect", ::WSAGetLastError());
    if (rc == 0) return false;
    int err = 0;
    int len = sizeof err;
    ::getsockopt(s_.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
    if (failed || err != 0) Fail("connect", err ? err : WSAECONNREFUSED);
    connected_ = true;
    return true;
  }

  // Returns the bytes the system accepted, which may be fewer than count. It returns 0 when the
  // socket did not become writable within waitMs or the send would block.
  int SendSome(const void* data, int count, int waitMs) override {
    if (count <= 0) return 0;
    if (Wait(s_.get(), true, waitMs) <= 0) return 0;
    int n = ::send(s_.get(), static_cast<const char*>(data), count, 0);
    if (n == SOCKET_ERROR) {
      int err = ::WSAGetLastError();
      if (err == WSAEWOULDBLOCK) return 0;
      Fail("send", err);
    }
    return n;
  }

  // Does not wait. Returns the bytes read, 0 when nothing has arrived yet, and -1 when the peer
  // closed the connection or any other error occurred.
  int ReceiveSome(void* data, int count) override {
    if (count <= 0 || s_.get() == INVALID_SOCKET) return 0;
    int n = ::recv(s_.get(), static_cast<char*>(data), count, 0);
    if (n > 0) return n;
    if (n == 0) return -1;
    return ::WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
  }

  void ShutdownSend() override {
    if (s_.get() != INVALID_SOCKET) ::shutdown(s_.get(), SD_SEND);
  }

  void SetLinger(bool on, int seconds) override {
    // Both linger fields are u_short, so seconds is cut to 16 bits.
    linger l{static_cast<u_short>(on ? 1 : 0), static_cast<u_short>(seconds)};
    if (::setsockopt(s_.get(), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l),
                     sizeof l) != 0)
      Fail("setsockopt", ::WSAGetLastError());
  }

 private:
  WinsockUser winsock_;
  Socket s_;
  bool connected_ = false;
};

class WinUdpSocket : public UdpSocket {
 public:
  // The socket is created in the constructor and may send to broadcast addresses.
  WinUdpSocket() {
    s_.reset(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    if (s_.get() == INVALID_SOCKET) Fail("socket", ::WSAGetLastError());
    BOOL on = TRUE;
    ::setsockopt(s_.get(), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on);
    // No other socket may bind the port and share (or take) its answers.
    ::setsockopt(s_.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  }

  // Binds to the port on every local interface.
  void Bind(int localPort) override {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<u_short>(localPort));
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(s_.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
      Fail("bind", ::WSAGetLastError());
  }

  void SendTo(const std::string& host, int port, const void* data, int count) override {
    sockaddr_in sa = MakeAddress(host, port);
    if (::sendto(s_.get(), static_cast<const char*>(data), count, 0,
                 reinterpret_cast<sockaddr*>(&sa), sizeof sa) == SOCKET_ERROR)
      Fail("sendto", ::WSAGetLastError());
  }

  bool ReceiveFrom(std::string& data, std::string& fromAddress, int& fromPort,
                   int waitMs) override {
    // A timeout or a select error returns false without reading.
    if (Wait(s_.get(), false, waitMs) <= 0) return false;
    // 65536 bytes is larger than any IPv4 UDP datagram, so one call takes a whole datagram.
    char buf[65536];
    sockaddr_in sa{};
    int len = sizeof sa;
    int n = ::recvfrom(s_.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&sa), &len);
    if (n == SOCKET_ERROR) return false;
    data.assign(buf, static_cast<size_t>(n));
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text);
    fromAddress = text;
    fromPort = ntohs(sa.sin_port);
    return true;
  }

 private:
  WinsockUser winsock_;
  Socket s_;
};

// "WS2_32.DLL" and the six entry points the interface query takes from it.
struct Ws2Binding {
  using WSAIoctlFn = int(WSAAPI*)(SOCKET, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD,
                                  LPWSAOVERLAPPED, LPWSAOVERLAPPED_COMPLETION_ROUTINE);
  using WSAStartupFn = int(WSAAPI*)(WORD, LPWSADATA);
  using WSASocketAFn = SOCKET(WSAAPI*)(int, int, int, LPWSAPROTOCOL_INFOA, GROUP, DWORD);
  using CloseSocketFn = int(WSAAPI*)(SOCKET);
  using WSACleanupFn = int(WSAAPI*)();
  using InetNtoaFn = char*(WSAAPI*)(in_addr);

  // The library is loaded when the binding is built, and only on the NT family.
  win32::BoundLibrary library{"WS2_32.DLL"};
  WSAIoctlFn wsaIoctl = nullptr;
  WSAStartupFn wsaStartup = nullptr;
  WSASocketAFn wsaSocketA = nullptr;
  CloseSocketFn closeSocket = nullptr;
  WSACleanupFn wsaCleanup = nullptr;
  InetNtoaFn inetNtoa = nullptr;

  Ws2Binding() {
    // Without the library every pointer stays null, so Complete() is false.
    if (!library.Loaded()) return;
    library.Take(wsaIoctl, "WSAIoctl");
    library.Take(wsaStartup, "WSAStartup");
    library.Take(wsaSocketA, "WSASocketA");
    library.Take(closeSocket, "closesocket");
    library.Take(wsaCleanup, "WSACleanup");
    library.Take(inetNtoa, "inet_ntoa");
  }
  // The query runs only when the library loaded and all six entry points were found.
  bool Complete() const { return library.Loaded() && library.Missing().empty(); }
};

class WinNetwork : public Network {
 public:
  std::unique_ptr<TcpSocket> CreateTcpSocket() override {
    return std::make_unique<WinTcpSocket>();
  }
  std::unique_ptr<UdpSocket> CreateUdpSocket() override {
    return std::make_unique<WinUdpSocket>();
  }

  // Uses only the bound entry points, with its own WSAStartup that is paired with WSACleanup on
  // every path after startup succeeds. The status tells which step failed, and on an Ok result up
  // to ten entries are returned.
  InterfaceQuery ListInterfaces() override {
    InterfaceQuery q;
    if (!ws2_.Complete()) {
      q.status = InterfaceQueryStatus::NoLibrary;
      return q;
    }
    WSADATA d;
    if (ws2_.wsaStartup(MAKEWORD(2, 2), &d) != 0) {
      q.status = InterfaceQueryStatus::StartupFailed;
      return q;
    }
    SOCKET s = ws2_.wsaSocketA(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, 0);
    if (s == INVALID_SOCKET) {
      q.status = InterfaceQueryStatus::SocketFailed;
      ws2_.wsaCleanup();
      return q;
    }
    // The system fails the query when its buffer is too small: room for many,
    // and the first ten are taken.
    INTERFACE_INFO list[64];
    DWORD bytes = 0;
    if (ws2_.wsaIoctl(s, SIO_GET_INTERFACE_LIST, nullptr, 0, list, sizeof list, &bytes, nullptr,
                      nullptr) == SOCKET_ERROR) {
      q.status = InterfaceQueryStatus::QueryFailed;
      q.errorCode = static_cast<int32_t>(::GetLastError());
      ws2_.closeSocket(s);
      ws2_.wsaCleanup();
      return q;
    }
    ws2_.closeSocket(s);
    // The count comes from the bytes the system filled, and at most ten entries are copied out.
    size_t count = bytes / sizeof(INTERFACE_INFO);
    for (size_t i = 0; i < count && i < 10; ++i) {
      InterfaceEntry e;
      // Addresses are kept as s_addr values, in network byte order.
      e.address = list[i].iiAddress.AddressIn.sin_addr.s_addr;
      e.netmask = list[i].iiNetmask.AddressIn.sin_addr.s_addr;
      e.broadcast = list[i].iiBroadcastAddress.AddressIn.sin_addr.s_addr;
      // Only the low five bits of the interface flags are kept.
      e.flags = static_cast<uint32_t>(list[i].iiFlags) & 0x1F;
      q.entries.push_back(e);
    }
    ws2_.wsaCleanup();
    q.status = InterfaceQueryStatus::Ok;
    return q;
  }

  // Expects the address in network byte order. The bound inet_ntoa is used when present; otherwise
  // inet_ntop formats it.
  std::string AddressText(uint32_t address) override {
    in_addr a{};
    a.s_addr = address;
    if (ws2_.inetNtoa) {
      if (const char* t = ws2_.inetNtoa(a)) return t;
    }
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
  }

 private:
  WinsockUser winsock_;
  // Declared after winsock_, so it is destroyed first.
  Ws2Binding ws2_;
};

}  // namespace

std::unique_ptr<Network> CreateNativeNetwork() { return std::make_unique<WinNetwork>(); }

}  // namespace platform
