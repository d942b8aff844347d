// A picture in memory: 32-bit pixels 0x00RRGGBB, rows top to bottom. Reads and
// writes the Windows bitmap file format, so the installation pictures load the
// same way in every backend.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace ui {

class Bitmap {
 public:
  Bitmap() = default;
  Bitmap(int width, int height, uint32_t fill = 0xFFFFFF);
  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  uint32_t Pixel(int x, int y) const { return pixels_[size_t(y) * width_ + x]; }
  void SetPixel(int x, int y, uint32_t rgb) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_) pixels_[size_t(y) * width_ + x] = rgb;
  }
  const uint32_t* Row(int y) const { return pixels_.data() + size_t(y) * width_; }
  const std::vector<uint32_t>& Pixels() const { return pixels_; }
  void Fill(int left, int top, int right, int bottom, uint32_t rgb);

  // Reads an uncompressed 24- or 32-bit, or an 8-bit palette bitmap file.
  // Raises support::Exception when the file cannot be opened or is no such bitmap.
  static Bitmap LoadBmp(const std::string& path);
  // Writes a 24-bit bitmap file; raises when it cannot be written.
  void SaveBmp(const std::string& path) const;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint32_t> pixels_;
};

}  // namespace ui
