#include "support/Numbers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "support/Locale.h"
#include "support/Text.h"

namespace {

// ---------------------------------------------------------------- powers of ten

// 10 to the power -k and k, correctly rounded by the compiler. Entries 0..17
// are the table the conversion is defined by; the rest serve larger exponents.
constexpr long double kNegPow[41] = {
    1E-0L,  1E-1L,  1E-2L,  1E-3L,  1E-4L,  1E-5L,  1E-6L,  1E-7L,  1E-8L,  1E-9L,  1E-10L,
    1E-11L, 1E-12L, 1E-13L, 1E-14L, 1E-15L, 1E-16L, 1E-17L, 1E-18L, 1E-19L, 1E-20L, 1E-21L,
    1E-22L, 1E-23L, 1E-24L, 1E-25L, 1E-26L, 1E-27L, 1E-28L, 1E-29L, 1E-30L, 1E-31L, 1E-32L,
    1E-33L, 1E-34L, 1E-35L, 1E-36L, 1E-37L, 1E-38L, 1E-39L, 1E-40L};
constexpr long double kPosPow[41] = {
    1E0L,  1E1L,  1E2L,  1E3L,  1E4L,  1E5L,  1E6L,  1E7L,  1E8L,  1E9L,  1E10L,
    1E11L, 1E12L, 1E13L, 1E14L, 1E15L, 1E16L, 1E17L, 1E18L, 1E19L, 1E20L, 1E21L,
    1E22L, 1E23L, 1E24L, 1E25L, 1E26L, 1E27L, 1E28L, 1E29L, 1E30L, 1E31L, 1E32L,
    1E33L, 1E34L, 1E35L, 1E36L, 1E37L, 1E38L, 1E39L, 1E40L};

// v times 10 to the power e. Beyond +-5000 every non-zero long double has
// overflowed or underflowed already, so the loop stays short.
long double ScaleByPow10(long double v, long long e) {
  if (v == 0) return v;
  if (e > 5000) e = 5000;
  if (e < -5000) e = -5000;
  while (e > 40) {
    v *= kPosPow[40];
    e -= 40;
  }
  while (e < -40) {
    v *= kNegPow[40];
    e += 40;
  }
  return e >= 0 ? v * kPosPow[e] : v * kNegPow[-e];
}

// A whole number fed one character at a time: an optional sign, then digits
// only, within [-limit-1, limit]. Anything else makes it invalid (read as 0).
struct WholeNumber {
  WholeNumber(uint64_t lim, bool minusAllowed) : limit(lim), allowMinus(minusAllowed) {
    SetMax(lim);
  }
  uint64_t limit;
  bool allowMinus;
  uint64_t value = 0;
  uint64_t cutoff = 0;  // max / 10, so that the per-digit check needs no division
  uint64_t cutdigit = 0;  // max % 10
  int count = 0;
  bool negative = false;
  bool digits = false;
  bool valid = true;

  void SetMax(uint64_t max) {
    cutoff = max / 10;
    cutdigit = max % 10;
  }
  void Add(char c) {
    ++count;
    if (!valid) return;
    unsigned d = unsigned(static_cast<unsigned char>(c)) - unsigned('0');
    if (d > 9) {
      if (count == 1 && (c == '+' || (allowMinus && c == '-'))) {
        negative = c == '-';
        if (negative) SetMax(limit + 1);
      } else {
        valid = false;
      }
      return;
    }
    digits = true;
    if (value > cutoff || (value == cutoff && d > cutdigit)) {
      valid = false;
      return;
    }
    value = value * 10 + d;
  }
  bool Ok() const { return valid && digits; }
  int64_t Signed() const {
    if (!Ok()) return 0;
    return negative ? -int64_t(value - 1) - 1 : int64_t(value);
  }
};

// ---------------------------------------------------------------- exact digits

// A natural number of any size, little-endian 32-bit limbs.
class BigNat {
 public:
  explicit BigNat(uint64_t v) {
    limbs_.push_back(uint32_t(v));
    limbs_.push_back(uint32_t(v >> 32));
    Trim();
  }
  void MulSmall(uint32_t m) {
    uint64_t carry = 0;
    for (auto& l : limbs_) {
      uint64_t t = uint64_t(l) * m + carry;
      l = uint32_t(t);
      carry = t >> 32;
    }
    if (carry) limbs_.push_back(uint32_t(carry));
  }
  void ShiftLeft(int bits) {
    while (bits >= 31) {
      MulSmall(1u << 31);
      bits -= 31;
    }
    if (bits > 0) MulSmall(1u << bits);
  }
  void MulPow5(int k) {
    while (k >= 13) {
      MulSmall(1220703125u);  // 5^13
      k -= 13;
    }
    uint32_t m = 1;
    while (k-- > 0) m *= 5;
    MulSmall(m);
  }
  uint32_t DivSmall(uint32_t d) {
    uint64_t rem = 0;
    for (size_t i = limbs_.size(); i-- > 0;) {
      uint64_t t = (rem << 32) | limbs_[i];
      limbs_[i] = uint32_t(t / d);
      rem = t % d;
    }
    Trim();
    return uint32_t(rem);
  }
  bool Zero() const { return limbs_.empty(); }
  std::string Decimal() {
    std::string out;
    while (!Zero()) {
      uint32_t chunk = DivSmall(1000000000u);
      for (int i = 0; i < 9; ++i) {
        out.push_back(char('0' + chunk % 10));
        chunk /= 10;
      }
    }
    while (out.size() > 1 && out.back() == '0') out.pop_back();
    return std::string(out.rbegin(), out.rend());
  }

 private:
  void Trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }
  std::vector<uint32_t> limbs_;
};

// Every decimal digit of a finite positive value, exactly: value = 0.D x 10^K,
// D without trailing zeros.
void ExactDigits(long double v, std::string& D, int& K) {
  int ex = 0;
  long double f = std::frexp(v, &ex);  // v = f * 2^ex, 0.5 <= f < 1
  uint64_t m = static_cast<uint64_t>(std::ldexp(f, 64));
  int b = ex - 64;
  while (b < 0 && m && !(m & 1)) {
    m >>= 1;
    ++b;
  }
  BigNat n(m);
  if (b >= 0) {
    n.ShiftLeft(b);
    D = n.Decimal();
    K = int(D.size());
  } else {
    n.MulPow5(-b);  // m * 2^b = m * 5^-b / 10^-b
    D = n.Decimal();
    K = int(D.size()) + b;
  }
  while (!D.empty() && D.back() == '0') D.pop_back();
}

// The first 19 decimal digits of a finite positive value, cut off (not
// rounded): value = 0.D... x 10^K, D without trailing zeros. The rounding
// below looks at no digit past the 19th, so it gives what all the digits
// give. Values from 0.1 up to 10^19 take 128-bit integer arithmetic (exact:
// the mantissa times a power of ten, shifted); the rest take every digit.
void LeadingDigits(long double v, std::string& D, int& K) {
  int ex = 0;
  const long double f = std::frexp(v, &ex);  // v = f * 2^ex, 0.5 <= f < 1
  const uint64_t m = static_cast<uint64_t>(std::ldexp(f, 64));
  const int b = ex - 64;  // v = m * 2^b
  constexpr uint64_t kLow = 1000000000000000000u;  // 10^18: 19 digits and more
  int k = int(std::floor((ex - 1) * 0.30102999566398120)) + 1;  // a guess, checked below
  for (int tries = 0; tries < 3 && b < 0 && b > -128; ++tries) {
    const int s = 19 - k;  // q = floor(v * 10^s) has 19 digits when k is right
    if (s < 0 || s > 19) break;
    uint64_t p = 1;
    for (int i = 0; i < s; ++i) p *= 10;
    const unsigned __int128 q = (static_cast<unsigned __int128>(m) * p) >> -b;
    if (q < kLow) {
      --k;
    } else if (q >= static_cast<unsigned __int128>(kLow) * 10) {
      ++k;
    } else {
      char digits[20];
      uint64_t r = static_cast<uint64_t>(q);
      for (int i = 18; i >= 0; --i, r /= 10) digits[i] = char('0' + r % 10);
      int n = 19;
      while (n > 0 && digits[n - 1] == '0') --n;
      D.assign(digits, size_t(n));
      K = k;
      return;
    }
  }
  ExactDigits(v, D, K);
}

// Rounds D (value 0.D x 10^K) to its first Keep digits, half away from zero.
void RoundDigits(std::string& D, int& K, int Keep) {
  if (Keep >= int(D.size())) return;
  if (Keep < 0) {
    D.clear();
    return;
  }
  bool up = D[size_t(Keep)] >= '5';
  D.resize(size_t(Keep));
  if (up) {
    int i = Keep - 1;
    while (i >= 0 && D[size_t(i)] == '9') D[size_t(i--)] = '0';
    if (i < 0) {
      D.insert(D.begin(), '1');
      ++K;
    } else {
      ++D[size_t(i)];
    }
  }
  while (!D.empty() && D.back() == '0') D.pop_back();
}

long double Clamp(long double v) {
  if (std::isnan(v)) return 1E100L;
  if (std::fabs(v) < 1E-10L) return 0;
  if (v > 1E100L) return 1E100L;
  if (v < -1E100L) return -1E100L;
  return v;
}

std::string GeneralForm(long double v, int Precision, char Sep) {
  if (v == 0) return "0";
  std::string D;
  int K = 0;
  LeadingDigits(std::fabs(v), D, K);
  RoundDigits(D, K, Precision);
  std::string out = v < 0 ? "-" : "";
  if (K > Precision || K < -3) {
    out += D[0];
    if (D.size() > 1) {
      out += Sep;
      out.append(D, 1);
    }
    out += 'E';
    out += std::to_string(K - 1);
  } else if (K <= 0) {
    out += '0';
    out += Sep;
    out.append(size_t(-K), '0');
    out += D;
  } else if (int(D.size()) <= K) {
    out += D;
    out.append(size_t(K) - D.size(), '0');
  } else {
    out.append(D, 0, size_t(K));
    out += Sep;
    out.append(D, size_t(K));
  }
  return out;
}

std::string FixedForm(long double v, int Decimals, char Sep) {
  std::string D;
  int K = 0;
  bool negative = v < 0;
  if (v != 0) {
    LeadingDigits(std::fabs(v), D, K);
    RoundDigits(D, K, std::min(K + Decimals, 18));
  }
  auto digit = [&](int i) { return i >= 0 && i < int(D.size()) ? D[size_t(i)] : '0'; };
  // A value that rounds to nothing is written without a sign.
  std::string out = negative && !D.empty() ? "-" : "";
  if (D.empty() || K <= 0) {
    out += '0';
  } else {
    for (int i = 0; i < K; ++i) out += digit(i);
  }
  if (Decimals > 0) {
    out += Sep;
    for (int i = 0; i < Decimals; ++i) out += D.empty() ? '0' : digit(K + i);
  }
  return out;
}

std::string Trimmed(std::string s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

}  // namespace

long double TextToReal(std::string_view Text) {
  const size_t at = Text.find('E');
  std::string_view mantissa = Text;
  std::string_view exponent;
  if (at != std::string_view::npos) {
    mantissa = Text.substr(0, at);
    exponent = ExtractFieldView(Text.substr(at + 1), 'E', 1);
  }
  const LocaleSigns signs = CurrentLocaleSigns();
  const int decimalChar = signs.Decimal;
  const int negativeChar = signs.Negative;

  int sign = 1;
  bool point = false;
  WholeNumber whole(2147483647u, false);
  WholeNumber fraction(9223372036854775807u, false);
  for (char c : mantissa) {
    int u = static_cast<unsigned char>(c);
    if (c == '-' || u == negativeChar)
      sign = -sign;
    else if (c == '.' || c == ',' || u == decimalChar)
      point = true;
    else if (point)
      fraction.Add(c);
    else
      whole.Add(c);
  }
  const long double I = static_cast<long double>(whole.Signed());
  const int64_t F = fraction.Signed();
  long double frac = 0;
  if (F != 0) frac = fraction.count <= 40 ? F * kNegPow[fraction.count]
                                          : ScaleByPow10(F, -fraction.count);
  long double value = sign * (I + frac);
  if (!exponent.empty()) {
    WholeNumber ex(2147483647u, true);
    for (char c : exponent) ex.Add(c);
    value = ScaleByPow10(value, ex.Signed());
  }
  return value;
}

std::string FormatReal(long double Value) {
  try {
    return Trimmed(GeneralForm(Clamp(Value), 17, UserFormats().decimalSeparator));
  } catch (...) {
    return "****";
  }
}

std::string FormatFixed(int32_t Decimals, long double Value) {
  try {
    long double v = Clamp(Value);
    if (Decimals < 0) Decimals = 0;
    if (Decimals > 18) Decimals = 18;
    char sep = UserFormats().decimalSeparator;
    if (std::fabs(v) >= 1E18L) return Trimmed(GeneralForm(v, 18, sep));
    return Trimmed(FixedForm(v, Decimals, sep));
  } catch (...) {
    return "****";
  }
}

std::string FormatPoint(const TRealPoint& Point, int32_t Decimals) {
  return "(" + FormatFixed(Decimals, Point.X) + "," + FormatFixed(Decimals, Point.Y) + ")";
}
