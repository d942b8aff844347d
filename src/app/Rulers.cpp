/*
 * Renders one edge ruler as a bitmap. The background colour is sampled from the edge picture, the
 * picture's target marks are copied at both ends, and then ticks and numbers are drawn in a
 * five-row pixel font. Horizontal and vertical edges share one loop in along/depth coordinates,
 * which put and pixelOf swap to x/y.
 */
#include "app/Rulers.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace rulers {

namespace {

constexpr uint32_t kBackground = 0xD8D8D8;
constexpr uint32_t kTickColour = 0x606060;
constexpr uint32_t kTextColour = 0x202020;
constexpr int kGlyphHeight = 5;

// Digits and the unit letters, five rows each, '#' set; drawn the same on
// every backend, in a space the edge pictures leave.
struct Glyph {
  char C;
  std::array<const char*, kGlyphHeight> Rows;
};
constexpr Glyph kGlyphs[] = {
    {'0', {"###", "#.#", "#.#", "#.#", "###"}}, {'1', {".#.", "##.", ".#.", ".#.", "###"}},
    {'2', {"###", "..#", "###", "#..", "###"}}, {'3', {"###", "..#", "###", "..#", "###"}},
    {'4', {"#.#", "#.#", "###", "..#", "..#"}}, {'5', {"###", "#..", "###", "..#", "###"}},
    {'6', {"###", "#..", "###", "#.#", "###"}}, {'7', {"###", "..#", "..#", ".#.", ".#."}},
    {'8', {"###", "#.#", "###", "#.#", "###"}}, {'9', {"###", "#.#", "###", "..#", "###"}},
    {'.', {".", ".", ".", ".", "#"}},           {'i', {"#", ".", "#", "#", "#"}},
    {'n', {"...", "##.", "#.#", "#.#", "#.#"}}, {'c', {"...", ".##", "#..", "#..", ".##"}},
    {'m', {".....", "####.", "#.#.#", "#.#.#", "#.#.#"}}, {' ', {".", ".", ".", ".", "."}},
};

const Glyph* GlyphOf(char C) {
  for (const Glyph& g : kGlyphs)
    if (g.C == C) return &g;
  return nullptr;
}

// A glyph's width is its first row's length; every row in the table has the same length.
int GlyphWidth(const Glyph& G) { return int(std::char_traits<char>::length(G.Rows[0])); }

// Characters without a glyph are skipped, and glyphs are one pixel apart: "10" advances 3+1+3+1.
void DrawText(ui::Bitmap& B, int X, int Y, const std::string& Text) {
  for (char c : Text) {
    const Glyph* g = GlyphOf(c);
    if (!g) continue;
    for (int r = 0; r < kGlyphHeight; ++r)
      for (int k = 0; g->Rows[r][k]; ++k)
        if (g->Rows[r][k] == '#') B.SetPixel(X + k, Y + r, kTextColour);
    X += GlyphWidth(*g) + 1;
  }
}

// At steps of 1 or more the value is rounded to a whole number; otherwise it gets one decimal, so
// 2.5 gives tenths 25 and "2.5".
std::string Number(double Value, double Step) {
  if (Step >= 1) return std::to_string(std::llround(Value));
  const long long tenths = std::llround(Value * 10);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace

// Same advance as DrawText, minus the trailing gap: "10" is 8-1 = 7, and empty text is 0.
int TextWidth(const std::string& Text) {
  int w = 0;
  for (char c : Text)
    if (const Glyph* g = GlyphOf(c)) w += GlyphWidth(*g) + 1;
  return w > 0 ? w - 1 : 0;
}

// Tries 0.1, 0.2, 0.5, 1, 2, 5 and so on; at 30 px per unit and 40 px minimum, 1 gives 30 and 2
// gives 60, so 2.
double NumberStep(double PixelsPerUnit, double MinPixels) {
  for (double decade = 0.1; decade < 1e7; decade *= 10)
    for (double m : {1.0, 2.0, 5.0})
      if (m * decade * PixelsPerUnit >= MinPixels) return m * decade;
  return 1e7;
}

ui::Bitmap Draw(const ui::Bitmap& Picture, int Width, int Height, Edge Side, const Scale& S) {
  const bool horizontal = Side == Edge::Top || Side == Edge::Bottom;
  // Top and left pictures have their ticks at row or column 0.
  const bool ticksAtStart = Side == Edge::Top || Side == Edge::Left;
  const int along = horizontal ? Width : Height;
  const int depth = horizontal ? Height : Width;
  auto put = [&](ui::Bitmap& b, int a, int d, uint32_t rgb) {
    if (horizontal)
      b.SetPixel(a, d, rgb);
    else
      b.SetPixel(d, a, rgb);
  };

  uint32_t background = kBackground;
  const int pAlong = horizontal ? Picture.Width() : Picture.Height();
  const int pDepth = horizontal ? Picture.Height() : Picture.Width();
  auto pixelOf = [&](int a, int d) {
    return horizontal ? Picture.Pixel(a, d) : Picture.Pixel(d, a);
  };
  // The sample is taken just past the middle, on the picture's side toward the preview.
  if (!Picture.Empty()) background = pixelOf(pAlong / 2 + 5, ticksAtStart ? pDepth - 1 : 0);
  ui::Bitmap out(Width, Height, background);
  // Ends are copied only when the picture is longer than both target rooms; each end is capped at
  // half the ruler, and rows are rescaled by pd, so depth 20 over pDepth 40 takes every other row.
  if (!Picture.Empty() && pAlong > 2 * kTargetRoom) {
    // The targets, as the picture has them, at both ends.
    for (int a = 0; a < std::min(kTargetRoom, along / 2); ++a)
      for (int d = 0; d < depth; ++d) {
        const int pd = d * pDepth / depth;
        put(out, a, d, pixelOf(a, pd));
        put(out, along - 1 - a, d, pixelOf(pAlong - 1 - a, pd));
      }
  }
  // !(> 0) also rejects NaN; with no usable scale, only background and targets are drawn.
  if (!(S.PixelsPerUnit > 0) || !std::isfinite(S.OriginPixel)) return out;

  const double step = NumberStep(S.PixelsPerUnit, 40);
  // With step 2 at 30 px per unit, 60/5 = 12 >= 6, so five parts and minor ticks every 0.4.
  const int parts = step * S.PixelsPerUnit / 5 >= 6 ? 5 : 2;
  const double minor = step / parts;
  const int first = kTargetRoom, last = along - kTargetRoom;  // ticks in [first, last)
  if (last <= first) return out;
  auto distance = [&](double p) { return (p - S.OriginPixel) * S.Direction / S.PixelsPerUnit; };
  // lo and hi count minor ticks from the origin, so every tick lies on an exact multiple of minor.
  const double lo = std::min(distance(first), distance(last)) / minor;
  const double hi = std::max(distance(first), distance(last)) / minor;
  const int longTick = depth * 3 / 5, shortTick = depth * 3 / 10;
  bool unitShown = false;
  for (long long k = (long long)std::ceil(lo); k <= (long long)std::floor(hi); ++k) {
    const int p = int(std::lround(S.OriginPixel + S.Direction * k * minor * S.PixelsPerUnit));
    if (p < first || p >= last) continue;
    const bool numbered = k % parts == 0;
    for (int t = 0; t < (numbered ? longTick : shortTick); ++t)
      put(out, p, ticksAtStart ? t : depth - 1 - t, kTickColour);
    // Every parts-th tick is long and numbered, but ticks before the origin get no number.
    if (!numbered || k < 0) continue;
    std::string label = Number(double(k) * minor, step);
    // 0 never gets the unit; it goes to the first positive number that fits, since a skipped label
    // leaves unitShown false.
    const bool withUnit = !unitShown && k > 0;
    if (horizontal) {
      if (withUnit) label += " " + S.Unit;
      const int x = p + 2;
      if (x + TextWidth(label) >= last) continue;
      DrawText(out, x, ticksAtStart ? depth - kGlyphHeight - 1 : 1, label);
    } else {
      const int y = p + 2;
      // Vertical rulers put the unit on its own line under the number, so the fit check counts
      // both rows and the gap.
      const int rows = withUnit ? 2 * kGlyphHeight + 2 : kGlyphHeight;
      if (y + rows >= last) continue;
      auto across = [&](const std::string& t) {
        // On left rulers the text is right-aligned against the preview side; on right rulers it
        // starts at column 1.
        return ticksAtStart ? depth - TextWidth(t) - 1 : 1;
      };
      DrawText(out, across(label), y, label);
      if (withUnit) DrawText(out, across(S.Unit), y + kGlyphHeight + 2, S.Unit);
    }
    if (withUnit) unitShown = true;
  }
  return out;
}

}  // namespace rulers
