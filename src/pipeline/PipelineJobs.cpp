// Preview, cut and dump: the operations the main window runs on the pipeline.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <thread>

#include "base/Canvas.h"
#include "pipeline/Main110.h"
#include "pipeline/PipelineHost.h"
#include "pipeline/PreviewMargin.h"
#include "settings/CutterDriver.h"
#include "settings/DriverCheck.h"
#include "settings/Option.h"
#include "settings/ZephPrinters.h"
#include "support/Exceptions.h"
#include "support/FlagHold.h"
#include "support/LogOutput.h"
#include "support/Numbers.h"

namespace {

constexpr const char* kSizePrefix = "Preview size ";

// Resets the preview picture to the control's size, white, with a black pen.
ui::Canvas& ResetPreview(pipeline::TPipelineHost& host) {
  ui::Canvas& c = host.ResetPreviewImage();
  c.FillRect(0, 0, c.Width(), c.Height(), 0xFFFFFF);
  c.SetPenColor(0);
  c.Repaint();
  return c;
}

uint32_t Signature(const void* block, size_t size) {
  return cutter::ReadU32(block, size, cutter::kSignatureOffset);
}

// Restores the window's state however the protected block of a pass ends.
// A job cut short by an error is dropped: the strokes drawn before the error
// must not reach the cutter as if they were the artwork.
void DropFailedJob(TPrinter* printer) {
  if (!printer || !printer->Printing()) return;
  try {
    printer->AbortJob();
  } catch (const std::exception& dropped) {
    if (TLogOutput* log = GetLogOutput())
      log->Write(std::string("Cut: the failed job could not be dropped: ") + dropped.what());
  }
}

class PassGuard {
 public:
  explicit PassGuard(pipeline::TPipelineHost& host) : host_(host) {}
  ~PassGuard() {
    host_.HideProgress();
    host_.SetHourglass(false);
  }

 private:
  pipeline::TPipelineHost& host_;
};

}  // namespace

bool Tmain110form::IsCutterDriver(const std::string& Device) { return ::IsCutterDriver(Printer(), Device); }

pipeline::TPipelineHost& Tmain110form::Host() {
  if (!FHost) throw support::Exception("pipeline has no window");
  return *FHost;
}

void Tmain110form::LoadPlacement() {
  Toption& o = Options();
  FMirrorX = o.MirrorX();
  FMirrorY = o.MirrorY();
  FRotation = o.EffectiveRotation();
  FLargePlot = o.LargePlot();
}

bool Tmain110form::PlaceArtwork(bool ForCut) {
  using support::Checked;
  using support::CheckedDiv;
  Toption& o = Options();
  FMode = 0;
  FNodeCount = 0;
  FNodes.clear();
  ReadNodeFile(o.FNodeFilePath);
  LoadPlacement();
  DrawAllNodes();
  if (FNodeCount == 0) return false;

  long double w = Checked(FViewMax.X - FViewMin.X);
  long double h = Checked(FViewMax.Y - FViewMin.Y);
  FScale.X = CheckedDiv(FPreviewCanvas->Width() - 2 * pipeline::kPreviewMargin, w);
  FScale.Y = CheckedDiv(FPreviewCanvas->Height() - 2 * pipeline::kPreviewMargin, h);
  if (FScale.Y < FScale.X) FScale.X = FScale.Y;
  FScale.Y = FScale.X;

  if (ForCut && (w > 128 || h > 128)) {
    o.SetLargePlot(true);
    FLargePlot = true;
  }
  pipeline::TPipelineHost& host = Host();
  host.SetSizeLabel(kSizePrefix + FormatPoint({w, h}, 2) + " inches  ");
  TRealPoint cm{Checked(w * 2.54L), Checked(h * 2.54L)};
  host.SetSizeLabel(host.SizeLabel() + FormatPoint(cm, 2) + " cm   " + std::to_string(FNodeCount) +
                    " segments");
  FPlotCm = cm;
  return true;
}

// A cut without saved properties takes the selected cutter queue's driver
// defaults (and keeps them): a preview before the first cut places the artwork
// by those same defaults, so it shows what the cut will do, but keeps nothing.
class Tmain110form::DefaultsForPlacement {
 public:
  DefaultsForPlacement(Tmain110form& form, const std::string& queue)
      : FOptions(form.Options()), FBlock(FOptions.FDevMode), FPresent(FOptions.FDevModePresent) {
    if (FPresent || queue.empty() || !form.IsCutterDriver(queue)) return;
    FTaken = true;
    if (form.FetchDefaultProperties(queue) &&
        HasCutterSignature(FOptions.FDevMode.data(), FOptions.FDevMode.size()))
      FOptions.FDevModePresent = true;
  }
  ~DefaultsForPlacement() {
    if (!FTaken) return;
    FOptions.FDevMode = FBlock;
    FOptions.FDevModePresent = FPresent;
  }

 private:
  Toption& FOptions;
  const std::array<uint8_t, cutter::kDevModeSize> FBlock;
  const bool FPresent;
  bool FTaken = false;
};

bool Tmain110form::Preview() {
  if (FRunning) return false;
  const auto running = support::RaiseFlag(FRunning);
  bool result = true;
  pipeline::TPipelineHost& host = Host();
  Options().SetLargePlot(false);
  host.SetSizeLabel(kSizePrefix);
  FPreviewCanvas = &ResetPreview(host);
  FPrinterCanvas = nullptr;
  try {
    PassGuard guard(host);
    host.SetHourglass(true);
    const DefaultsForPlacement defaults(*this, host.SelectedPrinter());
    if (PlaceArtwork(false)) {
      FMode = 2;
      DrawAllNodes();
      FPreviewCanvas->Repaint();
    }
  } catch (const std::exception& e) {
    host.ShowMessage(std::string("preview exception occurred ") + e.what());
    result = false;
  }
  return result;
}

bool Tmain110form::FetchDefaultProperties(const std::string& Device) {
  Toption& o = Options();
  TPrinter& printer = Printer();
  std::fill(o.FDevMode.begin(), o.FDevMode.end(), uint8_t(0));
  std::unique_ptr<platform::PrinterQueue> own;
  platform::PrinterQueue* q = printer.QueueHandle();
  if (!q) {
    own = printer.Spooler().OpenQueue(Device, false);
    q = own.get();
  }
  if (!q) return false;
  int32_t size = printer.Spooler().DocumentProperties(0, *q, Device, nullptr, 0, nullptr, 0, 0);
  // A driver block larger than the saved block cannot be kept: refused.
  if (size <= 0 || size_t(size) > o.FDevMode.size()) return false;
  return printer.Spooler().DocumentProperties(0, *q, Device, o.FDevMode.data(), size_t(size),
                                              nullptr, 0, platform::kDmOutBuffer) >= 0;
}

// The cut's start: an empty preview, the size label reset, the progress shown
// and the chosen queue kept in the settings.
void Tmain110form::BeginCutPass(pipeline::TPipelineHost& host) {
  Toption& o = Options();
  o.SetLargePlot(false);
  FPreviewCanvas = &ResetPreview(host);
  FPrinterCanvas = nullptr;
  host.SetSizeLabel(kSizePrefix);
  host.ShowProgress("Retrieving data from CorelDRAW", 0);
  o.FPrinterName = host.SelectedPrinter();
  o.SaveOptions();
}

// Whether the plot with its repeats fits the cutter's media height, or the
// user sends it all the same.
bool Tmain110form::PlotFitsOrAccepted(pipeline::TPipelineHost& host) {
  using support::Checked;
  Toption& o = Options();
  long double length = o.FOriginLocation == 3 ? FPlotCm.X : FPlotCm.Y;
  const uint8_t* dm = o.FDevMode.data();
  const size_t dmSize = o.FDevMode.size();
  int32_t repeatCount = cutter::ReadI32(dm, dmSize, cutter::kRepeatCountOffset);
  int32_t repeatGap = cutter::ReadI32(dm, dmSize, cutter::kRepeatGapOffset);
  long double need = Checked(repeatCount * (length * 400) + (long double)repeatGap * (repeatCount - 1.0L));
  if (host.CutterHeight() < need && host.CheckHeightChecked()) {
    std::string q = "Plot size (" + FormatFixed(1, need / 1016) + " in " +
                    FormatFixed(1, need / 1016 * 2.54L) + " cm) exceeds media height.\r" +
                    "Plot will be clipped at Cutter Height.\r" +
                    "Do you wish to send job to cutter anyway? ";
    return host.AskYesNo(q);
  }
  return true;
}

// The saved properties are the cutter driver's: the driver's defaults are
// taken (and kept) when none are saved or the saved ones are another's.
// False, and said, when the defaults are not the cutter driver's either.
bool Tmain110form::SettleDriverProperties(pipeline::TPipelineHost& host, const std::string& device) {
  Toption& o = Options();
  auto takeDefaults = [&]() {
    FetchDefaultProperties(device);
    if (!HasCutterSignature(o.FDevMode.data(), o.FDevMode.size())) {
      host.ShowMessage(
          "Default printer driver properties are not from Brask Trimline Driver.\r"
          "From printers and faxes delete driver and reinstall driver");
      return false;
    }
    o.FDevModePresent = true;
    o.SaveOptions();
    return true;
  };
  if (!o.FDevModePresent) return takeDefaults();
  if (HasCutterSignature(o.FDevMode.data(), o.FDevMode.size())) return true;
  host.ShowMessage("Incorrect printer driver properties found in registry.  Defaulting properties");
  o.FDevModePresent = false;
  o.SaveOptions();
  return takeDefaults();
}

// The job's block, made by the driver from the saved properties. False, and
// said, when the queue's driver is not the cutter's or the block is not its.
bool Tmain110form::FillJobBlock(pipeline::TPipelineHost& host, TPrinter& printer,
                                platform::PrinterQueue* jobQueue, const std::string& device,
                                TDevModeHandle job) {
  Toption& o = Options();
  if (jobQueue && job)
    printer.Spooler().DocumentProperties(0, *jobQueue, device, job->Data(), job->Size(),
                                         o.FDevMode.data(), o.FDevMode.size(),
                                         platform::kDmInBuffer | platform::kDmOutBuffer);
  uint32_t jobSignature = job ? Signature(job->Data(), job->Size()) : 0;

  if (!IsCutterDriver(device)) {
    host.ShowMessage(
        "cut attempted to non-supported printer driver.\r"
        "Select Brask Trimline printer driver from drop down box.");
    return false;
  }
  if (jobSignature != cutter::kSignatureMdep && jobSignature != cutter::kSignatureBrsk) {
    host.ShowMessage(
        "cut attempted to misconfigured printer driver.\r"
        "Select default properties to load correct printer driver properties");
    return false;
  }
  return true;
}

// Draws the artwork into a printer job and ends it; the status line follows
// the planning of a large cut, and a closed window stops it.
void Tmain110form::SendCutJob(pipeline::TPipelineHost& host, TPrinter& printer) {
  platform::PrinterContext* context = printer.GetContext();
  FDpi = context->PixelsPerInchX();
  struct ReportGuard {
    platform::PrinterContext* c;
    pipeline::TPipelineHost& h;
    ~ReportGuard() {
      c->SetProgressReport({});
      h.ShowJobStatus("");
    }
  } reportGuard{context, host};
  context->SetProgressReport([&host](const std::string& Text) {
    host.ShowJobStatus(Text);
    host.ProcessMessages();
    return !host.CancelRequested();
  });
  printer.StartJob();
  FPrinterCanvas = printer.GetCanvas();
  FPrinterCanvas->SetPenColor(0);
  // The job runs with the properties it was given, which may no longer
  // carry the large-plot bit when the driver's defaults were taken.
  LoadPlacement();
  DrawAllNodes();
  if (host.CancelRequested()) throw support::Exception("the window was closed during the cut");
  // The next extents pass works the directions out again; the driver plans
  // the job at its end, the larger the job the more room it needs.
  decltype(FDirections)().swap(FDirections);
  if (!FNodesKeptThroughCut) TNodeList().swap(FNodes);
  printer.EndJob();
  FJobSent = true;
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    host.ProcessMessages();
  }
}

bool Tmain110form::Cut() {
  if (FRunning) return false;
  const auto running = support::RaiseFlag(FRunning);
  FJobSent = false;
  bool result = true;
  pipeline::TPipelineHost& host = Host();
  BeginCutPass(host);
  Toption& o = Options();
  std::unique_ptr<platform::PrinterQueue> jobQueue;
  TPrinter* printer = nullptr;
  try {
    PassGuard guard(host);
    struct QueueCloser {
      std::unique_ptr<platform::PrinterQueue>& q;
      ~QueueCloser() { q.reset(); }
    } closer{jobQueue};
    host.SetHourglass(true);
    // Nothing to cut is no cut: the window must stay open.
    if (!PlaceArtwork(true)) {
      host.ShowMessage("no artwork in " + o.FNodeFilePath);
      return result = false;
    }
    if (!PlotFitsOrAccepted(host)) return result;
    FMode = 3;

    printer = &Printer();
    printer->SelectDevice(host.SelectedPrinter(), "", "");
    std::string device, driver, port;
    TDevModeHandle job = printer->ReadDevice(device, driver, port);
    if (!IsCutterDriver(device)) {
      host.ShowMessage(
          "Cut attempted to non-supported printer driver.\r"
          "Select Brask Trimline printer driver from drop down box.");
      return result = false;
    }
    if (!SettleDriverProperties(host, device)) return result = false;
    jobQueue = printer->Spooler().OpenQueue(device, false);
    if (!FillJobBlock(host, *printer, jobQueue.get(), device, job)) return result = false;
    SendCutJob(host, *printer);
  } catch (const std::exception& e) {
    DropFailedJob(printer);
    host.ShowMessage(std::string("preview exception occurred ") + e.what());
    result = false;
  }
  FPrinterCanvas = nullptr;
  return result;
}

namespace {

const char* const kDumpHeader = "vnum\ttyp\tanch.x\ty\tleft.x\ty\tright.x\ty\tnext.x\ty\tcolor";

void AppendNumber(std::string& out, int32_t v) {
  char digits[12];
  const auto r = std::to_chars(digits, digits + sizeof digits, v);
  out.append(digits, r.ptr);
}

}  // namespace

void Tmain110form::DumpText(const std::function<void(std::string_view)>& Out) {
  Toption& o = Options();
  const bool mirrorX = o.MirrorX();
  const bool mirrorY = o.MirrorY();
  const int32_t rotation = o.EffectiveRotation();
  // Whole rows go out in pieces of about 64 kB, each ending with a record's
  // row, never with the empty row that starts a subpath.
  constexpr size_t kPiece = 60000;
  std::string text = kDumpHeader;
  text += '\n';
  for (const TFastList& r : FNodes) {
    if (r.VNum == 1) text += '\n';
    TRealPoint p[4] = {r.Anch, r.Anch, r.Anch, r.Anch};
    if (r.Typ != 0) {
      pipeline::ControlPoints(r, pipeline::HandleDirections(r), p[1], p[2]);
      p[3] = r.Next;
    }
    AppendNumber(text, r.VNum);
    text += '\t';
    AppendNumber(text, r.Typ);
    for (TRealPoint& q : p) {
      q.Y = -q.Y;
      if (mirrorX) q.X = -q.X;
      if (mirrorY) q.Y = -q.Y;
      for (int t = 90; t <= 270; t += 90)
        if (rotation >= t) q = {-q.Y, q.X};
      text += '\t';
      text += FormatReal(q.X);
      text += '\t';
      text += FormatReal(q.Y);
    }
    text += '\t';
    text += FormatReal(static_cast<long double>(r.Color));
    text += '\n';
    if (text.size() >= kPiece) {
      Out(text);
      text.clear();
    }
  }
  if (!text.empty()) Out(text);
}

std::vector<std::string> Tmain110form::DumpRows() {
  std::vector<std::string> rows;
  DumpText([&](std::string_view text) {
    for (size_t end; (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1))
      rows.emplace_back(text.substr(0, end));
  });
  return rows;
}

bool Tmain110form::Dump() { return DumpTo({}); }

bool Tmain110form::DumpTo(const std::function<void(std::string_view)>& Copy) {
  if (FRunning) return false;
  const auto running = support::RaiseFlag(FRunning);
  TLogOutput* log = GetLogOutput();
  // The log takes a piece per write (one open of its file), its lines ended
  // by CR LF as every log line; the last line's end is the write's own.
  std::string lines;
  DumpText([&](std::string_view text) {
    if (Copy) Copy(text);
    lines.clear();
    for (char c : text.substr(0, text.size() - 1)) {
      if (c == '\n') lines += '\r';
      lines += c;
    }
    log->Write(lines, false, true);
  });
  return true;
}
