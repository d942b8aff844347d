#include "driver/CommsSinks.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "comms/LanSelect.h"
#include "comms/PortOut.h"
#include "comms/usbdevs.h"
#include "driver/PortSink.h"
#include "support/LogOutput.h"
#include "support/SystemHelpers.h"
#include "ui/headless/HeadlessApplication.h"
#include "support/Conversions.h"

namespace driver {

namespace {

bool IsComName(const std::string& Port) {
  return Port.size() > 3 && SameTextNoCase(Port.substr(0, 3), "COM") && IsKnownPortForm(Port);
}

// A COM-style name, or a character device (a terminal, a USB serial adapter).
// Plain files stay with the device-path sink, which writes them as they are.
class SerialSink : public PortSink {
 public:
  bool Serves(const std::string& Port) const override {
    if (IsComName(Port)) return true;
    std::error_code ec;
    return !Port.empty() && Port[0] == '/' && std::filesystem::is_character_file(Port, ec);
  }
  std::string Send(const std::string& Port, const std::string& Data) override {
    return SendThroughPort(Port, Data);
  }
};

// The first USB cutter of a fresh scan, as the printer selection finds it.
class UsbSink : public PortSink {
 public:
  bool Serves(const std::string& Port) const override { return SameTextNoCase(Port, "USB"); }
  std::string Send(const std::string&, const std::string& Data) override {
    Tusbdevform* form = GetUsbDevForm();
    form->RefreshButtonClick();
    if (form->FUsbItemCount <= 0 || form->usbdevcb.empty() || !form->usbdevcb.front().UsbRecord)
      throw PortError("No USB cutter is connected");
    return SendThroughPort(PortNameOfDevice(*form->usbdevcb.front().UsbRecord), Data);
  }
};

// The first cutter that answers a fresh discovery, over its TCP session.
class LanSink : public PortSink {
 public:
  bool Serves(const std::string& Port) const override { return SameTextNoCase(Port, "LAN"); }
  std::string Send(const std::string&, const std::string& Data) override {
    TLanSelectForm* form = GetLanSelectForm();
    form->RefreshButtonClick();
    TZEPHLan* lan = form->FLan ? form->FLan : GetZephLan();
    if (lan->FEquipment.empty()) throw PortError("No cutter answered on the network");
    return SendThroughPort("lan" + lan->FEquipment.front()->FAddress, Data);
  }
};

}  // namespace

std::string SendThroughPort(const std::string& PortName, const std::string& Data, int OpenSeconds) {
  // The port's waits answer to the main window, which holds no port during a
  // cut; this job's own port counts as held until the job is done.
  struct JobHost : TPortHost {
    TPortHost* Previous = GetPortHost();
    JobHost() { SetPortHost(this); }
    ~JobHost() override { SetPortHost(Previous); }
    bool HoldsPort() override { return true; }
    std::unique_ptr<TSendProgress> CreateSendProgress(const std::string& Caption) override {
      return Previous ? Previous->CreateSendProgress(Caption) : nullptr;
    }
  } host;
  // The port's timers and posted work need a window layer; a command-line
  // program has none of its own.
  struct Windowless {
    std::unique_ptr<ui::HeadlessApplication> App;
    Windowless() {
      if (ui::GetApplication()) return;
      App = std::make_unique<ui::HeadlessApplication>();
      ui::InstallApplication(App.get());
    }
    ~Windowless() {
      if (App) ui::InstallApplication(nullptr);
    }
  } windowless;

  std::shared_ptr<TPortOut> port = TPortOut::Create(PortName, 9600, 0, 8, 0, 20000, false, "");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(OpenSeconds);
  while (!port->FIsOpen && std::chrono::steady_clock::now() < deadline) {
    ProcessPendingMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    port->Touch();
  }
  if (!port->FIsOpen)
    throw PortError("Cutter port \"" + PortName + "\" does not open: " + port->FLastError);
  port->FAutoClose = false;
  // Long enough for a full queue to drain at 9600 baud.
  port->SetTimeout(TimeSpanToDays("00:00:30"));
  port->FFailed = false;
  port->Send(Data);
  port->WaitOutputDrained();
  if (port->FFailed || !port->FOutQueue.IsEmpty())
    throw PortError("Cut job not completely sent to \"" + PortName + "\"");

  // Neither a device write that fails nor a packet the cutter refuses stops
  // the port, so the cutter confirms the job: it answers the media-height
  // command only once everything before it has arrived.
  port->SetTimeout(2 * OneSecond);
  std::string reply;
  port->Query("\x1b.vheight:", 80, reply);
  if (port->FFailed || port->FEndReason != TEndReason::CRReceived || reply.empty())
    throw PortError("Cut job sent to \"" + PortName + "\" but the cutter did not confirm it");
  return "Cut job sent to " + PortName + " (" + std::to_string(Data.size()) + " bytes)";
}

std::vector<std::shared_ptr<PortSink>> MakeCommsSinks() {
  return {std::make_shared<SerialSink>(), std::make_shared<UsbSink>(), std::make_shared<LanSink>()};
}

void InstallCommsSinks() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (auto& sink : MakeCommsSinks()) AddPortSink(sink);
  });
}

}  // namespace driver
