// A log folder of the running test's own, so tests that run side by side
// never read each other's lines.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/LogOutput.h"

namespace testsupport {

// Makes an empty folder named prefix + suite + "-" + test under the temporary
// folder and sends the log file of the given unit there.
inline std::filesystem::path OpenTestLogFolder(const std::string& prefix, const std::string& unit) {
  namespace fs = std::filesystem;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const fs::path dir = fs::temp_directory_path() /
                       (prefix + std::string(info->test_suite_name()) + "-" + info->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
  SetLogUnitForTests(dir.string() + "/", unit);
  return dir;
}

// Every file in the folder, one after the other, byte for byte.
inline std::string ReadLogFolder(const std::filesystem::path& dir) {
  std::string all;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    all += s.str();
  }
  return all;
}

// How often what stands in text, overlapping places counted too.
inline int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace testsupport
