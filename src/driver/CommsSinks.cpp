#include "driver/CommsSinks.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "comms/CutterQuery.h"
#include "comms/LanSelect.h"
#include "comms/PortOut.h"
#include "comms/usbdevs.h"
#include "driver/PortSink.h"
#include "support/LogOutput.h"
#include "support/SystemHelpers.h"
#include "support/Text.h"
#include "ui/headless/HeadlessApplication.h"

namespace driver {

namespace {

bool IsComName(const std::string& Port) {
  return Port.size() > 3 && StartsWithNoCase(Port, "COM") && IsKnownPortForm(Port);
}

// Whether a character device is a serial line (a terminal: a serial port, a
// USB serial adapter) rather than a raw device such as a USB printer port,
// which takes bytes but never answers a query. A device that cannot be
// opened to look counts as a line: the serial sink then names the failure.
bool IsSerialLine(const std::string& Path) {
  const int fd = ::open(Path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return true;
  const bool tty = ::isatty(fd) == 1;
  ::close(fd);
  return tty;
}

// A COM-style name, or a character device that is a serial line. Plain files
// and raw character devices stay with the device-path sink, which writes the
// job as it is and asks nothing.
class SerialSink : public PortSink {
 public:
  bool Serves(const std::string& Port) const override {
    if (IsComName(Port)) return true;
    std::error_code ec;
    return !Port.empty() && Port[0] == '/' && std::filesystem::is_character_file(Port, ec) &&
           IsSerialLine(Port);
  }
  std::string Send(const std::string& Port, const std::string& Data) override {
    return SendThroughPort(Port, Data);
  }
};

// "USB" or "LAN": the first cutter a fresh search on that link finds, as the
// printer selection finds it (USB: the first USB cutter of a scan; LAN: the
// first cutter that answers a discovery, over its TCP session).
class FirstFoundSink : public PortSink {
 public:
  FirstFoundSink(const char* Link, std::function<std::string()> Search, const char* NoneFound)
      : FLink(Link), FSearch(std::move(Search)), FNoneFound(NoneFound) {}
  bool Serves(const std::string& Port) const override { return SameTextNoCase(Port, FLink); }
  std::string Send(const std::string&, const std::string& Data) override {
    const std::string port = FSearch();
    if (port.empty()) throw PortError(FNoneFound);
    return SendThroughPort(port, Data);
  }

 private:
  const char* FLink;
  std::function<std::string()> FSearch;
  const char* FNoneFound;
};

}  // namespace

std::string SendThroughPort(const std::string& PortName, const std::string& Data, int OpenSeconds) {
  // The port's waits answer to the main window, which holds no port during a
  // cut; this job's own port counts as held until the job is done (or every
  // port wait is cancelled, when the window closes).
  struct JobHost : TPortHost {
    TPortHost* Previous = GetPortHost();
    JobHost() { SetPortHost(this); }
    ~JobHost() override { SetPortHost(Previous); }
    bool HoldsPort() override { return true; }
    std::unique_ptr<TSendProgress> CreateSendProgress(const std::string& Caption) override {
      return Previous ? Previous->CreateSendProgress(Caption) : nullptr;
    }
  } host;
  ui::ScopedHeadlessApplication windowLayer;
  const std::string quoted = "\"" + PortName + "\"";
  auto cancelled = [&] {
    if (PortWaitsCancelled()) throw PortError("The cut job to " + quoted + " was cancelled");
  };

  std::shared_ptr<TPortOut> port = cutterquery::MakeCutterPort(PortName);
  std::string error;
  if (!cutterquery::WaitUntilOpen(*port, OpenSeconds, nullptr, error)) {
    cancelled();
    throw PortError("Cutter port " + quoted + " does not open: " + error);
  }
  port->FAutoClose = false;
  // Long enough for a full queue to drain at 9600 baud.
  port->SetTimeout(TimeSpanToDays("00:00:30"));
  port->FFailed = false;
  const std::string errorBefore = port->FLastError;
  auto cause = [&] {
    return port->FLastError.empty() || port->FLastError == errorBefore ? std::string()
                                                                       : ": " + port->FLastError;
  };
  port->Send(Data);
  port->WaitOutputDrained();
  cancelled();
  if (port->FFailed || !port->FOutQueue.IsEmpty())
    throw PortError("Cut job not completely sent to " + quoted + cause());

  // A device write can go astray without an error, so the cutter confirms the
  // job: it answers the media-height command only once everything before it
  // has arrived.
  const cutterquery::THeightReply answer = cutterquery::QueryHeight(*port);
  cancelled();
  if (!answer.Valid)
    throw PortError("Cut job sent to " + quoted + " but the cutter did not confirm it: " +
                    answer.Error);
  return "Cut job sent to " + PortName + " (" + std::to_string(Data.size()) + " bytes)";
}

std::vector<std::shared_ptr<PortSink>> MakeCommsSinks() {
  auto usb = [] {
    Tusbdevform* form = GetUsbDevForm();
    form->RefreshButtonClick();
    return FirstUsbCutterPort(*form);
  };
  auto lan = [] {
    TLanSelectForm* form = GetLanSelectForm();
    form->RefreshButtonClick();
    return FirstLanCutterPort(form->Lan());
  };
  return {std::make_shared<SerialSink>(),
          std::make_shared<FirstFoundSink>("USB", usb, "No USB cutter is connected"),
          std::make_shared<FirstFoundSink>("LAN", lan, "No cutter answered on the network")};
}

void InstallCommsSinks() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (auto& sink : MakeCommsSinks()) AddPortSink(sink);
  });
}

}  // namespace driver
