/*
 * Turns NaN and infinite long double results into the system's floating-point exceptions; NaN
 * operands count as invalid before the zero check.
 */
#include "support/Exceptions.h"

#include <cmath>

namespace support {

long double CheckedDiv(long double a, long double b) {
  if (std::isnan(a) || std::isnan(b)) throw EInvalidOp();
  if (b == 0) {
    if (a == 0) throw EInvalidOp();
    throw EZeroDivide();
  }
  return Checked(a / b);
}

long double Checked(long double v) {
  if (std::isnan(v)) throw EInvalidOp();
  if (std::isinf(v)) throw EOverflow();
  return v;
}

}  // namespace support
