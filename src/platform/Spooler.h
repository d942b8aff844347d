// Spooler service: printer queues and their drivers, document properties,
// printer device contexts and print jobs. No OS header here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/Canvas.h"
#include "base/JobSettings.h"

// <windows.h> maps these names to its A/W calls; here they name the seam's own
// operations, in every unit that sees this header.
#ifdef StartDoc
#undef StartDoc
#endif
#ifdef DocumentProperties
#undef DocumentProperties
#endif

namespace platform {

// Mode bits of the document-properties call, with the platform's values.
inline constexpr uint32_t kDmOutBuffer = 2;
inline constexpr uint32_t kDmInPrompt = 4;
inline constexpr uint32_t kDmInBuffer = 8;
// Answers of a properties dialog.
inline constexpr int32_t kIdOk = 1;
inline constexpr int32_t kIdCancel = 2;

// A spooler failure that callers pass on; the text is the system's own.
class SpoolerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One local queue: its name, the name of its driver and its port.
struct PrinterEntry {
  std::string Name;
  std::string DriverName;
  std::string PortName;
};

// One installed printer driver and the path of its main driver file.
struct DriverEntry {
  std::string Name;
  std::string DriverPath;
};

// An open queue; closed when destroyed.
class PrinterQueue {
 public:
  virtual ~PrinterQueue() = default;
  virtual const std::string& Name() const = 0;
};

// A printer device context. Drawing goes through the ui::Canvas operations;
// the job calls return what the platform returns (above 0: success).
class PrinterContext : public ui::Canvas {
 public:
  virtual int32_t PixelsPerInchX() const = 0;
  virtual int32_t PixelsPerInchY() const = 0;
  // KeepGoing is called while the job is spooled; false cancels the job.
  virtual int32_t StartDoc(const std::string& Title, std::function<bool()> KeepGoing) = 0;
  // A long step of the job (the built-in driver planning the cut) says what
  // it does, for the status line; false cancels the job. Contexts without
  // such a step never call it.
  virtual void SetProgressReport(std::function<bool(const std::string& Text)> Report) {}
  virtual int32_t StartPage() = 0;
  virtual int32_t EndPage() = 0;
  virtual int32_t EndDoc() = 0;
  // Drops the job started by StartDoc: nothing drawn since reaches the printer.
  virtual int32_t AbortDoc() = 0;
  // Text of the last failed job call, empty when none failed.
  virtual std::string LastError() const = 0;
};

// What the built-in cutter driver's properties dialog edits.
using support::DriverDialogFields;
// Shows the properties dialog for a queue over the owner window; true when the
// user confirmed. The window layer sets it; tests script it.
using DriverDialog =
    std::function<bool(uintptr_t Owner, const std::string& Queue, DriverDialogFields& Fields)>;

class Spooler {
 public:
  virtual ~Spooler() = default;

  // Names of the local and connected printers, in display order. Raises
  // SpoolerError when the list cannot be read.
  virtual std::vector<std::string> PrinterNames() = 0;
  // The local queues with driver and port; nullopt when they cannot be read.
  virtual std::optional<std::vector<PrinterEntry>> LocalPrinters() = 0;
  // The system's default queue; empty when there is none. Raises SpoolerError
  // for other failures.
  virtual std::string DefaultPrinter() = 0;
  // The printer-driver directory of the local machine; empty on failure.
  virtual std::string DriverDirectory() = 0;
  // The installed printer drivers; nullopt when the list cannot be read.
  virtual std::optional<std::vector<DriverEntry>> InstalledDrivers() = 0;

  // Opens a queue by name: Admin asks for administrative access with the
  // "RAW" data type, otherwise default access. Null when refused or unknown.
  virtual std::unique_ptr<PrinterQueue> OpenQueue(const std::string& Name, bool Admin) = 0;
  // Name, driver and port of an open queue; nullopt with Error set on failure.
  virtual std::optional<PrinterEntry> QueueDetails(PrinterQueue& Queue, std::string& Error) = 0;

  // The driver's document-properties call. Mode 0 with no buffers: the size of
  // the driver's block. Otherwise kIdOk / kIdCancel, or a negative value on
  // failure. In and Out are blocks of InSize and OutSize bytes (may be null).
  // Owner is the native window that owns a dialog (0: none).
  virtual int32_t DocumentProperties(uintptr_t Owner, PrinterQueue& Queue,
                                     const std::string& Device, void* Out, size_t OutSize,
                                     const void* In, size_t InSize, uint32_t Mode) = 0;

  // A device context for the queue Device (no port). DevMode may be null.
  // Null when it cannot be created.
  virtual std::unique_ptr<PrinterContext> CreateContext(const std::string& Driver,
                                                        const std::string& Device,
                                                        const void* DevMode,
                                                        size_t DevModeSize) = 0;

  // The window layer's properties dialog for the built-in driver. Drivers of
  // the platform show their own, so there this is ignored.
  virtual void SetDriverDialog(DriverDialog Dialog) {}

  // Whether the program adds queues itself (its own spooler); a system's
  // spooler has its own printer set-up instead.
  virtual bool CanAddQueues() { return false; }
  // Cutter ports offered for a new queue: "FILE Output", "LAN", "USB" and the
  // serial and USB printer devices present now.
  virtual std::vector<std::string> QueuePortCandidates() { return {}; }
  // Adds a cutter queue on Port (one of the candidates or typed). Raises
  // SpoolerError with the cause: a name in use, a bad name or port, a store
  // that cannot be written.
  virtual void AddQueue(const std::string& Name, const std::string& Port) {
    throw SpoolerError("Queues are added in the system's printer settings");
  }
};

}  // namespace platform
