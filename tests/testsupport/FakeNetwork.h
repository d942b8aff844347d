// A network service without a network: a configurable interface list and UDP
// sockets that answer discovery requests from a table, for the tests of the
// interface list, discovery and the port candidates.
#pragma once
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/DeviceScan.h"
#include "platform/Network.h"

namespace testsupport {

inline uint32_t V4(int a, int b, int c, int d) {
  // Network byte order: the first octet in the lowest-addressed byte.
  uint32_t v = 0;
  auto* p = reinterpret_cast<uint8_t*>(&v);
  p[0] = static_cast<uint8_t>(a);
  p[1] = static_cast<uint8_t>(b);
  p[2] = static_cast<uint8_t>(c);
  p[3] = static_cast<uint8_t>(d);
  return v;
}

// One queued datagram: the sender's address, the sender's port and the payload.
struct FakeAnswer {
  std::string from;
  int port = 32001;
  std::string payload;
};

class FakeNetwork : public platform::Network {
 public:
  // Addresses whose sends fail, as an interface that refuses broadcast.
  std::vector<std::string> refused;
  struct Sent {
    int localPort;
    std::string host;
    int port;
    std::string data;
  };

  class Udp : public platform::UdpSocket {
   public:
    explicit Udp(FakeNetwork& n) : net_(n) {}
    // A socket bound to 32001 becomes the network's listener, the one that receives looped-back
    // requests.
    void Bind(int port) override {
      port_ = port;
      std::lock_guard<std::mutex> l(net_.lock_);
      if (port == 32001) net_.listener = this;
    }
    // A refused host throws before anything is recorded. Otherwise the send is logged with the
    // sender's bound port, and only the exact payload "ZEPH GET" brings replies. Each configured
    // answer is queued on this same socket. With loopBroadcast set, the request itself is also
    // queued on the listener as if sent from ownAddress.
    void SendTo(const std::string& host, int port, const void* data, int count) override {
      std::string d(static_cast<const char*>(data), static_cast<size_t>(count));
      // The network lock is held while Push takes a socket's own lock. Nothing here takes the two
      // in the other order.
      std::lock_guard<std::mutex> l(net_.lock_);
      if (std::find(net_.refused.begin(), net_.refused.end(), host) != net_.refused.end())
        throw platform::SocketError("sendto: Permission denied");
      net_.sent.push_back({port_, host, port, d});
      if (d != "ZEPH GET") return;
      for (const auto& a : net_.answers) Push(a.payload, a.from, a.port);
      if (net_.listener && net_.loopBroadcast)
        net_.listener->Push(d, net_.ownAddress, port_);
    }
    bool ReceiveFrom(std::string& data, std::string& from, int& port, int waitMs) override {
      std::unique_lock<std::mutex> l(lock_);
      // Waits up to waitMs for a queued datagram. On timeout it returns false and leaves the
      // outputs untouched.
      if (!ready_.wait_for(l, std::chrono::milliseconds(waitMs), [&] { return !queue_.empty(); }))
        return false;
      data = queue_.front().payload;
      from = queue_.front().from;
      port = queue_.front().port;
      queue_.pop_front();
      return true;
    }
    void Push(const std::string& payload, const std::string& from, int port) {
      {
        std::lock_guard<std::mutex> l(lock_);
        queue_.push_back({from, port, payload});
      }
      // Notified after the lock is released, waking any waiting ReceiveFrom.
      ready_.notify_all();
    }
    ~Udp() override {
      std::lock_guard<std::mutex> l(net_.lock_);
      // The listener is cleared under the network lock, so a later SendTo never pushes to a
      // destroyed socket.
      if (net_.listener == this) net_.listener = nullptr;
    }
    int port_ = 0;

   private:
    FakeNetwork& net_;
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<FakeAnswer> queue_;
  };

  // There is no TCP here: callers get null.
  std::unique_ptr<platform::TcpSocket> CreateTcpSocket() override { return nullptr; }
  std::unique_ptr<platform::UdpSocket> CreateUdpSocket() override {
    return std::make_unique<Udp>(*this);
  }
  platform::InterfaceQuery ListInterfaces() override { return query; }
  std::string AddressText(uint32_t a) override {
    auto* p = reinterpret_cast<const uint8_t*>(&a);
    return std::to_string(p[0]) + "." + std::to_string(p[1]) + "." + std::to_string(p[2]) + "." +
           std::to_string(p[3]);
  }

  // Returns a copy taken under the lock, so tests can read while sockets send from other threads.
  std::vector<Sent> SentList() {
    std::lock_guard<std::mutex> l(lock_);
    return sent;
  }

  platform::InterfaceQuery query;
  std::vector<FakeAnswer> answers;
  bool loopBroadcast = false;
  std::string ownAddress = "192.168.1.20";

  std::mutex lock_;
  std::vector<Sent> sent;
  Udp* listener = nullptr;
};

// An adapter and the loopback interface.
inline platform::InterfaceQuery AdapterAndLoopback() {
  platform::InterfaceQuery q;
  q.status = platform::InterfaceQueryStatus::Ok;
  // The adapter's address matches the default ownAddress. The loopback entry has no broadcast
  // address.
  q.entries.push_back({V4(192, 168, 1, 20), V4(255, 255, 255, 0), V4(192, 168, 1, 255),
                       platform::IffUp | platform::IffBroadcast | platform::IffMulticast});
  q.entries.push_back({V4(127, 0, 0, 1), V4(255, 0, 0, 0), 0, platform::IffUp | platform::IffLoopback});
  return q;
}

// Each call returns the matching field. Tests set missing entry points, availability and the
// results of both scans directly.
class FakeDeviceScan : public platform::DeviceScan {
 public:
  std::vector<std::string> MissingEntryPoints() override { return missing; }
  bool Available() override { return available; }
  platform::DevicePass ScanUsbDevices() override { return usb; }
  platform::DevicePass ScanAllDevices() override { return all; }

  std::vector<std::string> missing;
  bool available = true;
  platform::DevicePass usb{true, {}};
  platform::DevicePass all{true, {}};
};

}  // namespace testsupport
