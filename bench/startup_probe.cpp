// The window program as the start-up benchmark runs it: the shipped program's
// start, with the start-up time written to the file named by its argument and
// the window closed after the first preview.
#include "app/Startup.h"
#include "driver/BuiltInSpooler.h"
#include "driver/CommsSinks.h"
#include "platform/Platform.h"
#include "ui/qt/QtApplication.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  platform::InstallPlatform(platform::CreateNativePlatform());
  driver::InstallBuiltInSpooler(platform::GetPlatform());
  driver::InstallCommsSinks();
  ui::QtApplication app;
  FirstPreviewReport request;
  request.report = argv[1];
  return RunProgram(app, ProcessContext, request);
}
