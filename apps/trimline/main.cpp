/*
 * Runs the trimline command line. Each command file registers a Command, and optionally its
 * Syntax, from a static initializer. main looks the first argument up in that table after
 * installing the native platform, plus the built-in spooler outside Windows. It answers help and
 * version requests itself. When the command has a Syntax, main normalizes and checks the arguments
 * against it, and Option, Flag and Positional then read the checked list. Usage errors exit with 2
 * and other exceptions with 1; otherwise the command's own status is returned.
 */
#include <cstdio>
#include <exception>
#include <map>
#include <set>

#include "Commands.h"
#include "platform/Platform.h"
#ifndef _WIN32
#include "driver/BuiltInSpooler.h"
#endif

#ifndef TRIMLINE_VERSION
#define TRIMLINE_VERSION "unknown"
#endif

namespace cli {

namespace {
// Function-local statics, so registrations made from static initializers in other files find the
// table already built, whatever order the files are initialized in.
std::vector<Command>& Table() {
  static std::vector<Command> t;
  return t;
}
std::map<std::string, Syntax>& Syntaxes() {
  static std::map<std::string, Syntax> s;
  return s;
}
}  // namespace

// The general usage lists commands in registration order, which is the order the static
// initializers ran in.
bool Register(Command c) {
  Table().push_back(std::move(c));
  return true;
}
// Registering a second Syntax under the same name replaces the first.
bool Register(Command c, Syntax s) {
  Syntaxes()[c.name] = std::move(s);
  return Register(std::move(c));
}
const std::vector<Command>& All() { return Table(); }

// Returns the word after the first occurrence of name. An option that is absent, or that is the
// last argument, gives an empty string, which callers treat as not given.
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

// Words starting with "--" are dropped, and those listed in withValue take the next word with
// them. Everything else counts as positional, including single-dash words such as "-o". For
// example, {"a.nod","--queue","Q","--x"} with withValue {"--queue"} gives {"a.nod"}.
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

// Only options whose syntax names a value swallow the following word.
std::vector<std::string> PositionalOf(const Args& args, const Syntax& syntax) {
  std::vector<std::string> withValue;
  for (const auto& o : syntax.options)
    if (!o.value.empty()) withValue.push_back(o.name);
  return Positional(args, withValue);
}

namespace {

// A lone "-" is not an option, so it passes as a positional argument.
bool IsOption(const std::string& a) { return a.size() > 1 && a[0] == '-'; }

// The arguments as the command reads them ("--name=VALUE" split in two),
// after the checks every command shares.
Args Checked(const Args& args, const Syntax& syntax) {
  Args out;
  std::set<std::string> seen;
  size_t positional = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    if (!IsOption(a)) {
      // Positional arguments beyond the syntax's limit are refused here, so a command never sees
      // more than it declared.
      if (++positional > syntax.maxPositional) throw UsageError("unexpected argument '" + a + "'");
      out.push_back(a);
      continue;
    }
    std::string value;
    bool inline_value = false;
    // Only long options split at '=': "--svg=out.svg" becomes "--svg", "out.svg", the same list
    // two separate words would give.
    if (size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = a.substr(eq + 1);
      a.resize(eq);
      inline_value = true;
    }
    const OptionSyntax* known = nullptr;
    for (const auto& o : syntax.options)
      if (o.name == a) known = &o;
    if (!known) throw UsageError("unknown option '" + a + "'");
    // Each option may be given only once.
    if (!seen.insert(a).second) throw UsageError(a + " is given twice");
    out.push_back(a);
    if (known->value.empty()) {
      if (inline_value) throw UsageError(a + " takes no value");
      continue;
    }
    if (!inline_value) {
      // A next word starting with "--" is not taken as the value, so "--svg --queue" reports the
      // missing value. A value starting with a single dash is accepted.
      if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0)
        throw UsageError(a + " needs a value: " + a + " " + known->value);
      value = args[++i];
    }
    // An empty value, as in "--svg=", is refused like a missing one.
    if (value.empty()) throw UsageError(a + " needs a value: " + a + " " + known->value);
    out.push_back(value);
  }
  return out;
}

const char* kExitStatus =
    "Exit status: 0 done, 1 failed (the cause on standard error), 2 usage error.\n";

void Usage(FILE* to) {
  std::fprintf(to, "usage: trimline COMMAND [ARGS]\n");
  for (const auto& c : All()) std::fprintf(to, "  %s\n", c.usage.c_str());
  std::fprintf(to,
               "Without NODEFILE a command reads the node file of the settings, CorelTemp.dat\n"
               "in the temporary folder. \"trimline COMMAND --help\" describes a command,\n"
               "\"trimline --version\" shows the version.\n%s",
               kExitStatus);
}

void CommandHelp(const Command& c, FILE* to) {
  std::fprintf(to, "usage: trimline %s\n", c.usage.c_str());
  auto s = Syntaxes().find(c.name);
  if (s != Syntaxes().end()) {
    if (!s->second.about.empty()) std::fprintf(to, "\n%s\n", s->second.about.c_str());
    if (!s->second.options.empty()) std::fprintf(to, "\nOptions:\n");
    for (const auto& o : s->second.options) {
      std::string left = o.name + (o.value.empty() ? "" : " " + o.value);
      std::fprintf(to, "  %-16s %s\n", left.c_str(), o.help.c_str());
    }
  }
  std::fprintf(to, "\n%s", kExitStatus);
}

const Command* Find(const std::string& name) {
  for (const auto& c : All())
    if (c.name == name) return &c;
  return nullptr;
}

int Unknown(const std::string& what, const std::string& name) {
  std::fprintf(stderr, "trimline: unknown %s '%s'\nTry 'trimline --help'.\n", what.c_str(),
               name.c_str());
  return 2;
}

}  // namespace
}  // namespace cli

int main(int argc, char** argv) {
  // The platform is installed first because the spooler and every command reach it through
  // GetPlatform.
  platform::InstallPlatform(platform::CreateNativePlatform());
#ifndef _WIN32
  driver::InstallBuiltInSpooler(platform::GetPlatform());
#endif
  if (argc < 2) {
    cli::Usage(stderr);
    return 2;
  }
  const std::string name = argv[1];
  // "help COMMAND" prints that command's help; an unknown name exits with 2.
  if (name == "help" && argc > 2) {
    const cli::Command* c = cli::Find(argv[2]);
    if (!c) return cli::Unknown("command", argv[2]);
    cli::CommandHelp(*c, stdout);
    return 0;
  }
  if (name == "help" || name == "--help" || name == "-h") {
    cli::Usage(stdout);
    return 0;
  }
  if (name == "--version") {
    std::printf("trimline %s\n", TRIMLINE_VERSION);
    return 0;
  }
  const cli::Command* c = cli::Find(name);
  // An unknown first word that looks like an option is reported as an option rather than a
  // command.
  if (!c) return cli::Unknown(cli::IsOption(name) ? "option" : "command", name);
  cli::Args args(argv + 2, argv + argc);
  // Asking how a command works never runs it.
  for (const auto& a : args)
    if (a == "--help" || a == "-h") {
      cli::CommandHelp(*c, stdout);
      return 0;
    }
  try {
    auto s = cli::Syntaxes().find(name);
    // Commands registered without a Syntax, such as queue, get their arguments unchecked and do
    // their own checks.
    if (s != cli::Syntaxes().end()) args = cli::Checked(args, s->second);
    cli::Context context(ProcessContext);
    return c->run(args, context);
  } catch (const cli::UsageError& e) {
    std::fprintf(stderr, "trimline %s: %s\nTry 'trimline %s --help'.\n", name.c_str(), e.what(),
                 name.c_str());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "trimline %s: %s\n", name.c_str(), e.what());
    return 1;
  }
}
