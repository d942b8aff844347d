/*
 * Resolves a folder path from one environment variable, falling back to a folder under the home
 * folder, read from Env's variables or else the process's own.
 */
#include "platform/Environment.h"

#include <cstdlib>

namespace platform {

std::string NamedFolder(Environment* Env, const std::string& Variable, const std::string& Under,
                        const std::string& NoHome) {
  auto value = [&](const std::string& Name) -> std::string {
    if (Env) return Env->Get(Name).value_or("");
    const char* v = std::getenv(Name.c_str());
    return v ? v : "";
  };
  // A variable that is set but empty counts as unset, so the fallback below applies.
  if (std::string named = value(Variable); !named.empty()) return named;
  const std::string home = value("HOME");
  // With HOME empty, NoHome "/tmp" and Under ".cache" give "/tmp/.cache".
  return (home.empty() ? NoHome : home) + "/" + Under;
}

}  // namespace platform
