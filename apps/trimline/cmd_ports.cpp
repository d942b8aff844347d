// trimline ports: the port candidate list of the printer selection: the
// maker's USB cutters first, then the cutters found on the network. It runs
// a LAN discovery, which broadcasts on every suitable interface.
#include <cstdio>

#include "Commands.h"
#include "CommsConsole.h"
#include "comms/LanSelect.h"
#include "comms/usbdevs.h"

namespace {

int Ports(const cli::Args& args, cli::Context&) {
  const cli::CommsConsole console;
  ReportDeviceSetupBinding();
  GetUsbList();  // the first call scans and fills the list
  Tusbdevform* form = GetUsbDevForm();
  for (const auto& e : form->usbdevcb) {
    if (e.UsbRecord)
      std::printf("%s\t-> port %s\n", e.Text.c_str(), PortNameOfDevice(*e.UsbRecord).c_str());
    else
      std::printf("%s\t-> port lan%s\n", e.Text.c_str(), e.LanRecord ? e.LanRecord->FAddress.c_str() : "");
  }
  std::printf("usb entries: %d, network entries: %zu\n", form->FUsbItemCount,
              form->usbdevcb.size() - static_cast<size_t>(form->FUsbItemCount));
  return 0;
}

bool reg = cli::Register({"ports", "ports   port candidates: USB cutters, then network cutters (broadcasts)", Ports},
                         {"Lists the port candidates of the printer selection: the maker's USB cutters,\n"
                          "then the cutters that answer on the local network (it sends a UDP broadcast).",
                          {},
                          0});

}  // namespace
