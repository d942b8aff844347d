// trimline discover: searches the local network for cutters as the printer
// selection does and lists the answers. It broadcasts on every suitable
// interface of the machine.
#include <cstdio>
#include <memory>

#include "Commands.h"
#include "comms/CommsMessages.h"
#include "comms/LanSelect.h"
#include "ui/headless/HeadlessApplication.h"

namespace {

int Discover(const cli::Args& args) {
  // Answers arrive as window events: this thread plays the window thread.
  std::unique_ptr<ui::HeadlessApplication> app;
  if (!ui::GetApplication()) {
    app = std::make_unique<ui::HeadlessApplication>();
    ui::InstallApplication(app.get());
  }
  CommsMessageBox = [](const std::string& t) { std::fprintf(stderr, "%s\n", t.c_str()); };
  int result = 0;
  {
    TZEPHLan lan;
    for (const auto& a : lan.FBroadcastList) std::printf("searched %s\n", a.c_str());
    TLanSelectForm form;
    form.FLan = &lan;
    form.FillLanList();
    for (const auto& e : form.LanCB) std::printf("%s\n", e.Text.c_str());
    std::printf("found %zu\n", form.LanCB.size());
    if (form.LanCB.empty()) {
      std::fprintf(stderr, "trimline discover: no cutter answered\n");
      result = 1;
    }
  }
  CommsMessageBox = nullptr;
  if (app) ui::InstallApplication(nullptr);
  return result;
}

bool reg = cli::Register({"discover", "discover   cutters on the local network (broadcasts)", Discover},
                         {"Lists the cutters that answer a search on the local network. It sends a UDP\n"
                          "broadcast on every suitable interface; exit status 1 also when none answered.",
                          {},
                          0});

}  // namespace
