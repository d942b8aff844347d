// Texts compared with no regard to case (names of queues, ports, drivers and
// registry keys). Here, at the bottom, because the platform's registry and
// the core compare names the same way.
#pragma once
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

// Equal texts when letters are compared without regard to case.
inline bool SameTextNoCase(std::string_view A, std::string_view B) {
  return A.size() == B.size() &&
         std::equal(A.begin(), A.end(), B.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// Whether Text begins, or ends, with Part, letters compared as above (port
// kinds, file extensions).
inline bool StartsWithNoCase(std::string_view Text, std::string_view Part) {
  return Text.size() >= Part.size() && SameTextNoCase(Text.substr(0, Part.size()), Part);
}
inline bool EndsWithNoCase(std::string_view Text, std::string_view Part) {
  return Text.size() >= Part.size() && SameTextNoCase(Text.substr(Text.size() - Part.size()), Part);
}

// The order of texts by their letters in lower case, and a text in lower case
// (keys looked up without regard to case).
inline bool LessNoCase(std::string_view A, std::string_view B) {
  return std::lexicographical_compare(
      A.begin(), A.end(), B.begin(), B.end(),
      [](unsigned char x, unsigned char y) { return std::tolower(x) < std::tolower(y); });
}
inline std::string LowerText(std::string_view Text) {
  std::string s(Text);
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}
