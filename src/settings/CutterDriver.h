// What the system relies on in the cutter's printer driver: how its queues are
// recognised and where its private fields sit in the device-mode block.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace cutter {

// Main driver file of the cutter driver, relative to the printer-driver directory.
inline constexpr const char* kDriverFileSuffix = "\\3\\cutter.dll";

// The buffer in which the system keeps a device-mode block.
inline constexpr size_t kDevModeSize = 20172;
// The platform's 8-bit-character public device-mode record that starts every block.
inline constexpr size_t kPublicDevModeSize = 156;

// Offsets of the private fields, from the start of the block, little-endian.
inline constexpr size_t kSignatureOffset = 156;         // 32-bit unsigned
inline constexpr size_t kOrientationFlagsOffset = 164;  // 32-bit unsigned
inline constexpr size_t kRepeatGapOffset = 196;         // 32-bit signed, plotter steps
inline constexpr size_t kRepeatCountOffset = 204;       // 32-bit signed

// The two accepted values of Signature ("MDEP" and "BRSK" in memory order).
inline constexpr uint32_t kSignatureMdep = 0x5045444D;
inline constexpr uint32_t kSignatureBrsk = 0x4B535242;

// OrientationFlags bits.
inline constexpr uint32_t kRotate90 = 0x8;
inline constexpr uint32_t kRotate180 = 0x200;
inline constexpr uint32_t kRotate270 = 0x400;
inline constexpr uint32_t kMirrorX = 0x800;
inline constexpr uint32_t kMirrorY = 0x1000;
inline constexpr uint32_t kLargePlot = 0x100000;

// The rotation the bits ask for, in quarter turns (0 to 3); of several
// rotation bits the largest counts.
inline constexpr int QuarterTurns(uint32_t Flags) {
  return Flags & kRotate270 ? 3 : Flags & kRotate180 ? 2 : Flags & kRotate90 ? 1 : 0;
}

// Offsets of the public record's size fields (dmSize, dmDriverExtra: 16-bit).
inline constexpr size_t kDmSizeOffset = 36;
inline constexpr size_t kDmDriverExtraOffset = 38;

// Little-endian field access on a block of Size bytes; a field that does not
// fit reads as 0 and is not written.
inline uint32_t ReadU32(const void* Block, size_t Size, size_t Offset) {
  if (!Block || Offset + 4 > Size) return 0;
  const auto* b = static_cast<const uint8_t*>(Block) + Offset;
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
inline int32_t ReadI32(const void* Block, size_t Size, size_t Offset) {
  return static_cast<int32_t>(ReadU32(Block, Size, Offset));
}
inline void WriteU32(void* Block, size_t Size, size_t Offset, uint32_t Value) {
  if (!Block || Offset + 4 > Size) return;
  auto* b = static_cast<uint8_t*>(Block) + Offset;
  for (int i = 0; i < 4; ++i) b[i] = uint8_t(Value >> (8 * i));
}
inline uint16_t ReadU16(const void* Block, size_t Size, size_t Offset) {
  if (!Block || Offset + 2 > Size) return 0;
  const auto* b = static_cast<const uint8_t*>(Block) + Offset;
  return uint16_t(b[0] | b[1] << 8);
}
inline void WriteU16(void* Block, size_t Size, size_t Offset, uint16_t Value) {
  if (!Block || Offset + 2 > Size) return;
  auto* b = static_cast<uint8_t*>(Block) + Offset;
  b[0] = uint8_t(Value);
  b[1] = uint8_t(Value >> 8);
}

}  // namespace cutter
