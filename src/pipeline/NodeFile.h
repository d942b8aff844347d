// The node file: one Bezier segment of the artwork per line, eleven numbers,
// and the node record each such line becomes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/Types.h"
#include "platform/LargeBlocks.h"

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

// Where a curve's handles point: cosine and sine of each handle's angle.
struct THandleDirections {
  double Cos1 = 1, Sin1 = 0;  // first handle, at the start
  double Cos2 = 1, Sin2 = 0;  // second handle, at the end point
};
// Cosine and sine of an angle in degrees, reduced by whole quarter turns
// first, so a multiple of 90 degrees gives exactly 0 and +-1. Not finite for
// an angle that is not.
void DegreesCosSin(long double Degrees, double& Cos, double& Sin);
THandleDirections HandleDirections(const TFastList& Record);
// A curve's control points: each handle's length along its direction, from
// the start and from the end point.
inline void ControlPoints(const TFastList& r, const THandleDirections& d, TRealPoint& First,
                          TRealPoint& Second) {
  First = {r.Anch.X + r.Left.X * static_cast<long double>(d.Cos1),
           r.Anch.Y + r.Left.X * static_cast<long double>(d.Sin1)};
  Second = {r.Next.X + r.Right.X * static_cast<long double>(d.Cos2),
            r.Next.Y + r.Right.X * static_cast<long double>(d.Sin2)};
}

// Number text as the node file writes it, with the result TextToReal gives.
// Plain decimal fields take a direct path; anything unusual goes through
// TextToReal itself, so both always agree.
long double NodeFieldToReal(std::string_view Text);
// A field of the integer columns: the real value truncated toward zero.
// Raises the invalid-operation error when it does not fit 32 bits.
int32_t NodeFieldToInt(std::string_view Text);

// Whether a field is a number as the node file writes it: an optional minus,
// digits with an optional "." or "," and more digits, an optional "E" with a
// signed whole exponent; small enough that TextToReal gives its value (whole
// part within 32 bits, at most 18 fraction digits).
bool IsNodeNumber(std::string_view Field);

// Cuts the next line off Text (a line ends at CR, LF or a CR LF pair) and
// returns it with its ends trimmed; Text keeps the rest.
std::string_view NextNodeLine(std::string_view& Text);

// How far a read has come, kept between the pieces of one file: the lines
// cut so far and the first line that held no node record.
struct TNodeTextState {
  size_t Line = 0;
  // The last piece ended with a CR: an LF starting the next one belongs to it.
  bool EndedWithCr = false;
  size_t BadLine = 0;  // 0: none
  std::string BadText;
};
// Appends the records of Content to Nodes. A record needs eight numbers
// (node number, type and colour may be left off: 0); a line that is not empty
// and holds no record adds nothing and is noted in State.
void ParseNodeText(std::string_view Content, TNodeList& Nodes, TNodeTextState& State);
// The same for a whole content, unreadable lines left out.
void ParseNodeText(std::string_view Content, TNodeList& Nodes);
// Replaces Nodes by the records of the node file at Path. Raises
// support::Exception "Cannot open file <Path>" (the path in native form) when
// it cannot be opened or read, and names the first line that holds no node
// record ("no artwork in <Path>: ..." when no line does); Nodes is empty then.
void ReadNodeFileInto(const std::string& Path, TNodeList& Nodes);
// A large file is read by two threads, the second from just after the first
// LF at or after this offset of a file of Size bytes.
int64_t SecondPartFrom(int64_t Size);

}  // namespace pipeline
