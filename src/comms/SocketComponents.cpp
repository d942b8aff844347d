/*
 * Wraps the platform's TCP and UDP sockets as components whose blocking calls keep the window
 * responsive. The TCP client connects and sends in 5 ms slices, processing window messages between
 * them and checking a disconnect generation counter, the cancel flag, port-wait cancellation and
 * TimeOut after each slice. Read collects what the socket already holds into a buffer under its
 * own lock. The UDP socket runs a watcher thread that queues datagrams in a bounded Shared block
 * and posts one delivery at a time; Deliver raises OnDataReceived for each datagram, and
 * ReceiveBuf reads the current one. The Shared block's owner pointer is cleared before the
 * component goes, so a delivery that runs late finds no owner and does nothing.
 */
#include "comms/SocketComponents.h"

#include <algorithm>
#include <chrono>

#include "comms/SerialPort.h"
#include "platform/Platform.h"
#include "support/LogOutput.h"
#include "ui/Application.h"

namespace {
using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of wall-clock time cannot shorten or stretch a time-out.
int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Slice of a blocking wait between two passes over the window messages.
constexpr int kSliceMs = 5;
}  // namespace

// Only the window thread may process its messages; on any other thread, or with no application,
// this does nothing.
void ProcessWindowMessages() {
  ui::Application* app = ui::GetApplication();
  if (app && app->IsWindowThread()) app->ProcessMessages();
}

// A given service takes precedence; otherwise the installed platform's is used, and with none
// installed the caller gets a logic_error.
platform::Network& NetworkService(platform::Network* given) {
  if (given) return *given;
  auto& p = platform::GetPlatform();
  if (!p.network) throw std::logic_error("no network service installed");
  return *p.network;
}

// ---------------------------------------------------------------- TCP client

TTcpClient::TTcpClient(platform::Network* network) : net_(NetworkService(network)) {}

// BaseDisconnect is called directly because a derived Disconnect is no longer reachable during
// destruction.
TTcpClient::~TTcpClient() { BaseDisconnect(); }

// Returns a copy of the shared pointer taken under lock_, so the caller keeps the socket alive
// while using it even if a disconnect clears socket_ meanwhile.
std::shared_ptr<platform::TcpSocket> TTcpClient::Socket() const {
  std::lock_guard<std::mutex> l(lock_);
  return socket_;
}

bool TTcpClient::Connected() const { return Socket() != nullptr; }

void TTcpClient::Connect() {
  if (Connected()) return;
  cancelled_ = false;
  // A disconnect while this waits (from a window message processed here or
  // from another thread) ends the attempt, as do cancelled port waits.
  const uint64_t generation = generation_.load();
  std::shared_ptr<platform::TcpSocket> s = net_.CreateTcpSocket();
  s->StartConnect(Host, Port);
  auto start = Clock::now();
  // A disconnect raises generation_, so a snapshot that no longer matches means Disconnect ran
  // during the wait.
  const auto cancelled = [&] { return generation_.load() != generation || PortWaitsCancelled(); };
  // With the default TimeOut of 1000, the attempt is given up at the first check, after a 5 ms
  // wait, that finds more than 1000 ms gone since StartConnect.
  while (!s->WaitConnected(kSliceMs)) {
    ProcessWindowMessages();
    if (cancelled()) throw platform::SocketError("Connection to " + Host + " cancelled");
    if (MsSince(start) > TimeOut.load()) {
      Abort();
      throw platform::SocketError("Connection to " + Host + " timed out");
    }
  }
  {
    // Bytes left over from an earlier connection must not be read as if this socket had sent them.
    std::lock_guard<std::mutex> r(readLock_);
    received_.clear();
  }
  std::lock_guard<std::mutex> l(lock_);
  // The check is repeated under lock_, which BaseDisconnect also takes. Either a disconnect sees
  // and clears the new socket, or this check sees its new generation.
  if (cancelled()) throw platform::SocketError("Connection to " + Host + " cancelled");
  socket_ = std::move(s);
}

void TTcpClient::BaseDisconnect() {
  std::shared_ptr<platform::TcpSocket> old;
  {
    std::lock_guard<std::mutex> l(lock_);
    old.swap(socket_);
    // The generation is raised under the same lock as the swap, so Connect's final check orders
    // against it.
    ++generation_;
  }
  // old was declared first, so it is destroyed last, after both locks are released.
  std::lock_guard<std::mutex> r(readLock_);
  received_.clear();
  // A send still running on another thread holds its own reference; the
  // socket closes when that send has returned.
}

// The socket is cleared only if it is still the current one, so a failure on an old socket never
// drops a newer connection.
void TTcpClient::Drop(const std::shared_ptr<platform::TcpSocket>& which) {
  std::lock_guard<std::mutex> l(lock_);
  if (socket_ == which) socket_.reset();
}

void TTcpClient::Disconnect() { BaseDisconnect(); }

void TTcpClient::Abort() {
  // Without a connection nothing happens, and cancelled_ is left as it was.
  if (!Connected()) return;
  Cancel();
  ShutdownSend();
  Disconnect();
}

// cancelled_ is cleared only when Connect starts a new attempt, so until then every SendBuffer
// fails.
void TTcpClient::Cancel() { cancelled_ = true; }

void TTcpClient::ShutdownSend() {
  if (auto s = Socket()) s->ShutdownSend();
}

void TTcpClient::SetLinger(bool on, int32_t seconds) {
  if (auto s = Socket()) s->SetLinger(on, seconds);
}

void TTcpClient::SendBuffer(const void* data, int32_t count) {
  // The local reference keeps the socket open for this send even if another thread disconnects.
  auto s = Socket();
  if (!s) throw platform::SocketError("Socket is not connected");
  const char* p = static_cast<const char*>(data);
  int32_t sent = 0;
  auto start = Clock::now();
  while (sent < count) {
    if (cancelled_ || PortWaitsCancelled()) throw platform::SocketError("Socket send aborted");
    // A changed socket means a disconnect or a reconnect happened during the send.
    if (Socket() != s) throw platform::SocketError("Socket is not connected");
    int n;
    try {
      n = s->SendSome(p + sent, count - sent, kSliceMs);
    } catch (...) {
      // A failing send drops the connection only if this socket is still the current one.
      Drop(s);
      throw;
    }
    // The time-out bounds the whole call, not the idle time. With TimeOut 1000, a send that keeps
    // progressing for 1200 ms fails at its first slice that sends nothing.
    if (n > 0) {
      sent += n;
      continue;
    }
    ProcessWindowMessages();
    if (MsSince(start) > TimeOut.load()) {
      // The own reference is released first, so Abort's disconnect can close the socket at once.
      s.reset();
      Abort();
      throw platform::SocketError("Socket send timed out");
    }
  }
}

std::string TTcpClient::Read(int32_t n) {
  if (n <= 0) return {};
  std::lock_guard<std::mutex> r(readLock_);
  // The socket is read only when the buffer holds fewer than n bytes.
  if (static_cast<int32_t>(received_.size()) < n) {
    if (auto s = Socket()) {
      char buf[8192];
      // Reading stops once n bytes are buffered or the socket yields nothing more. For example, n
      // = 10 with 4 buffered and 8192 received leaves 8186 bytes in received_ after the 10 are
      // taken.
      for (;;) {
        int got = s->ReceiveSome(buf, sizeof buf);
        if (got > 0) {
          received_.append(buf, static_cast<size_t>(got));
          if (static_cast<int32_t>(received_.size()) >= n) break;
          continue;
        }
        // The peer closed or reset the connection: the component counts as
        // disconnected; what arrived before stays readable.
        if (got < 0) Drop(s);
        break;
      }
    }
  }
  // substr clamps to the buffer's size, so fewer than n bytes come back when fewer arrived.
  std::string out = received_.substr(0, static_cast<size_t>(n));
  received_.erase(0, out.size());
  return out;
}

// ---------------------------------------------------------------- UDP socket

struct TUdpSocket::Shared {
  struct Datagram {
    std::string data;
    std::string from;
    int port = 0;
  };
  std::mutex lock;
  std::deque<Datagram> queue;  // at most kUdpQueueLimit datagrams, kUdpQueueBytes bytes
  // Sum of the data sizes of the queued datagrams, checked against kUdpQueueBytes.
  size_t bytes = 0;
  bool posted = false;         // a delivery is on its way to the window thread
  uint64_t dropped = 0;        // not yet logged
  uint64_t droppedTotal = 0;
  std::atomic<bool> stop{false};
  // Atomic because deliveries read it on the window thread while the component clears it.
  std::atomic<TUdpSocket*> owner{nullptr};
};

namespace {
// How long one posted delivery hands over datagrams before the window thread
// gets to its other messages.
constexpr auto kUdpDeliverySlice = std::chrono::milliseconds(10);
}  // namespace

TUdpSocket::TUdpSocket(platform::Network* network)
    : net_(NetworkService(network)), socket_(net_.CreateUdpSocket()),
      shared_(std::make_shared<Shared>()) {
  shared_->owner = this;
}

TUdpSocket::~TUdpSocket() {
  // The owner is cleared before the join, so a delivery already posted finds no owner. The join
  // waits at most one 20 ms receive.
  shared_->owner = nullptr;
  shared_->stop = true;
  if (watcher_.joinable()) watcher_.join();
}

void TUdpSocket::SetLocalPort(int32_t port) {
  if (watcher_.joinable()) {
    // A new port needs a new socket; the old listener ends first.
    shared_->stop = true;
    watcher_.join();
    shared_->owner = nullptr;
    // A fresh Shared discards the old port's queue and counters; deliveries still posted for the
    // old one find its owner cleared.
    shared_ = std::make_shared<Shared>();
    shared_->owner = this;
    socket_ = net_.CreateUdpSocket();
  }
  socket_->Bind(port);
  localPort_ = port;
  Listen();
}

uint64_t TUdpSocket::Dropped() const {
  std::lock_guard<std::mutex> l(shared_->lock);
  return shared_->droppedTotal;
}

size_t TUdpSocket::Queued() const {
  std::lock_guard<std::mutex> l(shared_->lock);
  return shared_->queue.size();
}

namespace {
// Runs a delivery on the window thread, or here when there is no window.
void Schedule(const std::function<void()>& deliver) {
  // Without an application, the delivery runs on the watcher thread itself.
  if (ui::Application* app = ui::GetApplication())
    app->Post(deliver);
  else
    deliver();
}
}  // namespace

void TUdpSocket::Listen() {
  std::shared_ptr<Shared> shared = shared_;
  platform::UdpSocket* sock = socket_.get();
  const int32_t port = localPort_;
  // The thread captures copies, not this, so it reaches the component only through owner inside a
  // delivery.
  watcher_ = std::thread([shared, sock, port] {
    std::weak_ptr<Shared> weak = shared;
    // A posted delivery holds only a weak reference, so it does not keep Shared alive.
    auto deliver = [weak] {
      if (auto s = weak.lock())
        if (TUdpSocket* owner = s->owner.load()) owner->Deliver();
    };
    // Starting one second back lets the first drop be reported at once.
    auto lastReport = Clock::now() - std::chrono::seconds(1);
    while (!shared->stop) {
      Shared::Datagram d;
      // The 20 ms receive time-out lets a stop be noticed within about that long.
      bool got = sock->ReceiveFrom(d.data, d.from, d.port, 20);
      bool post = false;
      uint64_t report = 0;
      {
        std::lock_guard<std::mutex> l(shared->lock);
        // For example, with 1,048,000 bytes queued, a 600-byte datagram makes 1,048,600, which
        // exceeds the 1,048,576 limit, so it is dropped.
        if (got && (shared->queue.size() >= kUdpQueueLimit || shared->bytes + d.data.size() > kUdpQueueBytes)) {
          // A flood the window thread cannot keep up with: the newest go.
          ++shared->dropped;
          ++shared->droppedTotal;
        } else if (got) {
          shared->bytes += d.data.size();
          shared->queue.push_back(std::move(d));
          // Only a datagram that finds no delivery pending posts one, so at most one delivery is
          // in flight.
          post = !shared->posted;
          shared->posted = true;
        }
        if (shared->dropped && Clock::now() - lastReport >= std::chrono::seconds(1)) {
          report = shared->dropped;
          shared->dropped = 0;
          lastReport = Clock::now();
        }
      }
      // The log line is written outside the lock, so logging never holds up the queue.
      if (report)
        GetLogOutput()->Write("UDP port " + std::to_string(port) + ": " + std::to_string(report) +
                                  " datagrams dropped, more than the window thread could take",
                              true, true);
      if (post) Schedule(deliver);
    }
  });
}

void TUdpSocket::Deliver() {
  // Off the window thread (no application) everything queued goes at once.
  const bool batch = ui::GetApplication() != nullptr;
  const auto until = Clock::now() + kUdpDeliverySlice;
  for (;;) {
    Shared::Datagram d;
    {
      std::lock_guard<std::mutex> l(shared_->lock);
      // posted is cleared under the lock at the moment the queue empties, so the next datagram to
      // arrive posts a new delivery.
      if (shared_->queue.empty()) {
        shared_->posted = false;
        return;
      }
      // On the window thread, datagrams are handed over for 10 ms; the rest go in a self-posted
      // delivery, so posted stays true meanwhile.
      if (batch && Clock::now() >= until) break;  // the rest in a later delivery
      d = std::move(shared_->queue.front());
      shared_->queue.pop_front();
      shared_->bytes -= d.data.size();
    }
    // Without a handler, datagrams are taken from the queue and discarded.
    if (!OnDataReceived) continue;
    current_ = std::move(d.data);
    inEvent_ = true;
    // The guard clears inEvent_ and current_ even when the handler throws.
    struct Reset {
      TUdpSocket* s;
      ~Reset() {
        s->inEvent_ = false;
        s->current_.clear();
      }
    } reset{this};
    OnDataReceived(static_cast<int32_t>(current_.size()), d.from, d.port);
  }
  std::weak_ptr<Shared> weak = shared_;
  Schedule([weak] {
    if (auto s = weak.lock())
      if (TUdpSocket* owner = s->owner.load()) owner->Deliver();
  });
}

// Returns -1 outside an event and 0 for a non-positive size. current_ is not consumed: a 1500-byte
// datagram read with size 512 gives the same first 512 bytes on every call.
int32_t TUdpSocket::ReceiveBuf(void* buffer, int32_t size) {
  if (!inEvent_ || size <= 0) return inEvent_ ? 0 : -1;
  int32_t n = std::min<int32_t>(size, static_cast<int32_t>(current_.size()));
  std::copy(current_.data(), current_.data() + n, static_cast<char*>(buffer));
  return n;
}

void TUdpSocket::SendBuf(const void* data, int32_t count) {
  socket_->SendTo(RemoteHost, RemotePort, data, count);
}
