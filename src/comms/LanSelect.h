// LAN discovery of network cutters (UDP "ZEPH GET" to every directed
// broadcast address) and the never-shown LAN select window's list.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comms/SocketComponents.h"

class TZEPHEquipment {
 public:
  std::string FAddress;
  std::string FReply;
};

// Listens on the port the requests go to and logs what arrives (at most
// kLoggedPerSecond datagrams a second, the rest counted in one line); never
// answers.
class TZEPHServer {
 public:
  static constexpr uint32_t kLoggedPerSecond = 20;

  explicit TZEPHServer(platform::Network* Network = nullptr);
  ~TZEPHServer();
  void DataReceived(int32_t Count, const std::string& FromAddress, int32_t FromPort);

  std::unique_ptr<TUdpSocket> FUdp;

 private:
  void ReportUnlogged();
  std::chrono::steady_clock::time_point FWindowStart{};
  uint32_t FLoggedInWindow = 0;
  uint64_t FUnlogged = 0;
};

class TZEPHLan {
 public:
  // Creates the listener, reads the interface list and searches once.
  explicit TZEPHLan(platform::Network* Network = nullptr);
  ~TZEPHLan();

  // A socket failure (the discovery port taken, a request an interface
  // refuses) is logged with the system's text and ends the search with no
  // cutter found.
  void Discover();
  void DataReceived(int32_t Count, const std::string& FromAddress, int32_t FromPort);

  std::unique_ptr<TUdpSocket> FUdp;
  std::vector<std::string> FBroadcastList;
  std::vector<std::unique_ptr<TZEPHEquipment>> FEquipment;
  std::unique_ptr<TZEPHServer> FResponder;

 private:
  bool OpenSocket();
  platform::Network* FNetwork;
};

// The one TZEPHLan of the process, created (and searching) on the first call.
TZEPHLan* GetZephLan();

// The port of the first cutter that answered Lan's discovery ("lan" and its
// address); empty when none did.
std::string FirstLanCutterPort(const TZEPHLan& Lan);

// An entry of a never-shown window's list: its text and attached record.
struct TLanEntry {
  std::string Text;
  TZEPHEquipment* Record = nullptr;
};

class TLanSelectForm {
 public:
  // Discover, then FillLanList.
  void RefreshButtonClick();
  // One entry per discovered cutter: address, three blanks, reply.
  void FillLanList();

  std::vector<TLanEntry> LanCB;
  // The discovery it runs; none: the process-wide one.
  TZEPHLan* FLan = nullptr;
  // FLan, or the process-wide one.
  TZEPHLan& Lan() { return FLan ? *FLan : *GetZephLan(); }
};

// The LAN select window made at start (created on first use).
TLanSelectForm* GetLanSelectForm();
