// Numbers read from and written as text: exact, in the user's decimal sign,
// the same on every platform.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "base/Types.h"

// Number text to an extended real; never fails (invalid parts count as 0).
// Scales by 10 to the power -k exactly as the power table gives it. Exponents
// beyond the table are scaled by further powers of ten; a result beyond the
// range of long double is an infinity.
long double TextToReal(std::string_view Text);

// General form with up to 17 significant digits ("****" when formatting fails).
std::string FormatReal(long double Value);
// Fixed form with exactly Decimals digits after the separator.
std::string FormatFixed(int32_t Decimals, long double Value);
// "(" X "," Y ")" with FormatFixed.
std::string FormatPoint(const TRealPoint& Point, int32_t Decimals);
