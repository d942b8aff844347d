#include "ui/qt/ImageCanvas.h"

#include <QPainterPath>
#include <QPen>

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
    QPen pen(pen_);
    pen.setWidth(1);
    pen.setCosmetic(true);
    painter_->setPen(pen);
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
  pen_ = FromColorRef(color);
  if (painter_) {
    QPen pen(pen_);
    pen.setWidth(1);
    pen.setCosmetic(true);
    painter_->setPen(pen);
  }
}

void ImageCanvas::MoveTo(int32_t x, int32_t y) { pos_ = {x, y}; }

void ImageCanvas::LineTo(int32_t x, int32_t y) {
  Painter().drawLine(pos_, QPoint(x, y));
  pos_ = {x, y};
}

void ImageCanvas::PolyBezier(const TPixelPoint p[4]) {
  QPainterPath path(QPointF(p[0].X, p[0].Y));
  path.cubicTo(QPointF(p[1].X, p[1].Y), QPointF(p[2].X, p[2].Y), QPointF(p[3].X, p[3].Y));
  Painter().drawPath(path);
  pos_ = {p[3].X, p[3].Y};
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
