// The preview's rulers: ticks and numbers at the preview's scale, counted
// from the artwork's origin, in the user's unit, with the edge pictures'
// targets kept.
#include <gtest/gtest.h>

#include "app/Rulers.h"

namespace {

constexpr uint32_t kTick = 0x606060;
constexpr uint32_t kText = 0x202020;

// An edge picture as the installation draws it: grey, a red target at each end.
ui::Bitmap EdgePicture(int Width, int Height) {
  ui::Bitmap b(Width, Height, 0xD8D8D8);
  for (int d = 0; d < Height; ++d) {
    b.SetPixel(9, d, 0xC00000);
    b.SetPixel(Width - 10, d, 0xC00000);
  }
  return b;
}

int TextPixels(const ui::Bitmap& b, int Left, int Top, int Right, int Bottom) {
  int n = 0;
  for (int y = Top; y < Bottom; ++y)
    for (int x = Left; x < Right; ++x) n += b.Pixel(x, y) == kText;
  return n;
}

TEST(Rulers, NumberStepLeavesRoomBetweenNumbers) {
  struct C {
    double PixelsPerUnit, Step;
  } cases[] = {{50, 1}, {39, 2}, {10, 5}, {400, 0.1}, {150, 0.5}, {1.5, 50}};
  for (const C& c : cases) EXPECT_DOUBLE_EQ(rulers::NumberStep(c.PixelsPerUnit, 40), c.Step) << c.PixelsPerUnit;
}

// Top ruler, origin at pixel 300, distances growing leftward, 50 pixels an
// inch: numbered ticks every inch at 300, 250, 200 ..., minor ones every
// fifth; numbers only on the artwork's side of the origin.
TEST(Rulers, TopRulerCountsFromTheOriginInItsDirection) {
  const ui::Bitmap picture = EdgePicture(944, 15);
  const ui::Bitmap r =
      rulers::Draw(picture, 400, 15, rulers::Edge::Top, {300, -1, 50, "in"});
  ASSERT_EQ(r.Width(), 400);
  ASSERT_EQ(r.Height(), 15);
  for (int x : {300, 250, 200, 150, 100, 50, 350}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(r.Pixel(x, 0), kTick);
    EXPECT_EQ(r.Pixel(x, 8), kTick);  // a long tick
    EXPECT_NE(r.Pixel(x, 10), kTick);
  }
  for (int x : {290, 280, 240}) {
    EXPECT_EQ(r.Pixel(x, 3), kTick) << x;  // minor ticks, short
    EXPECT_NE(r.Pixel(x, 6), kTick) << x;
  }
  EXPECT_NE(r.Pixel(295, 0), kTick);
  // "0" right of the origin, "1 in" right of the first inch, nothing for the
  // negative side.
  EXPECT_GT(TextPixels(r, 302, 9, 306, 14), 0);
  EXPECT_EQ(r.Pixel(253, 9), kText);  // the stem of "1"
  EXPECT_GT(TextPixels(r, 256, 9, 268, 14), 0);  // its unit
  EXPECT_EQ(TextPixels(r, 352, 0, 382, 15), 0);
  // The targets of the picture's ends stay where they were.
  EXPECT_EQ(r.Pixel(9, 7), 0xC00000u);
  EXPECT_EQ(r.Pixel(399 - 9, 7), 0xC00000u);
}

// Left ruler, origin at the bottom (pixel 200), distances growing upward,
// numbers 2 cm apart at 20 pixels a centimetre, beside the preview's side.
TEST(Rulers, SideRulerCountsUpFromTheOrigin) {
  const ui::Bitmap r = rulers::Draw(ui::Bitmap(), 13, 240, rulers::Edge::Left, {200, -1, 20, "cm"});
  for (int y : {200, 160, 120, 80, 40}) EXPECT_EQ(r.Pixel(0, y), kTick) << y;
  EXPECT_NE(r.Pixel(0, 180), kTick);
  EXPECT_EQ(r.Pixel(0, 192), kTick);  // a minor tick, a fifth of the step
  EXPECT_GT(TextPixels(r, 0, 162, 13, 175), 0);  // "2" and "cm" below its tick
  EXPECT_EQ(r.Pixel(6, 130), 0xD8D8D8u);  // no picture: plain background
}

TEST(Rulers, NoScaleLeavesThePictureBetweenItsTargets) {
  const ui::Bitmap picture = EdgePicture(944, 15);
  const ui::Bitmap r = rulers::Draw(picture, 944, 15, rulers::Edge::Top, {});
  EXPECT_EQ(TextPixels(r, 0, 0, 944, 15), 0);
  EXPECT_EQ(r.Pixel(9, 3), 0xC00000u);
  EXPECT_EQ(r.Pixel(934, 3), 0xC00000u);
}

}  // namespace
