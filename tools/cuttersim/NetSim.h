// The cutter simulator's network sides: a TCP server speaking the cutter's
// packet protocol and a UDP responder for discovery requests. Header-only so
// that the simulator program and the tests run the same peer. Its framing and
// CRC are written here on their own, not borrowed from the system's code.
#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include "platform/win32/Win.h"
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace cuttersim {

// ------------------------------------------------------------ sockets

#ifdef _WIN32
using Sock = SOCKET;
constexpr Sock kNoSock = INVALID_SOCKET;
inline void CloseSock(Sock s) { ::closesocket(s); }
inline int PollSocks(WSAPOLLFD* p, int n, int ms) { return ::WSAPoll(p, static_cast<ULONG>(n), ms); }
using PollFd = WSAPOLLFD;
inline void SocketsUp() {
  static bool up = [] {
    WSADATA d;
    return ::WSAStartup(MAKEWORD(2, 2), &d) == 0;
  }();
  (void)up;
}
inline void SetNonBlocking(Sock s) {
  u_long on = 1;
  ::ioctlsocket(s, FIONBIO, &on);
}
#else
using Sock = int;
constexpr Sock kNoSock = -1;
inline void CloseSock(Sock s) { ::close(s); }
inline int PollSocks(pollfd* p, int n, int ms) { return ::poll(p, static_cast<nfds_t>(n), ms); }
using PollFd = pollfd;
inline void SocketsUp() {}
inline void SetNonBlocking(Sock s) { ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK); }
#endif

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

inline sockaddr_in V4Address(const std::string& host, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1)
    throw std::runtime_error("bad address " + host);
  return a;
}

inline void SendAll(Sock s, const std::string& bytes) {
  size_t done = 0;
  auto start = std::chrono::steady_clock::now();
  while (done < bytes.size()) {
    int n = static_cast<int>(::send(s, bytes.data() + done, static_cast<int>(bytes.size() - done), kSendFlags));
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// ------------------------------------------------------------ framing

// CRC-16/ARC, bit by bit.
inline uint16_t Crc16Arc(const uint8_t* p, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

constexpr int kSizes[6] = {80, 256, 512, 1012, 2012, 4012};

inline int SizeOfStart(uint8_t b) {
  for (int i = 0; i < 6; ++i)
    if (b == 0xF0 + 3 * i) return kSizes[i];
  return 0;
}

inline int SizeForLength(size_t n) {
  for (int s : kSizes)
    if (static_cast<size_t>(s - 12) > n) return s;
  return 4012;
}

// A packet of the given size carrying payload (at most size - 12 bytes).
inline std::string BuildPacket(int size, uint32_t id, const std::string& payload, uint8_t type = 7) {
  std::string p(static_cast<size_t>(size), '\0');
  for (int k = 0; k < size; ++k) p[static_cast<size_t>(k)] = static_cast<char>((k + 2) % 200);
  int m = 0xF0 + 3 * static_cast<int>(std::find(kSizes, kSizes + 6, size) - kSizes);
  p[0] = static_cast<char>(m);
  p[1] = static_cast<char>(m - 1);
  p[2] = static_cast<char>(m - 2);
  p[3] = static_cast<char>(type);
  p[4] = static_cast<char>(payload.size() & 0xFF);
  p[5] = static_cast<char>(payload.size() >> 8);
  p[6] = p[7] = 0;
  for (int i = 0; i < 4; ++i) p[8 + static_cast<size_t>(i)] = static_cast<char>(id >> (8 * i));
  std::memcpy(&p[12], payload.data(), std::min<size_t>(payload.size(), static_cast<size_t>(size - 12)));
  uint16_t crc = Crc16Arc(reinterpret_cast<const uint8_t*>(p.data()), p.size());
  p[6] = static_cast<char>(crc & 0xFF);
  p[7] = static_cast<char>(crc >> 8);
  return p;
}

struct Packet {
  int size = 0;
  uint8_t type = 0;
  uint32_t id = 0;
  std::string payload;
  bool crcOk = false;
};

inline Packet ParsePacket(const std::string& raw) {
  Packet k;
  k.size = static_cast<int>(raw.size());
  std::string copy = raw;
  uint16_t saved = static_cast<uint16_t>(static_cast<uint8_t>(copy[6]) | (static_cast<uint8_t>(copy[7]) << 8));
  copy[6] = copy[7] = 0;
  k.crcOk = Crc16Arc(reinterpret_cast<const uint8_t*>(copy.data()), copy.size()) == saved;
  k.type = static_cast<uint8_t>(raw[3]);
  size_t len = static_cast<uint8_t>(raw[4]) | (static_cast<uint8_t>(raw[5]) << 8);
  len = std::min(len, raw.size() - 12);
  k.payload = raw.substr(12, len);
  for (int i = 0; i < 4; ++i) k.id |= static_cast<uint32_t>(static_cast<uint8_t>(raw[8 + static_cast<size_t>(i)])) << (8 * i);
  return k;
}

// ------------------------------------------------------------ TCP side

// What the cutter does with a packet of the system: acknowledge it, refuse it,
// stay silent or drop the connection (the last three do not take it).
enum class Answer : char { Ack = 'A', Nak = 'N', Silence = 'S', Drop = 'D', Own = 'P', OwnFirst = 'Q' };

struct TcpOptions {
  std::string bindAddress = "127.0.0.1";
  uint16_t port = 0;                // 0: any free port
  std::string height = "24384";     // reply to the media-height command
  // Answers to the system's packets in turn ("ANNS..."); after the script,
  // `thereafter` or else Ack or the random faults below.
  std::string script;
  // The answer to every packet once the script is used up: 'N' refuses for
  // ever, 'S' accepts the connection and stays silent, 'D' hangs up on each
  // packet. 0: Ack or the random faults.
  char thereafter = 0;
  // ACK and NAK go out this long after the packet that they answer.
  int answerDelayMs = 0;
  uint32_t seed = 1;
  double nakRate = 0, silenceRate = 0, dropRate = 0;  // for the system's packets
  double badCrcRate = 0, shortRate = 0, noiseRate = 0, repeatRate = 0;  // for its own packets
  int ackTimeoutMs = 2500;  // own packet sent again when neither ACK nor NAK came
  // Own packets wait until a 'P' in the script: that packet of the system is
  // answered by the cutter's own packet instead of ACK or NAK. A 'Q' takes and
  // acknowledges the packet as 'A' does, its own packet going out a third of
  // answerDelayMs after the packet, before the ACK.
  bool holdOwn = false;
};

class TcpCutter {
 public:
  explicit TcpCutter(TcpOptions o) : opt_(std::move(o)), rng_(opt_.seed) {
    SocketsUp();
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listen_ == kNoSock) throw std::runtime_error("socket");
    int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one), sizeof one);
    sockaddr_in a = V4Address(opt_.bindAddress, opt_.port);
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 4) != 0) {
      CloseSock(listen_);
      throw std::runtime_error("cannot listen on " + opt_.bindAddress + ":" + std::to_string(opt_.port));
    }
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    SetNonBlocking(listen_);
    thread_ = std::thread([this] { Loop(); });
  }
  ~TcpCutter() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (conn_ != kNoSock) CloseSock(conn_);
    CloseSock(listen_);
  }
  TcpCutter(const TcpCutter&) = delete;
  TcpCutter& operator=(const TcpCutter&) = delete;

  uint16_t Port() const { return port_; }

  // Text for the cutter to send in its own packets (sizes chosen as the system does).
  void Send(const std::string& text) {
    std::lock_guard<std::mutex> l(lock_);
    for (size_t i = 0; i < text.size();) {
      int size = SizeForLength(text.size() - i);
      size_t n = std::min(text.size() - i, static_cast<size_t>(size - 12));
      out_.push_back(text.substr(i, n));
      i += n;
    }
  }
  // Raw bytes written as they are, after what is already queued.
  void SendRaw(const std::string& bytes) {
    std::lock_guard<std::mutex> l(lock_);
    raw_.push_back(bytes);
  }
  // One packet exactly as given (any size, type, id), sent once and not awaited.
  void SendPacketOnce(const std::string& packet) { SendRaw(packet); }

  struct Stats {
    int connections = 0;
    int packets = 0;       // complete packets of the system seen
    int badCrc = 0;        // of them with a wrong CRC
    int repeats = 0;       // taken again with an id already delivered
    int acksSent = 0, naksSent = 0;
    int ownAcked = 0, ownNaked = 0, ownResent = 0;
    int blanks = 0;        // bytes outside packets (blanks before a resend)
    int acksSeen = 0, naksSeen = 0;  // ACK and NAK bytes of the system, awaited or not
    std::vector<std::string> raw;    // the first complete packets, byte for byte
    std::vector<uint32_t> ids;  // id of every complete packet seen, in order
    std::vector<int> sizes;     // size of every complete packet seen
  };
  Stats GetStats() {
    std::lock_guard<std::mutex> l(lock_);
    return stats_;
  }
  // Payload text delivered by the system (new data packets, in order).
  std::string Delivered() {
    std::lock_guard<std::mutex> l(lock_);
    return delivered_;
  }
  std::vector<std::pair<uint32_t, std::string>> DeliveredPackets() {
    std::lock_guard<std::mutex> l(lock_);
    return deliveredPackets_;
  }
  // Every own packet acknowledged and nothing raw left to write.
  bool OwnQueueEmpty() {
    std::lock_guard<std::mutex> l(lock_);
    return out_.empty() && raw_.empty() && !awaiting_;
  }
  bool Connected() {
    std::lock_guard<std::mutex> l(lock_);
    return conn_ != kNoSock;
  }
  // Closes the current connection at once.
  void DropConnection() {
    std::lock_guard<std::mutex> l(lock_);
    dropNow_ = true;
  }

 private:
  using Clock = std::chrono::steady_clock;

  bool Chance(double p) { return p > 0 && std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

  void CloseConn() {
    if (conn_ != kNoSock) CloseSock(conn_);
    conn_ = kNoSock;
    in_.clear();
    late_.clear();
  }

  void Write(const std::string& b) {
    if (conn_ != kNoSock) SendAll(conn_, b);
  }

  // ACK or NAK to a packet of the system, at once or after answerDelayMs.
  void SendAnswer(char b) {
    if (opt_.answerDelayMs <= 0) {
      Write(std::string(1, b));
      return;
    }
    late_.push_back({Clock::now() + std::chrono::milliseconds(opt_.answerDelayMs), b});
  }

  Answer NextAnswer() {
    if (scriptPos_ < opt_.script.size()) return static_cast<Answer>(opt_.script[scriptPos_++]);
    if (opt_.thereafter != 0) return static_cast<Answer>(opt_.thereafter);
    if (Chance(opt_.nakRate)) return Answer::Nak;
    if (Chance(opt_.silenceRate)) return Answer::Silence;
    if (Chance(opt_.dropRate)) return Answer::Drop;
    return Answer::Ack;
  }

  // A complete packet of the system.
  void TakePacket(const std::string& raw) {
    Packet k = ParsePacket(raw);
    ++stats_.packets;
    stats_.ids.push_back(k.id);
    stats_.sizes.push_back(k.size);
    if (stats_.raw.size() < 64) stats_.raw.push_back(raw);
    if (firstOnConnection_) {
      // A new session numbers its packets from 0 again.
      if (k.id == 0) nextId_ = 0;
      firstOnConnection_ = false;
    }
    if (!k.crcOk) {
      ++stats_.badCrc;
      ++stats_.naksSent;
      SendAnswer('\x15');
      return;
    }
    Answer a = NextAnswer();
    if (a == Answer::Own) {
      opt_.holdOwn = false;
      if (!out_.empty() && !awaiting_) SendOwn();
      return;
    }
    if (a == Answer::OwnFirst) {
      late_.push_back({Clock::now() + std::chrono::milliseconds(opt_.answerDelayMs / 3), 0, true});
      a = Answer::Ack;
    }
    if (a == Answer::Nak) {
      ++stats_.naksSent;
      SendAnswer('\x15');
      return;
    }
    if (a == Answer::Silence) return;
    if (a == Answer::Drop) {
      CloseConn();
      return;
    }
    if (k.id >= nextId_) {
      nextId_ = k.id + 1;
      if (k.type == 7) {
        delivered_ += k.payload;
        deliveredPackets_.push_back({k.id, k.payload});
        command_ += k.payload;
      }
    } else {
      ++stats_.repeats;
    }
    ++stats_.acksSent;
    SendAnswer('\x06');
    // The media-height command is answered by the cutter's own packet.
    for (;;) {
      size_t at = command_.find("\x1b.vheight:");
      if (at == std::string::npos) break;
      size_t cr = command_.find('\r', at);
      if (cr == std::string::npos) break;
      command_.erase(0, cr + 1);
      std::string reply = opt_.height + "\r";
      out_.push_back(reply);
    }
    if (command_.size() > 4096) command_.erase(0, command_.size() - 64);
  }

  void SendOwn() {
    const std::string& payload = out_.front();
    int size = SizeForLength(payload.size());
    std::string packet = BuildPacket(size, ownId_, payload);
    if (Chance(opt_.noiseRate)) {
      std::string noise;
      int n = 1 + static_cast<int>(rng_() % 20);
      for (int i = 0; i < n; ++i) {
        char c;
        do c = static_cast<char>(0x20 + rng_() % 0xB0); while (c == '\x06' || c == '\x15');
        noise += c;
      }
      Write(noise);
    }
    if (Chance(opt_.repeatRate) && ownId_ > 0 && !lastAcked_.empty()) {
      // An already acknowledged packet again: to be acknowledged, not taken.
      Write(lastAcked_);
      repeatPending_ = true;
    } else if (Chance(opt_.badCrcRate)) {
      packet[6] = static_cast<char>(packet[6] ^ 0x5A);
      Write(packet);
    } else if (Chance(opt_.shortRate)) {
      Write(packet.substr(0, packet.size() / 2));
    } else {
      Write(packet);
    }
    awaiting_ = true;
    sentAt_ = Clock::now();
  }

  void Reply(uint8_t b) {
    if (!awaiting_) return;
    if (b == 0x06) {
      if (repeatPending_) {
        repeatPending_ = false;
        awaiting_ = false;  // the real packet goes next
        return;
      }
      ++stats_.ownAcked;
      lastAcked_ = BuildPacket(SizeForLength(out_.front().size()), ownId_, out_.front());
      out_.pop_front();
      ++ownId_;
      awaiting_ = false;
    } else {
      ++stats_.ownNaked;
      repeatPending_ = false;
      awaiting_ = false;
      ++stats_.ownResent;
    }
  }

  void Parse() {
    size_t i = 0;
    while (i < in_.size()) {
      uint8_t b = static_cast<uint8_t>(in_[i]);
      int size = SizeOfStart(b);
      if (size > 0) {
        if (in_.size() - i < static_cast<size_t>(size)) break;  // the rest comes later
        TakePacket(in_.substr(i, static_cast<size_t>(size)));
        if (conn_ == kNoSock) return;
        i += static_cast<size_t>(size);
        continue;
      }
      if (b == 0x06 || b == 0x15) {
        ++(b == 0x06 ? stats_.acksSeen : stats_.naksSeen);
        Reply(b);
      }
      else
        ++stats_.blanks;
      ++i;
    }
    in_.erase(0, i);
  }

  void Loop() {
    char buf[8192];
    while (!stop_) {
      PollFd p[2] = {};
      p[0].fd = listen_;
      p[0].events = POLLIN;
      int n = 1;
      {
        std::lock_guard<std::mutex> l(lock_);
        if (conn_ != kNoSock) {
          p[1].fd = conn_;
          p[1].events = POLLIN;
          n = 2;
        }
      }
      PollSocks(p, n, 5);
      std::lock_guard<std::mutex> l(lock_);
      if (p[0].revents & POLLIN) {
        Sock c = ::accept(listen_, nullptr, nullptr);
        if (c != kNoSock) {
          // The system opens a new connection after a retry: the old one is over.
          CloseConn();
          conn_ = c;
          SetNonBlocking(conn_);
          int one = 1;
          ::setsockopt(conn_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
          ++stats_.connections;
          firstOnConnection_ = true;
          awaiting_ = false;
          repeatPending_ = false;
          continue;
        }
      }
      if (conn_ == kNoSock) continue;
      if (dropNow_) {
        dropNow_ = false;
        CloseConn();
        continue;
      }
      if (n == 2 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
        int got = static_cast<int>(::recv(conn_, buf, sizeof buf, 0));
        if (got <= 0) {
          CloseConn();
          continue;
        }
        in_.append(buf, static_cast<size_t>(got));
        Parse();
        if (conn_ == kNoSock) continue;
      }
      while (!late_.empty() && late_.front().due <= Clock::now()) {
        const Late l = late_.front();
        late_.pop_front();
        if (!l.own) {
          Write(std::string(1, l.byte));
        } else {
          opt_.holdOwn = false;
          if (!out_.empty() && !awaiting_) SendOwn();
        }
      }
      if (!raw_.empty()) {
        Write(raw_.front());
        raw_.pop_front();
        continue;
      }
      // Own packets only while no packet of the system is half received.
      if (awaiting_ && Clock::now() - sentAt_ > std::chrono::milliseconds(opt_.ackTimeoutMs)) {
        awaiting_ = false;
        repeatPending_ = false;
        ++stats_.ownResent;
      }
      if (!awaiting_ && !out_.empty() && in_.empty() && !opt_.holdOwn) SendOwn();
    }
  }

  TcpOptions opt_;
  std::mt19937 rng_;
  Sock listen_ = kNoSock;
  Sock conn_ = kNoSock;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::string in_;
  std::deque<std::string> out_;
  std::deque<std::string> raw_;
  struct Late {
    Clock::time_point due;
    char byte;
    bool own = false;  // the own packet instead of the byte
  };
  std::deque<Late> late_;
  bool awaiting_ = false;
  bool repeatPending_ = false;
  bool dropNow_ = false;
  bool firstOnConnection_ = false;
  std::string lastAcked_;
  Clock::time_point sentAt_{};
  uint32_t ownId_ = 0;
  uint32_t nextId_ = 0;
  size_t scriptPos_ = 0;
  std::string delivered_;
  std::string command_;
  std::vector<std::pair<uint32_t, std::string>> deliveredPackets_;
  Stats stats_;
};

// ------------------------------------------------------------ UDP side

// One answer to every discovery request: payload sent from the given local
// address and port (empty address: the responder's own socket).
struct UdpAnswer {
  std::string fromAddress;
  uint16_t fromPort = 32001;
  std::string payload;  // "%n" becomes the number of the request (1, 2, ...)
};

class UdpResponder {
 public:
  UdpResponder(std::string bindAddress, std::vector<UdpAnswer> answers, uint16_t port = 32001)
      : answers_(std::move(answers)) {
    SocketsUp();
    main_ = Bound(bindAddress, port);
    thread_ = std::thread([this] { Loop(); });
  }
  ~UdpResponder() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (auto& [k, s] : extra_) CloseSock(s);
    CloseSock(main_);
  }
  int Requests() const { return requests_; }

 private:
  static Sock Bound(const std::string& address, uint16_t port) {
    Sock s = ::socket(AF_INET, SOCK_DGRAM, 0);
    int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one), sizeof one);
    ::setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&one), sizeof one);
    sockaddr_in a = V4Address(address.empty() ? "0.0.0.0" : address, port);
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      CloseSock(s);
      throw std::runtime_error("cannot bind udp " + address + ":" + std::to_string(port));
    }
    return s;
  }

  void Loop() {
    char buf[2048];
    while (!stop_) {
      PollFd p{};
      p.fd = main_;
      p.events = POLLIN;
      if (PollSocks(&p, 1, 20) <= 0) continue;
      sockaddr_in from{};
      socklen_t len = sizeof from;
      int n = static_cast<int>(::recvfrom(main_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len));
      if (n != 8 || std::string(buf, 8) != "ZEPH GET") continue;
      int number = ++requests_;
      for (const UdpAnswer& a : answers_) {
        std::string payload = a.payload;
        for (size_t at; (at = payload.find("%n")) != std::string::npos;)
          payload.replace(at, 2, std::to_string(number));
        Sock s = main_;
        if (!a.fromAddress.empty() || a.fromPort != 32001) {
          auto key = a.fromAddress + ":" + std::to_string(a.fromPort);
          auto it = extra_.find(key);
          if (it == extra_.end()) it = extra_.emplace(key, Bound(a.fromAddress, a.fromPort)).first;
          s = it->second;
        }
        ::sendto(s, payload.data(), static_cast<int>(payload.size()), 0, reinterpret_cast<sockaddr*>(&from), len);
      }
    }
  }

  std::vector<UdpAnswer> answers_;
  Sock main_ = kNoSock;
  std::map<std::string, Sock> extra_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
};

}  // namespace cuttersim
