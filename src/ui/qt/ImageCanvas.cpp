#include "ui/qt/ImageCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ui::qt {

namespace {
QColor FromColorRef(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
}  // namespace

ImageCanvas::ImageCanvas(int32_t width, int32_t height) { Resize(width, height); }

ImageCanvas::~ImageCanvas() { Flush(); }

void ImageCanvas::Resize(int32_t width, int32_t height) {
  Flush();
  image_ = QImage(width > 0 ? width : 1, height > 0 ? height : 1, QImage::Format_RGB32);
  image_.fill(Qt::white);
  pos_ = {0, 0};
}

QPainter& ImageCanvas::Painter() {
  if (!painter_) {
    painter_ = std::make_unique<QPainter>(&image_);
    painter_->setRenderHint(QPainter::Antialiasing, false);
    painter_->setBrush(Qt::NoBrush);
  }
  return *painter_;
}

void ImageCanvas::Flush() {
  if (painter_) {
    painter_->end();
    painter_.reset();
  }
}

const QImage& ImageCanvas::Image() {
  Flush();
  return image_;
}

uint32_t ImageCanvas::Pixel(int32_t x, int32_t y) {
  Flush();
  return image_.pixel(x, y) & 0xFFFFFF;
}

bool ImageCanvas::SavePng(const std::string& path) {
  Flush();
  return image_.save(QString::fromStdString(path), "PNG");
}

void ImageCanvas::SetPenColor(uint32_t color) {
  pen_ = 0xFF000000u | (color & 0xFF) << 16 | (color & 0xFF00) | (color >> 16 & 0xFF);
}

uint32_t* ImageCanvas::Bits() {
  Flush();
  // bits() per call, not kept: it detaches the picture from a copy taken since.
  return reinterpret_cast<uint32_t*>(image_.bits());
}

void ImageCanvas::MoveTo(int32_t x, int32_t y) { pos_ = {x, y}; }

void ImageCanvas::LineTo(int32_t x, int32_t y) {
  Chord(Bits(), pos_.x(), pos_.y(), x, y);
  pos_ = {x, y};
}

void ImageCanvas::PolyBezier(const TPixelPoint p[4]) {
  pos_ = {p[3].X, p[3].Y};
  // The curve stays within its control points' box: one wholly off the
  // picture draws nothing.
  const auto [left, right] = std::minmax({p[0].X, p[1].X, p[2].X, p[3].X});
  const auto [top, bottom] = std::minmax({p[0].Y, p[1].Y, p[2].Y, p[3].Y});
  if (right < 0 || bottom < 0 || left >= image_.width() || top >= image_.height()) return;
  // As many chords as keep the curve within a quarter pixel of them (the
  // second differences bound the flattening error); a curve that fits in
  // a pixel or so is one chord.
  const double ax = p[0].X - 2.0 * p[1].X + p[2].X, ay = p[0].Y - 2.0 * p[1].Y + p[2].Y;
  const double bx = p[1].X - 2.0 * p[2].X + p[3].X, by = p[1].Y - 2.0 * p[2].Y + p[3].Y;
  const double bend = std::sqrt(std::max(ax * ax + ay * ay, bx * bx + by * by));
  const double n = std::ceil(std::sqrt(0.75 * bend / 0.25));
  const int steps = n < 1 ? 1 : n > 1000 ? 1000 : int(n);
  uint32_t* bits = Bits();
  double x = p[0].X, y = p[0].Y;
  for (int i = 1; i <= steps; ++i) {
    const double t = double(i) / steps, u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    const double nx = a * p[0].X + b * p[1].X + c * p[2].X + d * p[3].X;
    const double ny = a * p[0].Y + b * p[1].Y + c * p[2].Y + d * p[3].Y;
    Chord(bits, x, y, nx, ny);
    x = nx;
    y = ny;
  }
}

// A line or a piece of a flattened curve: along its longer axis one pixel per
// whole coordinate it spans, across it the pixel the line passes through
// there (as the painter's one-pixel pen places them); pixels off the picture
// cost nothing.
void ImageCanvas::Chord(uint32_t* bits, double x0, double y0, double x1, double y1) {
  const bool steep = std::fabs(y1 - y0) > std::fabs(x1 - x0);
  if (steep) {
    std::swap(x0, y0);
    std::swap(x1, y1);
  }
  if (x0 > x1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  const int64_t w = image_.width(), h = image_.height();
  const size_t stride = size_t(image_.bytesPerLine()) / 4;
  const double slope = x1 > x0 ? (y1 - y0) / (x1 - x0) : 0;
  // Only the stretch that can reach the picture.
  const double from = std::max(std::ceil(x0), -1.0);
  const double to = std::min(std::floor(x1), double(steep ? h : w));
  for (double i = from; i <= to; ++i) {
    const int64_t major = int64_t(i), minor = int64_t(std::floor(y0 + (i - x0) * slope));
    const int64_t px = steep ? minor : major, py = steep ? major : minor;
    if (px >= 0 && py >= 0 && px < w && py < h) bits[size_t(py) * stride + size_t(px)] = pen_;
  }
}

void ImageCanvas::FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom,
                           uint32_t color) {
  Painter().fillRect(QRect(left, top, right - left, bottom - top), FromColorRef(color));
}

void ImageCanvas::Repaint() {
  Flush();
  if (OnRepaint) OnRepaint();
}

}  // namespace ui::qt
