// Environment service: variables, the executable, the temporary folder.
#pragma once
#include <optional>
#include <string>

namespace platform {

class Environment {
 public:
  virtual ~Environment() = default;
  // A process environment variable. On POSIX the Windows names the core asks
  // for (TEMP, TMP, USERPROFILE, APPDATA) are answered from their counterparts.
  virtual std::optional<std::string> Get(const std::string& name) = 0;
  virtual bool Set(const std::string& name, const std::string& value) = 0;
  // Full path of the running executable, in the core's backslash form on Windows.
  virtual std::string ExecutablePath() = 0;
  virtual std::string TempFolder() = 0;
  // Default of the "AppData" user shell folder when the registry has none.
  virtual std::string AppDataFolder() = 0;
};

}  // namespace platform
