// Win32 backend: only Win32 calls here.
// The device-setup interface, bound by name from "setupapi.dll" at start.
#include "platform/DeviceScan.h"

#include "platform/win32/Library.h"
#include "platform/win32/Win.h"

#include <setupapi.h>

#include <algorithm>
#include <vector>

namespace platform {

namespace {

// {A5DCBF10-6530-11D2-901F-00C04FB951ED}: the device interface class of USB devices.
const GUID kUsbDeviceInterface = {0xA5DCBF10, 0x6530, 0x11D2,
                                  {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

// Calls setupapi only through function pointers bound from the library by name, so a missing entry
// point turns the scans into empty passes instead of a load failure.
class SetupApiScan : public DeviceScan {
 public:
  SetupApiScan() {
    // With the library absent the pointers stay null; Available then stays false and no scan calls
    // them.
    if (!library_.Loaded()) return;
    library_.Take(getClassDevs_, "SetupDiGetClassDevsW");
    library_.Take(enumInterfaces_, "SetupDiEnumDeviceInterfaces");
    library_.Take(enumInfo_, "SetupDiEnumDeviceInfo");
    library_.Take(interfaceDetail_, "SetupDiGetDeviceInterfaceDetailW");
    library_.Take(destroyList_, "SetupDiDestroyDeviceInfoList");
    library_.Take(registryProperty_, "SetupDiGetDeviceRegistryPropertyW");
  }

  std::vector<std::string> MissingEntryPoints() override { return library_.Missing(); }
  // Both scans check this first, so no null pointer is ever called.
  bool Available() override { return library_.Loaded() && library_.Missing().empty(); }

  DevicePass ScanUsbDevices() override {
    DevicePass pass;
    if (!Available()) return pass;
    HDEVINFO set = getClassDevs_(nullptr, nullptr, nullptr,
                                 DIGCF_PRESENT | DIGCF_ALLCLASSES | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return pass;
    // Set once the list exists, even if it holds no devices, so an empty result can be told from a
    // failed enumeration.
    pass.enumerated = true;
    // The loop ends at the first index the enumeration refuses, normally the end of the list.
    for (DWORD i = 0;; ++i) {
      SP_DEVICE_INTERFACE_DATA iface{};
      iface.cbSize = sizeof iface;
      if (!enumInterfaces_(set, nullptr, &kUsbDeviceInterface, i, &iface)) break;
      DeviceProperties p;
      SP_DEVINFO_DATA info{};
      info.cbSize = sizeof info;
      DWORD size = 0;
      // This call passes no buffer only to learn the needed size; its failure is expected and
      // ignored.
      interfaceDetail_(set, &iface, nullptr, 0, &size, nullptr);
      // With no size reported, the buffer still fits the fixed header so the cbSize write stays in
      // bounds.
      std::vector<char> buffer(size > 0 ? size : sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W));
      auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
      // cbSize must be the fixed structure size, not the buffer size, or the call rejects it.
      detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
      bool haveInfo = interfaceDetail_(set, &iface, detail, static_cast<DWORD>(buffer.size()),
                                       nullptr, &info) != FALSE;
      // The interface is still recorded, with the error text instead of names, so every enumerated
      // interface appears in the pass.
      if (!haveInfo) p.detailError = win32::ErrorText(::GetLastError());
      if (haveInfo) {
        p.description = Property(set, info, SPDRP_DEVICEDESC);
        p.friendlyName = Property(set, info, SPDRP_FRIENDLYNAME);
      }
      pass.devices.push_back(std::move(p));
    }
    destroyList_(set);
    return pass;
  }

  DevicePass ScanAllDevices() override {
    DevicePass pass;
    if (!Available()) return pass;
    // Lists every present device of the current hardware profile, not only USB ones, and takes
    // just the friendly name.
    HDEVINFO set = getClassDevs_(nullptr, nullptr, nullptr,
                                 DIGCF_PRESENT | DIGCF_ALLCLASSES | DIGCF_PROFILE);
    if (set == INVALID_HANDLE_VALUE) return pass;
    pass.enumerated = true;
    for (DWORD i = 0;; ++i) {
      SP_DEVINFO_DATA info{};
      info.cbSize = sizeof info;
      if (!enumInfo_(set, i, &info)) break;
      DeviceProperties p;
      p.friendlyName = Property(set, info, SPDRP_FRIENDLYNAME);
      pass.devices.push_back(std::move(p));
    }
    destroyList_(set);
    return pass;
  }

 private:
  // A text property: taken only when the call succeeds and the type is
  // REG_SZ or REG_MULTI_SZ, without the final terminating zero.
  std::wstring Property(HDEVINFO set, SP_DEVINFO_DATA& info, DWORD which) {
    // A property needing more than these 2002 bytes makes the call fail, so it comes back empty
    // rather than cut short.
    BYTE buffer[2002] = {};
    DWORD type = 0;
    DWORD needed = 0;
    if (!registryProperty_(set, &info, which, &type, buffer, sizeof buffer, &needed)) return {};
    if (type != REG_SZ && type != REG_MULTI_SZ) return {};
    const wchar_t* text = reinterpret_cast<const wchar_t*>(buffer);
    // needed counts bytes: "COM1" needs 10, giving 5 characters, and dropping the terminator
    // leaves 4; a multi-string loses only its last zero.
    size_t n = std::min<size_t>(needed, sizeof buffer) / sizeof(wchar_t);
    std::wstring s(text, n);
    if (!s.empty() && s.back() == L'\0') s.pop_back();
    return s;
  }

  win32::BoundLibrary library_{"setupapi.dll"};
  decltype(&SetupDiGetClassDevsW) getClassDevs_ = nullptr;
  decltype(&SetupDiEnumDeviceInterfaces) enumInterfaces_ = nullptr;
  decltype(&SetupDiEnumDeviceInfo) enumInfo_ = nullptr;
  decltype(&SetupDiGetDeviceInterfaceDetailW) interfaceDetail_ = nullptr;
  decltype(&SetupDiDestroyDeviceInfoList) destroyList_ = nullptr;
  decltype(&SetupDiGetDeviceRegistryPropertyW) registryProperty_ = nullptr;
};

}  // namespace

// The string argument is not used.
std::unique_ptr<DeviceScan> CreateNativeDeviceScan(const std::string&) {
  return std::make_unique<SetupApiScan>();
}

}  // namespace platform
