/*
 * Draws into the in-memory Bitmap. Colours are reordered on the way in, lines are stepped with
 * Bresenham from the current position, and Beziers are sampled into 24 short lines.
 */
#include "ui/headless/BitmapCanvas.h"

#include <cmath>
#include <cstdlib>

namespace ui {

void BitmapCanvas::SetPenColor(uint32_t color) { pen_ = SwapRedBlue(color); }

void BitmapCanvas::LineTo(int32_t x, int32_t y) {
  // Bresenham from the current position, the end point itself left out.
  int64_t x0 = x_, y0 = y_;
  // Traced from (0,0) to (3,1): dx=3, dy=-1, and pixels (0,0), (1,0) and (2,1) are set, while
  // (3,1) is left out. The 64-bit maths keeps the difference of two extreme int32 coordinates from
  // overflowing.
  const int64_t dx = std::llabs(x - x0), dy = -std::llabs(y - y0);
  const int sx = x0 < x ? 1 : -1, sy = y0 < y ? 1 : -1;
  int64_t err = dx + dy;
  // At most 100000 pixels are set per line, so a huge coordinate costs bounded time.
  for (int64_t steps = 0; (x0 != x || y0 != y) && steps < 100000; ++steps) {
    bmp_.SetPixel(int(x0), int(y0), pen_);
    const int64_t e2 = 2 * err;
    if (e2 >= dy) err += dy, x0 += sx;
    if (e2 <= dx) err += dx, y0 += sy;
  }
  x_ = x;
  y_ = y;
}

void BitmapCanvas::PolyBezier(const TPixelPoint p[4]) {
  MoveTo(p[0].X, p[0].Y);
  const int n = 24;
  for (int i = 1; i <= n; ++i) {
    const double t = double(i) / n, u = 1 - t;
    const double bx = u * u * u * p[0].X + 3 * u * u * t * p[1].X + 3 * u * t * t * p[2].X + t * t * t * p[3].X;
    const double by = u * u * u * p[0].Y + 3 * u * u * t * p[1].Y + 3 * u * t * t * p[2].Y + t * t * t * p[3].Y;
    LineTo(int32_t(std::lround(bx)), int32_t(std::lround(by)));
  }
  // Puts the position exactly on the end point after the rounded samples.
  x_ = p[3].X;
  y_ = p[3].Y;
}

void BitmapCanvas::FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom,
                            uint32_t color) {
  bmp_.Fill(left, top, right, bottom, SwapRedBlue(color));
}

}  // namespace ui
