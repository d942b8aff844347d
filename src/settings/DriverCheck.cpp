#include "settings/DriverCheck.h"

#include <algorithm>
#include <cctype>

#include "platform/Platform.h"
#include "platform/Spooler.h"
#include "settings/CutterDriver.h"
#include "settings/ZephPrinters.h"

namespace {

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

}  // namespace

bool IsCutterDriver(const std::string& DeviceName) {
  std::string driverName = GetPrinterObject()->DriverNameOfPrinter(DeviceName);
  platform::Spooler& spooler = *platform::GetPlatform().spooler;
  std::string driverPath = spooler.DriverDirectory() + cutter::kDriverFileSuffix;
  auto drivers = spooler.InstalledDrivers();
  if (!drivers) return false;
  return std::any_of(drivers->begin(), drivers->end(), [&](const platform::DriverEntry& d) {
    return EqualNoCase(d.Name, driverName) && EqualNoCase(d.DriverPath, driverPath);
  });
}

bool HasCutterSignature(const void* Block, size_t Size) {
  if (!Block || Size < cutter::kSignatureOffset + 4) return false;
  uint32_t sig = cutter::ReadU32(Block, Size, cutter::kSignatureOffset);
  return sig == cutter::kSignatureMdep || sig == cutter::kSignatureBrsk;
}
