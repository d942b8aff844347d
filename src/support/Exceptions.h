// The error classes the system raises, and checked arithmetic that raises the
// system's floating-point errors instead of producing infinities or NaN.
#pragma once
#include <stdexcept>
#include <string>

namespace support {

// Base of every error the system raises and catches by message.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class EZeroDivide : public Exception {
 public:
  EZeroDivide() : Exception("Floating point division by zero") {}
};
class EOverflow : public Exception {
 public:
  EOverflow() : Exception("Floating point overflow") {}
};
class EInvalidOp : public Exception {
 public:
  EInvalidOp() : Exception("Invalid floating point operation") {}
};

// a / b with the system's errors: 0/0 is invalid, x/0 divides by zero.
long double CheckedDiv(long double a, long double b);
// Raises EOverflow for an infinite and EInvalidOp for a NaN result.
long double Checked(long double v);

}  // namespace support
