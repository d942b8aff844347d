// The rulers of the preview: the edge pictures around it, redrawn after a
// preview with ticks and numbers in the user's unit at the preview's scale,
// counted from the artwork's origin. The pictures' targets at both ends stay.
#pragma once
#include <string>

#include "ui/Bitmap.h"

namespace rulers {

// Which edge a ruler is on; its ticks hang from the side away from the
// preview, its numbers stand on the side toward it.
enum class Edge { Top, Bottom, Left, Right };

struct Scale {
  double OriginPixel = 0;    // where distance 0 lies, along the ruler, in its pixels
  int Direction = 1;         // +1: distances grow rightward or downward
  double PixelsPerUnit = 0;  // one inch or one centimetre
  std::string Unit;          // "in" or "cm"
};

// Pixels at each end of an edge picture that hold its target mark.
inline constexpr int kTargetRoom = 18;

// A ruler of Width x Height: the picture's ends (its targets), its
// background between them, then ticks and numbers of S.
ui::Bitmap Draw(const ui::Bitmap& Picture, int Width, int Height, Edge Side, const Scale& S);

// The step between numbered ticks: 1, 2 or 5 times a power of ten, the
// smallest that leaves at least MinPixels between two numbers.
double NumberStep(double PixelsPerUnit, double MinPixels);

// Width in pixels of Text in the rulers' small digits.
int TextWidth(const std::string& Text);

}  // namespace rulers
