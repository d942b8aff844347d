/*
 * Number, date, field and text conversions, reading locale settings from the platform lazily.
 * TextToReal parses a whole part, a fraction and an exponent, each fed through a bounded
 * WholeNumber. Formatting turns the magnitude into decimal digits (LeadingDigits, falling back to
 * the exact BigNat path), rounds them with RoundDigits and lays them out in general or fixed form.
 * Dates are day counts from kEpoch, converted with civil-calendar arithmetic and written or parsed
 * by a short-date picture. The locale signs and formats are loaded on first use and cached, and
 * the test hook clears both caches.
 */
#include "support/Conversions.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/Environment.h"
#include "platform/FileSystem.h"
#include "platform/Platform.h"
#include "platform/Registry.h"

namespace {

// ---------------------------------------------------------------- locale signs

// -1 stands for "not loaded": it matches no character of any text.
std::atomic<bool> g_signsLoaded{false};
std::atomic<int> g_decimalChar{-1};
std::atomic<int> g_negativeChar{-1};

// The formatting settings, read from the platform once (like the locale signs).
std::mutex g_formatsLock;
// Stays empty until the platform's environment has answered; g_formatsLock guards it.
std::optional<platform::LocaleFormats> g_formats;

platform::LocaleFormats Formats() {
  std::lock_guard<std::mutex> lock(g_formatsLock);
  // Once filled the cache is returned without asking the platform again.
  if (g_formats) return *g_formats;
  try {
    auto& p = platform::GetPlatform();
    // A platform without an environment leaves the cache empty, so the defaults are returned and
    // the next call tries again.
    if (p.environment) g_formats = p.environment->Formats();
  } catch (...) {
    // No platform yet: the defaults serve, and the next call asks again.
  }
  return g_formats ? *g_formats : platform::LocaleFormats{};
}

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
  // Zero returns at once, so no multiplication can turn it into anything else.
  if (v == 0) return v;
  if (e > 5000) e = 5000;
  if (e < -5000) e = -5000;
  // Steps of 10^40 keep each index within the 41-entry tables; e = 95 takes two steps and ends
  // with kPosPow[15].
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
  // A negative number may reach one past the limit: for limit 2147483647 the range is -2147483648
  // to 2147483647.
  WholeNumber(uint64_t lim, bool minusAllowed) : limit(lim), allowMinus(minusAllowed) {
    SetMax(lim);
  }
  uint64_t limit;
  bool allowMinus;
  uint64_t value = 0;
  uint64_t cutoff = 0;  // max / 10, so that the per-digit check needs no division
  uint64_t cutdigit = 0;  // max % 10
  // Counts every character fed, digits or not; TextToReal uses it as the fraction's digit count.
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
    // The unsigned subtraction wraps for characters below '0', so one comparison with 9 rejects
    // every non-digit.
    unsigned d = unsigned(static_cast<unsigned char>(c)) - unsigned('0');
    if (d > 9) {
      // A sign counts only as the first character; a minus needs allowMinus, and it widens the
      // bound to limit + 1.
      if (count == 1 && (c == '+' || (allowMinus && c == '-'))) {
        negative = c == '-';
        if (negative) SetMax(limit + 1);
      } else {
        valid = false;
      }
      return;
    }
    digits = true;
    // Refuses the digit that would pass the bound: with limit 2147483647, value 214748364 and
    // digit 8 is refused, digit 7 is taken.
    if (value > cutoff || (value == cutoff && d > cutdigit)) {
      valid = false;
      return;
    }
    value = value * 10 + d;
  }
  // A lone sign holds no digit and so is not Ok.
  bool Ok() const { return valid && digits; }
  int64_t Signed() const {
    if (!Ok()) return 0;
    // Negating value - 1 and then subtracting 1 reaches INT64_MIN without overflowing the positive
    // side.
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
  // Multiplies in place with a carry into a new top limb; m must fit in 32 bits.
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
      // 2^31 is the largest power of two MulSmall takes, so larger shifts go in 31-bit steps.
      MulSmall(1u << 31);
      bits -= 31;
    }
    if (bits > 0) MulSmall(1u << bits);
  }
  // 5^13 is the largest power of five under 2^32; the rest, below 13, is built in m.
  void MulPow5(int k) {
    while (k >= 13) {
      MulSmall(1220703125u);  // 5^13
      k -= 13;
    }
    uint32_t m = 1;
    while (k-- > 0) m *= 5;
    MulSmall(m);
  }
  // Long division from the top limb down, with the remainder carried into the next limb; returns
  // the final remainder.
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
      // Each division by 10^9 yields nine digits, least significant first; the zeros that pad the
      // top chunk end up at the back and are stripped before the reversal.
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
  // Scaling f by 2^64 makes m an integer holding every mantissa bit, with v = m x 2^(ex - 64).
  uint64_t m = static_cast<uint64_t>(std::ldexp(f, 64));
  int b = ex - 64;
  // Stripping trailing zero bits while b < 0 keeps the power of five below small: 0.75 gives m =
  // 3, b = -2.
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
    // Continuing 0.75: 3 x 5^2 = 75, D = "75", K = 2 - 2 = 0, so 0.75 = 0.75 x 10^0.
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
  // Estimate of the decimal exponent from the binary one via log10(2); it may be off by one, which
  // the loop corrects.
  int k = int(std::floor((ex - 1) * 0.30102999566398120)) + 1;  // a guess, checked below
  // The shortcut needs the right shift by -b to fit 1 to 127 bits; other values go straight to
  // ExactDigits.
  for (int tries = 0; tries < 3 && b < 0 && b > -128; ++tries) {
    const int s = 19 - k;  // q = floor(v * 10^s) has 19 digits when k is right
    // p must fit in 64 bits: s of 0 to 19 gives at most 10^19, below 2^64, and m x p stays within
    // 128 bits.
    if (s < 0 || s > 19) break;
    uint64_t p = 1;
    for (int i = 0; i < s; ++i) p *= 10;
    const unsigned __int128 q = (static_cast<unsigned __int128>(m) * p) >> -b;
    // Fewer than 19 digits means the guess of k was one too high, 20 digits one too low; e.g. 1.5
    // gives k = 1, s = 18, q = 1.5 x 10^18, D = "15", K = 1.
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
  // Reached when three tries do not settle k or the exponent is outside the shortcut's range.
  ExactDigits(v, D, K);
}

// Rounds D (value 0.D x 10^K) to its first Keep digits, half away from zero.
void RoundDigits(std::string& D, int& K, int Keep) {
  // Already short enough: D stays as it is.
  if (Keep >= int(D.size())) return;
  // A Keep below zero means every digit lies past the kept ones, so the value rounds to nothing.
  if (Keep < 0) {
    D.clear();
    return;
  }
  // Only the first dropped digit decides. Example: D = "9995", K = 1, Keep 3 gives "999", the
  // carry turns it into "000", a leading '1' is inserted and K becomes 2, so the result is 0.1 x
  // 10^2 = 10.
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

// NaN becomes 1E100 and infinities the bound of their sign; magnitudes below 1E-10 become 0, so
// "-0" is not written.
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
  // Exponent form when the value has more whole digits than Precision, or starts more than three
  // zeros after the point: 1E-5 (K = -4) gives "1E-5", while 0.00012 (K = -3) gives "0.00012".
  if (K > Precision || K < -3) {
    out += D[0];
    if (D.size() > 1) {
      out += Sep;
      out.append(D, 1);
    }
    out += 'E';
    out += std::to_string(K - 1);
  } else if (K <= 0) {
    // A value below 1 writes -K zeros after the point before its digits.
    out += '0';
    out += Sep;
    out.append(size_t(-K), '0');
    out += D;
  } else if (int(D.size()) <= K) {
    out += D;
    out.append(size_t(K) - D.size(), '0');
  } else {
    // Otherwise the point falls inside the digits: D = "12345", K = 4 gives "1234" and "5".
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
    // Rounds at the wanted decimal place but keeps at most 18 digits: 2.25 with one decimal has D
    // = "225", K = 1, Keep 2, and gives "2" and "3".
    RoundDigits(D, K, std::min(K + Decimals, 18));
  }
  // Positions past the stored digits read as '0', so trailing decimals are filled in.
  auto digit = [&](int i) { return i >= 0 && i < int(D.size()) ? D[size_t(i)] : '0'; };
  // A value that rounds to nothing is written without a sign.
  std::string out = negative && !D.empty() ? "-" : "";
  // A value below 1, or one that rounded to nothing, has "0" as its whole part.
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

// ---------------------------------------------------------------- dates

// Days from 1 March of year 0 style civil arithmetic (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Treating January and February as the end of the previous year puts the leap day last, so the
  // day-of-year formula needs no leap test.
  y -= m <= 2;
  // The adjustment makes the division round towards minus infinity for negative years, so each
  // 400-year era starts on its own boundary.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The shift by 719468 makes the result 0 at the Unix epoch; kEpoch below turns it into this
  // program's day numbers.
  return era * 146097 + int64_t(doe) - 719468;
}

// Inverse of DaysFromCivil with the same March-based year and the same era rounding.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y = int(int64_t(yoe) + era * 400 + (m <= 2));
}

// EncodeDate gives 0 for this day and counts whole days from it.
const int64_t kEpoch = DaysFromCivil(1899, 12, 30);

// Month must be 1 to 12; ParseDatePicture checks it before calling.
int DaysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return days[m - 1];
}

std::string Padded(int v, int width) {
  std::string s = std::to_string(v);
  if (int(s.size()) < width) s.insert(0, size_t(width) - s.size(), '0');
  return s;
}

}  // namespace

// ==================================================================== fields

std::string_view ExtractFieldView(std::string_view Text, char Delimiter, int32_t Index) {
  // Fields are numbered from 1: "a;b;c" with ';' and Index 2 gives "b"; a field past the last one
  // gives an empty view.
  if (Index < 1) return {};
  // Fields are short: a plain loop beats a library search call per field.
  const char* p = Text.data();
  const char* const end = p + Text.size();
  for (int32_t f = 1; f < Index; ++f) {
    while (p != end && *p != Delimiter) ++p;
    if (p == end) return {};
    ++p;
  }
  const char* start = p;
  while (p != end && *p != Delimiter) ++p;
  return std::string_view(start, size_t(p - start));
}

std::string ExtractField(std::string_view Text, std::string_view Delimiter, int32_t Index) {
  // Only one-character delimiters split: any other delimiter treats the text as a single field 1.
  if (Delimiter.size() != 1) return Index == 1 ? std::string(Text) : std::string();
  return std::string(ExtractFieldView(Text, Delimiter[0], Index));
}

// ==================================================================== numbers

void LoadLocaleSigns() {
  try {
    auto& p = platform::GetPlatform();
    if (!p.registry) return;
    auto key = p.registry->OpenUser("Control Panel\\International");
    if (!key) return;
    auto d = key->Read("sDecimal");
    auto n = key->Read("sNegativeSign");
    bool dOk = d.type == platform::RegType::String && !d.data.empty();
    bool nOk = n.type == platform::RegType::String && !n.data.empty();
    // The first byte of each value is used; a missing, empty or non-string value gives '.' or '-'.
    g_decimalChar.store(dOk ? static_cast<unsigned char>(d.data[0]) : '.',
                        std::memory_order_relaxed);
    g_negativeChar.store(nOk ? static_cast<unsigned char>(n.data[0]) : '-',
                         std::memory_order_relaxed);
    // The release store pairs with the acquire load in TextToReal, so a thread that sees the flag
    // also sees both characters.
    g_signsLoaded.store(true, std::memory_order_release);
  } catch (...) {
    // Unreadable: the signs stay unset and the next conversion asks again.
  }
}

void ResetLocaleSignsForTests() {
  g_signsLoaded.store(false);
  g_decimalChar.store(-1);
  g_negativeChar.store(-1);
  std::lock_guard<std::mutex> lock(g_formatsLock);
  g_formats.reset();
}

long double TextToReal(std::string_view Text) {
  // The mantissa ends at the first 'E'; the exponent runs from after it to the next 'E', if any.
  const size_t at = Text.find('E');
  std::string_view mantissa = Text;
  std::string_view exponent;
  if (at != std::string_view::npos) {
    mantissa = Text.substr(0, at);
    exponent = ExtractFieldView(Text.substr(at + 1), 'E', 1);
  }
  if (!g_signsLoaded.load(std::memory_order_acquire)) LoadLocaleSigns();
  const int decimalChar = g_decimalChar.load(std::memory_order_relaxed);
  const int negativeChar = g_negativeChar.load(std::memory_order_relaxed);

  int sign = 1;
  bool point = false;
  // Up to 2147483647 for the whole part and INT64_MAX for the fraction digits; text that breaks
  // the bound, or a non-digit, makes that part read as 0.
  WholeNumber whole(2147483647u, false);
  WholeNumber fraction(9223372036854775807u, false);
  for (char c : mantissa) {
    int u = static_cast<unsigned char>(c);
    // Every minus, or the locale's negative sign, anywhere in the mantissa flips the sign, so
    // "--5" reads as 5.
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
  // The fraction's digits are scaled by the count of characters fed: "0.05" gives F = 5 with count
  // 2, so 0.05. Counts over 40 go through ScaleByPow10.
  if (F != 0) frac = fraction.count <= 40 ? F * kNegPow[fraction.count]
                                          : ScaleByPow10(F, -fraction.count);
  long double value = sign * (I + frac);
  if (!exponent.empty()) {
    // The exponent may carry a sign; its value is clamped to plus or minus 5000 in ScaleByPow10.
    WholeNumber ex(2147483647u, true);
    for (char c : exponent) ex.Add(c);
    value = ScaleByPow10(value, ex.Signed());
  }
  return value;
}

std::string FormatReal(long double Value) {
  try {
    // 17 significant digits in general form, with the platform's decimal separator; any exception
    // gives "****".
    return Trimmed(GeneralForm(Clamp(Value), 17, Formats().decimalSeparator));
  } catch (...) {
    return "****";
  }
}

std::string FormatFixed(int32_t Decimals, long double Value) {
  try {
    long double v = Clamp(Value);
    // Decimals are clamped to 0 to 18.
    if (Decimals < 0) Decimals = 0;
    if (Decimals > 18) Decimals = 18;
    char sep = Formats().decimalSeparator;
    // Fixed form keeps at most 18 digits, so magnitudes of 10^18 or more are written in general
    // form.
    if (std::fabs(v) >= 1E18L) return Trimmed(GeneralForm(v, 18, sep));
    return Trimmed(FixedForm(v, Decimals, sep));
  } catch (...) {
    return "****";
  }
}

std::string FormatPoint(const TRealPoint& Point, int32_t Decimals) {
  return "(" + FormatFixed(Decimals, Point.X) + "," + FormatFixed(Decimals, Point.Y) + ")";
}

// ==================================================================== printable text

std::string PrintableChar(uint8_t Ch) {
  // Printable ASCII is kept; any other byte becomes its decimal code after '#', in double quotes,
  // e.g. byte 9 gives "#9" quoted.
  if (Ch >= 32 && Ch <= 126) return std::string(1, char(Ch));
  return "\"#" + std::to_string(Ch) + "\"";
}

std::string CompressRuns(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  size_t i = 0;
  while (i < Text.size()) {
    size_t j = i + 1;
    while (j < Text.size() && Text[j] == Text[i]) ++j;
    size_t run = j - i;
    // Runs of up to three are copied; longer runs become a blank, the count, '*' and the
    // character, e.g. "aaaaa" gives " 5*a".
    if (run <= 3) {
      out.append(Text.substr(i, run));
    } else {
      out += ' ';
      out += std::to_string(run);
      out += '*';
      out += Text[i];
    }
    i = j;
  }
  return out;
}

// Runs are compressed first, so a run of control bytes becomes its count followed by one quoted
// code.
std::string PrintableText(std::string_view Text) {
  std::string out;
  for (char c : CompressRuns(Text)) out += PrintableChar(static_cast<uint8_t>(c));
  return out;
}

// Compares byte by byte through std::tolower; texts of different length never match.
bool SameTextNoCase(std::string_view A, std::string_view B) {
  return A.size() == B.size() &&
         std::equal(A.begin(), A.end(), B.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// ==================================================================== environment and folders

std::string ExpandEnvironmentText(const std::string& Text) {
  std::string text = Text;
  platform::Environment* env = nullptr;
  try {
    env = platform::GetPlatform().environment.get();
  } catch (...) {
  }
  // Each round replaces the first pair of '%' signs; an unknown or empty name, and "%%", are
  // replaced by nothing. Values are scanned again in later rounds, and kMaxExpansions bounds the
  // number of rounds.
  for (int round = 0; round < kMaxExpansions; ++round) {
    size_t open = text.find('%');
    if (open == std::string::npos) break;
    size_t close = text.find('%', open + 1);
    if (close == std::string::npos) break;
    std::string name = text.substr(open + 1, close - open - 1);
    std::string value;
    if (!name.empty() && env) {
      if (auto v = env->Get(name)) value = *v;
    }
    text.replace(open, close - open + 1, value);
  }
  return text;
}

std::string GetUserShellFolder(const std::string& Name) {
  std::string folder;
  try {
    auto& p = platform::GetPlatform();
    if (p.registry) {
      auto key = p.registry->OpenUser(
          "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders");
      if (key) {
        auto v = key->Read(Name);
        if (v.type == platform::RegType::String) folder = v.data;
      }
    }
  } catch (...) {
  }
  // With no stored folder the name is placed under %USERPROFILE%; either text is then expanded.
  if (folder.empty()) folder = "%USERPROFILE%\\" + Name;
  return ExpandEnvironmentText(folder);
}

// Creates each prefix that ends before a separator and does not exist yet; the part after the last
// separator is not created, so "a\b\f.txt" creates "a" and "a\b".
void CreateFolderChain(const std::string& Path) {
  try {
    auto* files = platform::GetPlatform().files.get();
    if (!files) return;
    // Both separators count: POSIX paths arrive with native slashes in front.
    for (size_t i = 0; i < Path.size(); ++i) {
      if (Path[i] != '\\' && Path[i] != '/') continue;
      // A separator at position 0 has no folder before it.
      if (i == 0) continue;
      std::string folder = Path.substr(0, i);
      if (!files->FolderExists(folder)) files->CreateFolder(folder);
    }
  } catch (...) {
  }
}

// ==================================================================== dates

double EncodeDate(int Year, int Month, int Day) {
  return double(DaysFromCivil(Year, unsigned(Month), unsigned(Day)) - kEpoch);
}

// The day is floored, so any time of day is dropped and negative fractions round to the earlier
// day.
void DecodeDate(double Days, int& Year, int& Month, int& Day) {
  CivilFromDays(int64_t(std::floor(Days)) + kEpoch, Year, Month, Day);
}

platform::LocalTime LocalNow() {
  try {
    auto& p = platform::GetPlatform();
    if (p.environment) return p.environment->Now();
  } catch (...) {
  }
  // Without a platform environment the UTC time is used.
  return platform::UtcNow();
}

double NowDays() {
  platform::LocalTime t = LocalNow();
  // The time of day as a fraction: 12:00 adds 0.5.
  double ms = ((t.hour * 60.0 + t.minute) * 60.0 + t.second) * 1000.0 + t.millisecond;
  return EncodeDate(t.year, t.month, t.day) + ms / 86400000.0;
}

char LocaleTimeSeparator() { return Formats().timeSeparator; }

// Runs of one letter form one field: 'd' and 'M' give one digit, or two with a leading zero for
// runs of two or more; 'y' and 'yy' give Year % 100 padded to the run's length, longer runs four
// digits; 'g' is dropped; other characters are copied.
std::string FormatDatePicture(const std::string& Picture, int Year, int Month, int Day) {
  std::string out;
  for (size_t i = 0; i < Picture.size();) {
    char c = Picture[i];
    size_t j = i;
    while (j < Picture.size() && Picture[j] == c) ++j;
    size_t run = j - i;
    // A quote starts literal text up to the next quote, or the end of the picture when there is
    // none.
    if (c == '\'') {  // quoted literal text
      size_t close = Picture.find('\'', i + 1);
      if (close == std::string::npos) close = Picture.size();
      out.append(Picture, i + 1, close - i - 1);
      i = close + 1;
      continue;
    }
    if (c == 'd') {
      out += Padded(Day, run >= 2 ? 2 : 1);
    } else if (c == 'M') {
      out += Padded(Month, run >= 2 ? 2 : 1);
    } else if (c == 'y') {
      out += run <= 2 ? Padded(Year % 100, int(run)) : Padded(Year, 4);
    } else if (c != 'g') {
      out.append(run, c);
    }
    i = j;
  }
  return out;
}

bool ParseDatePicture(const std::string& Picture, std::string_view Text, double& Days) {
  // The order of day, month and year is that of the picture; the numbers are
  // the digit groups of the text, whatever separates them.
  std::string order;
  // The first occurrence of each of d, M and y sets the order; a picture lacking one of them
  // fails.
  for (char c : Picture)
    if ((c == 'd' || c == 'M' || c == 'y') && order.find(c) == std::string::npos) order += c;
  if (order.size() != 3) return false;
  int numbers[3] = {0, 0, 0};
  int found = 0;
  for (size_t i = 0; i < Text.size();) {
    if (Text[i] < '0' || Text[i] > '9') {
      ++i;
      continue;
    }
    // A fourth digit group fails the parse.
    if (found == 3) return false;
    int v = 0;
    size_t start = i;
    while (i < Text.size() && Text[i] >= '0' && Text[i] <= '9') {
      // A group of five or more digits fails.
      if (i - start >= 4) return false;
      v = v * 10 + (Text[i++] - '0');
    }
    numbers[found++] = v;
  }
  if (found != 3) return false;
  int y = 0, m = 0, d = 0;
  for (int k = 0; k < 3; ++k) {
    if (order[size_t(k)] == 'd') d = numbers[k];
    if (order[size_t(k)] == 'M') m = numbers[k];
    if (order[size_t(k)] == 'y') y = numbers[k];
  }
  // A year below 100 is read as 2000 plus it.
  if (y < 100) y += 2000;
  // Month and day are checked against the calendar, leap years included, before the day count is
  // made.
  if (m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return false;
  Days = EncodeDate(y, m, d);
  return true;
}

std::string ShortDateText(double Days) {
  int y, m, d;
  DecodeDate(Days, y, m, d);
  return FormatDatePicture(Formats().shortDateFormat, y, m, d);
}

// Parsing uses the digit groups only, so any separators match the short-date picture.
bool ShortDateToDays(std::string_view Text, double& Days) {
  return ParseDatePicture(Formats().shortDateFormat, Text, Days);
}
