// The built-in driver's link sinks: a cut job reaches the cutter simulator on
// a serial device, on the first USB cutter and on the first cutter found on
// the network; a job that does not all go out is an error, never a success.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "comms/LanSelect.h"
#include "comms/usbdevs.h"
#include "cuttersim/NetSim.h"
#include "cuttersim/SerialSim.h"
#include "driver/CommsSinks.h"
#include "driver/PortSink.h"
#include "platform/Network.h"
#include "testsupport/FakeNetwork.h"
#include "testsupport/FarCutter.h"
#include "testsupport/LinkFixture.h"
#include "testsupport/OwnNetwork.h"

namespace {

using namespace std::chrono_literals;

const std::string kJob = "IN;SP1;PU0,0;PD1016,0;PD1016,1016;PU;SP0;";
// What follows every job: the media-height command the cutter confirms it by.
const std::string kConfirm = "\x1b.vheight:\r";

class LinkSinks : public testsupport::LinkFixture {
 protected:
  void SetUp() override {
    testsupport::LinkFixture::SetUp();
    net_.query = testsupport::AdapterAndLoopback();
    UseLan(std::make_unique<TZEPHLan>(&net_));
    GetUsbDevForm()->FScan = &scan_;
    sinks_ = driver::MakeCommsSinks();
    for (auto& s : sinks_) driver::AddPortSink(s);
    char dir[] = "/tmp/tl-sinks-XXXXXX";
    if (::mkdtemp(dir) == nullptr) FAIL() << "no folder for the device links";
    devices_ = dir;
  }
  void TearDown() override {
    for (auto& s : sinks_) driver::RemovePortSink(s);
    GetUsbDevForm()->FScan = nullptr;
    GetLanSelectForm()->FLan = nullptr;
    lan_.reset();
    std::error_code ec;
    if (!devices_.empty()) std::filesystem::remove_all(devices_, ec);
    testsupport::LinkFixture::TearDown();
  }
  // The cutter is opened through a link of its own: a terminal's name is
  // handed out again once it closes, possibly to a test running beside this
  // one, so a name must never outlive its cutter.
  std::unique_ptr<cuttersim::PtyCutter> Cutter(cuttersim::HeightOptions o = {}) {
    return std::make_unique<cuttersim::PtyCutter>(o, devices_ + "/tty" + std::to_string(++links_));
  }
  void UseLan(std::unique_ptr<TZEPHLan> Lan) {
    GetLanSelectForm()->FLan = nullptr;
    lan_ = std::move(Lan);
    GetLanSelectForm()->FLan = lan_.get();
  }
  static std::string BigJob(size_t Bytes) {
    std::string j = "IN;SP1;";
    for (int i = 0; j.size() < Bytes; ++i) j += "PD" + std::to_string(i % 9000) + ",0;";
    return j;
  }

  testsupport::FakeNetwork net_;
  testsupport::FakeDeviceScan scan_;
  std::unique_ptr<TZEPHLan> lan_;
  std::vector<std::shared_ptr<driver::PortSink>> sinks_;
  std::string devices_;
  int links_ = 0;
};

TEST_F(LinkSinks, SerialDeviceReceivesShortAndLongJobsWhole) {
  auto cutter = Cutter();
  const std::string line = driver::SendToPort(cutter->Device(), kJob);
  EXPECT_NE(line.find(cutter->Device()), std::string::npos) << line;
  // A short text goes out with the carriage return that ends a command.
  EXPECT_EQ(cutter->Received(), kJob + "\r" + kConfirm);

  auto second = Cutter();
  const std::string big = BigJob(60000);  // three times the port's queue
  driver::SendToPort(second->Device(), big);
  EXPECT_EQ(second->Received(), big + kConfirm);
}

TEST_F(LinkSinks, DeviceThatIsGoneSilentOrVanishesIsAnError) {
  auto silent = Cutter({.Silent = true});
  EXPECT_THROW(driver::SendThroughPort(silent->Device(), kJob), driver::PortError);
  EXPECT_EQ(silent->Received().substr(0, kJob.size()), kJob);

  auto gone = Cutter();
  const std::string device = gone->Device();
  gone->Vanish();
  try {
    driver::SendThroughPort(device, kJob, 1);
    ADD_FAILURE() << "a port that never opened counted as sent";
  } catch (const driver::PortError& e) {
    EXPECT_NE(std::string(e.what()).find("does not open"), std::string::npos) << e.what();
  }

  auto cutter = Cutter();
  const std::string big = BigJob(400000);
  std::function<void()> watch = [&] {
    if (cutter->Received().size() > 2000)
      cutter->Vanish();
    else
      app_.Post(watch);
  };
  app_.Post(watch);
  EXPECT_THROW(driver::SendThroughPort(cutter->Device(), big), driver::PortError);
  EXPECT_LT(cutter->Received().size(), big.size());
}

// A raw device (a USB printer port, here the null device) takes the job as it
// is: it has no line to answer a query on.
TEST_F(LinkSinks, RawCharacterDeviceTakesTheJobWithoutAQuery) {
  const std::string line = driver::SendToPort("/dev/null", kJob);
  EXPECT_EQ(line, "Cut job sent to /dev/null");
}

TEST_F(LinkSinks, JobToASilentCutterEndsAsAFailureOnceWaitsAreCancelled) {
  auto silent = Cutter({.Silent = true});
  app_.Post([] { SetPortWaitsCancelled(true); });
  const auto start = std::chrono::steady_clock::now();
  try {
    driver::SendThroughPort(silent->Device(), kJob);
    ADD_FAILURE() << "a cancelled job counted as sent";
  } catch (const driver::PortError& e) {
    EXPECT_NE(std::string(e.what()).find("cancelled"), std::string::npos) << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(LinkSinks, UsbGoesToTheFirstUsbCutterAndFailsWithoutOne) {
  EXPECT_THROW(driver::SendToPort("USB", kJob), driver::PortError);
  auto first = Cutter(), second = Cutter();
  for (auto* c : {first.get(), second.get()}) {
    const std::string d = c->Device();
    scan_.usb.devices.push_back({L"Cutter", L"ZEPH Cutter (" + std::wstring(d.begin(), d.end()) + L")", ""});
  }
  driver::SendToPort("usb", kJob);
  EXPECT_EQ(first->Received(), kJob + "\r" + kConfirm);
  EXPECT_EQ(second->Received(), "");
}

TEST_F(LinkSinks, LanGoesToTheFirstCutterFoundInItsOwnNetwork) {
  if (testsupport::RunInOwnNetwork()) return;
  // The cutter is another host, on the far side of a link: the program holds
  // the discovery port here, and searches the link's network.
  testsupport::FarCutter far;
  ASSERT_TRUE(far.far.Up());
  // Inside the namespace: the real sockets, discovery and TCP session.
  auto& p = platform::GetPlatform();
  if (!p.network) p.network = platform::CreateNativeNetwork();
  UseLan(std::make_unique<TZEPHLan>(p.network.get()));
  try {
    driver::SendToPort("LAN", kJob);
    ADD_FAILURE() << "sent with no cutter on the network";
  } catch (const driver::PortError& e) {
    EXPECT_NE(std::string(e.what()).find("No cutter answered"), std::string::npos) << e.what();
  }

  far.Start();
  const std::string line = driver::SendToPort("LAN", kJob);
  EXPECT_NE(line.find("lan10.78.0.2"), std::string::npos) << line;
  EXPECT_EQ(far.cutter->Delivered(), kJob + "\r" + kConfirm);
}

TEST_F(LinkSinks, NakingCutterIsAnError) {
  if (testsupport::RunInOwnNetwork()) return;
  // The cutter is another host, on the far side of a link: the program holds
  // the discovery port here, and searches the link's network.
  testsupport::FarCutter far;
  ASSERT_TRUE(far.far.Up());
  auto& p = platform::GetPlatform();
  if (!p.network) p.network = platform::CreateNativeNetwork();
  UseLan(std::make_unique<TZEPHLan>(p.network.get()));
  cuttersim::TcpOptions o;
  o.nakRate = 1.0;
  far.Start(o);
  EXPECT_THROW(driver::SendToPort("LAN", kJob), driver::PortError);
  EXPECT_GT(far.responder->Requests(), 0);
  EXPECT_EQ(far.cutter->Delivered(), "");
}

}  // namespace
#endif
