// Cut end to end through the built-in spooler and cutter driver of the Linux
// build: node file, Cut, HP-GL file, and the geometry hp2xx draws from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include "pipeline/Main110.h"
#include "platform/Environment.h"
#include "platform/Platform.h"
#include "settings/CutterDriver.h"
#include "settings/Option.h"
#include "settings/ZephPrinters.h"
#include "testsupport/PipelineFakes.h"
#include "testsupport/PlatformScope.h"
#include "testsupport/TempFolder.h"
#ifndef _WIN32
#include "driver/BuiltInSpooler.h"
#endif

namespace pipeline {
namespace {

using testsupport::FakePipelineHost;
using testsupport::TempFolderTest;

namespace fs = std::filesystem;

struct Box {
  double w = 0, h = 0;  // inches
  int points = 0;
};

// The bounding box of everything hp2xx draws, at true size (72 units an inch).
Box Hp2xxBox(const std::string& plt, const std::string& svg) {
  std::string cmd = "hp2xx -q -t -m svg -f '" + svg + "' '" + plt + "' > /dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream in(svg);
  std::stringstream all;
  all << in.rdbuf();
  std::string text = all.str();
  std::regex pt(R"([ML] (-?[0-9.]+), (-?[0-9.]+))");
  double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
  Box b;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pt); it != std::sregex_iterator();
       ++it) {
    double x = std::stod((*it)[1]), y = std::stod((*it)[2]);
    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    ++b.points;
  }
  if (b.points) b.w = (x1 - x0) / 72, b.h = (y1 - y0) / 72;
  return b;
}

class CutEndToEnd : public TempFolderTest {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "the built-in cutter driver belongs to the Linux build";
#endif
    if (std::system("hp2xx -h > /dev/null 2>&1") != 0 &&
        std::system("command -v hp2xx > /dev/null") != 0)
      GTEST_SKIP() << "hp2xx is not installed";
    TempFolderTest::SetUp();
    platform_.emplace();
#ifndef _WIN32
    driver::InstallBuiltInSpooler(platform::GetPlatform());
#endif
    cuts_ = fs::path(*platform::GetPlatform().environment->Get("XDG_DOCUMENTS_DIR"));
    printer.emplace(*platform::GetPlatform().spooler);
    form.emplace(options, *printer);
    form->SetHost(&host);
    options.FNodeFilePath = Path("CorelTemp.dat");
    host.printer = "Trimline Cutter";
  }

  // Runs the cut and returns the HP-GL file it wrote.
  std::string CutToFile() {
    fs::remove_all(cuts_);
    fs::create_directories(cuts_);
    host.messages.clear();
    EXPECT_TRUE(form->Cut());
    EXPECT_TRUE(host.messages.empty()) << host.messages.front();
    for (const auto& e : fs::directory_iterator(cuts_)) return e.path().string();
    ADD_FAILURE() << "no cut file in " << cuts_;
    return {};
  }

  // The printer object is made on this test's platform, and the pipeline on it.
  std::optional<testsupport::PlatformScope> platform_;
  fs::path cuts_;
  Toption options;
  FakePipelineHost host;
  std::optional<TPrinter> printer;
  std::optional<Tmain110form> form;
};

TEST_F(CutEndToEnd, Hp2xxDrawsTheArtworkAtItsSize) {
  // The driver's own properties first: a cut without saved ones takes them.
  Write("CorelTemp.dat", "0 0 0 0 0 0 0 0 1 0 0\r\n1 1 0 0 0 0 0 0 2 0 0\r\n");
  options.FDevModePresent = false;
  CutToFile();
  ASSERT_TRUE(options.FDevModePresent);

  struct Case {
    const char* name;
    std::string art;
    uint8_t corner;
    uint32_t flags;
    double w, h;  // what hp2xx must draw, in inches
  } cases[] = {
      {"3 by 2 with a curve, ll",
       "0 0 0 0 0 0 0 0 1 0 255\r\n3 0 0 0 0 0 0 0 2 0 255\r\n3 0 0.5 90 0.5 -90 0 2 3 1 255\r\n"
       "0 0 0 0 0 0 0 0 4 0 255\r\n",
       1, 0, 3, 2},
      {"lr with a quarter turn", "0 0 0 0 0 0 0 0 1 0 0\r\n3 0 0 0 0 0 0 0 2 0 0\r\n3 2 0 0 0 0 0 0 3 0 0\r\n",
       3, cutter::kRotate90, 2, 3},
      {"130 inches wide: large plot", "0 0 0 0 0 0 0 0 1 0 0\r\n130 0 0 0 0 0 0 0 2 0 0\r\n130 2 0 0 0 0 0 0 3 0 0\r\n",
       1, 0, 130, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write("CorelTemp.dat", c.art);
    options.FOriginLocation = c.corner;
    cutter::WriteU32(options.FDevMode.data(), options.FDevMode.size(),
                     cutter::kOrientationFlagsOffset, c.flags);
    std::string plt = CutToFile();
    ASSERT_FALSE(plt.empty());
    Box b = Hp2xxBox(plt, Path("hp2xx.svg"));
    ASSERT_GT(b.points, 2);
    // Whole plotter steps, and a halved large plot doubled back: a few steps.
    EXPECT_NEAR(b.w, c.w, 3.0 / 1016);
    EXPECT_NEAR(b.h, c.h, 3.0 / 1016);
  }
}

// A program that never dumps lets the cut drop the node list while the driver
// plans; the job must be the one a cut that keeps it writes.
TEST_F(CutEndToEnd, ACutWithoutTheNodeListKeptWritesTheSameJob) {
  Write("CorelTemp.dat",
        "0 0 0 0 0 0 0 0 1 0 255\r\n3 0 0 0 0 0 0 0 2 0 255\r\n3 0 0.5 90 0.5 -90 0 2 3 1 255\r\n"
        "0 0 0 0 0 0 0 0 4 0 255\r\n1 0.5 0 0 0 0 0 0 1 0 0\r\n1.5 1 0 0 0 0 0 0 2 0 0\r\n");
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  };
  const std::string kept = read(CutToFile());
  ASSERT_NE(kept.find("PD"), std::string::npos);
  EXPECT_EQ(form->FNodes.size(), 6u);
  form->SetNodesKeptThroughCut(false);
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(read(CutToFile()), kept) << "run " << run;
    EXPECT_TRUE(form->FNodes.empty());
  }
}

}  // namespace
}  // namespace pipeline
