/*
 * Scans the system's devices for cutter ports and fills the port selection list. ScanDevices
 * rebuilds the shared device list from a USB pass and an all-device pass. It then works out which
 * COM numbers from 1 to 30 belong to listed devices and logs each change against the global
 * ComPresent table. FillPortList refreshes the LAN form and lists the ZEPH devices first, counted
 * in FUsbItemCount, followed by the LAN entries. Port names come from the parenthesised group that
 * ends a device's friendly name.
 */
#include "comms/usbdevs.h"

#include "comms/CommsMessages.h"
#include "comms/LanSelect.h"
#include "platform/DeviceScan.h"
#include "platform/Platform.h"
#include "support/LogOutput.h"

// Index n-1 holds COMn's presence, kept between scans so only changes are logged.
bool ComPresent[30] = {};

// Characters below 256 become one byte each (for example, U+00E9 becomes byte 0xE9, not UTF-8);
// any other character becomes '?'.
std::string NarrowText(const std::wstring& Text) {
  std::string out;
  out.reserve(Text.size());
  for (wchar_t c : Text) out += static_cast<uint32_t>(c) < 256 ? static_cast<char>(c) : '?';
  return out;
}

std::string PortNameOfDevice(const TUsbDev& Dev) {
  std::string name = NarrowText(Dev.FFriendlyName);
  // The system puts the port last, in parentheses, behind a product name
  // that may hold parentheses of its own: the group that ends the name,
  // matched from its end.
  size_t end = name.find_last_not_of(' ');
  if (end == std::string::npos || name[end] != ')') return name;
  // For example, "USB Serial (CP210x) (COM4)" scanned from its end gives "COM4"; the earlier group
  // is never reached.
  int depth = 0;
  for (size_t i = end + 1; i-- > 0;) {
    if (name[i] == ')') {
      ++depth;
    } else if (name[i] == '(' && --depth == 0) {
      return name.substr(i + 1, end - i - 1);
    }
  }
  return name;  // unbalanced: no port group
}

std::string FirstUsbCutterPort(const Tusbdevform& Form) {
  // The USB entries come first in usbdevcb, so its front is a USB device only when FUsbItemCount
  // is positive.
  if (Form.FUsbItemCount <= 0 || Form.usbdevcb.empty() || !Form.usbdevcb.front().UsbRecord) return {};
  return PortNameOfDevice(*Form.usbdevcb.front().UsbRecord);
}

namespace {

bool Contains(const std::wstring& Text, const wchar_t* What) {
  return Text.find(What) != std::wstring::npos;
}

// The 4th and 5th characters of the port name as a COM number; 0 when they
// are not a number.
int ComNumber(const TUsbDev& Dev) {
  std::string name = PortNameOfDevice(Dev);
  // For example, "COM12" gives 12, "COM4" gives 4 and "COMx" gives 0; the "COM" prefix itself is
  // not checked.
  std::string digits = name.size() > 3 ? name.substr(3, 2) : std::string();
  if (digits.empty()) return 0;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

const char* kInvalidSet = "usbenumerate:unable to enumerate usb SetupDiGetClassDevsA returned invalid handle";

}  // namespace

// A list set in FList takes precedence over the global one.
TUsbList& Tusbdevform::List() { return FList ? *FList : *GetUsbList(); }

platform::DeviceScan& Tusbdevform::Scan() {
  if (FScan) return *FScan;
  auto& p = platform::GetPlatform();
  if (!p.devices) throw std::logic_error("no device scan installed");
  return *p.devices;
}

void Tusbdevform::RefreshButtonClick() {
  ScanDevices();
  FillPortList();
}

void Tusbdevform::ScanDevices() {
  TUsbList& list = List();
  list.FItems.clear();
  platform::DeviceScan& scan = Scan();
  // Without an available scan, the list stays empty and every port is logged as absent if it was
  // present before.
  if (scan.Available()) {
    platform::DevicePass usb = scan.ScanUsbDevices();
    if (!usb.enumerated) ShowCommsMessage(kInvalidSet);
    for (auto& d : usb.devices) {
      if (!d.detailError.empty()) ShowCommsMessage("usbenumerate:can't get device name " + d.detailError);
      auto dev = std::make_unique<TUsbDev>();
      dev->FDescription = d.description;
      dev->FFriendlyName = d.friendlyName;
      list.FItems.push_back(std::move(dev));
    }
    platform::DevicePass all = scan.ScanAllDevices();
    if (!all.enumerated) ShowCommsMessage(kInvalidSet);
    for (auto& d : all.devices) {
      // The all-device pass adds only names containing "(COM" that do not begin with "ZEPH E".
      if (Contains(d.friendlyName, L"(COM") && d.friendlyName.compare(0, 6, L"ZEPH E") != 0) {
        auto dev = std::make_unique<TUsbDev>();
        dev->FFriendlyName = d.friendlyName;
        list.FItems.push_back(std::move(dev));
      }
    }
  }
  FComPorts.clear();
  bool present[30] = {};
  auto mark = [&](const TUsbDev& d) {
    int n = ComNumber(d);
    if (n >= 1 && n <= 30) present[n - 1] = true;
  };
  for (const auto& d : list.FItems) {
    // ZEPH devices are marked present but kept out of FComPorts; other COM devices are listed
    // there and marked afterwards.
    if (Contains(d->FFriendlyName, L"ZEPH"))
      mark(*d);
    else if (Contains(d->FFriendlyName, L"(COM"))
      FComPorts.push_back(d.get());
  }
  for (TUsbDev* d : FComPorts) mark(*d);
  // Only changes are logged and stored, one line per COM number.
  for (int n = 1; n <= 30; ++n) {
    if (present[n - 1] == ComPresent[n - 1]) continue;
    ComPresent[n - 1] = present[n - 1];
    GetLogOutput()->Write("port com" + std::to_string(n) + " present changed to " +
                              (present[n - 1] ? "true" : "false"),
                          true, true);
  }
}

void Tusbdevform::FillPortList() {
  TLanSelectForm* lan = FLanForm ? FLanForm : GetLanSelectForm();
  // The LAN form is refreshed first, so the entries copied below are current.
  lan->RefreshButtonClick();
  usbdevcb.clear();
  for (const auto& d : List().FItems)
    if (Contains(d->FFriendlyName, L"ZEPH"))
      usbdevcb.push_back({"usb " + NarrowText(d->FDescription) + " - " + NarrowText(d->FFriendlyName),
                          d.get(), nullptr});
  // LAN entries start at this index, after the USB entries.
  FUsbItemCount = static_cast<int32_t>(usbdevcb.size());
  for (const TLanEntry& e : lan->LanCB) {
    usbdevcb.push_back({e.Text, nullptr, e.Record});
    GetLogOutput()->Write(e.Text, true, true);
  }
}

Tusbdevform* GetUsbDevForm() {
  static Tusbdevform form;
  return &form;
}

TUsbList* GetUsbList() {
  static std::unique_ptr<TUsbList> list;
  if (!list) {
    // The list is set before the scan, so the scan's own List() call returns it instead of
    // creating another.
    list = std::make_unique<TUsbList>();
    GetUsbDevForm()->ScanDevices();
    GetUsbDevForm()->FillPortList();
  }
  return list.get();
}

void ReportDeviceSetupBinding(platform::DeviceScan* Scan) {
  // With no scan given and none installed, nothing is reported.
  platform::DeviceScan* scan = Scan ? Scan : platform::GetPlatform().devices.get();
  if (!scan) return;
  for (const std::string& name : scan->MissingEntryPoints())
    ShowCommsMessage("usbdevs:entry point " + name + " not found");
}
