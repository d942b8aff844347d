// A registry for one test. On POSIX: the native registry over a hive in a
// fresh temporary folder (TRIMLINE_HIVE points there while the scratch lives).
// On Windows: the real registry of the test's Wine prefix.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/Registry.h"

namespace testsupport {

class RegistryScratch {
 public:
  RegistryScratch() {
    std::random_device rd;
    folder_ = std::filesystem::temp_directory_path() /
              ("trimline-hive-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(folder_);
#ifndef _WIN32
    hive_ = (folder_ / "registry.db").string();
    const char* old = std::getenv("TRIMLINE_HIVE");
    if (old) oldHive_ = old;
    hadOld_ = old != nullptr;
    ::setenv("TRIMLINE_HIVE", hive_.c_str(), 1);
    // The machine-wide queue file is looked for here, not in /etc.
    Keep("XDG_CONFIG_DIRS", oldDirs_, hadDirs_);
    ::setenv("XDG_CONFIG_DIRS", MachineFolder().c_str(), 1);
#endif
  }
  ~RegistryScratch() {
#ifndef _WIN32
    if (hadOld_)
      ::setenv("TRIMLINE_HIVE", oldHive_.c_str(), 1);
    else
      ::unsetenv("TRIMLINE_HIVE");
    if (hadDirs_)
      ::setenv("XDG_CONFIG_DIRS", oldDirs_.c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_DIRS");
#endif
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  RegistryScratch(const RegistryScratch&) = delete;
  RegistryScratch& operator=(const RegistryScratch&) = delete;

  // The native platform of the build, its registry on this scratch hive.
  std::unique_ptr<platform::Platform> MakePlatform() const { return platform::CreateNativePlatform(); }
  // A fresh native registry object (a new connection to the same store).
  std::unique_ptr<platform::Registry> MakeRegistry() const {
    return std::move(MakePlatform()->registry);
  }
  // The hive file (POSIX only; empty on Windows).
  const std::string& HiveFile() const { return hive_; }
  const std::filesystem::path& Folder() const { return folder_; }
  // Where the machine-wide queue file is looked for (POSIX): its trimline/queues.db.
  std::string MachineFolder() const { return (folder_ / "xdg").string(); }
  // The damaged hive files that were moved aside in the scratch folder
  // (without their journal files).
  std::vector<std::filesystem::path> AsideFiles() const {
    std::vector<std::filesystem::path> found;
    for (const auto& e : std::filesystem::directory_iterator(folder_)) {
      auto name = e.path().filename().string();
      if (name.find(".damaged-") != std::string::npos && name.find("-wal") == std::string::npos &&
          name.find("-shm") == std::string::npos)
        found.push_back(e.path());
    }
    return found;
  }

  // Deletes a key and everything under it, deepest first.
  static void DeleteTree(platform::Registry& reg, platform::RegRoot root, const std::string& path) {
    if (auto key = reg.Open(root, path, false, true)) {
      for (const auto& sub : key->SubKeyNames()) DeleteTree(reg, root, path + "\\" + sub);
    }
    reg.DeleteKey(root, path);
  }

 private:
  std::filesystem::path folder_;
  std::string hive_;
  static void Keep(const char* name, std::string& value, bool& had) {
    const char* old = std::getenv(name);
    had = old != nullptr;
    if (old) value = old;
  }

  std::string oldHive_;
  bool hadOld_ = false;
  std::string oldDirs_;
  bool hadDirs_ = false;
};

}  // namespace testsupport
