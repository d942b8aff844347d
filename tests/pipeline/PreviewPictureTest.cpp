// The preview picture of the Qt window backend against pictures kept from an
// earlier build: faster drawing must not change what the user sees beyond
// one pixel of rasterisation.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <QImage>
#include <fstream>
#include <sstream>
#include <string>

#include "pipeline/ConsoleHost.h"
#include "pipeline/Main110.h"
#include "platform/Platform.h"
#include "settings/Option.h"
#include "settings/ZephPrinters.h"
#include "testsupport/TempFolder.h"
#include "ui/qt/ImageCanvas.h"

namespace pipeline {
namespace {

using testsupport::TempFolderTest;

const std::string kFixtures = std::string(TRIMLINE_SOURCE_DIR) + "/tests/pipeline/fixtures/";

struct Difference {
  int differing = 0;  // pixels whose colour changed
  int unmatched = 0;  // of those, pixels with no pixel of the same colour within 1 px
  int inked = 0;      // pixels that are not white in either picture
};

bool NearbyHas(const QImage& img, int x, int y, QRgb colour) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int u = x + dx, v = y + dy;
      if (u >= 0 && v >= 0 && u < img.width() && v < img.height() && img.pixel(u, v) == colour)
        return true;
    }
  return false;
}

// A changed pixel is a rasterisation difference when each picture has the
// other's colour within one pixel of it; anything else is a changed picture.
Difference Compare(const QImage& was, const QImage& now) {
  Difference d;
  const QRgb white = qRgb(255, 255, 255);
  for (int y = 0; y < was.height(); ++y)
    for (int x = 0; x < was.width(); ++x) {
      const QRgb a = was.pixel(x, y), b = now.pixel(x, y);
      if (a != white || b != white) ++d.inked;
      if (a == b) continue;
      ++d.differing;
      if (!NearbyHas(was, x, y, b) || !NearbyHas(now, x, y, a)) ++d.unmatched;
    }
  return d;
}

// The same picture within one pixel of rasterisation: no changed pixel
// without its colour next to it, and few changed pixels at all. A picture
// moved by one pixel has every pixel's colour next to it, but changes about
// as many pixels as are inked, so the share is what catches it.
::testing::AssertionResult SamePicture(const QImage& was, const QImage& now) {
  if (was.size() != now.size()) return ::testing::AssertionFailure() << "sizes differ";
  const Difference d = Compare(was.convertToFormat(QImage::Format_RGB32),
                               now.convertToFormat(QImage::Format_RGB32));
  if (d.unmatched == 0 && d.differing * 4 <= d.inked) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << d.differing << " of " << d.inked << " inked pixels differ, "
                                       << d.unmatched << " of them with no match within 1 px";
}

class PreviewPictureTest : public TempFolderTest {
 protected:
  // The preview of Artwork at 940 x 400, placed as the command line places it
  // without driver properties, origin lower left.
  QImage Preview(const std::string& artwork) {
    ui::qt::ImageCanvas canvas(940, 400);
    TConsoleHost host(canvas);
    Toption options;
    options.FOriginLocation = 1;
    options.FNodeFilePath = artwork;
    TPrinter printer(*platform::GetPlatform().spooler);
    Tmain110form form(options, printer);
    form.SetHost(&host);
    EXPECT_TRUE(form.Preview());
    return canvas.Image().copy();
  }
  static QImage Fixture(const std::string& name) {
    QImage img(QString::fromStdString(kFixtures + name));
    EXPECT_FALSE(img.isNull()) << name;
    return img;
  }
  static std::string Lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(PreviewPictureTest, SampleAndGeneratedArtworkAsBefore) {
  EXPECT_TRUE(SamePicture(Fixture("sample-940x400.png"),
                          Preview(std::string(TRIMLINE_SOURCE_DIR) + "/samples/sample.dat")));
  EXPECT_TRUE(SamePicture(Fixture("generated-940x400.png"), Preview(kFixtures + "generated.dat")));
}

// The comparison is strict enough to see what a fault would do: the picture
// moved by one pixel, or one segment of the artwork left out.
TEST_F(PreviewPictureTest, ComparisonSeesAShiftAndAMissingSegment) {
  for (const char* name : {"sample-940x400.png", "generated-940x400.png"}) {
    SCOPED_TRACE(name);
    const QImage was = Fixture(name).convertToFormat(QImage::Format_RGB32);
    QImage moved(was.size(), QImage::Format_RGB32);
    moved.fill(Qt::white);
    for (int y = 0; y < was.height(); ++y)
      for (int x = 1; x < was.width(); ++x) moved.setPixel(x, y, was.pixel(x - 1, y));
    EXPECT_FALSE(SamePicture(was, moved));
  }
  // The sample less its fourth line (a short side of its first outline).
  std::string text = Lines(std::string(TRIMLINE_SOURCE_DIR) + "/samples/sample.dat");
  size_t at = 0;
  for (int i = 0; i < 3; ++i) at = text.find('\n', at) + 1;
  text.erase(at, text.find('\n', at) + 1 - at);
  EXPECT_FALSE(SamePicture(Fixture("sample-940x400.png"), Preview(Write("less.dat", text))));
}

}  // namespace
}  // namespace pipeline
#endif
