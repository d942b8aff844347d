// Types shared by every subsystem.
#pragma once
#include <cstdint>

// A point, size or extent of the artwork: X then Y, extended precision.
struct TRealPoint {
  long double X = 0;
  long double Y = 0;
};

// A point on a canvas: origin top left, Y down.
struct TPixelPoint {
  int32_t X = 0;
  int32_t Y = 0;
  bool operator==(const TPixelPoint&) const = default;
};

// Left, Top, Width, Height of a window in screen pixels.
struct TWindowRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  bool operator==(const TWindowRect&) const = default;
};

// How a reply line ended.
enum class TEndReason : uint8_t { Timeout = 0, TooManyChars = 1, CRReceived = 2 };

inline const char* EndReasonText(TEndReason r) {
  switch (r) {
    case TEndReason::Timeout: return "Timeout";
    case TEndReason::TooManyChars: return "TooManyChars";
    case TEndReason::CRReceived: return "CRReceived";
  }
  return "Timeout";
}
