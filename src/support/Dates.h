// Dates as the platform counts them (days since 30 December 1899, the time of
// day as the fraction), the clock, and dates in the user's short-date format.
#pragma once
#include <string>
#include <string_view>

#include "platform/Environment.h"

double EncodeDate(int Year, int Month, int Day);
void DecodeDate(double Days, int& Year, int& Month, int& Day);
// Now, in local time, as fields and as days.
platform::LocalTime LocalNow();
double NowDays();
// A date in the user's short-date format, and back (to midnight of that day).
std::string ShortDateText(double Days);
bool ShortDateToDays(std::string_view Text, double& Days);
// The same with an explicit picture ("dd.MM.yyyy", "M/d/yyyy", ...).
std::string FormatDatePicture(const std::string& Picture, int Year, int Month, int Day);
bool ParseDatePicture(const std::string& Picture, std::string_view Text, double& Days);
