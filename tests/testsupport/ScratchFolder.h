// The native platform installed for a scope, scratch folders
// in core path form, and direct file access for checking what was written.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Environment.h"
#include "platform/FileSystem.h"
#include "platform/Platform.h"

namespace testsupport {

// Installs the native platform for the life of the object.
class NativePlatform {
 public:
  NativePlatform() : previous_(platform::InstallPlatform(platform::CreateNativePlatform())) {}
  explicit NativePlatform(std::unique_ptr<platform::Platform> p)
      : previous_(platform::InstallPlatform(std::move(p))) {}
  ~NativePlatform() { platform::InstallPlatform(std::move(previous_)); }
  platform::Platform& Get() { return platform::GetPlatform(); }

 private:
  std::unique_ptr<platform::Platform> previous_;
};

inline std::string Native(const std::string& corePath) {
  return platform::GetPlatform().files->NativePath(corePath);
}

// A fresh folder under the temporary folder, removed again at the end.
// Path() is in core form and ends in a backslash.
class ScratchFolder {
 public:
  ScratchFolder() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    std::string name = "tlsup" + std::to_string(rd() % 1000000) + "_" + std::to_string(counter++);
    path_ = platform::GetPlatform().environment->TempFolder() + "\\" + name + "\\";
    std::filesystem::create_directories(Native(path_));
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(Native(path_), ec);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& corePath) {
  std::ifstream in(Native(corePath), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteFile(const std::string& corePath, const std::string& content) {
  std::ofstream out(Native(corePath), std::ios::binary | std::ios::trunc);
  out << content;
}

inline bool FileExists(const std::string& corePath) {
  return std::filesystem::is_regular_file(Native(corePath));
}

// Lines of a log file split at CR LF; fails the test on a lone CR or LF.
inline std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      ADD_FAILURE() << "text does not end in CR LF: " << text.substr(pos);
      lines.push_back(text.substr(pos));
      break;
    }
    std::string line = text.substr(pos, end - pos);
    if (line.find_first_of("\r\n") != std::string::npos)
      ADD_FAILURE() << "lone CR or LF in line: " << line;
    lines.push_back(line);
    pos = end + 2;
  }
  return lines;
}

}  // namespace testsupport
