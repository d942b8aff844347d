// Registry service: keys of the current user (and, for the built-in spooler,
// a machine-wide part), values read together with their type, and what went
// wrong with the stores behind them.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Dword: a 32-bit DWORD value. String: a text value. Binary: raw bytes, and
// also every other kind the store may hold, so such a value never reads as a
// DWORD or a string. Missing: no such value (or it could not be read).
enum class RegType { Missing, Dword, String, Binary };

struct RegValue {
  RegType type = RegType::Missing;
  uint32_t dword = 0;
  std::string data;  // string text, or the binary bytes
};

// An open key. Names of values and keys compare without regard to case.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  virtual RegValue Read(const std::string& name) = 0;
  virtual bool WriteDword(const std::string& name, uint32_t value) = 0;
  virtual bool WriteString(const std::string& name, const std::string& value) = 0;
  virtual bool WriteBinary(const std::string& name, const std::string& bytes) = 0;
  // False when the value is absent or cannot be deleted.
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
  // Deletes a key with its values; fails when the key has subkeys or is absent.
  virtual bool DeleteKey(RegRoot root, const std::string& path) { return false; }
  // Why the last write, create or delete under the root failed, naming the
  // store and the cause; empty when not known.
  virtual std::string LastError(RegRoot root) { return {}; }
  // What the user is to be told about the stores (a damaged file set aside, a
  // store that can only be read or not at all), one text each. Opens them.
  virtual std::vector<std::string> Notices() { return {}; }
};

}  // namespace platform
