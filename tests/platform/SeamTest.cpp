// The core folders stay free of OS headers and platform tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

TEST(Seam, CoreFoldersIncludeNoOsHeaderAndTestNoPlatform) {
  // Matches OS and system headers, headers under sys/, netinet/, arpa/, net/ and linux/,
  // angle-bracket headers whose name starts with Q, and the _WIN32 and __linux__ macros.
  const std::regex bad(
      R"(#\s*include\s*<(windows|winsock2|ws2tcpip|winspool|commctrl|setupapi|aclapi|sddl|unistd|termios|fcntl|poll|pthread|sqlite3|dlfcn|ifaddrs)\.h>|#\s*include\s*<(sys|netinet|arpa|net|linux)/|#\s*include\s*<Q[A-Za-z]+>|\b_WIN32\b|__linux__)");
  fs::path root = fs::path(TRIMLINE_SOURCE_DIR) / "src";
  // Skipped where the source tree is not at the path compiled in.
  if (!fs::exists(root)) GTEST_SKIP() << "source tree not available here";
  int files = 0;
  for (const char* dir : {"support", "settings", "pipeline", "comms", "app"}) {
    // A missing core folder is skipped rather than failed.
    if (!fs::exists(root / dir)) continue;
    for (const auto& e : fs::recursive_directory_iterator(root / dir)) {
      if (!e.is_regular_file()) continue;
      auto ext = e.path().extension().string();
      if (ext != ".h" && ext != ".cpp") continue;
      ++files;
      std::ifstream in(e.path());
      std::string line;
      int n = 0;
      while (std::getline(in, line)) {
        ++n;
        // Each match is reported with its path and line number, so every offending line is listed.
        EXPECT_FALSE(std::regex_search(line, bad)) << e.path() << ":" << n << ": " << line;
      }
    }
  }
  // Fails if the walk found no files at all, so a wrong root cannot pass unnoticed.
  EXPECT_GT(files, 0);
}
