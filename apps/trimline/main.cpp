#include <cstdio>
#include <exception>

#include "Commands.h"
#include "platform/Platform.h"

namespace cli {

namespace {
std::vector<Command>& Table() {
  static std::vector<Command> t;
  return t;
}
}  // namespace

bool Register(Command c) {
  Table().push_back(std::move(c));
  return true;
}
const std::vector<Command>& All() { return Table(); }

std::string Option(const Args& args, const std::string& name) {
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == name) return args[i + 1];
  return {};
}

bool Flag(const Args& args, const std::string& name) {
  for (const auto& a : args)
    if (a == name) return true;
  return false;
}

std::vector<std::string> Positional(const Args& args, const std::vector<std::string>& withValue) {
  std::vector<std::string> out;
  for (size_t i = 0; i < args.size(); ++i) {
    const auto& a = args[i];
    if (a.rfind("--", 0) == 0) {
      for (const auto& w : withValue)
        if (a == w) {
          ++i;
          break;
        }
      continue;
    }
    out.push_back(a);
  }
  return out;
}

}  // namespace cli

static int Usage(FILE* to) {
  std::fprintf(to, "usage: trimline COMMAND [ARGS]\n");
  for (const auto& c : cli::All()) std::fprintf(to, "  %s\n", c.usage.c_str());
  return 2;
}

int main(int argc, char** argv) {
  platform::InstallPlatform(platform::CreateNativePlatform());
  if (argc < 2) return Usage(stderr);
  std::string name = argv[1];
  if (name == "help" || name == "--help" || name == "-h") {
    Usage(stdout);
    return 0;
  }
  cli::Args args(argv + 2, argv + argc);
  for (const auto& c : cli::All()) {
    if (c.name != name) continue;
    try {
      return c.run(args);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "trimline %s: %s\n", name.c_str(), e.what());
      return 1;
    }
  }
  std::fprintf(stderr, "trimline: unknown command '%s'\n", name.c_str());
  return Usage(stderr);
}
