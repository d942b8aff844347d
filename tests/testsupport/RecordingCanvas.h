// A canvas that records every call with its integer points.
#pragma once
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "base/Canvas.h"

namespace testsupport {

class RecordingCanvas : public ui::Canvas {
 public:
  // The default 450 by 300 is only what Width and Height report, for code that scales its drawing
  // to the canvas.
  RecordingCanvas(int32_t w = 450, int32_t h = 300) : w_(w), h_(h) {}
  void SetPenColor(uint32_t c) override { Log("pen " + Hex(c)); }
  void MoveTo(int32_t x, int32_t y) override { Log("move " + Pt(x, y)); }
  void LineTo(int32_t x, int32_t y) override { Log("line " + Pt(x, y)); }
  // The four control points are logged in order, for example "bezier (0,0) (1,2) (3,4) (5,6)".
  void PolyBezier(const TPixelPoint p[4]) override {
    Log("bezier " + Pt(p[0].X, p[0].Y) + " " + Pt(p[1].X, p[1].Y) + " " + Pt(p[2].X, p[2].Y) +
        " " + Pt(p[3].X, p[3].Y));
  }
  void FillRect(int32_t l, int32_t t, int32_t r, int32_t b, uint32_t c) override {
    // FillRect(0,0,10,5,0xff) logs "fill (0,0) (10,5) ff", with corners first and the colour last.
    Log("fill " + Pt(l, t) + " " + Pt(r, b) + " " + Hex(c));
  }
  // Repaints are counted, not logged, so calls holds only pen, move, line, bezier and fill
  // entries.
  void Repaint() override { ++repaints; }
  int32_t Width() const override { return w_; }
  int32_t Height() const override { return h_; }

  // The drawing calls only (no pens, fills or repaints).
  std::vector<std::string> Strokes() const {
    std::vector<std::string> out;
    // rfind with position 0 matches only at the start of the string, so this is a prefix test.
    for (const auto& c : calls)
      if (c.rfind("move", 0) == 0 || c.rfind("line", 0) == 0 || c.rfind("bezier", 0) == 0)
        out.push_back(c);
    return out;
  }
  std::vector<std::string> Pens() const {
    std::vector<std::string> out;
    for (const auto& c : calls)
      if (c.rfind("pen", 0) == 0) out.push_back(c);
    return out;
  }

  // Tests read and clear this directly, and FakePipelineHost clears it on each ResetPreviewImage.
  std::vector<std::string> calls;
  int repaints = 0;
  int32_t w_, h_;

 private:
  void Log(std::string s) { calls.push_back(std::move(s)); }
  static std::string Pt(int32_t x, int32_t y) {
    return "(" + std::to_string(x) + "," + std::to_string(y) + ")";
  }
  static std::string Hex(uint32_t c) {
    std::ostringstream o;
    // The colour has no 0x prefix and no padding, so 0xFF0000 gives "ff0000" and 0 gives "0".
    o << std::hex << c;
    return o.str();
  }
};

}  // namespace testsupport
