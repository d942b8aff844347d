// The built-in cutter driver: its identity, its device-mode block and its
// document-properties call.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/JobSettings.h"

namespace driver {

// The name under which the driver is installed.
inline constexpr const char* kDriverName = "Brask TrimLINE Cutter";
// Resolution of its device context: one pixel is one plotter step.
inline constexpr int32_t kPixelsPerInch = 1016;
// Page of its device context in pixels (24 inches across, 50 feet long).
inline constexpr int32_t kPageWidth = 24 * kPixelsPerInch;
inline constexpr int32_t kPageHeight = 600 * kPixelsPerInch;

// Plotter steps in a millimetre (1016 an inch).
inline constexpr double kStepsPerMm = 40;

using support::AfterCut;
using support::CutOrdering;
using support::CutSettings;
using support::JobSettings;

// Largest repeat count the driver accepts; larger values are cut down to it.
inline constexpr int32_t kMaxRepeatCount = 100;

// A fresh default block for a queue (device name in the public record).
std::vector<uint8_t> DefaultDevMode(const std::string& Queue);
// The driver's settings read from a block; the defaults when the block does not
// come from this driver.
JobSettings SettingsOf(const void* Block, size_t Size);

// Answers of the properties dialog: true when confirmed.
using PropertiesDialog = std::function<bool(JobSettings& Fields)>;

// The document-properties call of the driver. Mode bits and answers are those
// of the platform (DM_OUT_BUFFER 2, DM_IN_PROMPT 4, DM_IN_BUFFER 8; IDOK 1,
// IDCANCEL 2). Without mode and buffers: the size of the block. A negative
// result is an error (an output buffer too small, an input block of no bytes).
int32_t DocumentProperties(const std::string& Queue, void* Out, size_t OutSize, const void* In,
                           size_t InSize, uint32_t Mode, const PropertiesDialog& Dialog);

}  // namespace driver
