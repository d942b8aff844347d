// Artwork from an SVG drawing: its outlines as the node file the pipeline
// reads, so everything after the import is what a CorelDRAW export gets.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace import {

// A bigger file is refused before it is read: a drawing for a vinyl cutter
// is far smaller, and the parse must stay within a desktop's memory.
inline constexpr uint64_t kMaxSvgBytes = 64ull << 20;

// More segments than any sign holds; the node file stays within a few
// hundred megabytes.
inline constexpr size_t kMaxRecords = 1000000;

// Arcs become cubic pieces that stray at most this far from the true arc.
inline constexpr double kArcToleranceMm = 0.005;

struct SvgArtwork {
  std::string NodeText;     // the node file's content, CR LF line ends
  size_t Records = 0;       // its lines
  size_t Subpaths = 0;
  double WidthIn = 0;       // the drawing's page, in inches
  double HeightIn = 0;
  size_t SkippedTexts = 0;  // text the cutter cannot follow until it is a path
  size_t SkippedImages = 0;
  size_t SkippedClones = 0; // <use> references
};

// Whether Path names an SVG drawing (by its extension, any case).
bool IsSvgPath(std::string_view Path);

// Reads the drawing. Never loads a DTD or an external entity and never
// touches the network. Raises support::Exception naming Name and the cause
// when the text is not a readable SVG drawing.
SvgArtwork ImportSvgText(std::string_view Text, const std::string& Name);
// The same from a file, refused unread when it is larger than kMaxSvgBytes.
SvgArtwork ImportSvgFile(const std::string& Path);

// "skipped 2 texts (convert text to paths first)"; empty when nothing was.
std::string SkippedNote(const SvgArtwork& Art);

// Writes the node file; raises support::Exception with the cause when it
// cannot. The file appears whole or not at all.
void WriteNodeFile(const std::string& Path, const SvgArtwork& Art);

}  // namespace import
