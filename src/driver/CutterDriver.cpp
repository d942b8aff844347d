/*
 * Builds, reads and edits the driver's device-mode block. DefaultDevMode makes a zero-filled block
 * with the queue name, sizes, signature and default settings. SettingsOf reads the three job
 * settings back only from a block bearing one of the two signatures, and bounds them through
 * Clean. DocumentProperties chains these: it starts from a default block, overlays the input
 * block's settings, lets the dialog edit them, then copies the block out.
 */
#include "driver/CutterDriver.h"

#include <algorithm>
#include <cstring>

#include "settings/CutterDriver.h"

namespace driver {

namespace {

constexpr uint16_t kSpecVersion = 0x0401;
constexpr uint16_t kDriverVersion = 0x0100;
constexpr size_t kVersionOffset = 160;  // driver's own: layout version of the private part
constexpr uint32_t kPrivateVersion = 1;
// Clean keeps only these orientation bits; any other flag bit read from a block is dropped.
constexpr uint32_t kOrientationMask = cutter::kRotate90 | cutter::kRotate180 |
                                      cutter::kRotate270 | cutter::kMirrorX |
                                      cutter::kMirrorY | cutter::kLargePlot;

bool FromThisDriver(const void* Block, size_t Size) {
  // A block too short to reach the repeat count field is refused before any field is read.
  if (!Block || Size < cutter::kRepeatCountOffset + 4) return false;
  uint32_t sig = cutter::ReadU32(Block, Size, cutter::kSignatureOffset);
  return sig == cutter::kSignatureMdep || sig == cutter::kSignatureBrsk;
}

// For example, a repeat count of 0 becomes 1, one of 250 becomes 100, and a negative gap becomes
// 0.
JobSettings Clean(JobSettings s) {
  s.OrientationFlags &= kOrientationMask;
  s.RepeatCount = std::clamp(s.RepeatCount, 1, kMaxRepeatCount);
  s.RepeatGap = std::max(s.RepeatGap, 0);
  return s;
}

void Store(std::vector<uint8_t>& b, const JobSettings& s) {
  cutter::WriteU32(b.data(), b.size(), cutter::kOrientationFlagsOffset, s.OrientationFlags);
  cutter::WriteU32(b.data(), b.size(), cutter::kRepeatGapOffset, uint32_t(s.RepeatGap));
  cutter::WriteU32(b.data(), b.size(), cutter::kRepeatCountOffset, uint32_t(s.RepeatCount));
}

}  // namespace

std::vector<uint8_t> DefaultDevMode(const std::string& Queue) {
  std::vector<uint8_t> b(cutter::kDevModeSize, 0);
  // At most 31 bytes of the name are copied, so the zero filling always leaves a terminator.
  std::memcpy(b.data(), Queue.data(), std::min<size_t>(Queue.size(), 31));
  cutter::WriteU16(b.data(), b.size(), 32, kSpecVersion);
  cutter::WriteU16(b.data(), b.size(), 34, kDriverVersion);
  cutter::WriteU16(b.data(), b.size(), cutter::kDmSizeOffset, cutter::kPublicDevModeSize);
  cutter::WriteU16(b.data(), b.size(), cutter::kDmDriverExtraOffset,
                   uint16_t(cutter::kDevModeSize - cutter::kPublicDevModeSize));
  cutter::WriteU32(b.data(), b.size(), cutter::kSignatureOffset, cutter::kSignatureBrsk);
  cutter::WriteU32(b.data(), b.size(), kVersionOffset, kPrivateVersion);
  Store(b, JobSettings{});
  return b;
}

JobSettings SettingsOf(const void* Block, size_t Size) {
  if (!FromThisDriver(Block, Size)) return JobSettings{};
  JobSettings s;
  s.OrientationFlags = cutter::ReadU32(Block, Size, cutter::kOrientationFlagsOffset);
  s.RepeatGap = cutter::ReadI32(Block, Size, cutter::kRepeatGapOffset);
  s.RepeatCount = cutter::ReadI32(Block, Size, cutter::kRepeatCountOffset);
  return Clean(s);
}

int32_t DocumentProperties(const std::string& Queue, void* Out, size_t OutSize, const void* In,
                           size_t InSize, uint32_t Mode, const PropertiesDialog& Dialog) {
  constexpr uint32_t kOut = 2, kPrompt = 4, kIn = 8;
  constexpr int32_t kOk = 1, kCancel = 2;
  // Mode 0 only reports the block size, so the caller can allocate the output buffer.
  if (Mode == 0) return int32_t(cutter::kDevModeSize);

  // Starting from defaults gives a complete block even when no input block is given.
  std::vector<uint8_t> block = DefaultDevMode(Queue);
  if (Mode & kIn) {
    if (!In || InSize == 0) return -1;
    // Another driver's block carries nothing this driver can read; its own
    // settings are taken only from a block that bears the signature.
    if (FromThisDriver(In, InSize)) Store(block, SettingsOf(In, InSize));
  }
  if (Mode & kPrompt) {
    // The block bears this driver's signature, so its stored settings are read rather than
    // replaced by defaults.
    JobSettings fields = SettingsOf(block.data(), block.size());
    if (!Dialog || !Dialog(fields)) return kCancel;
    // The dialog may return out-of-range values, so they are bounded again before storing.
    Store(block, Clean(fields));
  }
  if (Mode & kOut) {
    if (!Out || OutSize < block.size()) return -1;
    std::memcpy(Out, block.data(), block.size());
  }
  return kOk;
}

}  // namespace driver
