// The built-in spooler: cutter queues from the registry hive, served by the
// built-in cutter driver, which turns each job into HP-GL for the queue's port.
#include "driver/BuiltInSpooler.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "driver/CutPlan.h"
#include "driver/CutterDriver.h"
#include "driver/PortSink.h"
#include "driver/Queues.h"
#include "platform/Platform.h"
#include "platform/Registry.h"
#include "platform/Spooler.h"
#include "settings/CutterDriver.h"
#include "support/LogOutput.h"
#include "support/Text.h"

namespace driver {

namespace {

using platform::DriverDialog;
using platform::DriverDialogFields;
using platform::DriverEntry;
using platform::PrinterContext;
using platform::PrinterEntry;
using platform::PrinterQueue;
using platform::Registry;
using platform::Spooler;
using platform::SpoolerError;

// Where the built-in driver reads as installed; its files are never loaded.
constexpr const char* kDriverDirectory = "/usr/lib/trimline/spool/drivers";
// How often a long plan reports and lets the window breathe.
constexpr auto kReportPause = std::chrono::milliseconds(100);

// Writes only when a log output exists; otherwise the text is dropped.
void Log(const std::string& Text) {
  if (auto* log = GetLogOutput()) log->Write(Text);
}

// A queue handle holds just the name, so every later call looks the queue up again in the store
// and sees its current port and knife settings.
class BuiltInQueue : public PrinterQueue {
 public:
  explicit BuiltInQueue(std::string Name) : FName(std::move(Name)) {}
  const std::string& Name() const override { return FName; }

 private:
  std::string FName;
};

// Collects drawing calls into FDrawing between StartDoc and EndDoc; EndDoc then plans the cut and
// sends it. The calls must come in the order StartDoc, StartPage, drawing, EndPage, EndDoc, and
// AbortDoc drops the drawing instead. Each document call returns 1 on success or -1 through Fail.
class BuiltInContext : public PrinterContext {
 public:
  BuiltInContext(driver::Queue Queue, driver::JobSettings Settings)
      : FQueue(std::move(Queue)), FSettings(Settings) {}

  int32_t PixelsPerInchX() const override { return driver::kPixelsPerInch; }
  int32_t PixelsPerInchY() const override { return driver::kPixelsPerInch; }
  int32_t Width() const override { return driver::kPageWidth; }
  int32_t Height() const override { return driver::kPageHeight; }

  void SetPenColor(uint32_t Color) override { FDrawing.SetPen(Color); }
  void MoveTo(int32_t X, int32_t Y) override { FDrawing.MoveTo(X, Y); }
  void LineTo(int32_t X, int32_t Y) override {
    // Outside a page a line only moves the pen, so nothing drawn before StartPage or after EndPage
    // is cut, yet the current point still follows it.
    if (FInPage)
      FDrawing.LineTo(X, Y);
    else
      FDrawing.MoveTo(X, Y);
  }
  void PolyBezier(const TPixelPoint P[4]) override {
    // The curve starts at its own first point, not wherever the pen was; outside a page the pen
    // jumps to the end point P[3] and no curve is kept.
    FDrawing.MoveTo(P[0].X, P[0].Y);
    if (!FInPage) {
      FDrawing.MoveTo(P[3].X, P[3].Y);
      return;
    }
    auto pt = [](TPixelPoint p) { return driver::PlotPoint{double(p.X), double(p.Y)}; };
    FDrawing.BezierTo(pt(P[1]), pt(P[2]), pt(P[3]));
  }
  // A knife cuts outlines only; fills leave no trace.
  void FillRect(int32_t, int32_t, int32_t, int32_t, uint32_t) override {}

  // Refuses a second document on the same context, and starts from an empty drawing so nothing
  // from an earlier job carries over.
  int32_t StartDoc(const std::string& Title, std::function<bool()> KeepGoing) override {
    if (FInDoc) return Fail("A document is already started on this context");
    FInDoc = true;
    FKeepGoing = std::move(KeepGoing);
    FDrawing = driver::Drawing();
    return 1;
  }
  void SetProgressReport(std::function<bool(const std::string&)> Report) override {
    FReport = std::move(Report);
  }
  // A page needs an open document and no page already open.
  int32_t StartPage() override {
    if (!FInDoc || FInPage) return Fail("No document to start a page in");
    FInPage = true;
    return 1;
  }
  int32_t EndPage() override {
    if (!FInPage) return Fail("No page to end");
    FInPage = false;
    return 1;
  }
  int32_t EndDoc() override {
    if (!FInDoc) return Fail("No document to end");
    FInDoc = false;
    FInPage = false;
    // A cancel answered here fails the job before any planning or port work.
    if (FKeepGoing && !FKeepGoing()) return Fail("The cut job was cancelled");
    // The program goes to the port as it is planned, stroke by stroke.
    try {
      // A default time point lies in the past, so the first progress call reports at once. After
      // that a report goes out at most every 100 ms, and calls in between return true without
      // asking anyone.
      std::chrono::steady_clock::time_point next{};  // the first report at once
      const driver::PlanProgress progress = [&](double Done) {
        const auto now = std::chrono::steady_clock::now();
        if (now < next) return true;
        next = now + kReportPause;
        // Done 0.456 reports "Planning the cut: 45 %". A false answer from the report or from
        // KeepGoing stops the planning, which then raises PlanCancelled.
        if (FReport && !FReport("Planning the cut: " + std::to_string(int(Done * 100)) + " %"))
          return false;
        return !FKeepGoing || FKeepGoing();
      };
      // The drawing is moved into the planner, and the planner's release of it leaves FDrawing
      // empty while the plan runs. The text SendToPort returns is logged.
      Log(driver::SendToPort(driver::CutterPort(FQueue.Port), [&](const driver::JobWriter& Write) {
        driver::WriteCutProgram(std::move(FDrawing), FSettings, Write, progress);
      }));
    } catch (const driver::PlanCancelled& e) {
      // Each failure resets the drawing, which the move may have emptied already, and names the
      // queue for plot and port errors.
      FDrawing = driver::Drawing();
      return Fail(e.what());
    } catch (const driver::PlotTooLarge& e) {
      FDrawing = driver::Drawing();
      return Fail(std::string(e.what()) + " (queue \"" + FQueue.Name + "\")");
    } catch (const driver::PortError& e) {
      FDrawing = driver::Drawing();
      return Fail(std::string(e.what()) + " (queue \"" + FQueue.Name + "\")");
    }
    FLastError.clear();
    return 1;
  }
  // Drops the drawing without sending anything and clears the last error.
  int32_t AbortDoc() override {
    if (!FInDoc) return Fail("No document to abort");
    FInDoc = false;
    FInPage = false;
    FDrawing = driver::Drawing();
    FLastError.clear();
    return 1;
  }
  std::string LastError() const override { return FLastError; }

 private:
  // Keeps the text for LastError and logs it; -1 is the failure result of every document call.
  int32_t Fail(const std::string& Text) {
    FLastError = Text;
    Log("Spooler: " + Text);
    return -1;
  }

  driver::Queue FQueue;
  driver::JobSettings FSettings;
  driver::Drawing FDrawing;
  std::function<bool()> FKeepGoing;
  std::function<bool(const std::string&)> FReport;
  bool FInDoc = false;
  bool FInPage = false;
  std::string FLastError;
};

// Reads the queue store afresh on every query. The default printer is the first queue listed, or
// an empty name when there is none.
class BuiltInSpooler : public Spooler {
 public:
  explicit BuiltInSpooler(Registry& Hive) : FQueues(Hive) {}

  std::vector<std::string> PrinterNames() override {
    std::vector<std::string> names;
    for (auto& q : FQueues.List()) names.push_back(q.Name);
    return names;
  }
  std::optional<std::vector<PrinterEntry>> LocalPrinters() override {
    std::vector<PrinterEntry> out;
    for (auto& q : FQueues.List()) out.push_back({q.Name, driver::kDriverName, q.Port});
    return out;
  }
  std::string DefaultPrinter() override {
    auto list = FQueues.List();
    return list.empty() ? std::string() : list.front().Name;
  }
  std::string DriverDirectory() override { return kDriverDirectory; }
  std::optional<std::vector<DriverEntry>> InstalledDrivers() override {
    return std::vector<DriverEntry>{
        {driver::kDriverName, std::string(kDriverDirectory) + cutter::kDriverFileSuffix}};
  }
  // Returns nullptr for an unknown name; the second parameter is ignored.
  std::unique_ptr<PrinterQueue> OpenQueue(const std::string& Name, bool) override {
    auto q = FQueues.Find(Name);
    if (!q) return nullptr;
    return std::make_unique<BuiltInQueue>(q->Name);
  }
  std::optional<PrinterEntry> QueueDetails(PrinterQueue& Queue, std::string& Error) override {
    auto q = FQueues.Find(Queue.Name());
    if (!q) {
      Error = "The printer name is invalid.";
      return std::nullopt;
    }
    return PrinterEntry{q->Name, driver::kDriverName, q->Port};
  }
  // Without a dialog set, an empty dialog is handed on. With one, the fields start from the job
  // settings, the queue's port and its knife settings, and a file-output port also gets the output
  // folder. A false answer from the dialog means the user cancelled.
  int32_t DocumentProperties(uintptr_t Owner, PrinterQueue& Queue, const std::string& Device,
                             void* Out, size_t OutSize, const void* In, size_t InSize,
                             uint32_t Mode) override {
    driver::PropertiesDialog dialog;
    if (FDialog)
      dialog = [&](driver::JobSettings& s) {
        DriverDialogFields f = DriverDialogFields::Of(s);
        auto q = FQueues.Find(Queue.Name());
        if (q) {
          f.Port = driver::CutterPort(q->Port);
          if (SameTextNoCase(f.Port, driver::kFileOutput)) f.OutputFolder = driver::FileOutputFolder();
          f.Cut = q->Cut;
        }
        if (!FDialog(Owner, Queue.Name(), f)) return false;
        // The knife's settings go with the queue; a store that refuses them
        // is an error the user sees, not a silent loss.
        if (q && !(f.Cut == q->Cut)) {
          try {
            FQueues.SetCut(q->Name, f.Cut);
          } catch (const std::exception& e) {
            throw SpoolerError(e.what());
          }
          Log("queue \"" + q->Name + "\": knife settings saved");
        }
        // The job settings take what the dialog returned, ports and knife settings included.
        s = f.Job();
        return true;
      };
    return driver::DocumentProperties(Queue.Name(), Out, OutSize, In, InSize, Mode, dialog);
  }
  std::unique_ptr<PrinterContext> CreateContext(const std::string& Driver,
                                                const std::string& Device, const void* DevMode,
                                                size_t DevModeSize) override {
    // An empty driver name is accepted; a different driver's name yields no context.
    if (!Driver.empty() && !SameTextNoCase(Driver, driver::kDriverName)) return nullptr;
    auto q = FQueues.Find(Device);
    if (!q) return nullptr;
    // Paper and job settings come from the device mode, but the knife settings always come from
    // the queue and override whatever the device mode carries.
    driver::JobSettings s = driver::SettingsOf(DevMode, DevModeSize);
    s.Cut = q->Cut;
    return std::make_unique<BuiltInContext>(*q, s);
  }
  void SetDriverDialog(DriverDialog Dialog) override { FDialog = std::move(Dialog); }

  bool CanAddQueues() override { return true; }
  // The three fixed entries come first, then the device paths sorted. ttyUSB and ttyACM names
  // count in either folder, lp names only in /dev/usb. A folder that cannot be read is skipped
  // through the error code instead of throwing.
  std::vector<std::string> QueuePortCandidates() override {
    std::vector<std::string> ports{driver::kFileOutput, "LAN", "USB"};
    // Serial lines of USB adapters and modems, and USB printer ports.
    std::vector<std::string> devices;
    namespace fs = std::filesystem;
    for (const char* folder : {"/dev", "/dev/usb"}) {
      std::error_code ec;
      for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0 ||
            (name.rfind("lp", 0) == 0 && std::string(folder) == "/dev/usb"))
          devices.push_back(it->path().string());
      }
    }
    std::sort(devices.begin(), devices.end());
    ports.insert(ports.end(), devices.begin(), devices.end());
    return ports;
  }
  // Name and port are checked before anything is stored. A refused port raises SpoolerError with
  // the check's text, and a warning the check returns is appended to the log line. Any other
  // exception is rethrown as SpoolerError, and a SpoolerError passes through unchanged.
  void AddQueue(const std::string& Name, const std::string& Port) override {
    try {
      driver::Queues::CheckNameAndPort(Name, Port);
      const driver::PortCheck check = driver::CheckQueuePort(Port);
      if (check.Refused) throw SpoolerError(check.Text);
      FQueues.Add(Name, Port, /*Replace=*/false);
      Log("queue \"" + Name + "\" added on port " + Port +
          (check.Text.empty() ? std::string() : ": " + check.Text));
    } catch (const SpoolerError&) {
      throw;
    } catch (const std::exception& e) {
      throw SpoolerError(e.what());
    }
  }

 private:
  driver::Queues FQueues;
  DriverDialog FDialog;
};

}  // namespace

std::unique_ptr<platform::Spooler> CreateBuiltInSpooler(platform::Registry& Hive) {
  return std::make_unique<BuiltInSpooler>(Hive);
}

// Replaces whatever spooler the platform had. The platform's registry must exist, since it is
// dereferenced here.
void InstallBuiltInSpooler(platform::Platform& Platform) {
  Platform.spooler = CreateBuiltInSpooler(*Platform.registry);
}

}  // namespace driver
