// The whole window program on the headless window layer, in a network
// namespace of its own: it starts on the saved cutter queue, asks the cutter
// simulator for its media height, previews, asks before cutting a plot taller
// than the media, cuts through the built-in driver and closes.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "../tools/cuttersim/SerialSim.h"
#include "app/AppFakes.h"
#include "app/CutterLinkSupport.h"
#include "app/Mainform.h"
#include "app/Startup.h"
#include "driver/CommsSinks.h"
#include "driver/HpglTestSupport.h"
#include "driver/Queues.h"
#include "platform/Registry.h"
#include "platform/RegistryScratch.h"
#include "settings/Option.h"
#include "settings/ZephPrinters.h"

namespace {

using namespace std::chrono_literals;

// The sample artwork: 10.00 by 7.12 inches, 52 segments.
const char* kArtwork = TRIMLINE_SOURCE_DIR "/samples/sample.dat";

class WholeProgram : public linktest::LinkFixture {
 protected:
  void SetUp() override {
    // A fixed folder: the run inside the namespace inherits these variables.
    folder_ = "/tmp/tl-link-e2e";
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    for (const char* v : {"TMPDIR", "HOME", "XDG_DOCUMENTS_DIR"}) ::setenv(v, folder_.c_str(), 1);
    linktest::LinkFixture::SetUp();
    ResetOptionsForTests();
    ResetPrinterObjectForTests();
  }
  void TearDown() override {
    ResetOptionsForTests();
    ResetPrinterObjectForTests();
    linktest::LinkFixture::TearDown();
  }
  std::filesystem::path folder_;
  RegistryScratch hive_;
};

TEST_F(WholeProgram, HeightQueryQuestionCutAndClose) {
  if (linktest::RunInOwnNetwork()) return;
  std::filesystem::copy_file(kArtwork, folder_ / "CorelTemp.dat");
  // The media is two inches high; the plot is more than seven.
  cuttersim::PtyCutter cutter({.Height = 2032});
  driver::Queues(*platform::GetPlatform().registry).Add("Cutter", cutter.Device());
  driver::InstallCommsSinks();
  Toption& o = *GetOptions();
  o.FPrinterName = "Cutter";
  o.FCheckHeight = true;
  // Saved driver properties: one copy of the plot.
  std::vector<uint8_t> block = apptest::CutterBlock(0);
  cutter::WriteU32(block.data(), block.size(), cutter::kRepeatCountOffset, 1);
  std::copy(block.begin(), block.end(), o.FDevMode.begin());
  o.FDevModePresent = true;
  o.SaveOptions();

  std::string heightLabel, sizeLabel;
  bool sawQuery = false;
  PostUntil([&] {
    TMainFrm* w = GetMainForm();
    // The start-up selection has asked for the height and let go of the port.
    if (!w || w->FFirstActivation || w->CutterHeightLbl->Text() == kNoHeightText || w->FPort ||
        CutterPortOpening())
      return false;
    heightLabel = w->CutterHeightLbl->Text();
    sawQuery = w->FCutterHeight == 2032;
    w->PreviewButton->DoClick();
    sizeLabel = w->Label1->Text();
    app_.answers = {true};
    w->PrintButton->DoClick();
    return true;
  });
  std::atomic<bool> done{false}, timedOut{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 1800 && !done; ++i) std::this_thread::sleep_for(100ms);
    if (!done) {
      timedOut = true;
      app_.Terminate();
    }
  });
  RunProgram(app_);
  done = true;
  watchdog.join();

  // The program ended by itself: a successful cut closes the main window.
  EXPECT_FALSE(timedOut);
  EXPECT_TRUE(sawQuery);
  EXPECT_EQ(heightLabel, "Cutter Height 2.00 inches 5.08 cm");
  ASSERT_EQ(app_.questions.size(), 1u) << sizeLabel << "\n" << cutter.Received();
  EXPECT_TRUE(app_.messages.empty()) << app_.messages.front();

  // What the cutter received: height queries, the job, and the confirming query.
  const std::string got = cutter.Received();
  const size_t in = got.find("IN;");
  ASSERT_NE(in, std::string::npos) << got;
  const size_t end = got.rfind(';');
  const hpgl_test::Program p = hpgl_test::Parse(got.substr(in, end + 1 - in));
  ASSERT_TRUE(p.Error.empty()) << p.Error;
  double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
  for (const auto& line : p.Lines)
    for (const auto& pt : line) {
      minX = std::min(minX, pt.X), maxX = std::max(maxX, pt.X);
      minY = std::min(minY, pt.Y), maxY = std::max(maxY, pt.Y);
    }
  // The artwork is 10.00 inches wide along its straight edges (its height
  // on the preview counts the curves' handles); 1016 steps an inch.
  EXPECT_TRUE(sizeLabel.find("(10.00,7.12) inches") != std::string::npos ||
              sizeLabel.find("(7.12,10.00) inches") != std::string::npos)
      << sizeLabel;
  const double w = (maxX - minX) / 1016, h = (maxY - minY) / 1016;
  EXPECT_TRUE(std::abs(std::max(w, h) - 10.00) <= 0.002) << w << " x " << h;
  EXPECT_TRUE(std::min(w, h) > 6.9 && std::min(w, h) <= 7.12) << w << " x " << h;
  // Its first outline, the 4 by 3 inch rectangle, closed, corner for corner.
  ASSERT_FALSE(p.Lines.empty());
  const auto& r = p.Lines.front();
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[4].X, r[0].X);
  EXPECT_EQ(r[4].Y, r[0].Y);
  const double dx = std::abs(r[1].X - r[0].X) + std::abs(r[2].X - r[1].X);
  const double dy = std::abs(r[1].Y - r[0].Y) + std::abs(r[2].Y - r[1].Y);
  EXPECT_TRUE((dx == 4064 && dy == 3048) || (dx == 3048 && dy == 4064)) << dx << " x " << dy;
  EXPECT_EQ(got.substr(got.size() - 11), "\x1b.vheight:\r");
}

}  // namespace
#endif
