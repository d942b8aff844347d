// The preview image of this build's window backend: GDI on a DIB section
// (Windows) or a QImage (Linux), a one-pixel pen without antialiasing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "pipeline/Main110.h"
#include "platform/Platform.h"
#include "settings/Option.h"
#include "settings/ZephPrinters.h"
#include "testsupport/PipelineFakes.h"
#include "testsupport/TempFolder.h"
#ifdef _WIN32
#include "ui/win32/DibCanvas.h"
using PreviewImage = ui::win32::DibCanvas;
#else
#include "ui/qt/ImageCanvas.h"
using PreviewImage = ui::qt::ImageCanvas;
#endif

namespace pipeline {
namespace {

using testsupport::FakePipelineHost;
using testsupport::TempFolderTest;

// Every distinct colour of the picture (0x00RRGGBB).
std::set<uint32_t> Colours(PreviewImage& c) {
  std::set<uint32_t> out;
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < c.Width(); ++x) out.insert(c.Pixel(x, y));
  return out;
}

TEST(PreviewImage, LinesAndCurvesWithoutAntialiasing) {
  PreviewImage c(60, 40);
  EXPECT_EQ(c.Width(), 60);
  EXPECT_EQ(c.Height(), 40);
  EXPECT_EQ(Colours(c), std::set<uint32_t>{0xFFFFFF});
  c.SetPenColor(0x0000FF);  // red, as 0x00BBGGRR
  c.MoveTo(2, 2);
  c.LineTo(20, 2);
  EXPECT_EQ(c.Pixel(10, 2), 0xFF0000u);
  EXPECT_EQ(c.Pixel(10, 3), 0xFFFFFFu);
  EXPECT_EQ(c.Pixel(10, 1), 0xFFFFFFu);
  c.SetPenColor(0xFF0000);  // blue
  TPixelPoint p[4] = {{5, 35}, {15, 5}, {35, 60}, {55, 30}};
  c.PolyBezier(p);
  c.LineTo(55, 10);  // continues from the curve's end
  EXPECT_EQ(c.Pixel(55, 20), 0x0000FFu);
  EXPECT_EQ(Colours(c), (std::set<uint32_t>{0xFFFFFF, 0xFF0000, 0x0000FF}));
  c.FillRect(0, 0, 60, 40, 0xFFFFFF);
  EXPECT_EQ(Colours(c), std::set<uint32_t>{0xFFFFFF});
}

class PreviewImageFiles : public TempFolderTest {};

TEST_F(PreviewImageFiles, SampleArtworkAndPng) {
  PreviewImage canvas(470, 200);
  struct Host : FakePipelineHost {
    explicit Host(PreviewImage& c) : image(c) {}
    ui::Canvas& ResetPreviewImage() override {
      image.Resize(470, 200);
      return image;
    }
    PreviewImage& image;
  } host(canvas);
  Toption options;
  options.FNodeFilePath = std::string(TRIMLINE_SOURCE_DIR) + "/samples/sample.dat";
  options.FOriginLocation = 1;
  TPrinter printer(*platform::GetPlatform().spooler);
  Tmain110form form(options, printer);
  form.SetHost(&host);
  ASSERT_TRUE(form.Preview()) << host.messages.front();
  // The sample's outline colours, the white cloud in grey, and nothing blended.
  std::set<uint32_t> colours = Colours(canvas);
  std::set<uint32_t> allowed = {0xFFFFFF, 0x000000, 0xFF0000, 0x0000FF,
                                0x008000, 0xFF8000, 0xC8C8C8};
  for (uint32_t c : colours) EXPECT_TRUE(allowed.count(c)) << std::hex << c;
  EXPECT_GE(colours.size(), 6u);

  std::string png = Path("preview.png");
  ASSERT_TRUE(canvas.SavePng(png));
  std::ifstream in(png, std::ios::binary);
  unsigned char head[24] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(head + 1), 3), "PNG");
  EXPECT_EQ(head[18] << 8 | head[19], 470);  // IHDR width
  EXPECT_EQ(head[22] << 8 | head[23], 200);  // IHDR height
}

}  // namespace
}  // namespace pipeline
