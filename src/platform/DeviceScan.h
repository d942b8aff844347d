// DeviceScan service: the machine's USB devices and its serial ports, as the
// device-setup interface describes them (description and friendly name).
#pragma once
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct DeviceProperties {
  std::wstring description;   // empty when the device has none
  std::wstring friendlyName;  // empty when the device has none
  // The system's text for why the device's details could not be read; empty
  // when they were read. The device is still listed.
  std::string detailError;
};

struct DevicePass {
  bool enumerated = false;  // false: the system gave no device set
  std::vector<DeviceProperties> devices;
};

class DeviceScan {
 public:
  virtual ~DeviceScan() = default;
  // Names of the device-setup entry points that the library lacked when it
  // was bound at start; a scan then finds nothing.
  virtual std::vector<std::string> MissingEntryPoints() = 0;
  // Whether the device-setup interface could be bound at all.
  virtual bool Available() = 0;
  // USB pass: one entry per present USB device.
  virtual DevicePass ScanUsbDevices() = 0;
  // Second pass: every present device of any class, friendly name only.
  virtual DevicePass ScanAllDevices() = 0;
};

// The device scan of this build. root replaces the system folder that
// describes the devices (POSIX: "/sys"), for tests; empty for the real one.
std::unique_ptr<DeviceScan> CreateNativeDeviceScan(const std::string& root = {});

}  // namespace platform
