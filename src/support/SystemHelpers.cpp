/*
 * Gathers small process-wide helpers: the length of one second in days, a replaceable hook that
 * shows messages to the user, a table-driven 16-bit CRC shared through one never-freed instance,
 * and a parser for "hh:mm:ss.fff" spans. The CRC constructor runs a self-test and reports a
 * failure through both the log and the message hook. For that message to be shown, the hook has to
 * be set before the first GetCrcCalculator call.
 */
#include "support/SystemHelpers.h"

#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>

#include "support/LogOutput.h"

// Correct before start-up runs, so a time-out computed early is never zero.
double OneSecond = 1.0 / 86400.0;

void InitSystemHelpers() { OneSecond = TimeSpanToDays("00:00:01"); }

namespace {
std::mutex g_messageLock;
std::function<void(const std::string&)> g_showMessage;
}  // namespace

void SetMessageShower(std::function<void(const std::string&)> Show) {
  std::lock_guard<std::mutex> lock(g_messageLock);
  g_showMessage = std::move(Show);
}

void ShowUserMessage(const std::string& Text) {
  std::function<void(const std::string&)> show;
  {
    std::lock_guard<std::mutex> lock(g_messageLock);
    // Copied under the lock and called outside it, so the shower may itself set a new shower, or
    // block, without holding other threads up.
    show = g_showMessage;
  }
  if (show) show(Text);
}

Tcrc::Tcrc() {
  for (unsigned i = 0; i < 256; ++i) {
    unsigned parity = 0;
    for (unsigned b = i; b; b >>= 1) parity ^= b & 1;
    // Each entry is built from the parity of the byte and two shifts of it, rather than bit by
    // bit.
    FTable[i] = uint16_t((parity ? 0xC001u : 0u) ^ (i << 6) ^ (i << 7));
  }
  static const char kTest[] = "THE,QUICK,BROWN,FOX,0123456789";
  FSelfTestCrc = CrcOfBuffer(kTest, int32_t(std::strlen(kTest)));
  // A mismatch is logged and shown, but the instance is still built and returned.
  if (FSelfTestCrc != 47470) {
    GetLogOutput()->Write("crc of test string incorrect");
    ShowUserMessage("crc of test string incorrect");
  }
}

uint16_t Tcrc::CrcUpdate(uint16_t Crc, uint8_t B) const {
  return uint16_t((Crc >> 8) ^ FTable[(Crc ^ B) & 0xFF]);
}

uint16_t Tcrc::CrcOfBuffer(const void* Buffer, int32_t Length) {
  uint16_t crc = 0;
  const auto* p = static_cast<const uint8_t*>(Buffer);
  for (int32_t i = 0; i < Length; ++i) crc = CrcUpdate(crc, p[i]);
  FLastCrc = crc;
  return crc;
}

Tcrc* GetCrcCalculator() {
  static Tcrc* instance = new Tcrc();  // lives until the process ends
  return instance;
}

namespace {

// Leading blanks, an optional sign, then digits up to the first other
// character; 0 when there are none.
int32_t LeadingNumber(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int64_t v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    // Accumulation stops once past 2147483648, so long digit runs cannot overflow; the result is
    // then clamped, e.g. "99999999999" gives 2147483647.
    if (v <= 2147483648LL) v = v * 10 + (s[i] - '0');
    ++i;
  }
  if (negative) v = -v;
  if (v > 2147483647LL) v = 2147483647LL;
  if (v < -2147483648LL) v = -2147483648LL;
  return int32_t(v);
}

}  // namespace

double TimeSpanToDays(const std::string& Text) {
  std::string_view rest(Text);
  size_t colon = rest.find(':');
  // Text without a colon is 0; with only one colon just the hours count, so "2:30" gives 2/24
  // days.
  if (colon == std::string_view::npos) return 0;
  double seconds = LeadingNumber(rest.substr(0, colon)) * 3600.0;
  rest.remove_prefix(colon + 1);
  colon = rest.find(':');
  if (colon == std::string_view::npos) return seconds / 86400.0;
  seconds += LeadingNumber(rest.substr(0, colon)) * 60.0;
  rest.remove_prefix(colon + 1);
  std::string_view s = rest, f;
  size_t dot = rest.find('.');
  if (dot != std::string_view::npos) {
    s = rest.substr(0, dot);
    f = rest.substr(dot + 1);
  }
  seconds += LeadingNumber(s);
  // One or two fraction digits scale as tenths or hundredths and three as thousandths:
  // "00:00:01.5" gives 1.5 seconds, which is 1.5/86400 days.
  double divisor = f.size() < 2 ? 10.0 : f.size() == 2 ? 100.0 : 1000.0;
  seconds += LeadingNumber(f) / divisor;
  return seconds / 86400.0;
}
