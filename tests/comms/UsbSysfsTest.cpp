// The POSIX device scan over a sysfs tree made by the test.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "comms/usbdevs.h"
#include "platform/DeviceScan.h"

namespace {

namespace fs = std::filesystem;

// Writes a sysfs-style attribute ending in a newline, making its folders first.
void Put(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text << "\n";
}

TEST(UsbSysfs, UsbDevicesGetTheirSerialDeviceInTheFriendlyName) {
  // Cleared first so that files left by an earlier run cannot add devices.
  fs::path root = fs::temp_directory_path() / "tl-sysfs-scan";
  fs::remove_all(root);
  fs::path dev = root / "bus/usb/devices";
  // A usb-serial cutter, a cdc-acm device, a hub without any tty.
  Put(dev / "1-1/idVendor", "0403");
  Put(dev / "1-1/idProduct", "6001");
  Put(dev / "1-1/manufacturer", "ZEPH");
  Put(dev / "1-1/product", "Cutter 60");
  // The tty sits straight under the interface here, and under a tty folder for the cdc-acm device;
  // both are found.
  fs::create_directories(dev / "1-1/1-1:1.0/ttyUSB0");
  Put(dev / "1-2/idVendor", "2341");
  Put(dev / "1-2/idProduct", "0043");
  Put(dev / "1-2/product", "Board \xC3\xA9");
  fs::create_directories(dev / "1-2/1-2:1.0/tty/ttyACM0");
  // A name with a colon is an interface, so the scan yields three devices, not four.
  Put(dev / "1-1:1.0/bInterfaceClass", "ff");  // an interface entry, not a device
  Put(dev / "usb1/idVendor", "1d6b");
  Put(dev / "usb1/idProduct", "0002");
  // ttyS0 has a device entry and counts as a serial port; tty1 has none and is left out.
  fs::create_directories(root / "class/tty/ttyS0/device");
  fs::create_directories(root / "class/tty/tty1");

  auto scan = platform::CreateNativeDeviceScan(root.string());
  platform::DevicePass usb = scan->ScanUsbDevices();
  ASSERT_TRUE(usb.enumerated);
  ASSERT_EQ(usb.devices.size(), 3u);
  EXPECT_EQ(usb.devices[0].description, L"Cutter 60");
  // Manufacturer, product and device path make up the friendly name, while the description is the
  // product alone.
  EXPECT_EQ(usb.devices[0].friendlyName, L"ZEPH Cutter 60 (/dev/ttyUSB0)");
  EXPECT_EQ(usb.devices[1].friendlyName, L"Board \u00E9 (/dev/ttyACM0)");
  // With no product text, the name falls back to the vendor and product ids.
  EXPECT_EQ(usb.devices[2].friendlyName, L"USB device 1d6b:0002");

  TUsbDev cutter;
  cutter.FFriendlyName = usb.devices[0].friendlyName;
  EXPECT_EQ(PortNameOfDevice(cutter), "/dev/ttyUSB0");

  platform::DevicePass all = scan->ScanAllDevices();
  ASSERT_EQ(all.devices.size(), 1u);
  EXPECT_EQ(all.devices[0].friendlyName, L"Serial port (/dev/ttyS0)");

  // A root with no bus folder gives a pass that did not enumerate.
  EXPECT_FALSE(platform::CreateNativeDeviceScan((root / "none").string())->ScanUsbDevices().enumerated);
  fs::remove_all(root);
}

TEST(UsbSysfs, ThisMachineScansWithoutError) {
  auto scan = platform::CreateNativeDeviceScan();
  EXPECT_TRUE(scan->Available());
  EXPECT_TRUE(scan->MissingEntryPoints().empty());
  for (const auto& d : scan->ScanUsbDevices().devices) EXPECT_FALSE(d.friendlyName.empty());
}

}  // namespace
#endif
