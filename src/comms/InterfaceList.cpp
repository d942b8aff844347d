/*
 * Fills the global InterfaceTable and InterfaceCount from the network service's interface list.
 * Each record gets its address, netmask and broadcast address with their text, a directed
 * broadcast address and its flags. A failed query is shown when the library is missing, logged
 * otherwise, and returns false with the table left as it was.
 */
#include <algorithm>

#include "comms/BraskSockets.h"
#include "comms/CommsMessages.h"
#include "support/LogOutput.h"

int32_t InterfaceCount = 0;
TInterfaceRecord InterfaceTable[10];

bool ReadInterfaceList(platform::Network* Network) {
  platform::Network& net = NetworkService(Network);
  platform::InterfaceQuery q = net.ListInterfaces();
  switch (q.status) {
    case platform::InterfaceQueryStatus::NoLibrary:
      ShowCommsMessage("winsock 2 not installed");
      return false;
    case platform::InterfaceQueryStatus::StartupFailed:
      GetLogOutput()->Write("getinterfaceinfo:Startup failed", true, true);
      return false;
    case platform::InterfaceQueryStatus::SocketFailed:
      GetLogOutput()->Write("getinterfaceinfo:Socket creation failed", true, true);
      return false;
    case platform::InterfaceQueryStatus::QueryFailed:
      GetLogOutput()->Write(
          "getinterfaceinfo:wsaioctl fails with error " + std::to_string(q.errorCode), true, true);
      return false;
    case platform::InterfaceQueryStatus::Ok:
      break;
  }
  // The table has ten records, and any further interfaces are left out.
  int32_t count = static_cast<int32_t>(std::min<size_t>(q.entries.size(), 10));
  InterfaceCount = count;
  for (int32_t i = 0; i < count; ++i) {
    const platform::InterfaceEntry& e = q.entries[static_cast<size_t>(i)];
    TInterfaceRecord& r = InterfaceTable[i];
    r.Address = e.address;
    r.AddressText = net.AddressText(e.address);
    r.Netmask = e.netmask;
    r.NetmaskText = net.AddressText(e.netmask);
    r.Broadcast = e.broadcast;
    r.BroadcastText = net.AddressText(e.broadcast);
    r.DirectedBroadcast = e.address | ~e.netmask;
    r.DirectedBroadcastText = net.AddressText(r.DirectedBroadcast);
    // Each flag is tested on its own, so an interface can be up, able to broadcast and multicast
    // at once.
    r.IsUp = (e.flags & platform::IffUp) != 0;
    r.CanBroadcast = (e.flags & platform::IffBroadcast) != 0;
    r.IsLoopback = (e.flags & platform::IffLoopback) != 0;
    r.IsPointToPoint = (e.flags & platform::IffPointToPoint) != 0;
    r.IsMulticast = (e.flags & platform::IffMulticast) != 0;
  }
  return true;
}
