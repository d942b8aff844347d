// The platform a harness runs on. The number conversions read the locale
// from the registry: the fuzzer's registry is a file of its own.
#pragma once
#include <cstdlib>
#include <string>

#include "platform/Platform.h"

inline void InstallFuzzPlatform() {
  std::string hive = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                     "/trimline-fuzz-hive.db";
  setenv("TRIMLINE_HIVE", hive.c_str(), 1);
  platform::InstallPlatform(platform::CreateNativePlatform());
}
