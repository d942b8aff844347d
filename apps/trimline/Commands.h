// The trimline command-line tool: each subcommand lives in its own file and
// registers itself here.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace cli {

using Args = std::vector<std::string>;
using Handler = std::function<int(const Args& args)>;

struct Command {
  std::string name;
  std::string usage;  // one line, shown by "trimline help"
  Handler run;
};

// Used at static-initialisation time by each command file.
bool Register(Command c);
const std::vector<Command>& All();

// "--name value" from args; empty when absent.
std::string Option(const Args& args, const std::string& name);
bool Flag(const Args& args, const std::string& name);
// Arguments that are neither options nor option values. Options listed in
// withValue take the next argument as their value.
std::vector<std::string> Positional(const Args& args, const std::vector<std::string>& withValue);

}  // namespace cli
