// The trimline command-line tool: each subcommand lives in its own file and
// registers itself here.
#pragma once
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "settings/AppContext.h"

namespace cli {

using Args = std::vector<std::string>;

// The program's context as main() hands it to a command: made when the
// command first asks for it, so a command that needs no settings or printer
// reads no store.
class Context {
 public:
  explicit Context(std::function<AppContext()> Make) : make_(std::move(Make)) {}
  AppContext& Get() {
    if (!made_) made_.emplace(make_());
    return *made_;
  }

 private:
  std::function<AppContext()> make_;
  std::optional<AppContext> made_;
};

using Handler = std::function<int(const Args& args, Context& context)>;

struct Command {
  std::string name;
  std::string usage;  // one line, shown by "trimline --help"
  Handler run;
};

// One option a command takes: "--name", or "--name VALUE" when value names
// the value (also written "--name=VALUE").
struct OptionSyntax {
  std::string name;
  std::string value;
  std::string help;
};

// What "trimline COMMAND --help" shows, and what the command accepts: any
// other option, a missing value or more than maxPositional further
// arguments is a usage error before the command runs.
struct Syntax {
  std::string about;
  std::vector<OptionSyntax> options;
  size_t maxPositional = 0;
};

// Exit status 2: the command line is wrong; the text names the option.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Used at static-initialisation time by each command file.
bool Register(Command c);
bool Register(Command c, Syntax s);
const std::vector<Command>& All();

// "--name value" from args; empty when absent.
std::string Option(const Args& args, const std::string& name);
bool Flag(const Args& args, const std::string& name);
// Arguments that are neither options nor option values. Options listed in
// withValue take the next argument as their value.
std::vector<std::string> Positional(const Args& args, const std::vector<std::string>& withValue);
// The same with the options of a command's syntax.
std::vector<std::string> PositionalOf(const Args& args, const Syntax& syntax);

}  // namespace cli
