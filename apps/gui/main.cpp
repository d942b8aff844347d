// The window program. It reads no command line.
#include "app/Startup.h"
#include "platform/Platform.h"

#ifdef _WIN32
#include "ui/win32/Win32Application.h"
using Backend = ui::Win32Application;
#else
#include "driver/CommsSinks.h"
#include "ui/qt/QtApplication.h"
using Backend = ui::QtApplication;
#endif

int main() {
  platform::InstallPlatform(platform::CreateNativePlatform());
#ifndef _WIN32
  driver::InstallCommsSinks();
#endif
  Backend app;
  return RunProgram(app);
}
