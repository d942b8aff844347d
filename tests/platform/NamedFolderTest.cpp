#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "platform/Environment.h"

namespace {

class Variables : public platform::Environment {
 public:
  std::map<std::string, std::string> values;
  std::optional<std::string> Get(const std::string& name) override {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  bool Set(const std::string&, const std::string&) override { return false; }
  std::string ExecutablePath() override { return {}; }
  std::string TempFolder() override { return {}; }
  std::string AppDataFolder() override { return {}; }
};

// The folders the user's environment names (documents, data, settings): the
// variable when it holds a folder, else the folder under home. A variable set
// to nothing names no folder.
TEST(NamedFolder, VariableElseUnderHome) {
  struct Case {
    const char* Name;
    std::map<std::string, std::string> Values;
    const char* Folder;
  } cases[] = {
      {"variable", {{"XDG_DOCUMENTS_DIR", "/srv/cuts"}, {"HOME", "/home/sign"}}, "/srv/cuts"},
      {"home", {{"HOME", "/home/sign"}}, "/home/sign/Documents"},
      {"empty variable", {{"XDG_DOCUMENTS_DIR", ""}, {"HOME", "/home/sign"}}, "/home/sign/Documents"},
      {"no home", {}, "./Documents"},
      {"empty home", {{"HOME", ""}}, "./Documents"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Variables env;
    env.values = c.Values;
    EXPECT_EQ(platform::NamedFolder(&env, "XDG_DOCUMENTS_DIR", "Documents", "."), c.Folder);
  }
}

}  // namespace
