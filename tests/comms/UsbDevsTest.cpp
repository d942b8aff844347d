// The device scan, COM presence and the port candidate list.
#include <algorithm>
#include <string>
#include <vector>

#include "comms/CommsMessages.h"
#include "comms/LanSelect.h"
#include "comms/usbdevs.h"
#include "testsupport/FakeNetwork.h"
#include "testsupport/NetFixture.h"

namespace {

using testsupport::FakeDeviceScan;
using testsupport::FakeNetwork;

class UsbDevs : public testsupport::NetFixture {
 protected:
  // Each test starts with no COM port marked present, so the presence log counts only its own
  // changes. Message boxes are collected in boxes rather than shown. The LAN object is made after
  // net.query is set and reaches the form through lanForm.
  void SetUp() override {
    NetFixture::SetUp();
    std::fill(std::begin(ComPresent), std::end(ComPresent), false);
    CommsMessageBox = [this](const std::string& t) { boxes.push_back(t); };
    net.query = testsupport::AdapterAndLoopback();
    // net is declared before lan, so it is destroyed after the TZEPHLan that holds its address.
    lan = std::make_unique<TZEPHLan>(&net);
    lanForm.FLan = lan.get();
    form.FScan = &scan;
    form.FList = &list;
    form.FLanForm = &lanForm;
  }
  // The message box hook captures this, so it is cleared before the fixture goes away.
  void TearDown() override {
    CommsMessageBox = nullptr;
    NetFixture::TearDown();
  }
  // The visible text of each picker entry, in list order.
  std::vector<std::string> Texts() {
    std::vector<std::string> t;
    for (const auto& e : form.usbdevcb) t.push_back(e.Text);
    return t;
  }
  // ComPresent[n - 1] holds COMn; only COM1 to COM30 are read.
  std::vector<int> Present() {
    std::vector<int> p;
    for (int n = 1; n <= 30; ++n)
      if (ComPresent[n - 1]) p.push_back(n);
    return p;
  }

  FakeNetwork net;
  std::unique_ptr<TZEPHLan> lan;
  TLanSelectForm lanForm;
  FakeDeviceScan scan;
  TUsbList list;
  Tusbdevform form;
  std::vector<std::string> boxes;
};

// Only the USB devices whose names carry the maker's text are listed, each as "usb <description> -
// <friendly name>", and the network cutters follow them. FUsbItemCount counts only the USB
// entries, so the LAN record sits at index 2.
TEST_F(UsbDevs, MakerDevicesComeFirstThenTheNetworkCutters) {
  net.answers = {{"192.168.1.5", 32001, "ZEPH lan"}};
  scan.usb.devices = {{L"Cutter", L"ZEPH Cutter (COM7)", ""},
                      {L"Mouse", L"USB Mouse", ""},
                      {L"Second", L"ZEPH Plain", ""}};
  scan.all.devices = {{L"", L"Communications Port (COM1)", ""},
                      {L"", L"ZEPH E Port (COM9)", ""},
                      {L"", L"Modem (COM123)", ""},
                      {L"", L"Printer", ""}};
  // Runs the USB pass, the all-devices pass and the network search in one go.
  form.RefreshButtonClick();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"usb Cutter - ZEPH Cutter (COM7)",
                                               "usb Second - ZEPH Plain",
                                               "192.168.1.5   ZEPH lan"}));
  EXPECT_EQ(form.FUsbItemCount, 2);
  EXPECT_EQ(PortNameOfDevice(*form.usbdevcb[0].UsbRecord), "COM7");
  // With no bracketed group at the end, the whole friendly name stands as the port name.
  EXPECT_EQ(PortNameOfDevice(*form.usbdevcb[1].UsbRecord), "ZEPH Plain");
  EXPECT_EQ(form.usbdevcb[2].LanRecord, lan->FEquipment[0].get());
  // The COM-port pass keeps ports but not "ZEPH E" ones; COM123 reads as 12.
  ASSERT_EQ(form.FComPorts.size(), 2u);
  EXPECT_EQ(form.FComPorts[0]->FFriendlyName, L"Communications Port (COM1)");
  EXPECT_EQ(form.FComPorts[1]->FFriendlyName, L"Modem (COM123)");
  // COM7 is marked present from the USB cutter's name even though it is not in FComPorts.
  EXPECT_EQ(Present(), (std::vector<int>{1, 7, 12}));
  const std::string log = LogText();
  for (int n : {1, 7, 12}) EXPECT_EQ(Count(log, "port com" + std::to_string(n) + " present changed to true"), 1);
  EXPECT_EQ(Count(log, "192.168.1.5   ZEPH lan\r\n"), 1);
  EXPECT_TRUE(boxes.empty());
}

// A second identical scan logs nothing. COM31 lies past the 30 tracked ports, so the first scan
// logs two lines, for COM3 and COM30, and dropping COM3 adds a third.
TEST_F(UsbDevs, PresenceLinesOnlyForChanges) {
  scan.all.devices = {{L"", L"Port (COM3)", ""}, {L"", L"Port (COM30)", ""}, {L"", L"Port (COM31)", ""}};
  form.ScanDevices();
  form.ScanDevices();
  EXPECT_EQ(Count(LogText(), "present changed"), 2);
  scan.all.devices.erase(scan.all.devices.begin());
  form.ScanDevices();
  const std::string log = LogText();
  EXPECT_EQ(Count(log, "port com3 present changed to false"), 1);
  EXPECT_EQ(Count(log, "present changed"), 3);
  EXPECT_EQ(Present(), (std::vector<int>{30}));
}

TEST_F(UsbDevs, NoMakerDeviceLeavesOnlyTheNetworkEntries) {
  net.answers = {{"192.168.1.5", 32001, "ZEPH lan"}};
  scan.usb.devices = {{L"Mouse", L"USB Mouse", ""}};
  form.RefreshButtonClick();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"192.168.1.5   ZEPH lan"}));
  EXPECT_EQ(form.FUsbItemCount, 0);
}

// A failed USB pass is reported in a box, but the all-devices pass still marks COM2.
TEST_F(UsbDevs, SetupFailuresAreReportedAndTheScanGoesOn) {
  scan.usb = {false, {}};
  scan.all.devices = {{L"", L"Port (COM2)", ""}};
  form.ScanDevices();
  EXPECT_EQ(boxes, (std::vector<std::string>{
                       "usbenumerate:unable to enumerate usb SetupDiGetClassDevsA returned invalid handle"}));
  EXPECT_EQ(Present(), (std::vector<int>{2}));

  boxes.clear();
  // The third field is an error text: the name read fails and the box says so, yet the device is
  // still listed. A failed all-devices pass shows the same handle message as a failed USB pass.
  scan.usb = {true, {{L"", L"", "Access is denied."}}};
  scan.all = {false, {}};
  form.ScanDevices();
  EXPECT_EQ(boxes, (std::vector<std::string>{
                       "usbenumerate:can't get device name Access is denied.",
                       "usbenumerate:unable to enumerate usb SetupDiGetClassDevsA returned invalid handle"}));
  EXPECT_EQ(list.Count(), 1u);  // the device is still listed

  boxes.clear();
  // With the setup library unavailable, the scan lists nothing and stays silent. The missing entry
  // points are reported only by ReportDeviceSetupBinding, one box for each.
  scan.available = false;
  scan.missing = {"SetupDiGetClassDevsW", "SetupDiEnumDeviceInfo"};
  form.ScanDevices();
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_TRUE(boxes.empty());
  ReportDeviceSetupBinding(&scan);
  EXPECT_EQ(boxes, (std::vector<std::string>{"usbdevs:entry point SetupDiGetClassDevsW not found",
                                             "usbdevs:entry point SetupDiEnumDeviceInfo not found"}));
}

// The port is the last bracketed group ending the name, with trailing spaces ignored and nested
// groups allowed. With no such closing group, the whole name is returned.
TEST(PortName, TheGroupThatEndsTheFriendlyName) {
  const std::pair<std::wstring, std::string> cases[] = {
      {L"ZEPH Cutter (COM5)", "COM5"},
      {L"ZEPH Cutter (/dev/ttyUSB0)", "/dev/ttyUSB0"},
      {L"ZEPH Cutter", "ZEPH Cutter"},
      {L"ZEPH Vinyl Cutter (Model 720) (COM7)", "COM7"},
      {L"ZEPH(R) Cutter USB (COM12)", "COM12"},
      {L"ZEPH E-Series (USB) (/dev/ttyUSB0)", "/dev/ttyUSB0"},
      {L"ZEPH Cutter (beta (2)) (COM4)", "COM4"},
      {L"ZEPH: Cutter/Plotter & Co. #1, 24\" [rev. B] (COM9)", "COM9"},
      {L"ZEPH Cutter :-) (COM3) ", "COM3"},
      {L"ZEPH Cutter (Model 2) USB", "ZEPH Cutter (Model 2) USB"},
      {L"ZEPH Cutter COM5)", "ZEPH Cutter COM5)"},
      {L"only ( open", "only ( open"},
  };
  for (const auto& [friendly, port] : cases) {
    TUsbDev d;
    d.FFriendlyName = friendly;
    EXPECT_EQ(PortNameOfDevice(d), port);
  }
}

}  // namespace
