#include "app/Startup.h"

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>

#include "app/DriverProperties.h"
#include "app/Mainform.h"
#include "app/ProgressForm.h"
#include "comms/LanSelect.h"
#include "comms/usbdevs.h"
#include "pipeline/Main110.h"
#include "platform/Platform.h"
#include "platform/Spooler.h"
#include "support/LogOutput.h"
#include "support/SystemHelpers.h"
#include "ui/Application.h"
#include "ui/ExceptionReporting.h"

namespace {

// Taken while the program's statics are set up, as close to process start as
// portable code gets.
const auto g_processStart = std::chrono::steady_clock::now();
double g_startupMs = -1;

void Deliver(const FirstPreviewReport& r, TMainFrm& main, ui::Application& app) {
  // Let the window paint what the preview drew before it is taken.
  for (int i = 0; i < 5; ++i) app.ProcessMessages();
  if (!r.report.empty()) std::ofstream(r.report) << "startup_ms " << g_startupMs << "\n";
  if (!r.snapshot.empty()) {
    ui::Bitmap b = app.Snapshot(main);
    if (!b.Empty()) b.SaveBmp(r.snapshot);
  }
  main.Close();
}

}  // namespace

double StartupMilliseconds() { return g_startupMs; }

namespace {
std::function<std::string(const std::string&, const std::string&)> g_drawingImport;
CutterDialog g_cutterDialog;
QueueDialog g_queueDialog;
}  // namespace

void SetAddQueueDialog(QueueDialog Dialog) { g_queueDialog = std::move(Dialog); }

void SetCutterDialog(CutterDialog Dialog) { g_cutterDialog = std::move(Dialog); }

void SetDrawingImport(std::function<std::string(const std::string&, const std::string&)> Import) {
  g_drawingImport = std::move(Import);
}

int RunProgram(ui::Application& App, const TContextMaker& MakeContext,
               const FirstPreviewReport& request) {
  ui::InstallApplication(&App);
  // The platform binds its optional system libraries (access control, device
  // set-up, sockets) when it is made, before this runs; what the device set-up
  // library lacks is reported in its place in the order.
  InitLogUnit();
  InitSystemHelpers();
  ReportDeviceSetupBinding();
  InstallExceptionHooks();

  const AppContext context = MakeContext();
  // The one pipeline object, before any window; it lives until the process ends.
  auto pipeline = std::make_unique<Tmain110form>(context.Options, context.Printer);
  App.SetTitle("Trimline for CorelDRAW");
  InstallDriverDialog(context.Spooler, g_cutterDialog);

  TMainFrmDeps deps;
  deps.Versions = {pipeline.get()};
  deps.ImportDrawing = g_drawingImport;
  deps.AddQueueDialog = g_queueDialog;
  auto main = std::make_unique<TMainFrm>(context, deps);
  auto progress = std::make_unique<TProgressFrm>();
  main->SetProgressForm(progress.get());
  GetUsbDevForm();
  GetLanSelectForm();
  pipeline->SetHost(main.get());

  main->OnActivate = [&] {
    const bool first = main->FFirstActivation;
    main->FormActivate();
    if (!first) return;
    g_startupMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                            g_processStart)
                      .count();
    if (request.Wanted()) App.Post([&] { Deliver(request, *main, App); });
  };

  main->Show();
  App.Run();

  pipeline->SetHost(nullptr);
  progress.reset();
  main.reset();
  RemoveExceptionHooks();
  ui::InstallApplication(nullptr);
  return 0;
}
