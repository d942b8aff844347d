// Whether a queue uses the cutter's own driver, and whether a device-mode
// block comes from it.
#pragma once
#include <cstddef>
#include <string>

class TPrinter;

// True when the local queue DeviceName of Printer's spooler uses the cutter
// driver: an installed driver of that name whose main file is the driver
// directory + "\3\cutter.dll".
bool IsCutterDriver(TPrinter& Printer, const std::string& DeviceName);
// True when the block's Signature is one of the two accepted values; a block
// too short to hold it fails.
bool HasCutterSignature(const void* Block, size_t Size);
