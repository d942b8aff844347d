// The device-setup library bound by name, and a scan through it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comms/CommsMessages.h"
#include "comms/usbdevs.h"
#include "platform/DeviceScan.h"
#include "platform/Platform.h"

namespace {

TEST(UsbSetupApi, LibraryBindsAndBothPassesRun) {
  auto scan = platform::CreateNativeDeviceScan();
  EXPECT_TRUE(scan->MissingEntryPoints().empty());
  ASSERT_TRUE(scan->Available());
  platform::DevicePass usb = scan->ScanUsbDevices();
  platform::DevicePass all = scan->ScanAllDevices();
  EXPECT_TRUE(usb.enumerated);
  EXPECT_TRUE(all.enumerated);
  for (const auto& d : usb.devices) EXPECT_TRUE(d.detailError.empty()) << d.detailError;
}

TEST(UsbSetupApi, ScanAndCandidateListWithoutMessages) {
  auto scan = platform::CreateNativeDeviceScan();
  std::vector<std::string> boxes;
  CommsMessageBox = [&](const std::string& t) { boxes.push_back(t); };
  ReportDeviceSetupBinding(scan.get());
  TUsbList list;
  Tusbdevform form;
  form.FScan = scan.get();
  form.FList = &list;
  form.ScanDevices();
  CommsMessageBox = nullptr;
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  // Whatever the machine has: every COM port the scan keeps names a COM port.
  for (TUsbDev* d : form.FComPorts) EXPECT_NE(d->FFriendlyName.find(L"(COM"), std::wstring::npos);
}

}  // namespace
