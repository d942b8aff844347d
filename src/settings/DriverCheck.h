// Whether a queue uses the cutter's own driver, and whether a device-mode
// block comes from it.
#pragma once
#include <cstddef>
#include <string>

// True when the local queue DeviceName uses the cutter driver: an installed
// driver of that name whose main file is the driver directory + "\3\cutter.dll".
bool IsCutterDriver(const std::string& DeviceName);
// True when the block's Signature is one of the two accepted values; a block
// too short to hold it fails.
bool HasCutterSignature(const void* Block, size_t Size);
