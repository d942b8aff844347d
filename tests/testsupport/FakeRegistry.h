// An in-memory registry: keys by root and path, names compared without case,
// parents made with their children, subkeys listed from the paths below a key.
// It counts opens and written values, says what the test puts in notices, and
// can refuse every change as a full or read-only store would.
#pragma once
#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Registry.h"

namespace testsupport {

inline std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

class FakeRegistry : public platform::Registry {
 public:
  // The program's own settings key under the current user.
  static constexpr const char* kSettingsKey = "\\Software\\Brask Veltrona Systems\\Brask Print Corel";

  int opens = 0;   // every Open, found or not
  int writes = 0;  // values written through an open key
  std::vector<std::string> notices;  // what the stores would tell the user
  // Not empty: a store that takes no writes. Keys are neither made nor
  // written, reads go through, and this is why (LastError).
  std::string refusal;

  std::unique_ptr<platform::RegistryKey> Open(platform::RegRoot Root, const std::string& Path,
                                              bool Create, bool Write) override {
    ++opens;
    auto id = Id(Root, Path);
    if (!FStore.count(id)) {
      if (!Create || !refusal.empty()) return nullptr;
      Make(Root, Path);
    }
    return std::make_unique<OpenKey>(*this, id);
  }
  bool DeleteKey(platform::RegRoot Root, const std::string& Path) override {
    auto id = Id(Root, Path);
    if (!refusal.empty() || !FStore.count(id) || !Children(id).empty()) return false;
    FStore.erase(id);
    return true;
  }
  std::vector<std::string> Notices() override { return notices; }
  std::string LastError(platform::RegRoot) override { return refusal; }

  // Set-up and checks that go past the counters.
  void Put(platform::RegRoot Root, const std::string& Path, const std::string& Name,
           platform::RegValue Value) {
    Make(Root, Path).Values[Lower(Name)] = {Name, std::move(Value)};
  }
  platform::RegValue Get(platform::RegRoot Root, const std::string& Path, const std::string& Name) {
    auto key = FStore.find(Id(Root, Path));
    if (key == FStore.end()) return {};
    auto it = key->second.Values.find(Lower(Name));
    return it == key->second.Values.end() ? platform::RegValue{} : it->second.second;
  }
  // The key (made if missing) holds these strings and nothing else.
  void SetStrings(const std::string& UserPath, const std::map<std::string, std::string>& Values) {
    Make(platform::RegRoot::CurrentUser, UserPath).Values.clear();
    for (const auto& [name, text] : Values)
      Put(platform::RegRoot::CurrentUser, UserPath, name, {platform::RegType::String, 0, text});
  }
  // Values of the program's settings key.
  void SetDword(const std::string& Name, uint32_t Value) {
    Put(platform::RegRoot::CurrentUser, kSettingsKey, Name, {platform::RegType::Dword, Value, {}});
  }
  void SetString(const std::string& Name, const std::string& Value) {
    Put(platform::RegRoot::CurrentUser, kSettingsKey, Name, {platform::RegType::String, 0, Value});
  }
  platform::RegValue Setting(const std::string& Name) {
    return Get(platform::RegRoot::CurrentUser, kSettingsKey, Name);
  }

 private:
  struct Key {
    std::map<std::string, std::pair<std::string, platform::RegValue>> Values;  // by lower name
    std::string Path;  // as created
  };
  using KeyId = std::pair<int, std::string>;

  static std::string Trim(std::string p) {
    while (!p.empty() && p.front() == '\\') p.erase(p.begin());
    while (!p.empty() && p.back() == '\\') p.pop_back();
    return p;
  }
  static KeyId Id(platform::RegRoot Root, const std::string& Path) {
    return {int(Root), Lower(Trim(Path))};
  }
  // Like a real registry, creating a key creates its parents.
  Key& Make(platform::RegRoot Root, const std::string& Path) {
    std::string path = Trim(Path);
    for (size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1))
      FStore.emplace(Id(Root, path.substr(0, at)), Key{{}, path.substr(0, at)});
    return FStore.emplace(Id(Root, path), Key{{}, path}).first->second;
  }
  std::vector<std::string> Children(const KeyId& Id) {
    std::vector<std::string> out;
    std::string prefix = Id.second + "\\";
    for (auto& [k, v] : FStore) {
      if (k.first != Id.first || k.second.rfind(prefix, 0) != 0) continue;
      std::string rest = v.Path.substr(prefix.size());
      rest = rest.substr(0, rest.find('\\'));
      if (std::find(out.begin(), out.end(), rest) == out.end()) out.push_back(rest);
    }
    return out;
  }

  class OpenKey : public platform::RegistryKey {
   public:
    OpenKey(FakeRegistry& R, KeyId Id) : FR(R), FId(std::move(Id)) {}
    platform::RegValue Read(const std::string& Name) override {
      auto& v = K().Values;
      auto it = v.find(Lower(Name));
      return it == v.end() ? platform::RegValue{} : it->second.second;
    }
    bool WriteDword(const std::string& Name, uint32_t Value) override {
      return Write(Name, {platform::RegType::Dword, Value, {}});
    }
    bool WriteString(const std::string& Name, const std::string& Value) override {
      return Write(Name, {platform::RegType::String, 0, Value});
    }
    bool WriteBinary(const std::string& Name, const std::string& Bytes) override {
      return Write(Name, {platform::RegType::Binary, 0, Bytes});
    }
    bool DeleteValue(const std::string& Name) override {
      return FR.refusal.empty() && K().Values.erase(Lower(Name)) > 0;
    }
    std::vector<std::string> SubKeyNames() override { return FR.Children(FId); }

   private:
    Key& K() { return FR.FStore[FId]; }
    bool Write(const std::string& Name, platform::RegValue V) {
      if (!FR.refusal.empty()) return false;
      ++FR.writes;
      K().Values[Lower(Name)] = {Name, std::move(V)};
      return true;
    }
    FakeRegistry& FR;
    KeyId FId;
  };

  std::map<KeyId, Key> FStore;
};

}  // namespace testsupport
