// A canvas that draws into a Bitmap in memory: one-pixel pens, lines without
// their last point (as GDI draws them), Beziers flattened into short lines.
#pragma once
#include "base/Canvas.h"
#include "ui/Bitmap.h"

namespace ui {

class BitmapCanvas : public Canvas {
 public:
  explicit BitmapCanvas(int width = 0, int height = 0) : bmp_(width, height) {}
  void Resize(int width, int height) { bmp_ = Bitmap(width, height); }
  const Bitmap& Picture() const { return bmp_; }

  void SetPenColor(uint32_t color) override;
  void MoveTo(int32_t x, int32_t y) override { x_ = x, y_ = y; }
  void LineTo(int32_t x, int32_t y) override;
  void PolyBezier(const TPixelPoint p[4]) override;
  void FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t color) override;
  void Repaint() override { ++repaints_; }
  int32_t Width() const override { return bmp_.Width(); }
  int32_t Height() const override { return bmp_.Height(); }
  int Repaints() const { return repaints_; }

 private:
  Bitmap bmp_;
  uint32_t pen_ = 0;  // 0x00RRGGBB
  int32_t x_ = 0, y_ = 0;
  int repaints_ = 0;
};

// 0x00BBGGRR (the canvas's colours) to 0x00RRGGBB (the bitmap's pixels).
inline uint32_t SwapRedBlue(uint32_t c) {
  return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}

}  // namespace ui
