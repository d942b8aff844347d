// POSIX backend: only POSIX calls here.
// Until the hive exists, only the user shell folders are answered.
#include <algorithm>

#include "platform/posix/PosixPlatform.h"

namespace platform::posix {

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  while (!s.empty() && s.front() == '\\') s.erase(s.begin());
  return s;
}

const char kInternational[] = "control panel\\international";
const char kShellFolders[] = "software\\microsoft\\windows\\currentversion\\explorer\\user shell folders";

class ShellFoldersKey : public RegistryKey {
 public:
  RegValue Read(const std::string& name) override {
    RegValue v;
    if (Lower(name) == "appdata") {
      v.type = RegType::String;
      v.data = PosixEnvironment().AppDataFolder();
    }
    return v;
  }
  bool WriteDword(const std::string&, uint32_t) override { return false; }
  bool WriteString(const std::string&, const std::string&) override { return false; }
  bool WriteBinary(const std::string&, const std::string&) override { return false; }
  bool DeleteValue(const std::string&) override { return false; }
};

// The number signs of the C locale the program runs in; answered so that
// number parsing never has to fall back to asking again.
class InternationalKey : public ShellFoldersKey {
 public:
  RegValue Read(const std::string& name) override {
    RegValue v;
    std::string n = Lower(name);
    if (n == "sdecimal" || n == "snegativesign") {
      v.type = RegType::String;
      v.data = n == "sdecimal" ? "." : "-";
    }
    return v;
  }
};

class PosixRegistry : public Registry {
 public:
  std::unique_ptr<RegistryKey> Open(RegRoot root, const std::string& path, bool create,
                                    bool write) override {
    if (root == RegRoot::CurrentUser && Lower(path) == kShellFolders)
      return std::make_unique<ShellFoldersKey>();
    if (root == RegRoot::CurrentUser && Lower(path) == kInternational)
      return std::make_unique<InternationalKey>();
    return nullptr;
  }
};

}  // namespace

std::unique_ptr<Registry> CreateRegistry() { return std::make_unique<PosixRegistry>(); }

}  // namespace platform::posix
