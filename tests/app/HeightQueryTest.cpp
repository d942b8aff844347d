// The printer selection handler's port steps and media-height query, with the
// built-in spooler's queues and the cutter simulator on pseudo-terminals.
#include <gtest/gtest.h>

#include "app/HeightQuery.h"

namespace {

TEST(HeightReply, OneParserForEveryCaller) {
  using cutterquery::ReadHeightReply;
  constexpr TEndReason CR = TEndReason::CRReceived, Late = TEndReason::Timeout,
                       Long = TEndReason::TooManyChars;
  struct C {
    std::string Reply;
    TEndReason End;
    int32_t Leading;
    bool Valid;
    const char* Why;  // a word of the error
  } cases[] = {
      {"24384", CR, 24384, true, ""},
      {"  1200", CR, 1200, true, ""},
      {"-5", CR, -5, true, ""},
      {"+7", CR, 7, true, ""},
      {"2147483647", CR, INT32_MAX, true, ""},
      {"12ab", CR, 12, false, "not a whole number"},
      {"12 ", CR, 12, false, "not a whole number"},
      {"abc", CR, 0, false, "not a whole number"},
      {"-", CR, 0, false, "not a whole number"},
      {"", CR, 0, false, "empty"},
      // A number too large for any media is no height: it must not pass for
      // the largest one.
      {"2147483648", CR, 0, false, "larger than any media"},
      {std::string(80, '7'), Long, 0, false, "longer than 80"},
      {"1200", Late, 1200, false, "carriage return"},
      {"", Late, 0, false, "did not answer"},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.Reply);
    const cutterquery::THeightReply r = ReadHeightReply(c.Reply, c.End);
    EXPECT_EQ(r.Leading, c.Leading);
    EXPECT_EQ(r.Valid, c.Valid);
    EXPECT_EQ(r.Reply, c.Reply);
    if (c.Valid)
      EXPECT_EQ(r.Error, "");
    else
      EXPECT_NE(r.Error.find(c.Why), std::string::npos) << r.Error;
  }
  EXPECT_EQ(HeightLabelText(24384), "Cutter Height 24.00 inches 60.96 cm");
  EXPECT_EQ(HeightLabelText(1200), "Cutter Height 1.18 inches 3.00 cm");
}

}  // namespace

#ifndef _WIN32
#include "app/Mainform.h"
#include "app/ProgressForm.h"
#include "comms/LanSelect.h"
#include "comms/PortOut.h"
#include "comms/usbdevs.h"
#include "cuttersim/NetSim.h"
#include "cuttersim/SerialSim.h"
#include "driver/Queues.h"
#include "platform/Network.h"
#include "platform/Registry.h"
#include "settings/Option.h"
#include "settings/ZephPrinters.h"
#include "testsupport/FakeNetwork.h"
#include "testsupport/FakeSpooler.h"
#include "testsupport/PipelineFakes.h"
#include "testsupport/FarCutter.h"
#include "testsupport/LinkFixture.h"
#include "testsupport/OwnNetwork.h"
#include "testsupport/RegistryScratch.h"

namespace {

using cuttersim::HeightOptions;
using cuttersim::PtyCutter;

class SelectionHandler : public testsupport::LinkFixture {
 protected:
  void SetUp() override {
    testsupport::LinkFixture::SetUp();
    net_.query = testsupport::AdapterAndLoopback();
    lan_ = std::make_unique<TZEPHLan>(&net_);
    GetLanSelectForm()->FLan = lan_.get();
    GetUsbDevForm()->FScan = &scan_;
  }
  void TearDown() override {
    form_.reset();
    progress_.reset();
    GetUsbDevForm()->FScan = nullptr;
    GetLanSelectForm()->FLan = nullptr;
    lan_.reset();
    testsupport::LinkFixture::TearDown();
  }

  void AddQueue(const std::string& Name, const std::string& Port) {
    driver::Queues(*platform::GetPlatform().registry).Add(Name, Port);
  }
  void AddUsbCutter(const std::string& Device) {
    scan_.usb.devices.push_back({L"Cutter", L"ZEPH Cutter (" + Wide(Device) + L")", ""});
  }
  static std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

  TMainFrm& Start(bool CheckHeight) {
    // As stored: a single cutter queue is selected, and maybe queried, at start.
    Context().Options().FCheckHeight = CheckHeight;
    progress_ = std::make_unique<TProgressFrm>();
    TMainFrmDeps d;
    d.Versions = {&version_};
    d.Progress = progress_.get();
    d.PictureFolder = std::string(TRIMLINE_PICTURES) + "/";
    form_ = std::make_unique<TMainFrm>(Context().Get(), d);
    form_->Show();
    form_->CheckHeightCB->SetChecked(CheckHeight);
    return *form_;
  }
  // The user picks the queue in the drop-down list.
  void Select(const std::string& Name) {
    const auto& items = form_->PrinterCB->Items();
    const auto it = std::find(items.begin(), items.end(), Name);
    ASSERT_NE(it, items.end()) << Name;
    form_->PrinterCB->DoSelect(int(it - items.begin()));
  }
  // A port the window holds from before the selection.
  TPortOut* HoldOldPort() {
    form_->FPort = TPortOut::Create("none", 9600, 0, 8, 0, 20000, false, "");
    return form_->FPort.get();
  }

  testsupport::RegistryScratch hive_;
  testsupport::FakeNetwork net_;
  testsupport::FakeDeviceScan scan_;
  std::unique_ptr<TZEPHLan> lan_;
  testsupport::FakeVersion version_;
  std::unique_ptr<TProgressFrm> progress_;
  std::unique_ptr<TMainFrm> form_;
};

TEST_F(SelectionHandler, SerialQueueReportsTheMediaHeight) {
  struct C {
    const char* Name;
    HeightOptions Cutter;
    int32_t Height;
    std::string Label;
  } cases[] = {
      {"plain reply", {.Height = 24384}, 24384, "Cutter Height 24.00 inches 60.96 cm"},
      {"line feed first", {.Height = 1200, .LfBefore = true}, 1200, "Cutter Height 1.18 inches 3.00 cm"},
      // The number is kept, but a reply without its carriage return is not shown.
      {"no carriage return", {.Height = 1200, .NoCr = true}, 1200, kNoHeightText},
      {"silent cutter", {.Silent = true}, 0, kNoHeightText},
  };
  std::vector<std::unique_ptr<PtyCutter>> cutters;
  for (const C& c : cases) {
    cutters.push_back(std::make_unique<PtyCutter>(c.Cutter));
    AddQueue(c.Name, cutters.back()->Device());
  }
  Start(true);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const C& c = cases[i];
    PtyCutter& cutter = *cutters[i];
    SCOPED_TRACE(c.Name);
    Select(c.Name);
    EXPECT_EQ(form_->FCutterHeight, c.Height);
    EXPECT_EQ(form_->CutterHeightLbl->Text(), c.Label);
    EXPECT_EQ(form_->FPortName, cutter.Device());
    EXPECT_GE(cutter.Commands(), 1);
    EXPECT_EQ(cutter.Received().substr(0, 11), "\x1b.vheight:\r");
    // The port goes again after the query.
    EXPECT_EQ(form_->FPort, nullptr);
    EXPECT_EQ(form_->Caption(), "Trimline for CorelDRAW ");
  }
  EXPECT_EQ(Count(LogText(), ":Open Menu Click\r\n"), 4);
  EXPECT_EQ(Count(LogText(), ":Close Menu Click\r\n"), 4);
}

TEST_F(SelectionHandler, CheckBoxOffSetsThePortAndReleasesTheOldOneWithoutAQuery) {
  PtyCutter cutter(HeightOptions{});
  AddQueue("Cutter", cutter.Device());
  Start(false);
  HoldOldPort();
  Select("Cutter");
  EXPECT_EQ(form_->FPortName, cutter.Device());
  EXPECT_EQ(form_->FPort, nullptr);
  EXPECT_EQ(form_->FCutterHeight, 0);
  EXPECT_EQ(cutter.Commands(), 0);
  // Not asked, so nothing failed: the height line says nothing.
  EXPECT_EQ(form_->CutterHeightLbl->Text(), "");
}

// A port the window still held (its query failed before it was closed) goes
// with the next selection, and so does its name in the caption.
TEST_F(SelectionHandler, ReleasedPortLeavesTheCaption) {
  PtyCutter cutter(HeightOptions{});
  AddQueue("Cutter", cutter.Device());
  AddQueue("To file", "FILE Output");
  Start(false);
  form_->FPortName = cutter.Device();
  ASSERT_TRUE(form_->EnsureCutterPort());
  ASSERT_EQ(form_->Caption(), "Trimline for CorelDRAW " + cutter.Device());
  Select("To file");
  EXPECT_EQ(form_->FPort, nullptr);
  EXPECT_EQ(form_->Caption(), "Trimline for CorelDRAW ");
}

TEST_F(SelectionHandler, FileOutputQueueAssumesItsHeightAndAsksNothing) {
  AddQueue("To file", "FILE Output");
  Start(true);
  HoldOldPort();
  Select("To file");
  EXPECT_EQ(form_->FPortName, "");
  EXPECT_EQ(form_->FCutterHeight, 131064);
  // A file is never asked: no "unable" line for it.
  EXPECT_EQ(form_->CutterHeightLbl->Text(), "");
  EXPECT_EQ(form_->FPort, nullptr);
  EXPECT_EQ(Count(LogText(), "Open Menu Click"), 0);
}

TEST_F(SelectionHandler, UsbQueueTakesTheFirstUsbCutter) {
  PtyCutter first({.Height = 24384}), second({.Height = 1200});
  AddUsbCutter(first.Device());
  AddUsbCutter(second.Device());
  AddQueue("Usb", "USB");
  Start(true);
  Select("Usb");
  EXPECT_EQ(form_->FPortName, first.Device());
  EXPECT_EQ(form_->FCutterHeight, 24384);
  EXPECT_EQ(form_->CutterHeightLbl->Text(), "Cutter Height 24.00 inches 60.96 cm");
  EXPECT_EQ(second.Commands(), 0);
}

TEST_F(SelectionHandler, LanOrUsbQueueWithoutItsDeviceEndsAndLeavesTheOldPort) {
  // A cutter answers on the network, but none is on USB.
  net_.answers = {{"192.168.1.5", 32001, "ZEPH cutter"}};
  AddQueue("Usb", "USB");
  AddQueue("Lan", "LAN");
  Start(true);
  TPortOut* old = HoldOldPort();
  Select("Usb");
  ASSERT_EQ(lan_->FEquipment.size(), 1u);
  EXPECT_EQ(GetUsbDevForm()->FUsbItemCount, 0);
  EXPECT_EQ(form_->FPortName, "");
  EXPECT_EQ(form_->FPort.get(), old);
  // The height was asked for and there is no cutter to give it.
  EXPECT_EQ(form_->CutterHeightLbl->Text(), kNoHeightText);

  // Nothing answers on the network.
  net_.answers.clear();
  Select("Lan");
  EXPECT_TRUE(lan_->FEquipment.empty());
  EXPECT_EQ(form_->FPortName, "");
  EXPECT_EQ(form_->FPort.get(), old);
  EXPECT_EQ(form_->FCutterHeight, 0);
  EXPECT_EQ(Count(LogText(), "Open Menu Click"), 0);
}

TEST_F(SelectionHandler, LanQueueAsksTheCutterFoundInItsOwnNetwork) {
  if (testsupport::RunInOwnNetwork()) return;
  // The cutter is another host, on the far side of a link: the program holds
  // the discovery port here, and searches the link's network.
  testsupport::FarCutter far;
  ASSERT_TRUE(far.far.Up());
  auto& p = platform::GetPlatform();
  if (!p.network) p.network = platform::CreateNativeNetwork();
  GetLanSelectForm()->FLan = nullptr;
  lan_ = std::make_unique<TZEPHLan>(p.network.get());
  GetLanSelectForm()->FLan = lan_.get();
  cuttersim::TcpOptions o;
  o.height = "24384";
  far.Start(o);
  AddQueue("Lan", "LAN");
  Start(true);
  Select("Lan");
  EXPECT_EQ(form_->FPortName, "lan10.78.0.2");
  EXPECT_EQ(form_->FHeightReply, "24384");
  EXPECT_EQ(form_->FCutterHeight, 24384);
  EXPECT_EQ(form_->CutterHeightLbl->Text(), "Cutter Height 24.00 inches 60.96 cm");
  EXPECT_EQ(form_->FPort, nullptr);
}

TEST_F(SelectionHandler, PortThatNeverOpensGivesUpInTimeAndSaysWhy) {
  const std::string gone = (logDir_ / "gone").string();
  {
    std::ofstream(gone).put('x');  // the queue needs a device that exists when it is made
  }
  AddQueue("Gone", gone);
  std::filesystem::remove(gone);
  AddQueue("To file", "FILE Output");
  Start(true);
  form_->FOpenWaitSeconds = 1;
  std::string seen;
  bool lockedDuringWait = false;
  PostUntil([&] {
    const std::string status = form_->StatusBar1->Text();
    if (status.rfind("waiting to open " + gone + " ", 0) != 0) return false;
    seen = status;
    lockedDuringWait = form_->Busy() && !form_->PrinterCB->Enabled() && !form_->PrintButton->Enabled();
    Select("To file");  // a click on the locked list changes nothing
    return true;
  });
  const auto start = std::chrono::steady_clock::now();
  Select("Gone");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_NE(seen.find("Unable to open port"), std::string::npos) << seen;
  EXPECT_TRUE(lockedDuringWait);
  ASSERT_EQ(app_.messages.size(), 1u);
  EXPECT_EQ(app_.messages[0].rfind("can't open serial port " + gone + "\r", 0), 0u) << app_.messages[0];
  EXPECT_NE(app_.messages[0].find("did not open within"), std::string::npos) << app_.messages[0];
  EXPECT_EQ(form_->PrinterCB->Text(), "Gone");
  EXPECT_EQ(form_->FCutterHeight, 0);
  EXPECT_EQ(form_->CutterHeightLbl->Text(), kNoHeightText);
  EXPECT_EQ(form_->FPort, nullptr);
  EXPECT_FALSE(CutterPortOpening());
  EXPECT_FALSE(form_->Busy());
  EXPECT_TRUE(form_->PrinterCB->Enabled());
  // The window takes the user's next choice.
  Select("To file");
  EXPECT_EQ(form_->FCutterHeight, 131064);
  EXPECT_EQ(form_->CutterHeightLbl->Text(), "");
}

TEST_F(SelectionHandler, SelectionDuringAQueryWaitsForItsEnd) {
  PtyCutter slow({.Height = 24384, .ReplyDelayMs = 800});
  AddQueue("Slow", slow.Device());
  AddQueue("To file", "FILE Output");
  Start(true);
  bool locked = false;
  PostUntil([&] {
    if (slow.Commands() < 1) return false;
    locked = !form_->PrinterCB->Enabled() && !form_->PrintButton->Enabled() &&
             !form_->PreviewButton->Enabled() && !form_->PropertyButton->Enabled() &&
             app_.GetCursor() == ui::Cursor::HourGlass;
    Select("To file");
    form_->PrintButton->DoClick();
    return true;
  });
  Select("Slow");
  EXPECT_TRUE(locked);
  EXPECT_EQ(form_->FCutterHeight, 24384);
  EXPECT_EQ(form_->CutterHeightLbl->Text(), "Cutter Height 24.00 inches 60.96 cm");
  EXPECT_EQ(form_->PrinterCB->Text(), "Slow");
  EXPECT_EQ(form_->FPort, nullptr);
  EXPECT_EQ(version_.cuts, 0);
  EXPECT_TRUE(form_->PrintButton->Enabled());
  EXPECT_EQ(app_.GetCursor(), ui::Cursor::Default);
  Select("To file");
  EXPECT_EQ(form_->FCutterHeight, 131064);
}

// Closing the window while the selection waits for a port or for a reply ends
// the wait at once: no hidden process lives on, and no box pops up for it.
TEST_F(SelectionHandler, ClosingTheWindowEndsAWaitForThePortOrItsReply) {
  const std::string gone = (logDir_ / "gone").string();
  {
    std::ofstream(gone).put('x');
  }
  AddQueue("Gone", gone);
  std::filesystem::remove(gone);
  PtyCutter silent({.Silent = true});
  AddQueue("Silent", silent.Device());
  struct C {
    const char* Queue;
    std::function<bool()> Waiting;
  } cases[] = {
      {"Gone", [&] { return form_->StatusBar1->Text().rfind("waiting to open", 0) == 0; }},
      {"Silent", [&] { return silent.Commands() >= 1; }},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.Queue);
    Context().Options().FPrinterName.clear();  // the closed window saved its queue
    Start(true);
    PostUntil([&] {
      if (!c.Waiting()) return false;
      form_->Close();
      return true;
    });
    const auto start = std::chrono::steady_clock::now();
    Select(c.Queue);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_TRUE(form_->Closed());
    EXPECT_TRUE(app_.Terminated());
    EXPECT_TRUE(app_.messages.empty()) << app_.messages.front();
    EXPECT_FALSE(CutterPortOpening());
    EXPECT_EQ(form_->FCutterHeight, 0);
    // Another main window of the same process (as in these tests) waits again.
    form_.reset();
    SetPortWaitsCancelled(false);
  }
}

}  // namespace
#endif
