// The printer selection handler's port steps: which port leads to the cutter
// behind the chosen queue, and the media-height query over it.
#include "app/HeightQuery.h"

#include "app/Mainform.h"
#include "comms/LanSelect.h"
#include "comms/PortOut.h"
#include "comms/usbdevs.h"
#include "platform/Platform.h"
#include "platform/Spooler.h"
#include "settings/DriverCheck.h"
#include "support/Numbers.h"
#include "support/Text.h"

namespace {

// The discovery the candidate refresh ran: the LAN window's own when it has one.
TZEPHLan& Discovery(Tusbdevform& Form) {
  return (Form.FLanForm ? Form.FLanForm : GetLanSelectForm())->Lan();
}

}  // namespace

std::string HeightLabelText(int32_t Height) {
  return "Cutter Height " + FormatFixed(2, static_cast<long double>(Height) / 1016) + " inches " +
         FormatFixed(2, static_cast<long double>(Height) / 400) + " cm";
}

void TMainFrm::RefreshPortCandidates() {
  Tusbdevform* form = GetUsbDevForm();
  // A platform made without a device scan (some tests) has no candidates.
  if (!form->FScan && !FContext.Platform.devices) return;
  form->RefreshButtonClick();
}

void TMainFrm::DeriveCutterPort(const std::string& DeviceName) {
  platform::Spooler& spooler = Spooler();
  if (std::unique_ptr<platform::PrinterQueue> queue = spooler.OpenQueue(DeviceName, false)) {
    std::string error;
    std::optional<platform::PrinterEntry> details = spooler.QueueDetails(*queue, error);
    queue.reset();
    if (!details) {
      // The port is unknown: no port of an earlier queue is queried for this one.
      ShowMessage("can't get port name for printer" + error);
      FPortName.clear();
    } else {
      FPortName = details->PortName.size() > 6 ? details->PortName.substr(6) : std::string();
    }
    if (FPortName == kFileOutputPort) {
      FPortName.clear();
      FCutterHeight = kFileOutputHeight;
    }
    // A network or USB queue whose cutter was not found: the height the user
    // asked for cannot be had.
    const std::string noDevice = CheckHeightCB->Checked() ? kNoHeightText : "";
    const bool lan = SameTextNoCase(FPortName, "LAN");
    if (lan || SameTextNoCase(FPortName, "USB")) {
      const std::string link = FPortName;
      FPortName = lan ? FirstLanCutterPort(Discovery(*GetUsbDevForm()))
                      : FirstUsbCutterPort(*GetUsbDevForm());
      if (FPortName.empty() || SameTextNoCase(FPortName, link)) {
        FPortName.clear();
        CutterHeightLbl->SetText(noDevice);
        return;
      }
    }
    if (!IsCutterDriver(Printer(), PrinterCB->Text())) FPortName.clear();
  }

  ReleaseCutterPort();

  if (FPortName.empty() || !CheckHeightCB->Checked()) return;
  const int32_t selection = FSelections;
  // A port that does not open is a failed query, unless a newer selection
  // (run while the port opened) has its own line.
  auto failed = [&] {
    if (selection == FSelections) CutterHeightLbl->SetText(kNoHeightText);
  };
  bool open = false;
  try {
    open = EnsureCutterPort();
  } catch (...) {
    failed();
    throw;
  }
  if (!open) return failed();
  std::shared_ptr<TPortOut> port = FPort;
  const cutterquery::THeightReply answer = cutterquery::QueryHeight(*port);
  // A selection change that ran during the query has released this port and
  // settled the height of its own queue; this late reply no longer applies.
  if (FPort != port) return;
  FHeightReply = answer.Reply;
  FCutterHeight = answer.Leading;
  CutterHeightLbl->SetText(answer.Valid ? HeightLabelText(FCutterHeight) : kNoHeightText);
  CloseCutterPort();
}
