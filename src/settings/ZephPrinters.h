// The system's own printer object: the queue list, the selected queue with its
// device-mode block, the device context and the print job.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Canvas.h"
#include "platform/Spooler.h"
#include "support/Exceptions.h"

class EPrinter : public support::Exception {
 public:
  using support::Exception::Exception;
};

// One entry of the queue list.
class TPrinterDevice {
 public:
  TPrinterDevice(std::string DriverName, std::string DeviceName, std::string PortName)
      : FDriverName(std::move(DriverName)),
        FDeviceName(std::move(DeviceName)),
        FPortName(std::move(PortName)) {}
  std::string FDriverName;
  std::string FDeviceName;
  std::string FPortName;
};

// A queue's device-mode block. The printer object owns it; a handle is a
// pointer that other parts may use to read and change the bytes.
class TDevModeBlock {
 public:
  explicit TDevModeBlock(size_t Size) : FBytes(Size, 0) {}
  uint8_t* Data() { return FBytes.data(); }
  const uint8_t* Data() const { return FBytes.data(); }
  size_t Size() const { return FBytes.size(); }

 private:
  std::vector<uint8_t> FBytes;
};
using TDevModeHandle = TDevModeBlock*;

enum class TContextState { ContextNone, ContextInfo, ContextDevice };

class TPrinter;

// The drawing surface of the printer: every drawing change needs a running job.
class TPrinterCanvas : public ui::Canvas {
 public:
  explicit TPrinterCanvas(TPrinter* Printer) : FPrinter(Printer) {}

  void SetPenColor(uint32_t Color) override;
  void MoveTo(int32_t X, int32_t Y) override;
  void LineTo(int32_t X, int32_t Y) override;
  void PolyBezier(const TPixelPoint P[4]) override;
  void FillRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom,
                uint32_t Color) override;
  int32_t Width() const override;
  int32_t Height() const override;

  uint32_t PenColor() const { return FPenColor; }

 private:
  friend class TPrinter;
  platform::PrinterContext& Context();
  platform::PrinterContext& Changing();
  // Called by the printer when its context goes away or is replaced.
  void TakeContext(platform::PrinterContext* Context);

  TPrinter* FPrinter;
  platform::PrinterContext* FContext = nullptr;
  uint32_t FPenColor = 0;
};

class TPrinter {
 public:
  // Spooler: the platform's spooler, which outlives the printer object.
  explicit TPrinter(platform::Spooler& Spooler);
  ~TPrinter();
  TPrinter(const TPrinter&) = delete;
  TPrinter& operator=(const TPrinter&) = delete;

  struct TPrinterListEntry {
    std::string Text;
    std::unique_ptr<TPrinterDevice> Device;
  };

  // The queue list, built on the first call and kept.
  const std::vector<TPrinterListEntry>& GetPrinterNames();
  // The display texts of the list, in order.
  std::vector<std::string> PrinterTexts();
  // The list is read again on its next use (a queue was added); nothing
  // stays selected. Not while a job runs.
  void ForgetPrinterList();

  void SelectDevice(const std::string& DeviceName, const std::string& DriverName,
                    const std::string& PortName,
                    std::unique_ptr<TDevModeBlock> DevModeHandle = nullptr);
  // Copies the current entry's names and hands out the block (still owned here).
  TDevModeHandle ReadDevice(std::string& DeviceName, std::string& DriverName,
                            std::string& PortName);
  int32_t GetSelectedIndex();
  void SelectDefaultDevice();
  void SetContextState(TContextState State);
  platform::PrinterContext* GetContext();
  TPrinterCanvas* GetCanvas();
  void StartJob();
  void EndJob();
  // Drops the running job: nothing drawn in it reaches the printer.
  void AbortJob();
  void RequireJobState(bool Printing) const;
  // The driver of the local queue PrinterName (case ignored), or empty.
  std::string DriverNameOfPrinter(const std::string& PrinterName);

  bool Printing() const { return FPrinting; }
  int32_t PageNumber() const { return FPageNumber; }
  TContextState ContextState() const { return FContextState; }
  // The open handle of the selected queue, null when closed.
  platform::PrinterQueue* QueueHandle() const { return FQueueHandle.get(); }
  platform::Spooler& Spooler() { return FSpooler; }

  std::string FTitle;

 private:
  // The job is over either way; a failed last call raises its text.
  void CloseJob(int32_t Result, const char* Failure);

  platform::Spooler& FSpooler;
  std::unique_ptr<platform::PrinterContext> FContext;
  std::unique_ptr<TDevModeBlock> FDevModeHandle;
  bool FAborted = false;
  std::unique_ptr<TPrinterCanvas> FCanvas;
  int32_t FPageNumber = 0;
  std::unique_ptr<platform::PrinterQueue> FQueueHandle;
  int32_t FSelectedIndex = -1;
  std::vector<TPrinterListEntry> FPrinterList;
  bool FPrinterListBuilt = false;
  bool FPrinting = false;
  TContextState FContextState = TContextState::ContextNone;
};

// The process's printer object, built on first use on the installed
// platform's spooler: what a program's main() builds its context from
// (settings/AppContext.h); the code below the programs is handed its printer.
TPrinter* GetPrinterObject();
// Test hook: drops the single instance (the next call makes a new one).
void ResetPrinterObjectForTests();

// The next comma-separated item at Cursor, leading blanks skipped; the cursor
// moves behind the comma. Empty at the end.
std::string TakeNextItem(const std::string& Buffer, size_t& Cursor);
