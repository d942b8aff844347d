/*
 * Expands %NAME% references through the platform environment, reads the user's shell folders from
 * the registry with a profile-relative fallback, and creates the folders along a path. Each
 * routine catches every exception and treats a missing platform as absent data.
 */
#include "support/Folders.h"

#include "platform/Environment.h"
#include "platform/FileSystem.h"
#include "platform/Platform.h"
#include "platform/Registry.h"

std::string ExpandEnvironmentText(const std::string& Text) {
  std::string text = Text;
  platform::Environment* env = nullptr;
  try {
    env = platform::GetPlatform().environment.get();
  } catch (...) {
  }
  for (int round = 0; round < kMaxExpansions; ++round) {
    size_t open = text.find('%');
    if (open == std::string::npos) break;
    size_t close = text.find('%', open + 1);
    if (close == std::string::npos) break;
    std::string name = text.substr(open + 1, close - open - 1);
    std::string value;
    if (!name.empty() && env) {
      if (auto v = env->Get(name)) value = *v;
    }
    // An unknown variable or an empty name ("%%") becomes nothing, and the search restarts at the
    // first '%', so references inside values expand in turn.
    text.replace(open, close - open + 1, value);
  }
  return text;
}

std::string GetUserShellFolder(const std::string& Name) {
  std::string folder;
  try {
    auto& p = platform::GetPlatform();
    if (p.registry) {
      auto key = p.registry->OpenUser(
          "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders");
      if (key) {
        auto v = key->Read(Name);
        if (v.type == platform::RegType::String) folder = v.data;
      }
    }
  } catch (...) {
  }
  // Also taken when the value is empty or not a string.
  if (folder.empty()) folder = "%USERPROFILE%\\" + Name;
  return ExpandEnvironmentText(folder);
}

void CreateFolderChain(const std::string& Path) {
  try {
    auto* files = platform::GetPlatform().files.get();
    if (!files) return;
    // Both separators count: POSIX paths arrive with native slashes in front.
    for (size_t i = 0; i < Path.size(); ++i) {
      if (Path[i] != '\\' && Path[i] != '/') continue;
      // A leading separator names no folder, and the part after the last separator is never
      // created, so "C:\a\b\f.txt" checks C:, C:\a and C:\a\b.
      if (i == 0) continue;
      std::string folder = Path.substr(0, i);
      if (!files->FolderExists(folder)) files->CreateFolder(folder);
    }
  } catch (...) {
  }
}
