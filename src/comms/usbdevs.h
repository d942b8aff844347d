// The scan of USB devices and COM ports and the port candidate list: the
// maker's USB cutters first, then the cutters found on the network.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class DeviceScan;
}
class TZEPHEquipment;
class TLanSelectForm;

class TUsbDev {
 public:
  std::wstring FDescription;
  std::wstring FFriendlyName;
};

// The device list; owns its records, which every scan frees first.
class TUsbList {
 public:
  std::vector<std::unique_ptr<TUsbDev>> FItems;
  size_t Count() const { return FItems.size(); }
  TUsbDev* Items(size_t Index) const { return FItems[Index].get(); }
};

// What the last scan found of COM1 to COM30 (index 0 is COM1).
extern bool ComPresent[30];

// An entry of the candidate list: its text and attached record (a USB device
// or a discovered cutter).
struct TPortEntry {
  std::string Text;
  TUsbDev* UsbRecord = nullptr;
  TZEPHEquipment* LanRecord = nullptr;
};

// The port selection window; never shown, its list serves the printer
// selection handler.
class Tusbdevform {
 public:
  // A scan, then the candidate list.
  void RefreshButtonClick();
  void ScanDevices();
  void FillPortList();

  std::vector<TPortEntry> usbdevcb;
  std::vector<TUsbDev*> FComPorts;
  int32_t FUsbItemCount = 0;

  // What the window works with; none: the process-wide ones.
  platform::DeviceScan* FScan = nullptr;
  TUsbList* FList = nullptr;
  TLanSelectForm* FLanForm = nullptr;

 private:
  TUsbList& List();
  platform::DeviceScan& Scan();
};

// The port selection window made at start (created on first use).
Tusbdevform* GetUsbDevForm();
// The device list; the first call creates it and runs one scan and fill.
TUsbList* GetUsbList();

// The port in the parenthesised group that ends the friendly name (matched
// from its end, so parentheses in the product name do not count), or the
// whole friendly name when it does not end in one.
std::string PortNameOfDevice(const TUsbDev& Dev);
// The port of the first USB cutter in Form's candidate list (from its last
// scan); empty when there is none.
std::string FirstUsbCutterPort(const Tusbdevform& Form);
// Wide text as 8-bit text.
std::string NarrowText(const std::wstring& Text);

// Reports, once at start, every device-setup entry point the library lacks.
void ReportDeviceSetupBinding(platform::DeviceScan* Scan = nullptr);
