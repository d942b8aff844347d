// Every pipeline test runs with the native platform installed: the number
// conversions read the locale and the reader opens real files.
#include <gtest/gtest.h>

#include "platform/Platform.h"

namespace {

class NativePlatform : public ::testing::Environment {
 public:
  void SetUp() override { platform::InstallPlatform(platform::CreateNativePlatform()); }
};

const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new NativePlatform);

}  // namespace
