// The preview image of the Qt backend: a QImage painted without
// antialiasing, with a pen of one pixel.
#pragma once
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <functional>
#include <memory>
#include <string>

#include "base/Canvas.h"

namespace ui::qt {

class ImageCanvas : public ui::Canvas {
 public:
  ImageCanvas(int32_t width, int32_t height);
  ~ImageCanvas() override;

  // A new white picture of this size (the current position goes to 0,0).
  void Resize(int32_t width, int32_t height);
  // The picture as drawn so far.
  const QImage& Image();
  // 0x00RRGGBB of one pixel.
  uint32_t Pixel(int32_t x, int32_t y);
  bool SavePng(const std::string& path);

  void SetPenColor(uint32_t color) override;
  void MoveTo(int32_t x, int32_t y) override;
  void LineTo(int32_t x, int32_t y) override;
  void PolyBezier(const TPixelPoint p[4]) override;
  void FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t color) override;
  void Repaint() override;
  int32_t Width() const override { return image_.width(); }
  int32_t Height() const override { return image_.height(); }

  // Called by Repaint so the hosting control can show the picture.
  std::function<void()> OnRepaint;

 private:
  // One painter stays open while drawing goes on; it is closed before the
  // picture is read, shown or replaced.
  QPainter& Painter();
  void Flush();
  // Lines and curves go straight into the picture's pixels (a painter call
  // per short segment costs more than the segment's pixels).
  void Chord(uint32_t* bits, double x0, double y0, double x1, double y1);
  uint32_t* Bits();

  QImage image_;
  std::unique_ptr<QPainter> painter_;
  uint32_t pen_ = 0xFF000000;  // the pixel value of the pen (0xFFRRGGBB)
  QPoint pos_{0, 0};
};

}  // namespace ui::qt
