// Fuzzes the TCP cutter session from the cutter's side of the link: any bytes,
// in any pieces, with or without a packet of the system waiting for its
// answer, must leave the state machine within its bounds and never crash.
// The socket is a fake fed from the input; the clock runs fast so that
// receive time-outs pass within a run.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "comms/BraskSockets.h"
#include "platform/Environment.h"
#include "platform/Platform.h"
#include "support/SystemHelpers.h"

namespace {

// Every reading of the clock moves it on by 7 ms.
class FastClock : public platform::Environment {
 public:
  std::optional<std::string> Get(const std::string&) override { return std::nullopt; }
  bool Set(const std::string&, const std::string&) override { return false; }
  std::string ExecutablePath() override { return "/tmp/telnet_fuzz"; }
  std::string TempFolder() override { return "/tmp"; }
  std::string AppDataFolder() override { return "/tmp"; }
  platform::LocalTime Now() override {
    ms_ += 7;
    uint64_t day = ms_ / 86400000, t = ms_ % 86400000;
    platform::LocalTime l;
    l.year = 2000 + static_cast<int>(day / (28 * 12));
    l.month = 1 + static_cast<int>((day / 28) % 12);
    l.day = 1 + static_cast<int>(day % 28);
    l.hour = static_cast<int>(t / 3600000);
    l.minute = static_cast<int>(t / 60000 % 60);
    l.second = static_cast<int>(t / 1000 % 60);
    l.millisecond = static_cast<int>(t % 1000);
    return l;
  }

 private:
  uint64_t ms_ = 0;
};

struct Feed {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  uint32_t chunk = 1;
  int resends = 0;  // 4012 blanks seen: a retry sequence ran
  size_t sent = 0;
};

class FeedSocket : public platform::TcpSocket {
 public:
  explicit FeedSocket(Feed& f) : f_(f) {}
  void StartConnect(const std::string&, int) override {}
  bool WaitConnected(int) override { return true; }
  int SendSome(const void* data, int count, int) override {
    if (count == 4012 && static_cast<const char*>(data)[0] == ' ') ++f_.resends;
    f_.sent += static_cast<size_t>(count);
    return count;
  }
  int ReceiveSome(void* data, int count) override {
    if (f_.pos >= f_.size) return 0;
    f_.chunk = f_.chunk * 1103515245u + 12345u;
    size_t n = std::min<size_t>({static_cast<size_t>(count), f_.size - f_.pos, 1 + (f_.chunk >> 16) % 300});
    std::memcpy(data, f_.data + f_.pos, n);
    f_.pos += n;
    return static_cast<int>(n);
  }
  void ShutdownSend() override {}
  void SetLinger(bool, int) override {}

 private:
  Feed& f_;
};

class FeedNetwork : public platform::Network {
 public:
  Feed feed;
  std::unique_ptr<platform::TcpSocket> CreateTcpSocket() override {
    return std::make_unique<FeedSocket>(feed);
  }
  std::unique_ptr<platform::UdpSocket> CreateUdpSocket() override { return nullptr; }
  platform::InterfaceQuery ListInterfaces() override { return {}; }
  std::string AddressText(uint32_t) override { return "0.0.0.0"; }
};

class Owner : public TTelnetOwner {
 public:
  bool SessionPortOpen() override { return true; }
  void Touch() override {}
  void SessionFailed(const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  auto p = std::make_unique<platform::Platform>();
  p->environment = std::make_unique<FastClock>();  // no file system: the log writes nothing
  platform::InstallPlatform(std::move(p));
  InitSystemHelpers();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  FeedNetwork net;
  net.feed = {data + 1, size - 1, mode, 0, 0};
  Owner owner;
  auto s = std::make_unique<TTelnetSocket>(nullptr, &owner, &net);
  s->Host = "cutter";
  s->Connect();
  if (mode & 1) {
    // A packet of the system waits for its answer, as SendText leaves it.
    const int32_t size = telnet::Sizes[(mode >> 1) % telnet::SizeCount];
    telnet::FillPattern(s->FSendPacket);
    uint8_t m = telnet::StartByte(size);
    s->FSendPacket[0] = m;
    s->FSendPacket[1] = static_cast<uint8_t>(m - 1);
    s->FSendPacket[2] = static_cast<uint8_t>(m - 2);
    s->FSendPacket[3] = telnet::DataType;
    s->FSendPacket[4] = 3;
    s->FSendPacket[5] = 0;
    s->FSendPacket[6] = s->FSendPacket[7] = 0;
    uint16_t crc = GetCrcCalculator()->CrcOfBuffer(s->FSendPacket, size);
    s->FSendPacket[6] = static_cast<uint8_t>(crc);
    s->FSendPacket[7] = static_cast<uint8_t>(crc >> 8);
    s->FSendSize = size;
    s->FSendTimeout = 0.8 * s->FOneSecond;
    s->FArcState = ARC_READY;
  }
  int after = 0;  // runs after the input is used up: what is buffered gets handled
  for (int run = 0; run < 400; ++run) {
    bool idle = s->FArcState == ARC_IDLE && s->FLinkState == LCS_Idle;
    if (net.feed.pos >= net.feed.size && (idle || ++after > 40)) break;
    if (net.feed.resends > 0) break;  // one retry sequence per input is enough
    s->TimerTick();
    if (s->FRecvLen < 0 || s->FRecvLen > telnet::BufferSize) std::abort();
    if (s->FRecvSize != 0 && telnet::AnnouncedSize(telnet::StartByte(s->FRecvSize)) != s->FRecvSize)
      std::abort();
    if (s->FRetry < 0 || s->FRetry > 6) std::abort();
  }
  // Taken text never exceeds what came in; the session ends without waiting.
  if (s->TakeReceived(1u << 20).size() > size) std::abort();
  s->FArcState = ARC_IDLE;
  s->FLinkState = LCS_Idle;
  s.reset();
  return 0;
}
