/*
 * Finds network cutters over UDP. TZEPHLan binds port 32000, sends "ZEPH GET" to the directed
 * broadcast address of each usable interface and collects answers from port 32001 into FEquipment,
 * one per address. TZEPHServer binds 32001 beside it and only logs what arrives there, at a
 * limited rate. GetZephLan keeps one search for the whole process, and TLanSelectForm turns its
 * results into list entries.
 */
#include "comms/LanSelect.h"

#include <algorithm>

#include <chrono>
#include <random>
#include <thread>

#include "comms/BraskSockets.h"
#include "support/Dates.h"
#include "support/LogOutput.h"
#include "support/SystemHelpers.h"

namespace {
constexpr int32_t kLanPort = 32000;
constexpr int32_t kCutterPort = 32001;
const std::string kRequest = "ZEPH GET";

void LogLine(const std::string& Text) { GetLogOutput()->Write(Text, true, true); }
}  // namespace

// ------------------------------------------------------------------ listener

TZEPHServer::TZEPHServer(platform::Network* Network)
    : FUdp(std::make_unique<TUdpSocket>(Network)) {
  FUdp->RemotePort = kLanPort;
  FUdp->OnDataReceived = [this](int32_t N, const std::string& A, int32_t P) {
    DataReceived(N, A, P);
  };
  // The listener only logs; a port already taken leaves discovery working.
  try {
    FUdp->SetLocalPort(kCutterPort);
  } catch (const platform::SocketError&) {
  }
}

TZEPHServer::~TZEPHServer() {
  FUdp.reset();  // no datagram arrives after this
  ReportUnlogged();
}

// Count is what the socket reports as waiting, and nothing is read when it is below one.
void TZEPHServer::DataReceived(int32_t Count, const std::string& FromAddress, int32_t FromPort) {
  if (Count < 1) return;
  // A flood must not rotate the log away: a few datagrams a second are
  // logged, the others counted in one line.
  auto now = std::chrono::steady_clock::now();
  // Windows are one second long. With kLoggedPerSecond at 20, the 21st datagram in a window and
  // every later one only adds to FUnlogged, which is reported when the next window starts or the
  // listener goes.
  if (now - FWindowStart >= std::chrono::seconds(1)) {
    ReportUnlogged();
    FWindowStart = now;
    FLoggedInWindow = 0;
  }
  if (FLoggedInWindow >= kLoggedPerSecond) {
    ++FUnlogged;
    return;
  }
  ++FLoggedInWindow;
  std::string buf(static_cast<size_t>(Count), '\0');
  int32_t n = FUdp->ReceiveBuf(buf.data(), Count);
  // A failed read leaves the datagram unlogged but still counted in the window.
  if (n < 0) return;
  buf.resize(static_cast<size_t>(n));
  GetLogOutput()->Write("received " + std::to_string(Count) + " bytes from " + FromAddress +
                            " port " + std::to_string(FromPort) + " msg " + buf,
                        true, true);
}

void TZEPHServer::ReportUnlogged() {
  if (FUnlogged == 0) return;
  LogLine("received " + std::to_string(FUnlogged) + " more datagrams on UDP port 32001, not logged");
  FUnlogged = 0;
}

// ------------------------------------------------------------------ discovery

namespace {
std::mt19937& Random() {
  static std::mt19937 gen;
  return gen;
}
}  // namespace

TZEPHLan::TZEPHLan(platform::Network* Network) : FNetwork(Network) {
  try {
    FResponder = std::make_unique<TZEPHServer>(Network);
  } catch (const platform::SocketError& e) {
    LogLine(std::string("LAN discovery listener on UDP port 32001 not started: ") + e.what());
  }
  // Seeded from the clock, so each run draws different extra waits.
  Random().seed(static_cast<unsigned>(
      std::chrono::system_clock::now().time_since_epoch().count()));
  if (ReadInterfaceList(Network)) {
    for (int32_t i = 0; i < InterfaceCount; ++i) {
      const TInterfaceRecord& r = InterfaceTable[i];
      // Only interfaces that are up, not loopback and able to broadcast are searched.
      if (r.IsUp && !r.IsLoopback && r.CanBroadcast) FBroadcastList.push_back(r.DirectedBroadcastText);
    }
  }
  Discover();
}

// Binding happens at the first search (and again at a later one, should it
// have failed): a port another socket holds means no cutter can answer.
bool TZEPHLan::OpenSocket() {
  // Already bound to the discovery port, so there is nothing to do.
  if (FUdp && FUdp->LocalPort() == kLanPort) return true;
  try {
    if (!FUdp) {
      FUdp = std::make_unique<TUdpSocket>(FNetwork);
      FUdp->RemotePort = kCutterPort;
      FUdp->OnDataReceived = [this](int32_t N, const std::string& A, int32_t P) {
        DataReceived(N, A, P);
      };
    }
    FUdp->SetLocalPort(kLanPort);
    return true;
  } catch (const platform::SocketError& e) {
    LogLine(std::string("LAN discovery on UDP port 32000 failed: ") + e.what());
    return false;
  }
}

TZEPHLan::~TZEPHLan() {
  // The socket stops delivering before the lists it fills go away.
  FUdp.reset();
  FResponder.reset();
}

void TZEPHLan::Discover() {
  FreeListItems(FEquipment);
  if (!OpenSocket()) return;
  // Ten milliseconds, the unit of the random extra wait.
  const double step = TimeSpanToDays("00:00:00.01");
  // An interface that refuses the request is left out of this search, once
  // logged; cutters on the other interfaces are still found.
  std::vector<std::string> refused;
  // Four rounds, each waiting 300 ms plus 0 to 90 ms at random while window messages are
  // processed, so a search takes about 1.2 to 1.56 s.
  for (int round = 0; round < 4; ++round) {
    for (const std::string& address : FBroadcastList) {
      if (std::find(refused.begin(), refused.end(), address) != refused.end()) continue;
      FUdp->RemoteHost = address;
      LogLine("send " + kRequest + " to " + address);
      try {
        FUdp->SendBuf(kRequest.data(), static_cast<int32_t>(kRequest.size()));
      } catch (const platform::SocketError& e) {
        LogLine("LAN discovery to " + address + " failed: " + e.what());
        // Later rounds skip this address.
        refused.push_back(address);
      }
    }
    double deadline = NowDays() + TimeSpanToDays("00:00:00.3") +
                      static_cast<double>(Random()() % 10) * step;
    while (NowDays() <= deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ProcessWindowMessages();
    }
  }
}

void TZEPHLan::DataReceived(int32_t Count, const std::string& FromAddress, int32_t FromPort) {
  if (Count == -1) return;
  std::string buf(static_cast<size_t>(std::max<int32_t>(Count, 0)) + 1, '\0');
  int32_t n = FUdp->ReceiveBuf(buf.data(), static_cast<int32_t>(buf.size()));
  if (n < 0) return;
  buf.resize(static_cast<size_t>(n));
  // Only replies of at least four bytes, from port 32001 and starting with "ZEPH", count, and a
  // "ZEPH FILE" reply is then dropped.
  if (n < 4 || FromPort != FUdp->RemotePort || buf.compare(0, 4, "ZEPH") != 0) return;
  if (buf == "ZEPH FILE") return;
  // An address already listed keeps its first reply.
  for (const auto& e : FEquipment)
    if (e->FAddress == FromAddress) return;
  auto e = std::make_unique<TZEPHEquipment>();
  e->FAddress = FromAddress;
  e->FReply = buf;
  FEquipment.push_back(std::move(e));
}

TZEPHLan* GetZephLan() {
  static std::unique_ptr<TZEPHLan> lan;
  // Created on the first call, which also runs the first search.
  if (!lan) lan = std::make_unique<TZEPHLan>();
  return lan.get();
}

// ------------------------------------------------------------------ LAN select window

std::string FirstLanCutterPort(const TZEPHLan& Lan) {
  return Lan.FEquipment.empty() ? std::string() : "lan" + Lan.FEquipment.front()->FAddress;
}

void TLanSelectForm::RefreshButtonClick() {
  Lan().Discover();
  FillLanList();
}

void TLanSelectForm::FillLanList() {
  // Entries point at the records in FEquipment, so the list is rebuilt after every search.
  LanCB.clear();
  for (const auto& e : Lan().FEquipment)
    LanCB.push_back({e->FAddress + "   " + e->FReply, e.get()});
}

TLanSelectForm* GetLanSelectForm() {
  static TLanSelectForm form;
  return &form;
}
