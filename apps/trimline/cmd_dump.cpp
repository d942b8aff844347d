// trimline dump: the node list as the node dump table, to the log and to
// standard output.
#include <cstdio>

#include "PipelineCli.h"
#include "support/LogOutput.h"

namespace {

int RunDump(const cli::Args& args) {
  InitLogUnit();
  Toption& o = *GetOptions();
  cli::ApplyNodeFile(cli::Positional(args, {"--origin"}), o);
  cli::ApplyOrigin(args, o);
  Tmain110form form;
  form.SetOptions(&o);
  try {
    form.ReadNodeFile(o.FNodeFilePath);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  form.Dump();
  for (const std::string& row : form.DumpRows()) std::printf("%s\n", row.c_str());
  return 0;
}

const bool reg = cli::Register({"dump", "dump [NODEFILE] [--origin ul|ll|ur|lr]", RunDump});

}  // namespace
