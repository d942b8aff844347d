/*
 * Reads and writes Windows bitmap files through little-endian field reads and writes, keeping
 * pixels as 0x00RRGGBB in top-to-bottom rows. Loading raises support::Exception for any file whose
 * header or sizes do not fit the reads that follow.
 */
#include "ui/Bitmap.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "support/Exceptions.h"

namespace ui {

namespace {
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
[[noreturn]] void NotABitmap() { throw support::Exception("Bitmap image is not valid"); }
}  // namespace

Bitmap::Bitmap(int width, int height, uint32_t fill)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      pixels_(size_t(width_) * height_, fill) {}

void Bitmap::Fill(int left, int top, int right, int bottom, uint32_t rgb) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, width_);
  bottom = std::min(bottom, height_);
  for (int y = top; y < bottom; ++y)
    std::fill(pixels_.begin() + size_t(y) * width_ + left, pixels_.begin() + size_t(y) * width_ + right,
              rgb);
}

Bitmap Bitmap::LoadBmp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw support::Exception("Cannot open file \"" + path + "\"");
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 54 bytes are the 14-byte file header plus the 40-byte info header, so every fixed-offset read
  // below stays inside the buffer.
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') NotABitmap();
  const uint32_t dataAt = U32(b, 10);
  const uint32_t headerSize = U32(b, 14);
  const int32_t w = int32_t(U32(b, 18));
  const int32_t hRaw = int32_t(U32(b, 22));
  const uint16_t bits = U16(b, 28);
  const uint32_t compression = U32(b, 30);
  if (headerSize < 40 || w <= 0 || hRaw == 0 || w > 20000 || hRaw > 20000 || hRaw < -20000)
    NotABitmap();
  // BI_RGB, or BI_BITFIELDS for 32 bits in the usual byte order.
  if (!(compression == 0 || (compression == 3 && bits == 32))) NotABitmap();
  if (bits != 8 && bits != 24 && bits != 32) NotABitmap();
  // A positive height stores rows bottom up, and a negative one stores them top down.
  const bool bottomUp = hRaw > 0;
  const int h = bottomUp ? hRaw : -hRaw;
  // Rows are padded to four bytes: 3 pixels of 24 bits take 9 bytes, which rounds up to a stride
  // of 12.
  const size_t stride = (size_t(w) * bits / 8 + 3) & ~size_t(3);
  // dataAt is checked first so that the subtraction cannot wrap around.
  if (dataAt > b.size() || b.size() - dataAt < stride * h) NotABitmap();
  std::vector<uint32_t> palette;
  if (bits == 8) {
    uint32_t used = U32(b, 46);
    // This is the colours-used field; 0 or a value above 256 means a full table of 256.
    if (used == 0 || used > 256) used = 256;
    const size_t at = 14 + headerSize;
    if (at + used * 4 > dataAt) NotABitmap();
    // Entries are stored blue, green, red, reserved, so the little-endian read with the top byte
    // masked gives 0x00RRGGBB.
    for (uint32_t i = 0; i < used; ++i) palette.push_back(U32(b, at + i * 4) & 0xFFFFFF);
  }
  Bitmap bmp(w, h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = b.data() + dataAt + stride * (bottomUp ? h - 1 - y : y);
    for (int x = 0; x < w; ++x) {
      uint32_t rgb;
      if (bits == 8) {
        // An index past a short palette gives black.
        rgb = row[x] < palette.size() ? palette[row[x]] : 0;
      } else {
        const uint8_t* p = row + size_t(x) * (bits / 8);
        // Pixels are stored blue, green, red; the fourth byte of a 32-bit pixel is ignored.
        rgb = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
      }
      bmp.pixels_[size_t(y) * w + x] = rgb;
    }
  }
  return bmp;
}

void Bitmap::SaveBmp(const std::string& path) const {
  const size_t stride = (size_t(width_) * 3 + 3) & ~size_t(3);
  const uint32_t dataSize = uint32_t(stride * height_);
  std::vector<uint8_t> b;
  b.push_back('B');
  b.push_back('M');
  Put32(b, 54 + dataSize);
  Put32(b, 0);
  Put32(b, 54);
  Put32(b, 40);
  Put32(b, uint32_t(width_));
  Put32(b, uint32_t(height_));
  Put16(b, 1);
  Put16(b, 24);
  Put32(b, 0);
  Put32(b, dataSize);
  // The resolution in pixels per metre, horizontal then vertical.
  Put32(b, 2835);
  Put32(b, 2835);
  Put32(b, 0);
  Put32(b, 0);
  // The height is written as positive, so rows go bottom up, each padded with zeros to the stride.
  for (int y = height_ - 1; y >= 0; --y) {
    const size_t start = b.size();
    for (int x = 0; x < width_; ++x) {
      const uint32_t p = Pixel(x, y);
      b.push_back(uint8_t(p));
      b.push_back(uint8_t(p >> 8));
      b.push_back(uint8_t(p >> 16));
    }
    b.resize(start + stride, 0);
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  // A file that could not be opened also fails the write, so this one check covers both.
  if (!out) throw support::Exception("Cannot create file \"" + path + "\"");
}

}  // namespace ui
