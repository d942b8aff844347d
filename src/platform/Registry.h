// Registry service: keys of the current user (and, for the built-in spooler,
// a machine-wide part), values read together with their type.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class RegType { Missing, Dword, String, Binary };

struct RegValue {
  RegType type = RegType::Missing;
  uint32_t dword = 0;
  std::string data;  // string text, or the binary bytes
};

class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  virtual RegValue Read(const std::string& name) = 0;
  virtual bool WriteDword(const std::string& name, uint32_t value) = 0;
  virtual bool WriteString(const std::string& name, const std::string& value) = 0;
  virtual bool WriteBinary(const std::string& name, const std::string& bytes) = 0;
  virtual bool DeleteValue(const std::string& name) = 0;
  virtual std::vector<std::string> ValueNames() { return {}; }
  virtual std::vector<std::string> SubKeyNames() { return {}; }
};

enum class RegRoot { CurrentUser, LocalMachine };

class Registry {
 public:
  virtual ~Registry() = default;
  // Path with backslashes, a leading backslash allowed ("\Software\...").
  // Returns null when the key does not exist (create false) or cannot be made.
  virtual std::unique_ptr<RegistryKey> Open(RegRoot root, const std::string& path,
                                            bool create, bool write) = 0;
  std::unique_ptr<RegistryKey> OpenUser(const std::string& path, bool create = false,
                                        bool write = false) {
    return Open(RegRoot::CurrentUser, path, create, write);
  }
  virtual bool DeleteKey(RegRoot root, const std::string& path) { return false; }
};

}  // namespace platform
