#include "pipeline/NodeFile.h"

#include <cmath>
#include <algorithm>
#include <bit>
#include <cfloat>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/FileSystem.h"
#include "platform/Platform.h"
#include "support/Exceptions.h"
#include "support/Numbers.h"
#include "support/Text.h"

namespace pipeline {

namespace {

// 10 to the power -k, correctly rounded, as TextToReal scales by them.
constexpr long double kNegPow[18] = {1.0L,   1E-1L,  1E-2L,  1E-3L,  1E-4L,  1E-5L,
                                     1E-6L,  1E-7L,  1E-8L,  1E-9L,  1E-10L, 1E-11L,
                                     1E-12L, 1E-13L, 1E-14L, 1E-15L, 1E-16L, 1E-17L};

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

#if LDBL_MANT_DIG == 64 && FLT_RADIX == 2
// A whole number as a long double, put together from its bits: long double
// is the x87 format here (a 64-bit significand with its leading one, then
// sign and biased exponent), and the conversion is exact for every 64-bit
// whole number, so this is the converted value, bit for bit, without the
// x87 load and 80-bit store the conversion costs. The unused bytes are zero.
inline void WholeReal(uint64_t whole, bool negative, long double& out) {
  const int zeros = std::countl_zero(whole | 1);
  const uint64_t significand = whole << zeros;
  const uint64_t top = (uint64_t(negative) << 15) | (whole != 0 ? uint64_t(16383 + 63 - zeros) : 0);
  static_assert(sizeof(long double) >= 10);
  unsigned char bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &significand, 8);
  std::memcpy(bytes + 8, &top, 2);
  std::memcpy(&out, bytes, sizeof out);
}
#else
inline void WholeReal(uint64_t whole, bool negative, long double& out) {
  const long double v = static_cast<long double>(whole);
  out = negative ? -v : v;
}
#endif

// The direct path: [-][digits][.|,][digits][E[-|+]digits], at least one
// digit before the E, with at most 9 integer digits, 17 fraction digits and an
// exponent from -17 to 0. Returns false for anything else, which then goes
// through TextToReal. What it takes is always a node number (IsNodeNumber),
// so the reader checks only the fields it declines.
bool DirectReal(std::string_view t, long double& out) {
  const char* p = t.data();
  const char* e = p + t.size();
  int sign = 1;
  if (p < e && *p == '-') {
    sign = -1;
    ++p;
  }
  bool dot = false;
  uint32_t whole = 0;
  int wholeDigits = 0;
  uint64_t frac = 0;
  int fracDigits = 0;
  for (; p < e && *p != 'E'; ++p) {
    char c = *p;
    if (IsDigit(c)) {
      if (dot) {
        if (fracDigits == 17) return false;
        frac = frac * 10 + uint64_t(c - '0');
        ++fracDigits;
      } else {
        if (wholeDigits == 9) return false;
        whole = whole * 10 + uint32_t(c - '0');
        ++wholeDigits;
      }
    } else if ((c == '.' || c == ',') && !dot) {
      dot = true;
    } else {
      return false;
    }
  }
  if (wholeDigits + fracDigits == 0) return false;
  long double v = sign * (static_cast<long double>(whole) + frac * kNegPow[fracDigits]);
  if (p < e) {  // exponent text after the E
    ++p;
    bool neg = false;
    if (p < e && (*p == '-' || *p == '+')) {
      neg = *p == '-';
      ++p;
    }
    int ex = 0;
    int digits = 0;
    for (; p < e; ++p) {
      if (!IsDigit(*p) || digits == 3) return false;
      ex = ex * 10 + (*p - '0');
      ++digits;
    }
    if (digits == 0) return false;
    if (neg) ex = -ex;
    if (ex > 0 || ex < -17) return false;
    v = v * kNegPow[-ex];
  }
  out = v;
  return true;
}

// The plain line the export writes, read in one go: eight to eleven fields one
// blank apart, each with a digit at both ends, the reals in DirectReal's form
// without an exponent, the integers at most 9 characters; then the line end
// or the end of the text. Returns where the line end starts, or nullptr for
// any other line (the general path reads it, with the same results).
// Unbounded, the reader does not look for the end of the text: the caller
// knows that at least kUnboundedReach bytes follow the line's start, more
// than the longest line that is read this way (a field stops at its 10th
// integer or 18th fraction digit), so the checks are left out.
constexpr long kUnboundedReach = 512;

// Whether p may be read (always, unbounded).
template <bool Bounded>
inline bool Before(const char* p, const char* e) {
  return !Bounded || p < e;
}

// The run of digits at p: its value and length. False when it is longer
// than Max (the value is then of no use).
template <bool Bounded>
inline bool DigitRun(const char*& p, const char* e, long Max, uint64_t& value, long& count) {
  const char* const start = p;
  value = 0;
  for (; Before<Bounded>(p, e) && IsDigit(*p) && p - start <= Max; ++p)
    value = value * 10 + uint64_t(*p - '0');
  count = p - start;
  return count <= Max;
}

template <bool Bounded>
inline const char* PlainReal(const char* p, const char* e, long double& out) {
  const bool negative = Before<Bounded>(p, e) && *p == '-';
  if (negative) ++p;
  uint64_t whole, frac = 0;
  long wholeDigits, fracDigits = 0;
  if (!DigitRun<Bounded>(p, e, 9, whole, wholeDigits)) return nullptr;
  if (Before<Bounded>(p, e) && (*p == '.' || *p == ',')) {
    ++p;
    if (!DigitRun<Bounded>(p, e, 17, frac, fracDigits) || fracDigits == 0) return nullptr;
  }
  if (wholeDigits + fracDigits == 0) return nullptr;
  // DirectReal's sum, term for term (both integers convert exactly); a zero
  // term adds nothing, so the other alone is the sum.
  if (frac == 0) {
    WholeReal(whole, negative, out);
    return p;
  }
  const long double f = static_cast<long double>(static_cast<int64_t>(frac)) * kNegPow[fracDigits];
  const long double v = whole != 0 ? static_cast<long double>(static_cast<int64_t>(whole)) + f : f;
  out = negative ? -v : v;
  return p;
}

template <bool Bounded>
inline const char* PlainInt(const char* p, const char* e, int32_t& out) {
  const bool negative = Before<Bounded>(p, e) && *p == '-';
  if (negative) ++p;
  uint64_t v;
  long digits;
  // At most nine characters, the sign among them.
  if (!DigitRun<Bounded>(p, e, negative ? 8 : 9, v, digits) || digits == 0) return nullptr;
  out = negative ? -int32_t(v) : int32_t(v);
  return p;
}

template <bool Bounded>
const char* PlainRecord(const char* p, const char* e, TFastList& r) {
  long double* const reals[8] = {&r.Anch.X, &r.Anch.Y, &r.Left.X, &r.Left.Y,
                                 &r.Right.X, &r.Right.Y, &r.Next.X, &r.Next.Y};
  int32_t* const ints[3] = {&r.VNum, &r.Typ, &r.Color};
  for (int n = 0;; ++n) {
    p = n < 8 ? PlainReal<Bounded>(p, e, *reals[n]) : PlainInt<Bounded>(p, e, *ints[n - 8]);
    if (!p) return nullptr;
    if (!Before<Bounded>(p, e) || *p == '\r' || *p == '\n') return n >= 7 ? p : nullptr;
    if (*p != ' ' || n == 10) return nullptr;
    ++p;
  }
}

inline bool IsLowCode(char c) { return static_cast<unsigned char>(c) <= 32; }
inline bool IsTailTrim(char c) {
  return c == '\n' || c == '\r' || c == ' ' || c == '.' || c == ';';
}

// Calls F(field) for each of the first eleven blank-separated fields.
template <typename F>
int ForFields(std::string_view line, F&& f) {
  const char* p = line.data();
  const char* e = p + line.size();
  int n = 0;
  while (p < e && n < 11) {
    const char* s = p;
    while (p < e && *p != ' ') ++p;
    f(n, std::string_view(s, size_t(p - s)));
    ++n;
    while (p < e && *p == ' ') ++p;
  }
  return n;
}

// How many times C occurs in Text.
size_t Count(std::string_view Text, char C) {
  size_t n = 0;
  for (const char *p = Text.data(), *e = p + Text.size();
       (p = static_cast<const char*>(std::memchr(p, C, size_t(e - p)))); ++p)
    ++n;
  return n;
}

// Reserves the list once, before the first record, for the records the file
// is likely to hold: its size at the line length of its first piece, a
// quarter more for safety (a list grown by doubling would hold two copies for
// a moment). A record line holds at least eight digits and their blanks, so
// no more than that is ever reserved.
void ReserveFor(std::string_view First, int64_t FileSize, TNodeList& Nodes) {
  // CR LF, CR and LF line ends: the more frequent of the two characters.
  const size_t lines = std::max(Count(First, '\r'), Count(First, '\n')) + 1;
  const size_t bytes = FileSize > int64_t(First.size()) ? size_t(FileSize) : First.size();
  size_t want = bytes == First.size()
                    ? lines
                    : size_t(double(bytes) / double(First.size()) * double(lines) * 1.25) + 64;
  want = std::min(want, bytes / 8 + 1);
  if (want > Nodes.capacity()) {
    Nodes.shrink_to_fit();  // the old room goes before the new is taken
    Nodes.reserve(want);
  }
}

}  // namespace

void DegreesCosSin(long double Degrees, double& Cos, double& Sin) {
  const double d = static_cast<double>(Degrees);
  if (!std::isfinite(d)) {
    Cos = Sin = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  // Both steps are exact: the remainder of a division by 360 and the
  // distance to the nearest quarter turn (within a factor of two of it).
  const double r = std::remainder(d, 360.0);  // -180 .. 180
  const double q = std::nearbyint(r / 90);
  const double t = r - 90 * q;  // -45 .. 45
  double c = 1, s = 0;
  if (t != 0) {
    constexpr double kRadPerDegree = 3.14159265358979323846 / 180;
    c = std::cos(t * kRadPerDegree);
    s = std::sin(t * kRadPerDegree);
  }
  switch ((int(q) + 4) % 4) {
    case 0: Cos = c; Sin = s; break;
    case 1: Cos = -s; Sin = c; break;
    case 2: Cos = -c; Sin = -s; break;
    default: Cos = s; Sin = -c; break;
  }
}

THandleDirections HandleDirections(const TFastList& Record) {
  THandleDirections d;
  DegreesCosSin(Record.Left.Y, d.Cos1, d.Sin1);
  DegreesCosSin(Record.Right.Y, d.Cos2, d.Sin2);
  return d;
}

long double NodeFieldToReal(std::string_view Text) {
  long double v;
  if (DirectReal(Text, v)) return v;
  return TextToReal(std::string(Text));
}

int32_t NodeFieldToInt(std::string_view Text) {
  // Node numbers, types and colours are plain whole numbers: their value is
  // their own truncation.
  if (!Text.empty() && Text.size() <= 9) {
    size_t i = Text[0] == '-' ? 1 : 0;
    int32_t v = 0;
    bool plain = i < Text.size();
    for (; plain && i < Text.size(); ++i) {
      if (!IsDigit(Text[i])) plain = false;
      v = v * 10 + (Text[i] - '0');
    }
    if (plain) return Text[0] == '-' ? -v : v;
  }
  long double v = NodeFieldToReal(Text);
  if (!(v > -2147483649.0L && v < 2147483648.0L)) throw support::EInvalidOp();
  return static_cast<int32_t>(v);
}

bool IsNodeNumber(std::string_view Field) {
  const char* p = Field.data();
  const char* e = p + Field.size();
  if (p < e && *p == '-') ++p;
  uint64_t whole = 0;
  int digits = 0, fraction = 0;
  for (; p < e && IsDigit(*p); ++p, ++digits) {
    whole = whole * 10 + uint64_t(*p - '0');
    if (whole > 2147483647u) return false;
  }
  if (p < e && (*p == '.' || *p == ',')) {
    for (++p; p < e && IsDigit(*p); ++p) ++fraction;
    if (fraction > 18) return false;
  }
  if (digits + fraction == 0) return false;
  if (p < e && *p == 'E') {
    ++p;
    if (p < e && (*p == '-' || *p == '+')) ++p;
    if (p == e) return false;
    for (int n = 0; p < e; ++p, ++n)
      if (!IsDigit(*p) || n == 9) return false;
  }
  return p == e;
}

std::string_view NextNodeLine(std::string_view& Text) {
  std::string_view line;
  const char* s = Text.data();
  const char* e = s + Text.size();
  const char* end = s;
  while (end < e && *end != '\r' && *end != '\n') ++end;
  line = Text.substr(0, size_t(end - s));
  size_t used = line.size();
  if (end < e) used += (*end == '\r' && end + 1 < e && end[1] == '\n') ? 2 : 1;
  Text.remove_prefix(used);
  // The front loses LF, CR and blanks, the end also "." and ";" (record
  // tails), then both ends lose every control character.
  size_t b = 0, n = line.size();
  while (b < n && (line[b] == '\n' || line[b] == '\r' || line[b] == ' ')) ++b;
  while (n > b && IsTailTrim(line[n - 1])) --n;
  while (b < n && IsLowCode(line[b])) ++b;
  while (n > b && IsLowCode(line[n - 1])) --n;
  return line.substr(b, n - b);
}

void ParseNodeText(std::string_view Content, TNodeList& Nodes, TNodeTextState& State) {
  if (Content.empty()) return;
  // The LF of a CR LF pair that the previous piece's end cut in two.
  if (State.EndedWithCr && Content.front() == '\n') Content.remove_prefix(1);
  State.EndedWithCr = !Content.empty() && Content.back() == '\r';
  // Records are filled here and copied in: one made in the list would first
  // be cleared there, a second write of every byte. It is cleared once, so
  // the bytes the values leave unused are zero in every copy.
  TFastList plain;
  while (!Content.empty()) {
    // Most lines are plain records; anything else takes the general path.
    const char* const b = Content.data();
    const char* const e = b + Content.size();
    const char* end = nullptr;
    if (IsDigit(*b) || *b == '-') {
      plain.VNum = plain.Typ = plain.Color = 0;  // a record writes all eight reals
      end = e - b >= kUnboundedReach ? PlainRecord<false>(b, e, plain) : PlainRecord<true>(b, e, plain);
    }
    if (end) {
      Nodes.push_back(plain);
      if (end < e) end += (*end == '\r' && end + 1 < e && end[1] == '\n') ? 2 : 1;
      Content.remove_prefix(size_t(end - b));
      ++State.Line;
      continue;
    }
    std::string_view line = NextNodeLine(Content);
    ++State.Line;
    if (line.empty()) continue;
    TFastList& r = Nodes.emplace_back();
    long double* reals[8] = {&r.Anch.X, &r.Anch.Y, &r.Left.X, &r.Left.Y,
                             &r.Right.X, &r.Right.Y, &r.Next.X, &r.Next.Y};
    int32_t* ints[3] = {&r.VNum, &r.Typ, &r.Color};
    bool numbers = true;
    const int fields = ForFields(line, [&](int n, std::string_view field) {
      if (!numbers) return;
      if (n < 8 && DirectReal(field, *reals[n])) return;
      if (!IsNodeNumber(field)) {
        numbers = false;
        return;
      }
      if (n < 8)
        *reals[n] = TextToReal(std::string(field));
      else
        *ints[n - 8] = NodeFieldToInt(field);
    });
    if (numbers && fields >= 8) continue;
    // Text, a short line or binary data is no artwork: read as zeros it
    // would draw strokes to the origin.
    Nodes.pop_back();
    if (State.BadLine == 0) {
      State.BadLine = State.Line;
      for (char c : line.substr(0, 40)) State.BadText += PrintableChar(static_cast<uint8_t>(c));
      if (line.size() > 40) State.BadText += "...";
    }
  }
}

void ParseNodeText(std::string_view Content, TNodeList& Nodes) {
  TNodeTextState state;
  ParseNodeText(Content, Nodes, state);
}

namespace {

// Reads F from where it stands to its end, or Stop bytes when Stop is not -1,
// handing First the first bytes read (to size the records' room by) and Take
// each run of whole lines.
// The bytes go through one small buffer that stays in the processor's cache,
// once: whole lines are parsed as they arrive, and a line cut by the buffer's
// end is moved to the front and completed by the next read. A buffer for the
// whole file would be fresh memory the size of the file. False when the file
// could not be read.
// A line is taken by its first kLineHead bytes (its record is in its first
// eleven fields); the rest of it is read past unkept, so that a file without
// line ends (zeros, a device) costs no more memory than any other, and one of
// more than kLongestLine bytes is refused (Name says whose).
constexpr size_t kLineHead = size_t(512) << 10;
constexpr int64_t kLongestLine = int64_t(1) << 30;

template <class FirstFn, class TakeFn>
bool ReadLines(platform::File& F, int64_t Stop, const std::string& Name, FirstFn First,
               TakeFn Take) {
  constexpr size_t kChunk = size_t(1) << 20;
  // Not cleared first: only what a read filled is ever looked at.
  std::unique_ptr<char[]> buffer(new char[kChunk]);
  char* const data = buffer.get();
  size_t kept = 0;
  bool reserved = false;
  int64_t passed = -1;  // bytes of a long line read past; -1: none
  for (;;) {
    if (kept >= kLineHead && passed < 0) {
      kept = kLineHead;
      passed = 0;
    }
    int64_t want = int64_t(kChunk - kept);
    if (Stop >= 0) want = std::min(want, Stop);
    if (want == 0) break;
    int64_t got = F.Read(data + kept, want);
    if (got < 0) return false;
    if (got == 0) break;
    if (Stop >= 0) Stop -= got;
    if (passed >= 0) {
      const char* end = data + kept;
      const char* const last = end + got;
      while (end < last && *end != '\r' && *end != '\n') ++end;
      passed += end - (data + kept);
      if (passed > kLongestLine)
        throw support::Exception(Name + ": a line of more than " +
                                 std::to_string(kLongestLine >> 30) + " GB: not a node file");
      if (end == last) continue;
      // The line's end follows its head.
      got = last - end;
      std::memmove(data + kept, end, size_t(got));
      passed = -1;
    }
    const size_t filled = kept + size_t(got);
    if (!reserved) {
      First(std::string_view(data, filled));
      reserved = true;
    }
    // Only the new bytes can hold a line end: what was kept had none.
    size_t whole = filled;
    while (whole > kept && data[whole - 1] != '\r' && data[whole - 1] != '\n') --whole;
    if (whole == kept) whole = 0;
    Take(std::string_view(data, whole));
    kept = filled - whole;
    std::memmove(data, data + whole, kept);
  }
  Take(std::string_view(data, kept));
  return true;
}

// Files from this size on are read by two threads, each its half.
constexpr int64_t kSplitBytes = int64_t(4) << 20;
// The second half's records come in pieces of this many (whole large pages).
constexpr size_t kPieceRecords = (size_t(8) << 20) / sizeof(TFastList);

// Where the second part of a file of Size bytes starts: just after the first
// LF from SecondPartFrom on, so no line and no CR LF is cut. 0 when there is
// none near there (one long line, or CR line ends): the file is read whole.
int64_t SplitPoint(platform::File& F, int64_t Size) {
  constexpr int64_t kLook = 64 << 10;
  const int64_t from = SecondPartFrom(Size);
  std::unique_ptr<char[]> probe(new char[kLook]);
  if (!F.Seek(from)) return 0;
  const int64_t got = F.Read(probe.get(), std::min(kLook, Size - from));
  int64_t split = 0;
  if (got > 0)
    if (const void* lf = std::memchr(probe.get(), '\n', size_t(got)))
      split = from + (static_cast<const char*>(lf) - probe.get()) + 1;
  if (!F.Seek(0)) return -1;
  return split < Size ? split : 0;
}

// The floating-point modes of the thread that reads the first half, so the
// second half's sums round exactly alike: a new thread starts with the
// system's modes, and on Windows the x87 unit then works to 53 bits.
struct FloatModes {
#if defined(__i386__) || defined(__x86_64__)
  uint16_t X87 = 0;
  uint32_t Sse = 0;
  void Take() {
    __asm__ volatile("fnstcw %0" : "=m"(X87));
    __asm__ volatile("stmxcsr %0" : "=m"(Sse));
  }
  void Give() const {
    __asm__ volatile("fldcw %0" : : "m"(X87));
    __asm__ volatile("ldmxcsr %0" : : "m"(Sse));
  }
#else
  void Take() {}
  void Give() const {}
#endif
};

// The second thread's pieces of records, handed over in order as they fill.
struct Handover {
  std::mutex Lock;
  std::condition_variable Ready;
  std::deque<TNodeList> Pieces;
  bool Done = false;
  void Give(TNodeList&& Piece) {
    if (Piece.empty()) return;
    {
      std::lock_guard<std::mutex> hold(Lock);
      Pieces.push_back(std::move(Piece));
    }
    Ready.notify_one();
  }
  void Finish() {
    {
      std::lock_guard<std::mutex> hold(Lock);
      Done = true;
    }
    Ready.notify_one();
  }
  // The next piece; an empty one when every piece has been taken.
  TNodeList Take() {
    std::unique_lock<std::mutex> hold(Lock);
    Ready.wait(hold, [&] { return Done || !Pieces.empty(); });
    TNodeList piece;
    if (!Pieces.empty()) {
      piece = std::move(Pieces.front());
      Pieces.pop_front();
    }
    return piece;
  }
};

}  // namespace

// A little under half: the first thread also appends the second's records,
// while the second still reads its last pieces.
int64_t SecondPartFrom(int64_t Size) { return Size / 32 * 15 + Size % 32 * 15 / 32; }

void ReadNodeFileInto(const std::string& Path, TNodeList& Nodes) {
  // The records go, the room stays: the next read of a file of about the same
  // size (the usual case, Preview after Preview) needs no new memory.
  Nodes.clear();
  auto& fs = *platform::GetPlatform().files;
  const std::string shown = fs.NativePath(Path);
  std::unique_ptr<platform::File> f = fs.Open(Path, platform::OpenMode::Read, false);
  if (!f) throw support::Exception("Cannot open file " + shown);
  auto fail = [&]() -> void {
    Nodes.clear();
    throw support::Exception("Cannot open file " + shown);
  };
  const int64_t size = f->Size();
  // A large file's second part is read by a second thread, in pieces of
  // records that the first thread appends once its own part is read, each as
  // soon as it is full and let go as soon as it is in: the parse is most of a
  // read's time.
  int64_t split = 0;
  if (size >= kSplitBytes && std::thread::hardware_concurrency() > 1) split = SplitPoint(*f, size);
  if (split < 0) fail();
  Handover pieces;
  TNodeTextState tailState;
  bool tailRead = true;
  std::exception_ptr tailError;
  std::thread second;
  if (split > 0) {
    FloatModes modes;
    modes.Take();
    try {
      second = std::thread([&, modes] {
        TNodeList piece;
        try {
          modes.Give();
          std::unique_ptr<platform::File> g = fs.Open(Path, platform::OpenMode::Read, false);
          size_t records = 0, bytes = 0;
          tailRead = g && g->Seek(split) &&
                     ReadLines(*g, -1, shown, [](std::string_view) {}, [&](std::string_view Text) {
                       // A piece is filled within its room (the lines so far
                       // tell how many records the text holds) and rarely moved.
                       const size_t likely = bytes ? Text.size() * records / bytes * 5 / 4 + 64
                                                   : Count(Text, '\r') + Count(Text, '\n') + 1;
                       if (piece.capacity() - piece.size() < likely) {
                         pieces.Give(std::move(piece));
                         piece = TNodeList();
                         piece.reserve(std::max(kPieceRecords, likely));
                       }
                       const size_t before = piece.size();
                       ParseNodeText(Text, piece, tailState);
                       records += piece.size() - before;
                       bytes += Text.size();
                     });
          pieces.Give(std::move(piece));
        } catch (...) {
          tailError = std::current_exception();
        }
        pieces.Finish();
      });
    } catch (const std::system_error&) {
      split = 0;  // no second thread to be had: one reads it all
    }
  }
  TNodeTextState state;
  bool read = false;
  try {
    // The first part's reservation holds the second's records too.
    read = ReadLines(
        *f, split > 0 ? split : -1, shown,
        [&](std::string_view First) { ReserveFor(First, size, Nodes); },
        [&](std::string_view Text) { ParseNodeText(Text, Nodes, state); });
    if (second.joinable())
      for (TNodeList piece; !(piece = pieces.Take()).empty();)
        if (read) Nodes.insert(Nodes.end(), piece.begin(), piece.end());
  } catch (...) {
    if (second.joinable()) second.join();
    Nodes.clear();
    throw;
  }
  if (second.joinable()) second.join();
  if (!read || !tailRead) fail();
  // As when read in one go: an unreadable line is only noted, an error raised.
  if (tailError) {
    Nodes.clear();
    std::rethrow_exception(tailError);
  }
  if (state.BadLine == 0 && tailState.BadLine != 0) {
    state.BadLine = state.Line + tailState.BadLine;
    state.BadText = std::move(tailState.BadText);
  }
  if (state.BadLine != 0) {
    std::string what = "line " + std::to_string(state.BadLine) +
                       " is not a node record (eight to eleven numbers): \"" + state.BadText + "\"";
    what = Nodes.empty() ? "no artwork in " + shown + ": " + what : shown + ": " + what;
    Nodes.clear();
    throw support::Exception(what);
  }
}

}  // namespace pipeline
