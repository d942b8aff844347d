// The program's start as far as its stores go, run by the store-state tests
// (as another user where the case needs one): the native platform, the log,
// the settings, what the window shows, a save and what the window shows then.
#include <cstdio>

#include "platform/Platform.h"
#include "settings/Option.h"
#include "support/LogOutput.h"
#include "ui/headless/HeadlessApplication.h"

int main() {
  platform::InstallPlatform(platform::CreateNativePlatform());
  InitLogUnit();
  ui::HeadlessApplication app;
  ui::InstallApplication(&app);
  Toption* o = GetOptions();
  for (const auto& text : o->TakeStoreNotices()) std::printf("notice: %s\n", text.c_str());
  std::printf("CheckHeight=%d\nPrinterName=%s\n", o->FCheckHeight ? 1 : 0, o->FPrinterName.c_str());
  o->FPrinterName = "Saved by the probe";
  std::printf("save=%s\n", o->SaveOptions() ? "ok" : "failed");
  for (const auto& text : o->TakeStoreNotices()) std::printf("notice: %s\n", text.c_str());
  ui::InstallApplication(nullptr);
  // The stores close here, so a writable one folds its journal back.
  platform::InstallPlatform(nullptr);
  return 0;
}
