// Text helpers: fields of a delimited text, bytes made printable for the log,
// and comparison with no regard to case (base/NoCase.h).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "base/NoCase.h"

// Field number Index (from 1) of Text split by a one-character Delimiter; a
// longer or empty Delimiter never matches, so the whole Text is field 1.
std::string ExtractField(std::string_view Text, std::string_view Delimiter, int32_t Index);
// The same field as a view into Text, for readers that must not allocate.
std::string_view ExtractFieldView(std::string_view Text, char Delimiter, int32_t Index);

// A byte 32..126 as itself, any other as "#n" in double quotes.
std::string PrintableChar(uint8_t Ch);
// Runs of four or more equal characters become " n*c".
std::string CompressRuns(std::string_view Text);
std::string PrintableText(std::string_view Text);
