// The media-height query of the printer selection handler: its constants and
// the reading of the cutter's reply.
#pragma once
#include <cstdint>
#include <string>

// The media height assumed for a queue that prints to a file (129 inches).
inline constexpr int32_t kFileOutputHeight = 131064;
inline constexpr const char* kFileOutputPort = "FILE Output";
// ESC ".vheight:"; the port ends it with a carriage return.
inline constexpr const char* kHeightCommand = "\x1b.vheight:";
inline constexpr int32_t kHeightReplyLimit = 80;

// The whole number at the start of Text: blanks skipped, an optional sign and
// the digits up to the first other character; 0 without digits.
int32_t LeadingWholeNumber(const std::string& Text);
// Text is a whole number and nothing else (leading blanks allowed).
bool IsWholeNumber(const std::string& Text);
// "Cutter Height 24.00 inches 60.96 cm" for 24384 plotter steps.
std::string HeightLabelText(int32_t Height);
