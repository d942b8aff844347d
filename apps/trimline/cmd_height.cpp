// trimline height --port NAME: asks the cutter behind a port for the height of
// its loaded media, as the main window's height query does.
#include <cstdio>
#include <cstdlib>

#include "Commands.h"
#include "comms/CutterQuery.h"

namespace {

// The whole query, its attempts and the pauses between them, ends within
// this; the window's own query (three attempts of two seconds) takes as long.
constexpr double kDefaultSeconds = 7;

const cli::Syntax kSyntax{
    "Asks the cutter on a port for the height of its loaded media, as the window's height\n"
    "query does. NAME is a serial device path (COMn on Windows), USB or lanADDRESS.",
    {{"--port", "NAME", "the cutter's port (needed)"},
     {"--timeout", "SECONDS", "the longest the whole query may take (default 7)"}},
    0};

int Height(const cli::Args& args, cli::Context&) {
  const std::string name = cli::Option(args, "--port");
  double seconds = kDefaultSeconds;
  if (const std::string t = cli::Option(args, "--timeout"); !t.empty()) {
    char* end = nullptr;
    seconds = std::strtod(t.c_str(), &end);
    if (end == t.c_str() || *end != '\0' || !(seconds > 0) || seconds > 3600)
      throw cli::UsageError("--timeout wants seconds from 0 to 3600, not \"" + t + "\"");
  }
  if (name.empty())
    throw cli::UsageError("--port NAME is needed (usage: trimline height --port NAME [--timeout SECONDS])");
  const cutterquery::THeightReply r = cutterquery::AskHeight(name, seconds);
  if (!r.Valid) {
    std::fprintf(stderr, "trimline height: no media height from %s: %s\n", name.c_str(),
                 r.Error.c_str());
    return 1;
  }
  std::printf("height: %d steps, %.3f in, %.2f cm\n", r.Leading, r.Leading / 1016.0,
              r.Leading / 400.0);
  return 0;
}

bool reg = cli::Register(
    {"height", "height --port NAME [--timeout SECONDS]   media height from the cutter", Height}, kSyntax);

}  // namespace
