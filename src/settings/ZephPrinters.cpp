/*
 * Wraps the platform spooler as one printer object that lists queues, keeps one selected queue
 * with its device-mode block, owns a device context and runs print jobs that a canvas draws into.
 * Selecting a queue closes the queue handle and drops the context; SetContextState rebuilds the
 * context from the selected entry and the block when it is next needed. The canvas holds only a
 * borrowed pointer to that context, and the printer hands it the new pointer, or null, whenever
 * the context is replaced or freed. Drawing calls on the canvas, and ending or aborting a job,
 * first check that a job is running and otherwise throw EPrinter.
 */
#include "settings/ZephPrinters.h"

#include <algorithm>
#include <cctype>

#include "platform/Platform.h"
#include "support/Text.h"
#include "ui/Application.h"

namespace {

// Display text of an entry that was not in the spooler's list, e.g. device "X" on port "P" gives
// "X on P".
std::string OnText(const std::string& Device, const std::string& Port) {
  return Device + " on " + Port;
}

}  // namespace

// --- TPrinterCanvas ----------------------------------------------------------

void TPrinterCanvas::TakeContext(platform::PrinterContext* Context) {
  // Pushes the remembered pen colour into a new context, so a colour set while no context was held
  // still applies.
  FContext = Context;
  if (FContext) FContext->SetPenColor(FPenColor);
}

// Fetches the context lazily; GetContext goes through SetContextState, which itself hands this
// canvas the new context.
platform::PrinterContext& TPrinterCanvas::Context() {
  if (!FContext) TakeContext(FPrinter->GetContext());
  return *FContext;
}

// Throws EPrinter when no job runs, before any context is fetched or created.
platform::PrinterContext& TPrinterCanvas::Changing() {
  FPrinter->RequireJobState(true);
  return Context();
}

void TPrinterCanvas::SetPenColor(uint32_t Color) {
  FPenColor = Color;
  if (FContext) FContext->SetPenColor(Color);
}

void TPrinterCanvas::MoveTo(int32_t X, int32_t Y) { Changing().MoveTo(X, Y); }
void TPrinterCanvas::LineTo(int32_t X, int32_t Y) { Changing().LineTo(X, Y); }
void TPrinterCanvas::PolyBezier(const TPixelPoint P[4]) { Changing().PolyBezier(P); }
void TPrinterCanvas::FillRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom,
                              uint32_t Color) {
  Changing().FillRect(Left, Top, Right, Bottom, Color);
}
// The const_cast lets a size query create the context on first use.
int32_t TPrinterCanvas::Width() const {
  return const_cast<TPrinterCanvas*>(this)->Context().Width();
}
int32_t TPrinterCanvas::Height() const {
  return const_cast<TPrinterCanvas*>(this)->Context().Height();
}

// --- TPrinter ----------------------------------------------------------------

TPrinter::TPrinter(platform::Spooler& Spooler) : FSpooler(Spooler) {}

// Ends a running job and swallows its error, then detaches the canvas before the context is freed
// so the canvas keeps no pointer to a destroyed context.
TPrinter::~TPrinter() {
  if (FPrinting) {
    try {
      EndJob();
    } catch (...) {
      // The job's fate is in the log; destruction goes on.
    }
  }
  if (FCanvas) FCanvas->TakeContext(nullptr);
  FContext.reset();
  FContextState = TContextState::ContextNone;
}

// Entries from the spooler have an empty driver and port and their queue name as text.
const std::vector<TPrinter::TPrinterListEntry>& TPrinter::GetPrinterNames() {
  if (FPrinterListBuilt) return FPrinterList;
  try {
    for (auto& name : FSpooler.PrinterNames())
      FPrinterList.push_back({name, std::make_unique<TPrinterDevice>("", name, "")});
  } catch (...) {
    // A partly built list is dropped and the flag stays unset, so the next call asks the spooler
    // again.
    FPrinterList.clear();
    throw;
  }
  FPrinterListBuilt = true;
  return FPrinterList;
}

std::vector<std::string> TPrinter::PrinterTexts() {
  std::vector<std::string> out;
  for (const auto& e : GetPrinterNames()) out.push_back(e.Text);
  return out;
}

// Throws while a job runs; otherwise closes the queue and drops the context along with the list.
void TPrinter::ForgetPrinterList() {
  RequireJobState(false);
  FQueueHandle.reset();
  SetContextState(TContextState::ContextNone);
  FPrinterList.clear();
  FPrinterListBuilt = false;
  FSelectedIndex = -1;
}

// Throws while a job runs. Passing no block drops a held one; a fresh block is then asked from the
// driver below.
void TPrinter::SelectDevice(const std::string& DeviceName, const std::string& DriverName,
                            const std::string& PortName,
                            std::unique_ptr<TDevModeBlock> DevModeHandle) {
  RequireJobState(false);
  if (DevModeHandle.get() != FDevModeHandle.get()) FDevModeHandle = std::move(DevModeHandle);
  FQueueHandle.reset();
  SetContextState(TContextState::ContextNone);

  auto& list = const_cast<std::vector<TPrinterListEntry>&>(GetPrinterNames());
  int32_t index = -1;
  for (size_t i = 0; i < list.size(); ++i) {
    TPrinterDevice& d = *list[i].Device;
    // An entry matches on device name with an empty or equal port, and takes the given port;
    // entries read from the spooler have an empty port, so the first selection fills it in.
    if (d.FDeviceName == DeviceName && (d.FPortName.empty() || d.FPortName == PortName)) {
      d.FPortName = PortName;
      index = int32_t(i);
      break;
    }
  }
  // An unmatched device is appended with an "on" text and becomes the selection.
  if (index < 0) {
    list.push_back({OnText(DeviceName, PortName),
                    std::make_unique<TPrinterDevice>(DriverName, DeviceName, PortName)});
    index = int32_t(list.size() - 1);
  }
  FSelectedIndex = index;

  // A second attempt with false follows when the first yields no queue; without a queue the block
  // stays unset.
  FQueueHandle = FSpooler.OpenQueue(DeviceName, true);
  if (!FQueueHandle) FQueueHandle = FSpooler.OpenQueue(DeviceName, false);
  if (!FQueueHandle) return;

  if (!FDevModeHandle) {
    // First call with no buffer gives the size the driver needs; a size of zero or less leaves the
    // block unset.
    int32_t size =
        FSpooler.DocumentProperties(0, *FQueueHandle, DeviceName, nullptr, 0, nullptr, 0, 0);
    if (size <= 0) return;
    auto block = std::make_unique<TDevModeBlock>(size_t(size));
    // The block is kept only when the filling call returns zero or more.
    if (FSpooler.DocumentProperties(0, *FQueueHandle, DeviceName, block->Data(), block->Size(),
                                    nullptr, 0, platform::kDmOutBuffer) >= 0)
      FDevModeHandle = std::move(block);
  }
}

TDevModeHandle TPrinter::ReadDevice(std::string& DeviceName, std::string& DriverName,
                                    std::string& PortName) {
  // May select the default queue first, which throws EPrinter when there is none.
  int32_t i = GetSelectedIndex();
  const TPrinterDevice& d = *FPrinterList[size_t(i)].Device;
  DeviceName = d.FDeviceName;
  DriverName = d.FDriverName;
  PortName = d.FPortName;
  return FDevModeHandle.get();
}

int32_t TPrinter::GetSelectedIndex() {
  if (FSelectedIndex == -1) SelectDefaultDevice();
  return FSelectedIndex;
}

// The default queue is matched case-insensitively against the list; an empty default, or one not
// listed, throws EPrinter.
void TPrinter::SelectDefaultDevice() {
  std::string device = FSpooler.DefaultPrinter();
  if (!device.empty()) {
    for (const auto& e : GetPrinterNames()) {
      if (!SameTextNoCase(e.Device->FDeviceName, device)) continue;
      // Copies: SelectDevice may append to the list.
      std::string name = e.Device->FDeviceName, driver = e.Device->FDriverName,
                  port = e.Device->FPortName;
      SelectDevice(name, driver, port);
      return;
    }
  }
  throw EPrinter("There is no default printer currently selected");
}

void TPrinter::SetContextState(TContextState State) {
  // Info and Device share one context, so asking for Info when Device is set changes nothing.
  if (State == TContextState::ContextInfo) State = TContextState::ContextDevice;
  if (State == FContextState) return;
  // Dropping the context is refused while a job runs.
  if (State == TContextState::ContextNone) {
    RequireJobState(false);
    if (FCanvas) FCanvas->TakeContext(nullptr);
    FContext.reset();
  } else {
    if (FCanvas) FCanvas->TakeContext(nullptr);
    FContext.reset();
    // The state reads None while the new context is made, so a failed creation does not leave the
    // old state on record.
    FContextState = TContextState::ContextNone;
    const TPrinterDevice& d = *FPrinterList[size_t(GetSelectedIndex())].Device;
    FContext = FSpooler.CreateContext(d.FDriverName, d.FDeviceName,
                                      FDevModeHandle ? FDevModeHandle->Data() : nullptr,
                                      FDevModeHandle ? FDevModeHandle->Size() : 0);
    if (!FContext) throw EPrinter("Printer selected is not valid");
    if (FCanvas) FCanvas->TakeContext(FContext.get());
  }
  FContextState = State;
}

platform::PrinterContext* TPrinter::GetContext() {
  SetContextState(TContextState::ContextInfo);
  return FContext.get();
}

TPrinterCanvas* TPrinter::GetCanvas() {
  if (!FCanvas) {
    FCanvas = std::make_unique<TPrinterCanvas>(this);
    if (FContext) FCanvas->TakeContext(FContext.get());
  }
  return FCanvas.get();
}

// Order: refuse a second job, make sure a context exists, attach the canvas, then start the
// document and its first page.
void TPrinter::StartJob() {
  RequireJobState(false);
  SetContextState(TContextState::ContextDevice);
  GetCanvas()->TakeContext(FContext.get());
  FPrinting = true;
  FAborted = false;
  FPageNumber = 1;
  // There is no cancelling: the callback only keeps the windows alive.
  FContext->StartDoc(FTitle, [this] {
    // Pumps the application's messages while the spooler works; the job goes on as long as
    // FAborted is unset.
    if (auto* app = ui::GetApplication()) app->ProcessMessages();
    return !FAborted;
  });
  FContext->StartPage();
}

// Throws when no job runs. The page is ended before the document, and an EndDoc result of zero or
// less makes CloseJob throw.
void TPrinter::EndJob() {
  RequireJobState(true);
  FContext->EndPage();
  // A job the spooler could not deliver must not pass for a finished cut.
  CloseJob(FAborted ? 1 : FContext->EndDoc(), "The print job could not be completed");
}

void TPrinter::AbortJob() {
  RequireJobState(true);
  // Set before AbortDoc so the StartDoc callback reports the job as cancelled.
  FAborted = true;
  CloseJob(FContext->AbortDoc(), "The print job could not be cancelled");
}

// The job flags and page number are reset before any throw, so the printer can start a new job
// after a failure.
void TPrinter::CloseJob(int32_t Result, const char* Failure) {
  FPrinting = false;
  FAborted = false;
  FPageNumber = 0;
  // Above zero counts as success; otherwise the context's last error is thrown, or Failure when
  // that is empty.
  if (Result > 0) return;
  std::string why = FContext->LastError();
  throw EPrinter(why.empty() ? Failure : why);
}

void TPrinter::RequireJobState(bool Printing) const {
  if (Printing == FPrinting) return;
  throw EPrinter(Printing ? "Printer is not currently printing" : "Printing in progress");
}

// A missing list of local queues gives empty, as does a name not found.
std::string TPrinter::DriverNameOfPrinter(const std::string& PrinterName) {
  auto printers = FSpooler.LocalPrinters();
  if (!printers) return {};
  for (const auto& p : *printers)
    if (SameTextNoCase(p.Name, PrinterName)) return p.DriverName;
  return {};
}

// --- single instance and helpers ---------------------------------------------

namespace {
std::unique_ptr<TPrinter>& Instance() {
  static std::unique_ptr<TPrinter> p;
  return p;
}
}  // namespace

// Throws std::logic_error when the platform has no spooler; the object keeps a reference to that
// spooler.
TPrinter* GetPrinterObject() {
  auto& p = Instance();
  if (!p) {
    auto& spooler = platform::GetPlatform().spooler;
    if (!spooler) throw std::logic_error("no spooler installed");
    p = std::make_unique<TPrinter>(*spooler);
  }
  return p.get();
}

void ResetPrinterObjectForTests() { Instance().reset(); }

// Example on " a, b": the first call skips the blank and returns "a" with the cursor at 3; the
// second returns "b" with the cursor at the end; a third returns "". Blanks before a comma stay in
// the item, and an empty item between commas looks the same as the end.
std::string TakeNextItem(const std::string& Buffer, size_t& Cursor) {
  while (Cursor < Buffer.size() && Buffer[Cursor] == ' ') ++Cursor;
  if (Cursor >= Buffer.size()) return {};
  size_t comma = Buffer.find(',', Cursor);
  size_t end = comma == std::string::npos ? Buffer.size() : comma;
  std::string item = Buffer.substr(Cursor, end - Cursor);
  Cursor = comma == std::string::npos ? Buffer.size() : comma + 1;
  return item;
}
