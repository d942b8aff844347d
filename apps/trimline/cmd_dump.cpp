// trimline dump: the node list as the node dump table, to the log and to
// standard output.
#include <cstdio>
#include <stdexcept>
#include <string_view>

#include "PipelineCli.h"
#include "support/LogOutput.h"

namespace {

const cli::Syntax kSyntax{
    "Writes the node list of the node file as a table, to standard output and to the\n"
    "log, its points placed as for the preview.",
    {cli::OriginOption(), cli::PlacementQueueOption()},
    1};

int RunDump(const cli::Args& args, cli::Context& context) {
  AppContext& app = context.Get();
  cli::RunSettings settings(app);
  Toption& o = settings.Run();
  cli::ApplyOrigin(args, o);
  const std::string file = cli::UseNodeFile(cli::PositionalOf(args, kSyntax), o);
  const std::string queue = cli::PlacementQueue(app.Printer, cli::Option(args, "--queue"), o);
  InitLogUnit();
  Tmain110form form(o, app.Printer);
  cli::SettlePlacement(form, o, queue);
  try {
    form.ReadNodeFile(o.FNodeFilePath);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("dump failed: ") + e.what());
  }
  if (form.FNodes.empty()) throw std::runtime_error("no artwork in " + file);
  // The rows are made once and go to the log and to standard output together.
  form.DumpTo([](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); });
  return 0;
}

const bool reg = cli::Register(
    {"dump", "dump [NODEFILE] [--origin ul|ll|ur|lr] [--queue NAME]", RunDump}, kSyntax);

}  // namespace
