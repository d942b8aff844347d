// A drawing surface: the preview image of a window backend, the printer
// canvas, or a recording canvas in tests. Points are pixels, origin top left.
#pragma once
#include <cstdint>

#include "base/Types.h"

namespace ui {

class Canvas {
 public:
  virtual ~Canvas() = default;
  // Colour 0x00BBGGRR (red in the low byte).
  virtual void SetPenColor(uint32_t color) = 0;
  virtual void MoveTo(int32_t x, int32_t y) = 0;
  virtual void LineTo(int32_t x, int32_t y) = 0;
  // One cubic Bezier from p[0] through the control points p[1], p[2] to p[3];
  // the current position ends at p[3].
  virtual void PolyBezier(const TPixelPoint p[4]) = 0;
  // Fills the rectangle [left, right) x [top, bottom) with a colour.
  virtual void FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom,
                        uint32_t color) = 0;
  // Shows what was drawn so far (a no-op where nothing is on screen).
  virtual void Repaint() {}
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
};

}  // namespace ui
