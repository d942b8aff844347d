// Win32 backend: only Win32 calls here.
#include <vector>

#include "platform/win32/Win.h"
#include "platform/win32/Win32Platform.h"

namespace platform::win32 {

namespace {

// Removes any leading backslashes, so "\\Software\\X" is opened as "Software\\X" relative to the
// root key.
std::string StripLeading(const std::string& path) {
  size_t i = 0;
  while (i < path.size() && path[i] == '\\') ++i;
  return path.substr(i);
}

class Win32Key : public RegistryKey {
 public:
  explicit Win32Key(HKEY k) : key_(k) {}
  // Returns a default RegValue when the value is missing or cannot be read. The size is asked for
  // first, then the data is read.
  RegValue Read(const std::string& name) override {
    RegValue v;
    DWORD type = 0, size = 0;
    if (::RegQueryValueExA(key_.get(), name.c_str(), nullptr, &type, nullptr, &size) !=
        ERROR_SUCCESS)
      return v;
    std::vector<BYTE> buf;
    DWORD got = 0;
    // The value may grow between the two calls; ask again with the new size.
    for (int attempt = 0;; ++attempt) {
      buf.assign(size + 2, 0);
      got = size;
      LONG rc = ::RegQueryValueExA(key_.get(), name.c_str(), nullptr, &type, buf.data(), &got);
      if (rc == ERROR_SUCCESS) break;
      // After the fourth failed attempt (attempts 0 to 3), or on any error other than
      // ERROR_MORE_DATA, an empty value is returned.
      if (rc != ERROR_MORE_DATA || attempt == 3) return v;
      // On ERROR_MORE_DATA, got holds the size now needed, and the next attempt uses it.
      size = got;
    }
    switch (type) {
      case REG_DWORD:
        // Only data exactly four bytes long is read as a DWORD.
        if (got == 4) {
          v.type = RegType::Dword;
          v.dword = *reinterpret_cast<DWORD*>(buf.data());
        } else {
          // A DWORD of another length is not a DWORD to the reader.
          v.type = RegType::Binary;
          v.data.assign(reinterpret_cast<char*>(buf.data()), got);
        }
        break;
      case REG_SZ:
      case REG_EXPAND_SZ: {
        v.type = RegType::String;
        std::string s(reinterpret_cast<char*>(buf.data()), got);
        while (!s.empty() && s.back() == '\0') s.pop_back();
        v.data = s;
        break;
      }
      // Every other type, multi-strings and 64-bit values included, comes back as raw bytes.
      default:
        v.type = RegType::Binary;
        v.data.assign(reinterpret_cast<char*>(buf.data()), got);
    }
    return v;
  }
  bool WriteDword(const std::string& name, uint32_t value) override {
    DWORD d = value;
    return ::RegSetValueExA(key_.get(), name.c_str(), 0, REG_DWORD,
                            reinterpret_cast<const BYTE*>(&d), sizeof d) == ERROR_SUCCESS;
  }
  bool WriteString(const std::string& name, const std::string& value) override {
    return ::RegSetValueExA(key_.get(), name.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
  }
  bool WriteBinary(const std::string& name, const std::string& bytes) override {
    return ::RegSetValueExA(key_.get(), name.c_str(), 0, REG_BINARY,
                            reinterpret_cast<const BYTE*>(bytes.data()),
                            static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS;
  }
  bool DeleteValue(const std::string& name) override {
    return ::RegDeleteValueA(key_.get(), name.c_str()) == ERROR_SUCCESS;
  }
  std::vector<std::string> ValueNames() override {
    std::vector<std::string> names;
    // 16384 characters fit the longest value name the registry allows.
    char buf[16384];
    // Enumeration stops at the first failure: the end of the list, or any error such as a name
    // that does not fit.
    for (DWORD i = 0;; ++i) {
      DWORD len = sizeof buf;
      if (::RegEnumValueA(key_.get(), i, buf, &len, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS)
        break;
      // On return, len counts the name without its terminating null.
      names.emplace_back(buf, len);
    }
    return names;
  }
  std::vector<std::string> SubKeyNames() override {
    std::vector<std::string> names;
    // 256 characters fit a key name of at most 255.
    char buf[256];
    for (DWORD i = 0;; ++i) {
      DWORD len = sizeof buf;
      if (::RegEnumKeyExA(key_.get(), i, buf, &len, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS)
        break;
      names.emplace_back(buf, len);
    }
    return names;
  }

 private:
  Hkey key_;
};

class Win32Registry : public Registry {
 public:
  std::unique_ptr<RegistryKey> Open(RegRoot root, const std::string& path, bool create,
                                    bool write) override {
    // Any root other than CurrentUser opens under HKEY_LOCAL_MACHINE.
    HKEY base = root == RegRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    std::string sub = StripLeading(path);
    // Creating a key also asks for full access, whatever write says.
    REGSAM sam = write || create ? KEY_ALL_ACCESS : KEY_READ;
    HKEY k = nullptr;
    LONG rc;
    // RegCreateKeyExA also opens the key when it already exists.
    if (create)
      rc = ::RegCreateKeyExA(base, sub.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, sam, nullptr,
                             &k, nullptr);
    else
      rc = ::RegOpenKeyExA(base, sub.c_str(), 0, sam, &k);
    // Returns null when the key could not be opened or created.
    if (rc != ERROR_SUCCESS) return nullptr;
    return std::make_unique<Win32Key>(k);
  }
  bool DeleteKey(RegRoot root, const std::string& path) override {
    HKEY base = root == RegRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    // RegDeleteKeyA fails on a key that still has subkeys, and the result is then false.
    return ::RegDeleteKeyA(base, StripLeading(path).c_str()) == ERROR_SUCCESS;
  }
};

}  // namespace

std::unique_ptr<Registry> CreateRegistry() { return std::make_unique<Win32Registry>(); }

}  // namespace platform::win32
