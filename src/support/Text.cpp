/*
 * Splits delimited text into numbered fields, and turns any bytes into log-readable text: runs of
 * one character are shortened first, then each byte outside 32..126 is written as its quoted
 * number.
 */
#include "support/Text.h"

std::string_view ExtractFieldView(std::string_view Text, char Delimiter, int32_t Index) {
  if (Index < 1) return {};
  // Fields are short: a plain loop beats a library search call per field.
  const char* p = Text.data();
  const char* const end = p + Text.size();
  for (int32_t f = 1; f < Index; ++f) {
    while (p != end && *p != Delimiter) ++p;
    // The text has fewer delimiters than Index needs: for "a,b,c" and Index 4, the scan of the
    // third field reaches the end and returns empty.
    if (p == end) return {};
    ++p;
  }
  const char* start = p;
  while (p != end && *p != Delimiter) ++p;
  return std::string_view(start, size_t(p - start));
}

std::string ExtractField(std::string_view Text, std::string_view Delimiter, int32_t Index) {
  if (Delimiter.size() != 1) return Index == 1 ? std::string(Text) : std::string();
  return std::string(ExtractFieldView(Text, Delimiter[0], Index));
}

std::string PrintableChar(uint8_t Ch) {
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
    // For example, "aaaaab" gives " 5*ab", while runs of up to three characters are copied as they
    // are.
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

std::string PrintableText(std::string_view Text) {
  std::string out;
  for (char c : CompressRuns(Text)) out += PrintableChar(static_cast<uint8_t>(c));
  return out;
}
