// Win32 backend: only Win32 calls here.
#include "ui/win32/DibCanvas.h"

#include <cstdio>
#include <vector>

namespace ui::win32 {

namespace {

// PNG without compression (stored deflate blocks): small code, any viewer reads it.
uint32_t Crc32(const uint8_t* p, size_t n, uint32_t crc = 0) {
  // The table is filled on the first call only.
  static uint32_t table[256];
  static bool ready = false;
  if (!ready) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    ready = true;
  }
  // Inverting on the way in and out lets the result of one call be passed as crc to continue over
  // more bytes.
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  // Big-endian, as PNG requires.
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  Put32(out, uint32_t(data.size()));
  // The CRC covers the type and the data but not the length, so it starts after the length field.
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  Put32(out, Crc32(out.data() + start, out.size() - start));
}

}  // namespace

DibCanvas::DibCanvas(int32_t width, int32_t height) { Resize(width, height); }

DibCanvas::~DibCanvas() { Release(); }

void DibCanvas::Release() {
  if (dc_) {
    if (oldPen_) SelectObject(dc_, oldPen_);
    if (oldBitmap_) SelectObject(dc_, oldBitmap_);
    DeleteDC(dc_);
  }
  if (pen_) DeleteObject(pen_);
  if (bitmap_) DeleteObject(bitmap_);
  dc_ = nullptr;
  bitmap_ = nullptr;
  pen_ = nullptr;
  oldPen_ = oldBitmap_ = nullptr;
  bits_ = nullptr;
}

void DibCanvas::Resize(int32_t width, int32_t height) {
  Release();
  // Sizes below 1 are clamped, so the DIB is never empty; Resize(0, -5) gives 1x1.
  width_ = width > 0 ? width : 1;
  height_ = height > 0 ? height : 1;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = width_;
  bi.bmiHeader.biHeight = -height_;  // top-down rows
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  dc_ = CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  bitmap_ = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  bits_ = static_cast<uint32_t*>(bits);
  // The DC's original bitmap is kept so Release can select it back before DeleteDC.
  oldBitmap_ = SelectObject(dc_, bitmap_);
  // GDI's right and bottom edges are exclusive, so this covers exactly width_ by height_.
  FillRect(0, 0, width_, height_, 0xFFFFFF);
  SetPenColor(0);
}

uint32_t DibCanvas::Pixel(int32_t x, int32_t y) const {
  // GDI may batch drawing, so the batch is flushed before bits_ is read directly.
  GdiFlush();
  if (!bits_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  // A point off the picture reads as 0, the same as a black pixel.
  return bits_[size_t(y) * width_ + x] & 0xFFFFFF;  // BGRA bytes: 0x00RRGGBB
}

bool DibCanvas::SavePng(const std::string& path) const {
  GdiFlush();
  std::vector<uint8_t> raw;  // filter byte 0, then RGB per pixel
  raw.reserve(size_t(height_) * (1 + 3 * size_t(width_)));
  for (int32_t y = 0; y < height_; ++y) {
    raw.push_back(0);
    for (int32_t x = 0; x < width_; ++x) {
      // With no bits, the pixel is written as white.
      uint32_t c = bits_ ? bits_[size_t(y) * width_ + x] : 0xFFFFFF;
      raw.push_back(uint8_t(c >> 16));
      raw.push_back(uint8_t(c >> 8));
      raw.push_back(uint8_t(c));
    }
  }
  // The zlib stream is this header, then stored blocks, then the Adler-32 of the raw data.
  std::vector<uint8_t> z = {0x78, 0x01};
  uint32_t a = 1, b = 0;
  for (uint8_t v : raw) {
    // Adler-32 sums, both taken modulo 65521.
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  // Stored blocks hold at most 65535 bytes. at == 0 makes an empty raw still give one empty final
  // block. Example: 70000 bytes become blocks of 65535 and 4465, and only the second is marked
  // final.
  for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
    z.push_back(at + n >= raw.size() ? 1 : 0);
    // LEN little-endian, then NLEN, its complement.
    z.push_back(uint8_t(n));
    z.push_back(uint8_t(n >> 8));
    z.push_back(uint8_t(~n));
    z.push_back(uint8_t(~n >> 8));
    z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
    if (raw.empty()) break;
  }
  // Adler-32 big-endian, with b in the high half.
  Put32(z, (b << 16) | a);
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  Put32(ihdr, uint32_t(width_));
  Put32(ihdr, uint32_t(height_));
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
  Chunk(out, "IHDR", ihdr);
  Chunk(out, "IDAT", z);
  Chunk(out, "IEND", {});
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // The fclose result counts too, since buffered bytes are written there.
  return std::fclose(f) == 0 && ok;
}

void DibCanvas::SetPenColor(uint32_t color) {
  HPEN pen = CreatePen(PS_SOLID, 1, COLORREF(color & 0xFFFFFF));  // COLORREF is 0x00BBGGRR too
  HGDIOBJ previous = SelectObject(dc_, pen);
  // Only the first pen replaced, the DC's own, is kept for Release to restore.
  if (!oldPen_) oldPen_ = previous;
  // The previous pen is deleted only after the new one is selected, so the DC never holds a
  // deleted object.
  if (pen_) DeleteObject(pen_);
  pen_ = pen;
}

void DibCanvas::MoveTo(int32_t x, int32_t y) { MoveToEx(dc_, x, y, nullptr); }

void DibCanvas::LineTo(int32_t x, int32_t y) { ::LineTo(dc_, x, y); }

void DibCanvas::PolyBezier(const TPixelPoint p[4]) {
  POINT pts[4];
  for (int i = 0; i < 4; ++i) pts[i] = {p[i].X, p[i].Y};
  ::PolyBezier(dc_, pts, 4);
  // PolyBezier does not move the current position, so moving to the end point lets the next LineTo
  // continue from the curve's end.
  MoveToEx(dc_, p[3].X, p[3].Y, nullptr);
}

void DibCanvas::FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom,
                         uint32_t color) {
  HBRUSH brush = CreateSolidBrush(COLORREF(color & 0xFFFFFF));
  RECT r{left, top, right, bottom};
  ::FillRect(dc_, &r, brush);
  DeleteObject(brush);
}

void DibCanvas::Repaint() {
  // The observer sees all finished drawing.
  GdiFlush();
  if (OnRepaint) OnRepaint();
}

}  // namespace ui::win32
