/*
 * Converts between calendar dates and a day count whose zero is 30 December 1899, with the time of
 * day carried as the fraction. It also converts between dates and text laid out by a date picture.
 * The anonymous helpers work in proleptic Gregorian arithmetic on an unbounded day number, and
 * EncodeDate and DecodeDate shift that number by kEpoch. NowDays builds the current moment from
 * LocalNow, while ShortDateText and ShortDateToDays run the picture routines with the short-date
 * format from UserFormats.
 */
#include "support/Dates.h"

#include <cmath>
#include <cstdint>

#include "platform/Platform.h"
#include "support/Locale.h"

namespace {

// Days from 1 March of year 0 style civil arithmetic (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counting the year from March puts the leap day last, so January and February are reckoned in
  // the previous year.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

// Inverse of DaysFromCivil: month comes out in 1..12 and day in 1..31.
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

// Day number of 30 December 1899, subtracted so that date encodes to 0; EncodeDate(1900, 1, 1) is
// 2.
const int64_t kEpoch = DaysFromCivil(1899, 12, 30);

int DaysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Leap rule: 2000 and 2024 give 29, 1900 gives 28. m must be 1..12, since days is indexed by m -
  // 1 unchecked.
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return days[m - 1];
}

std::string Padded(int v, int width) {
  std::string s = std::to_string(v);
  // Pads but never truncates: Padded(7, 2) is "07", while Padded(123, 2) stays "123".
  if (int(s.size()) < width) s.insert(0, size_t(width) - s.size(), '0');
  return s;
}

}  // namespace

double EncodeDate(int Year, int Month, int Day) {
  return double(DaysFromCivil(Year, unsigned(Month), unsigned(Day)) - kEpoch);
}

void DecodeDate(double Days, int& Year, int& Month, int& Day) {
  // floor moves any time of day back to its date, so 1.75 is 31 December 1899 and -0.5 is 29
  // December 1899.
  CivilFromDays(int64_t(std::floor(Days)) + kEpoch, Year, Month, Day);
}

platform::LocalTime LocalNow() {
  try {
    auto& p = platform::GetPlatform();
    if (p.environment) return p.environment->Now();
  } catch (...) {
  }
  // Reached when there is no platform or environment, or asking raised.
  return platform::UtcNow();
}

double NowDays() {
  platform::LocalTime t = LocalNow();
  // Milliseconds since midnight over the 86,400,000 of a day, so 12:00:00.000 adds 0.5.
  double ms = ((t.hour * 60.0 + t.minute) * 60.0 + t.second) * 1000.0 + t.millisecond;
  return EncodeDate(t.year, t.month, t.day) + ms / 86400000.0;
}


std::string FormatDatePicture(const std::string& Picture, int Year, int Month, int Day) {
  std::string out;
  for (size_t i = 0; i < Picture.size();) {
    char c = Picture[i];
    size_t j = i;
    while (j < Picture.size() && Picture[j] == c) ++j;
    // Runs of one repeated character pick the width: "dd" gives "05" for 5, "d" gives "5".
    size_t run = j - i;
    if (c == '\'') {  // quoted literal text
      size_t close = Picture.find('\'', i + 1);
      // An unterminated quote copies the rest of the picture; two adjacent quotes add nothing.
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
      // "y" and "yy" print the year mod 100 (2005 gives "5" and "05"); longer runs print the full
      // year padded to four.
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
  for (char c : Picture)
    if ((c == 'd' || c == 'M' || c == 'y') && order.find(c) == std::string::npos) order += c;
  // All three of d, M and y must appear in the picture.
  if (order.size() != 3) return false;
  int numbers[3] = {0, 0, 0};
  int found = 0;
  for (size_t i = 0; i < Text.size();) {
    if (Text[i] < '0' || Text[i] > '9') {
      ++i;
      continue;
    }
    if (found == 3) return false;
    int v = 0;
    size_t start = i;
    while (i < Text.size() && Text[i] >= '0' && Text[i] <= '9') {
      // Groups of more than four digits fail, as does a fourth group.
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
  // Years below 100, including "0099", land in 2000..2099.
  if (y < 100) y += 2000;
  // "M/d/yyyy" with "2-29-2023" gives m 2, d 29, y 2023, which is rejected because February 2023
  // has 28 days.
  if (m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return false;
  Days = EncodeDate(y, m, d);
  return true;
}

std::string ShortDateText(double Days) {
  int y, m, d;
  DecodeDate(Days, y, m, d);
  return FormatDatePicture(UserFormats().shortDateFormat, y, m, d);
}

bool ShortDateToDays(std::string_view Text, double& Days) {
  return ParseDatePicture(UserFormats().shortDateFormat, Text, Days);
}
