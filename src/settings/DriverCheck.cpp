/*
 * Recognises the cutter driver in two ways: by the installed-driver list, where both the driver
 * name and the main file path must match, and by the signature among a device-mode block's private
 * fields.
 */
#include "settings/DriverCheck.h"

#include <algorithm>
#include <cctype>

#include "platform/Spooler.h"
#include "settings/CutterDriver.h"
#include "settings/ZephPrinters.h"
#include "support/Text.h"

// Returns false when the driver list cannot be read. Names and paths are compared without regard
// to case.
bool IsCutterDriver(TPrinter& Printer, const std::string& DeviceName) {
  std::string driverName = Printer.DriverNameOfPrinter(DeviceName);
  platform::Spooler& spooler = Printer.Spooler();
  std::string driverPath = spooler.DriverDirectory() + cutter::kDriverFileSuffix;
  auto drivers = spooler.InstalledDrivers();
  if (!drivers) return false;
  return std::any_of(drivers->begin(), drivers->end(), [&](const platform::DriverEntry& d) {
    return SameTextNoCase(d.Name, driverName) && SameTextNoCase(d.DriverPath, driverPath);
  });
}

// The four signature bytes must lie within Size.
bool HasCutterSignature(const void* Block, size_t Size) {
  if (!Block || Size < cutter::kSignatureOffset + 4) return false;
  uint32_t sig = cutter::ReadU32(Block, Size, cutter::kSignatureOffset);
  return sig == cutter::kSignatureMdep || sig == cutter::kSignatureBrsk;
}
