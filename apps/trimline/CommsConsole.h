// What the commands that search for cutters share: the searches answer as
// window events, so this thread plays the window thread when none runs, and
// the comms layer's messages go to standard error, for the command's life.
#pragma once
#include <cstdio>
#include <memory>
#include <string>

#include "comms/CommsMessages.h"
#include "ui/headless/HeadlessApplication.h"

namespace cli {

class CommsConsole {
 public:
  CommsConsole() {
    if (!ui::GetApplication()) {
      app_ = std::make_unique<ui::HeadlessApplication>();
      ui::InstallApplication(app_.get());
    }
    CommsMessageBox = [](const std::string& t) { std::fprintf(stderr, "%s\n", t.c_str()); };
  }
  ~CommsConsole() {
    CommsMessageBox = nullptr;
    if (app_) ui::InstallApplication(nullptr);
  }
  CommsConsole(const CommsConsole&) = delete;
  CommsConsole& operator=(const CommsConsole&) = delete;

 private:
  std::unique_ptr<ui::HeadlessApplication> app_;
};

}  // namespace cli
