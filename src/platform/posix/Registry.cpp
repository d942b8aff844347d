// POSIX backend: only POSIX calls here.
// The registry over the hive file, plus the few keys Windows itself would
// answer (user shell folders, number signs) while the hive holds nothing for them.
#include <algorithm>
#include <functional>

#include "platform/posix/Hive.h"
#include "platform/posix/PosixPlatform.h"

namespace platform::posix {

namespace {

using Fallback = std::function<RegValue(const std::string& lowerName)>;

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The path without doubled, leading or trailing separators, in lower case.
std::string NormalPath(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out += c;
  }
  if (!out.empty() && out.back() == '\\') out.pop_back();
  return Lower(out);
}

const char kInternational[] = "control panel\\international";
const char kShellFolders[] =
    "software\\microsoft\\windows\\currentversion\\explorer\\user shell folders";

RegValue Text(std::string s) {
  RegValue v;
  v.type = RegType::String;
  v.data = std::move(s);
  return v;
}

RegValue ShellFolder(const std::string& name) {
  if (name == "appdata") return Text(PosixEnvironment().AppDataFolder());
  return {};
}

// The number signs of the C locale the program runs in, so that number
// parsing never has to fall back to asking again.
RegValue NumberSign(const std::string& name) {
  if (name == "sdecimal") return Text(".");
  if (name == "snegativesign") return Text("-");
  return {};
}

class HiveKey : public RegistryKey {
 public:
  // id 0: the key is not in the hive; only the fallback answers.
  HiveKey(std::shared_ptr<Hive> hive, int64_t id, bool write, Fallback fallback)
      : hive_(std::move(hive)), id_(id), write_(write), fallback_(std::move(fallback)) {}

  RegValue Read(const std::string& name) override {
    RegValue v;
    if (id_) v = hive_->Read(id_, name);
    if (v.type == RegType::Missing && fallback_) v = fallback_(Lower(name));
    return v;
  }
  bool WriteDword(const std::string& name, uint32_t value) override {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    return Put(name, kHiveDword, bytes);
  }
  bool WriteString(const std::string& name, const std::string& value) override {
    return Put(name, kHiveString, value);
  }
  bool WriteBinary(const std::string& name, const std::string& bytes) override {
    return Put(name, kHiveBinary, bytes);
  }
  bool DeleteValue(const std::string& name) override {
    return writable() && hive_->DeleteValue(id_, name);
  }
  std::vector<std::string> ValueNames() override {
    return id_ ? hive_->ValueNames(id_) : std::vector<std::string>{};
  }
  std::vector<std::string> SubKeyNames() override {
    return id_ ? hive_->SubKeyNames(id_) : std::vector<std::string>{};
  }

 private:
  bool writable() const { return id_ != 0 && write_; }
  bool Put(const std::string& name, HiveType type, const std::string& data) {
    return writable() && hive_->Write(id_, name, type, data);
  }

  std::shared_ptr<Hive> hive_;
  int64_t id_;
  bool write_;
  Fallback fallback_;
};

class HiveRegistry : public Registry {
 public:
  // The hive file is opened at the first use, not at start.
  explicit HiveRegistry(std::function<std::shared_ptr<Hive>()> make, bool virtualKeys)
      : make_(std::move(make)), virtualKeys_(virtualKeys) {}

  std::unique_ptr<RegistryKey> Open(RegRoot root, const std::string& path, bool create,
                                    bool write) override {
    std::shared_ptr<Hive> hive = GetHive();
    Fallback fallback;
    if (virtualKeys_ && root == RegRoot::CurrentUser) {
      std::string n = NormalPath(path);
      if (n == kShellFolders) fallback = ShellFolder;
      if (n == kInternational) fallback = NumberSign;
    }
    int64_t id = create ? hive->CreateKey(root, path) : hive->FindKey(root, path);
    if (id == 0 && !fallback) return nullptr;
    return std::make_unique<HiveKey>(hive, id, write || create, std::move(fallback));
  }
  bool DeleteKey(RegRoot root, const std::string& path) override {
    return GetHive()->DeleteKey(root, path);
  }

 private:
  std::shared_ptr<Hive> GetHive() {
    std::call_once(once_, [this] { hive_ = make_(); });
    return hive_;
  }

  std::function<std::shared_ptr<Hive>()> make_;
  bool virtualKeys_;
  std::once_flag once_;
  std::shared_ptr<Hive> hive_;
};

}  // namespace

std::unique_ptr<Registry> CreateHiveRegistry(std::shared_ptr<Hive> hive) {
  return std::make_unique<HiveRegistry>([hive] { return hive; }, false);
}

std::unique_ptr<Registry> CreateRegistry() {
  std::string path = DefaultHivePath();
  return std::make_unique<HiveRegistry>([path] { return std::make_shared<Hive>(path); }, true);
}

}  // namespace platform::posix
