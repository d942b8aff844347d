// trimline discover: searches the local network for cutters as the printer
// selection does and lists the answers. It broadcasts on every suitable
// interface of the machine.
#include <cstdio>

#include "Commands.h"
#include "CommsConsole.h"
#include "comms/LanSelect.h"

namespace {

int Discover(const cli::Args& args, cli::Context&) {
  const cli::CommsConsole console;
  TZEPHLan lan;
  for (const auto& a : lan.FBroadcastList) std::printf("searched %s\n", a.c_str());
  TLanSelectForm form;
  form.FLan = &lan;
  form.FillLanList();
  for (const auto& e : form.LanCB) std::printf("%s\n", e.Text.c_str());
  std::printf("found %zu\n", form.LanCB.size());
  if (!form.LanCB.empty()) return 0;
  std::fprintf(stderr, "trimline discover: no cutter answered\n");
  return 1;
}

bool reg = cli::Register({"discover", "discover   cutters on the local network (broadcasts)", Discover},
                         {"Lists the cutters that answer a search on the local network. It sends a UDP\n"
                          "broadcast on every suitable interface; exit status 1 also when none answered.",
                          {},
                          0});

}  // namespace
