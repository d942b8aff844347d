// Win32 backend: only Win32 calls here.
// The preview image of the Win32 backend: a 32-bit DIB section in a memory
// device context, drawn with GDI (solid pen of one pixel).
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "base/Canvas.h"
#include "platform/win32/Win.h"

namespace ui::win32 {

class DibCanvas : public ui::Canvas {
 public:
  DibCanvas(int32_t width, int32_t height);
  ~DibCanvas() override;
  DibCanvas(const DibCanvas&) = delete;
  DibCanvas& operator=(const DibCanvas&) = delete;

  // A new white picture of this size.
  void Resize(int32_t width, int32_t height);
  // The memory context holding the picture, for blitting it to a window.
  HDC Dc() const { return dc_; }
  // 0x00RRGGBB of one pixel.
  uint32_t Pixel(int32_t x, int32_t y) const;
  bool SavePng(const std::string& path) const;

  void SetPenColor(uint32_t color) override;
  void MoveTo(int32_t x, int32_t y) override;
  void LineTo(int32_t x, int32_t y) override;
  void PolyBezier(const TPixelPoint p[4]) override;
  void FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t color) override;
  void Repaint() override;
  int32_t Width() const override { return width_; }
  int32_t Height() const override { return height_; }

  // Called by Repaint so the hosting control can show the picture.
  std::function<void()> OnRepaint;

 private:
  void Release();

  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ oldBitmap_ = nullptr;
  HPEN pen_ = nullptr;
  HGDIOBJ oldPen_ = nullptr;
  uint32_t* bits_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

}  // namespace ui::win32
