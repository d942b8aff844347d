// Every pipeline test runs with the native platform installed: the number
// conversions read the locale and the reader opens real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/Environment.h"
#include "platform/Platform.h"
#include "testsupport/ProcessId.h"
#ifndef _WIN32
#include "driver/BuiltInSpooler.h"
#endif

namespace {

class NativePlatform : public ::testing::Environment {
 public:
  void SetUp() override {
    platform::InstallPlatform(platform::CreateNativePlatform());
#ifndef _WIN32
    driver::InstallBuiltInSpooler(platform::GetPlatform());
#endif
    // Settings written by the tests, and cut files of the built-in driver,
    // stay in a folder of their own (the registry hive is opened on first use),
    // one for each test process: tests run side by side, and one cut would
    // clear the folder another's job is written to.
    dir_ = std::filesystem::temp_directory_path() /
           ("trimline-pipeline-tests-" + std::to_string(testsupport::ProcessId()));
    const auto& dir = dir_;
    std::filesystem::create_directories(dir / "cuts");
    auto& env = *platform::GetPlatform().environment;
    env.Set("TRIMLINE_HIVE", (dir / "registry.db").string());
    env.Set("XDG_DOCUMENTS_DIR", (dir / "cuts").string());
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  std::filesystem::path dir_;
};

const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new NativePlatform);

}  // namespace
