// The node file: one Bezier segment of the artwork per line, eleven numbers,
// and the node record each non-empty line becomes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/LargeBlocks.h"
#include "support/Types.h"

// One node record. Plain data: the list keeps the records by value, in file order.
class TFastList {
 public:
  TRealPoint Anch;   // start of a curve; the point a line runs to
  TRealPoint Left;   // first handle: X length, Y angle in degrees
  TRealPoint Right;  // second handle: X length, Y angle in degrees
  TRealPoint Next;   // end point of the segment
  int32_t VNum = 0;  // 1 starts a subpath
  int32_t Typ = 0;   // 0 line, otherwise curve
  int32_t Color = 0; // 0x00BBGGRR
};

// The node list. Records are appended in file order and never reordered;
// clearing frees them all. A big list is filled in one go right after it is
// reserved, so it lives in large blocks.
using TNodeList = std::vector<TFastList, platform::LargeAllocator<TFastList>>;

namespace pipeline {

// Number text as the node file writes it, with the result TextToReal gives.
// Plain decimal fields take a direct path; anything unusual goes through
// TextToReal itself, so both always agree.
long double NodeFieldToReal(std::string_view Text);
// A field of the integer columns: the real value truncated toward zero.
// Raises the invalid-operation error when it does not fit 32 bits.
int32_t NodeFieldToInt(std::string_view Text);

// Cuts the next line off Text as the node file defines lines (up to the next
// CR) and returns it with its ends trimmed; Text keeps the rest.
std::string_view NextNodeLine(std::string_view& Text);
// Appends the records of a whole node-file content to Nodes.
void ParseNodeText(std::string_view Content, TNodeList& Nodes);
// Replaces Nodes by the records of the node file at Path. Raises
// support::Exception "Cannot open file <Path>" when it cannot be opened or read;
// Nodes is already empty then.
void ReadNodeFileInto(const std::string& Path, TNodeList& Nodes);

}  // namespace pipeline
