// An in-memory registry for the printer and spooler tests: keys by path,
// names compared without case, subkeys listed from the paths below a key.
#pragma once
#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <string>

#include "platform/Registry.h"

namespace testing_support {

class FakeRegistry : public platform::Registry {
 public:
  // Values is keyed by the lowercased value name and keeps the name as written beside the value,
  // so reads ignore case while the spelling of the last write is kept.
  struct Key {
    std::map<std::string, std::pair<std::string, platform::RegValue>> Values;
    // Trimmed but with its case kept; Children reads subkey names from here so they come back as
    // they were created, not lowercased.
    std::string Path;  // as created
  };
  using Store = std::map<std::pair<int, std::string>, Key>;

  // Without Create a missing key gives null; with it the key and every missing parent are added,
  // while keys that already exist are left alone because emplace does not overwrite.
  std::unique_ptr<platform::RegistryKey> Open(platform::RegRoot Root, const std::string& Path,
                                              bool Create, bool Write) override {
    auto id = Id(Root, Path);
    auto it = FStore.find(id);
    if (it == FStore.end()) {
      if (!Create) return nullptr;
      // Like a real registry, creating a key creates its parents.
      std::string path = Trim(Path);
      // For "A\B\C" the loop adds "A" and "A\B" before the key itself is added below.
      for (size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1))
        FStore.emplace(Id(Root, path.substr(0, at)), Key{{}, path.substr(0, at)});
      it = FStore.emplace(id, Key{{}, path}).first;
    }
    return std::make_unique<OpenKey>(*this, id);
  }
  // Only a key with no subkeys can go; a missing key or one with children gives false, and the
  // key's values are removed with it.
  bool DeleteKey(platform::RegRoot Root, const std::string& Path) override {
    auto id = Id(Root, Path);
    if (!FStore.count(id) || !Children(id).empty()) return false;
    FStore.erase(id);
    return true;
  }

  // Each char goes through unsigned char because std::tolower on a negative char is undefined; the
  // length never changes, which Children relies on.
  static std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
  }

 private:
  // Leading and trailing backslashes are stripped so "\A\B\" and "A\B" name the same key.
  static std::string Trim(std::string p) {
    while (!p.empty() && p.front() == '\\') p.erase(p.begin());
    while (!p.empty() && p.back() == '\\') p.pop_back();
    return p;
  }
  static std::pair<int, std::string> Id(platform::RegRoot Root, const std::string& Path) {
    return {int(Root), Lower(Trim(Path))};
  }
  // Scans the whole store for keys under the same root whose lowercased path starts with this path
  // plus a backslash, then takes the first segment after that prefix. Given "A\B" and "A\B\C"
  // under "A", it returns "B" once. Names come out in the order of the map's lowercased paths.
  std::vector<std::string> Children(const std::pair<int, std::string>& Id) {
    std::vector<std::string> out;
    std::string prefix = Id.second + "\\";
    for (auto& [k, v] : FStore) {
      if (k.first != Id.first || k.second.rfind(prefix, 0) != 0) continue;
      // The prefix length is measured on the lowercased path but applied to the original Path,
      // which is fine because Lower keeps the length.
      std::string rest = v.Path.substr(prefix.size());
      rest = rest.substr(0, rest.find('\\'));
      if (std::find(out.begin(), out.end(), rest) == out.end()) out.push_back(rest);
    }
    return out;
  }

  class OpenKey : public platform::RegistryKey {
   public:
    OpenKey(FakeRegistry& R, std::pair<int, std::string> Id) : FR(R), FId(std::move(Id)) {}
    platform::RegValue Read(const std::string& Name) override {
      auto& v = K().Values;
      auto it = v.find(Lower(Name));
      return it == v.end() ? platform::RegValue{} : it->second.second;
    }
    bool WriteDword(const std::string& Name, uint32_t Value) override {
      return Put(Name, {platform::RegType::Dword, Value, {}});
    }
    bool WriteString(const std::string& Name, const std::string& Value) override {
      return Put(Name, {platform::RegType::String, 0, Value});
    }
    bool WriteBinary(const std::string& Name, const std::string& Bytes) override {
      return Put(Name, {platform::RegType::Binary, 0, Bytes});
    }
    bool DeleteValue(const std::string& Name) override { return K().Values.erase(Lower(Name)) > 0; }
    std::vector<std::string> SubKeyNames() override { return FR.Children(FId); }

   private:
    Key& K() { return FR.FStore[FId]; }
    bool Put(const std::string& Name, platform::RegValue V) {
      // Writing a name that differs only in case replaces the old value and takes the new
      // spelling; Put always reports success.
      K().Values[Lower(Name)] = {Name, std::move(V)};
      return true;
    }
    FakeRegistry& FR;
    std::pair<int, std::string> FId;
  };

  Store FStore;
};

}  // namespace testing_support
