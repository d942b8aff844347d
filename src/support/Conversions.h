// Text and number conversions used across the system.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "base/Types.h"
#include "platform/Environment.h"

// Field number Index (from 1) of Text split by a one-character Delimiter; a
// longer or empty Delimiter never matches, so the whole Text is field 1.
std::string ExtractField(std::string_view Text, std::string_view Delimiter, int32_t Index);
// The same field as a view into Text, for readers that must not allocate.
std::string_view ExtractFieldView(std::string_view Text, char Delimiter, int32_t Index);

// Number text to an extended real; never fails (invalid parts count as 0).
// Scales by 10 to the power -k exactly as the power table gives it. Exponents
// beyond the table are scaled by further powers of ten; a result beyond the
// range of long double is an infinity.
long double TextToReal(std::string_view Text);
// Reads the decimal and negative signs from "Control Panel\International".
void LoadLocaleSigns();
// Test hook: forgets the cached locale signs and formatting settings.
void ResetLocaleSignsForTests();

// General form with up to 17 significant digits ("****" when formatting fails).
std::string FormatReal(long double Value);
// Fixed form with exactly Decimals digits after the separator.
std::string FormatFixed(int32_t Decimals, long double Value);
// "(" X "," Y ")" with FormatFixed.
std::string FormatPoint(const TRealPoint& Point, int32_t Decimals);

// A byte 32..126 as itself, any other as "#n" in double quotes.
std::string PrintableChar(uint8_t Ch);
// Runs of four or more equal characters become " n*c".
std::string CompressRuns(std::string_view Text);
std::string PrintableText(std::string_view Text);

// Equal texts when letters are compared without regard to case (names of
// queues, ports and drivers).
bool SameTextNoCase(std::string_view A, std::string_view B);

// Replaces %NAME% by the environment variable's value, rescanning from the
// start; gives up after kMaxExpansions replacements so that a variable whose
// value names itself cannot loop for ever.
constexpr int kMaxExpansions = 100;
std::string ExpandEnvironmentText(const std::string& Text);
// A folder of the current user's "User Shell Folders" key, expanded; falls
// back to "%USERPROFILE%\" + Name.
std::string GetUserShellFolder(const std::string& Name);
// Creates every folder named before a separator of Path; failures are ignored.
void CreateFolderChain(const std::string& Path);

// Dates as the platform counts them: days since 30 December 1899, the time of
// day as the fraction.
double EncodeDate(int Year, int Month, int Day);
void DecodeDate(double Days, int& Year, int& Month, int& Day);
// Now, in local time, as fields and as days.
platform::LocalTime LocalNow();
double NowDays();
// The user's time separator (":" on most systems).
char LocaleTimeSeparator();
// A date in the user's short-date format, and back (to midnight of that day).
std::string ShortDateText(double Days);
bool ShortDateToDays(std::string_view Text, double& Days);
// The same with an explicit picture ("dd.MM.yyyy", "M/d/yyyy", ...).
std::string FormatDatePicture(const std::string& Picture, int Year, int Month, int Day);
bool ParseDatePicture(const std::string& Picture, std::string_view Text, double& Days);
