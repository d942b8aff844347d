// The whole window program against the cutter simulator, shared by the runs on
// each window backend: it starts on the saved cutter queue, asks the simulator
// for its media height, previews, asks before cutting a plot taller than the
// media, cuts through the built-in driver and closes itself.
#pragma once
#ifndef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "app/Mainform.h"
#include "app/Startup.h"
#include "cuttersim/SerialSim.h"
#include "driver/BuiltInSpooler.h"
#include "driver/CommsSinks.h"
#include "driver/Queues.h"
#include "platform/Registry.h"
#include "settings/Option.h"
#include "settings/ZephPrinters.h"
#include "testsupport/FakeSpooler.h"
#include "testsupport/HpglReader.h"
#include "testsupport/LinkFixture.h"
#include "testsupport/OwnNetwork.h"
#include "testsupport/ProgramWatchdog.h"
#include "testsupport/RegistryScratch.h"
#include "ui/Application.h"

namespace testsupport {

// The sample artwork: 10.00 by 7.12 inches, 52 segments.
inline const char* const kArtwork = TRIMLINE_SOURCE_DIR "/samples/sample.dat";
// The media is two inches high; the plot is more than seven.
inline constexpr int kMediaHeight = 2032;

// What the main window showed on the way.
struct Seen {
  std::string heightLabel, sizeLabel;
  bool sawQuery = false;
};

class WholeProgramFixture : public LinkFixture {
 protected:
  // The program's temporary, home and documents folders point at one folder,
  // base plus the process id: runs from other build folders may go on at the
  // same time. The run inside the namespace inherits its parent's.
  explicit WholeProgramFixture(std::string base) : base_(std::move(base)) {}

  void SetUp() override {
    if (const char* inherited = std::getenv(kFolderVariable)) {
      folder_ = inherited;
    } else {
      folder_ = base_ + "-" + std::to_string(::getpid());
      ::setenv(kFolderVariable, folder_.c_str(), 1);
      ownsFolder_ = true;
    }
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    for (const char* v : kFolderPointers) {
      const char* old = std::getenv(v);
      saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
      ::setenv(v, folder_.c_str(), 1);
    }
    LinkFixture::SetUp();
  }
  void TearDown() override {
    LinkFixture::TearDown();
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name, value->c_str(), 1);
      else
        ::unsetenv(name);
    }
    if (!ownsFolder_) return;
    ::unsetenv(kFolderVariable);
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  // The artwork from the drawing program, the cutter's queue and the saved
  // options: check the height, one copy of the plot.
  void PrepareCutterQueue(cuttersim::PtyCutter& cutter) {
    std::filesystem::copy_file(kArtwork, folder_ / "CorelTemp.dat");
    driver::Queues(*platform::GetPlatform().registry).Add("Cutter", cutter.Device());
    driver::InstallBuiltInSpooler(platform::GetPlatform());
    driver::InstallCommsSinks();
    Toption& o = Context().Options();
    o.FPrinterName = "Cutter";
    o.FCheckHeight = true;
    std::vector<uint8_t> block = CutterBlock(0);
    cutter::WriteU32(block.data(), block.size(), cutter::kRepeatCountOffset, 1);
    std::copy(block.begin(), block.end(), o.FDevMode.begin());
    o.FDevModePresent = true;
    o.SaveOptions();
  }

  // The sample artwork Copies times side by side, 11 inches apart, as the
  // node file: a job of about 4 KB a copy.
  void WriteArtwork(int Copies) {
    std::ifstream in(kArtwork, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    std::ofstream out(folder_ / "CorelTemp.dat", std::ios::binary);
    for (int k = 0; k < Copies; ++k) {
      std::stringstream lines(all.str());
      for (std::string line; std::getline(lines, line, '\n');) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::stringstream f(line);
        std::vector<std::string> fields;
        for (std::string x; f >> x;) fields.push_back(x);
        if (fields.size() < 8) continue;
        // Anchor and next point move; handle lengths and angles stay.
        for (int i : {0, 6}) fields[i] = std::to_string(std::stod(fields[i]) + 11.0 * k);
        for (size_t i = 0; i < fields.size(); ++i) out << (i ? " " : "") << fields[i];
        out << "\r\n";
      }
    }
  }

  // The user's part, on the window thread: once the start-up selection has
  // asked for the height and let go of the port and the first preview is
  // drawn, Preview, then Print.
  // beforeCut readies the answer to the question. False while it waits.
  static bool PreviewAndCut(Seen& seen, const std::function<void()>& beforeCut) {
    TMainFrm* w = GetMainForm();
    if (!w || w->FFirstActivation || w->CutterHeightLbl->Text() == kNoHeightText || w->FPort ||
        CutterPortOpening() || w->Busy())
      return false;
    seen.heightLabel = w->CutterHeightLbl->Text();
    seen.sawQuery = w->FCutterHeight == kMediaHeight;
    w->PreviewButton->DoClick();
    seen.sizeLabel = w->Label1->Text();
    beforeCut();
    w->PrintButton->DoClick();
    return true;
  }

  // Runs the program on app to its end; true when the watchdog had to step in.
  bool RunWithWatchdog(ui::Application& app, std::chrono::milliseconds limit = std::chrono::seconds(180)) {
    return RunProgramWithWatchdog(app, [this] { return Context().Get(); }, limit);
  }

  // The run's outcome: the program ended by itself (a successful cut closes
  // the main window), one question and no message; the cutter got the height
  // queries, the job and the confirming query.
  static void CheckRun(bool timedOut, const Seen& seen, const std::vector<std::string>& questions,
                       const std::vector<std::string>& messages, const std::string& got) {
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(seen.sawQuery);
    EXPECT_EQ(seen.heightLabel, "Cutter Height 2.00 inches 5.08 cm");
    ASSERT_EQ(questions.size(), 1u) << seen.sizeLabel << "\n" << got;
    EXPECT_TRUE(messages.empty()) << messages.front();

    const size_t in = got.find("IN;");
    ASSERT_NE(in, std::string::npos) << got;
    const size_t end = got.rfind(';');
    const Program p = Parse(got.substr(in, end + 1 - in));
    ASSERT_TRUE(p.Error.empty()) << p.Error;
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    for (const auto& line : p.Lines)
      for (const auto& pt : line) {
        minX = std::min(minX, pt.X), maxX = std::max(maxX, pt.X);
        minY = std::min(minY, pt.Y), maxY = std::max(maxY, pt.Y);
      }
    // The artwork is 10.00 inches wide along its straight edges (its height
    // on the preview counts the curves' handles); 1016 steps an inch.
    EXPECT_TRUE(seen.sizeLabel.find("(10.00,7.12) inches") != std::string::npos ||
                seen.sizeLabel.find("(7.12,10.00) inches") != std::string::npos)
        << seen.sizeLabel;
    const double w = (maxX - minX) / 1016, h = (maxY - minY) / 1016;
    EXPECT_TRUE(std::abs(std::max(w, h) - 10.00) <= 0.002) << w << " x " << h;
    EXPECT_TRUE(std::min(w, h) > 6.9 && std::min(w, h) <= 7.12) << w << " x " << h;
    // Its 4 by 3 inch rectangle, closed corner for corner (the driver picks
    // the order and the corner it starts at), and run on along its first side
    // by the overcut (0.5 mm, 20 steps).
    const auto rectangle = std::find_if(p.Lines.begin(), p.Lines.end(), [](const auto& r) {
      if (r.size() != 6 || r[4].X != r[0].X || r[4].Y != r[0].Y) return false;
      const double dx = std::abs(r[1].X - r[0].X) + std::abs(r[2].X - r[1].X);
      const double dy = std::abs(r[1].Y - r[0].Y) + std::abs(r[2].Y - r[1].Y);
      return (dx == 4064 && dy == 3048) || (dx == 3048 && dy == 4064);
    });
    ASSERT_NE(rectangle, p.Lines.end()) << got;
    const auto& r = *rectangle;
    EXPECT_EQ(std::abs(r[5].X - r[0].X) + std::abs(r[5].Y - r[0].Y), 20);
    EXPECT_EQ((r[5].X - r[0].X) * (r[1].Y - r[0].Y), (r[5].Y - r[0].Y) * (r[1].X - r[0].X));
    EXPECT_EQ(got.substr(got.size() - 11), "\x1b.vheight:\r");
  }

  static constexpr const char* kFolderVariable = "TL_WHOLE_PROGRAM_FOLDER";
  static constexpr const char* kFolderPointers[] = {"TMPDIR", "HOME", "XDG_DOCUMENTS_DIR"};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
  std::string base_;
  bool ownsFolder_ = false;
  std::filesystem::path folder_;
  RegistryScratch hive_;
};

}  // namespace testsupport
#endif
