// The driver's HP-GL for a fixed artwork under several settings, byte for
// byte as an earlier build made it: changes to how a job is held in memory or
// written out must not change what the cutter gets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>

#include "driver/CutPlan.h"
#include "settings/CutterDriver.h"

namespace {

// A sheet of shapes drawn as the device context gives them (whole pixels,
// a move before each curve piece): letter-like outlines of curves with
// counters inside, squares, open strokes, pieces that continue one another.
driver::Drawing Sheet() {
  driver::Drawing d;
  uint32_t seed = 12345;
  auto next = [&](int32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return int32_t((seed >> 8) % uint32_t(n));
  };
  auto circle = [&](int32_t cx, int32_t cy, int32_t r, int n) {
    const double th = 2 * std::numbers::pi / n, k = 4.0 / 3 * std::tan(th / 4) * r;
    auto at = [&](int i, double dr, double a) {
      return driver::PlotPoint{std::round(cx + (r * std::cos(i * th)) + dr * std::sin(a)),
                               std::round(cy + (r * std::sin(i * th)) - dr * std::cos(a))};
    };
    for (int i = 0; i < n; ++i) {
      auto a = at(i, 0, 0), b = at(i + 1, 0, 0);
      if (i == 0)
        d.MoveTo(int32_t(a.X), int32_t(a.Y));
      else
        d.LineTo(int32_t(a.X), int32_t(a.Y));
      d.MoveTo(int32_t(a.X), int32_t(a.Y));
      d.BezierTo(at(i, k, i * th), at(i + 1, -k, (i + 1) * th), b);
    }
  };
  for (int i = 0; i < 40; ++i) {
    int32_t x = 300 + next(6000), y = 300 + next(4000);
    switch (i % 4) {
      case 0:
        circle(x, y, 120 + next(200), 4 + next(12));
        circle(x, y, 40 + next(60), 4 + next(8));
        break;
      case 1: {
        int32_t s = 50 + next(300);
        d.MoveTo(x, y);
        d.LineTo(x + s, y);
        d.LineTo(x + s, y + s);
        d.LineTo(x, y + s);
        d.LineTo(x + (i & 1), y);
        break;
      }
      case 2:
        // An open stroke in pieces, the last a curve.
        d.MoveTo(x, y);
        d.LineTo(x + 200, y + next(100));
        d.MoveTo(x + 200, y + 30);
        d.LineTo(x + 400, y + 250);
        d.MoveTo(x + 400, y + 250);
        d.BezierTo({double(x + 500), double(y + 600)}, {double(x + 700), double(y - 200)},
                   {double(x + 900), double(y + next(300))});
        break;
      default:
        // A sharp zigzag, for the blade's swivels.
        d.MoveTo(x, y);
        for (int k = 1; k <= 6; ++k) d.LineTo(x + 60 * k, y + (k % 2 ? 240 : 0));
        break;
    }
  }
  return d;
}

struct FixtureCase {
  const char* Name;
  uint32_t Flags;
  int32_t Repeat;
  driver::CutSettings Cut;
};

driver::CutSettings With(void (*Set)(driver::CutSettings&)) {
  driver::CutSettings s;
  Set(s);
  return s;
}

std::string Read(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(HpglFixture, SheetCutsAsBefore) {
  const FixtureCase cases[] = {
      {"default", 0, 1, {}},
      {"offset_overcut", 0, 1, With([](driver::CutSettings& s) {
         s.BladeOffsetMm = 0.25;
         s.OvercutMm = 1;
       })},
      {"weed_feed_turned", cutter::kRotate90 | cutter::kMirrorX, 1,
       With([](driver::CutSettings& s) {
         s.WeedBorderMm = 5;
         s.After = driver::AfterCut::Feed;
         s.FeedMm = 20;
       })},
      {"file_order_park_large_repeat", cutter::kLargePlot, 2, With([](driver::CutSettings& s) {
         s.Order = driver::CutOrdering::File;
         s.After = driver::AfterCut::Park;
         s.BladeOffsetMm = 0.5;
       })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    driver::JobSettings s;
    s.OrientationFlags = c.Flags;
    s.RepeatCount = c.Repeat;
    s.RepeatGap = 100;
    s.Cut = c.Cut;
    const std::string want =
        Read(std::string(TRIMLINE_SOURCE_DIR) + "/tests/driver/fixtures/" + c.Name + ".plt");
    ASSERT_FALSE(want.empty());
    const driver::Drawing d = Sheet();
    EXPECT_TRUE(driver::CutProgram(d, s) == want);
    EXPECT_TRUE(driver::CutProgram(Sheet(), s) == want);
  }
}

}  // namespace
