// trimline height --port NAME: asks the cutter behind a port for the height of
// its loaded media, as the main window's height query does.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Commands.h"
#include "comms/PortOut.h"
#include "support/Conversions.h"
#include "support/SystemHelpers.h"
#include "ui/headless/HeadlessApplication.h"

namespace {

// The reply counts only as a whole number ended by a carriage return.
bool ParseSteps(const std::string& reply, long& steps) {
  if (reply.empty()) return false;
  errno = 0;
  char* end = nullptr;
  steps = std::strtol(reply.c_str(), &end, 10);
  return errno == 0 && end == reply.c_str() + reply.size();
}

int Height(const cli::Args& args) {
  const std::string name = cli::Option(args, "--port");
  if (name.empty()) {
    std::fprintf(stderr, "usage: trimline height --port NAME [--timeout SECONDS]\n");
    return 2;
  }
  double seconds = 2;
  if (auto t = cli::Option(args, "--timeout"); !t.empty()) seconds = std::atof(t.c_str());
  if (seconds <= 0) seconds = 2;

  // The port's waits process window messages and its idle timer is a window
  // timer: this thread plays the window thread.
  std::unique_ptr<ui::HeadlessApplication> app;
  if (!ui::GetApplication()) {
    app = std::make_unique<ui::HeadlessApplication>();
    ui::InstallApplication(app.get());
  }
  int result = 1;
  {
    // As the main window opens its cutter port: 9600 baud, no parity, 8 data
    // bits, one stop bit, queues of 20000, hardware flow control.
    auto port = TPortOut::Create(name, 9600, 0, 8, 0, 20000, false, "");
    port->FAutoClose = false;
    port->SetTimeout(seconds / 86400.0);
    if (!port->FIsOpen) {
      std::printf("port: %s\n", port->FLastError.empty() ? "not open" : port->FLastError.c_str());
    } else {
      std::string reply;
      port->Query("\x1b.vheight:", 80, reply);
      std::printf("reply: %s\n", PrintableText(reply).c_str());
      std::printf("end reason: %s\n", EndReasonText(port->FEndReason));
      long steps = 0;
      if (port->FEndReason == TEndReason::CRReceived && ParseSteps(reply, steps)) {
        std::printf("height: %ld steps, %.3f in, %.2f cm\n", steps, steps / 1016.0, steps / 400.0);
        result = 0;
      } else {
        std::printf("height: none\n");
      }
    }
  }
  if (app) ui::InstallApplication(nullptr);
  return result;
}

bool reg = cli::Register({"height", "height --port NAME [--timeout SECONDS]   media height from the cutter", Height});

}  // namespace
