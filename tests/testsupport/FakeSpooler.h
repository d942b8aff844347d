// A spooler whose queues, drivers and driver answers the test scripts: a
// properties dialog that answers as told, a driver that hands out its default
// block and merges a saved one, and job contexts that record the drawing.
// Made around another spooler (the built-in one), it passes on to that one
// whatever the test did not script, counting the contexts it makes.
#pragma once
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Spooler.h"
#include "settings/CutterDriver.h"
#include "testsupport/FakeRegistry.h"
#include "testsupport/RecordingCanvas.h"

namespace testsupport {

// A device-mode block as the cutter driver hands it out, marked by Flags.
inline std::vector<uint8_t> CutterBlock(uint32_t Flags) {
  std::vector<uint8_t> b(cutter::kDevModeSize, 0);
  cutter::WriteU16(b.data(), b.size(), cutter::kDmSizeOffset, cutter::kPublicDevModeSize);
  cutter::WriteU16(b.data(), b.size(), cutter::kDmDriverExtraOffset, 100);
  cutter::WriteU32(b.data(), b.size(), cutter::kSignatureOffset, cutter::kSignatureMdep);
  cutter::WriteU32(b.data(), b.size(), cutter::kOrientationFlagsOffset, Flags);
  return b;
}

// A printer context that records the drawing of the job.
class FakeContext : public platform::PrinterContext {
 public:
  FakeContext(int32_t dpi, RecordingCanvas& rec) : dpi_(dpi), rec_(rec) {}
  void SetPenColor(uint32_t c) override { rec_.SetPenColor(c); }
  void MoveTo(int32_t x, int32_t y) override { rec_.MoveTo(x, y); }
  void LineTo(int32_t x, int32_t y) override { rec_.LineTo(x, y); }
  void PolyBezier(const TPixelPoint p[4]) override { rec_.PolyBezier(p); }
  void FillRect(int32_t l, int32_t t, int32_t r, int32_t b, uint32_t c) override {
    rec_.FillRect(l, t, r, b, c);
  }
  int32_t Width() const override { return 100000; }
  int32_t Height() const override { return 100000; }
  int32_t PixelsPerInchX() const override { return dpi_; }
  int32_t PixelsPerInchY() const override { return dpi_; }
  int32_t StartDoc(const std::string&, std::function<bool()>) override {
    rec_.calls.push_back("startdoc");
    return 1;
  }
  int32_t StartPage() override { return 1; }
  int32_t EndPage() override { return 1; }
  void SetProgressReport(std::function<bool(const std::string&)> r) override { report_ = r; }
  // A driver that plans: it reports once, and stops when told.
  int32_t EndDoc() override {
    if (report_ && !report_("Planning the cut: 50 %")) {
      error_ = "The cut job was cancelled";
      return -1;
    }
    rec_.calls.push_back("enddoc");
    return 1;
  }
  int32_t AbortDoc() override {
    rec_.calls.push_back("abortdoc");
    return 1;
  }
  std::string LastError() const override { return error_; }

 private:
  int32_t dpi_;
  RecordingCanvas& rec_;
  std::function<bool(const std::string&)> report_;
  std::string error_;
};

class FakeSpooler : public platform::Spooler {
 public:
  FakeSpooler() = default;
  explicit FakeSpooler(std::unique_ptr<platform::Spooler> Inner) : FInner(std::move(Inner)) {}

  // The scripted queues and drivers (without an inner spooler).
  std::vector<platform::PrinterEntry> queues;
  std::vector<platform::DriverEntry> drivers;
  std::string driverDir = "C:\\WINDOWS\\System32\\spool\\drivers\\x64";
  // Queues added through the window; off: a system spooler's printers.
  bool canAdd = false;
  std::vector<std::string> portCandidates{"FILE Output", "LAN", "USB"};

  // Answers in place of the lists' or the inner spooler's.
  std::optional<std::string> DefaultAnswer;
  std::optional<std::optional<std::vector<platform::DriverEntry>>> DriversAnswer;
  std::optional<std::string> DirectoryAnswer;
  // The driver list is answered this many times, then cannot be read.
  int driverChecksLeft = std::numeric_limits<int>::max();

  std::vector<std::string> opened;  // names asked for, refused ones too
  bool refuseOpen = false;
  std::function<void()> onOpen;  // runs as a queue is opened

  // The properties dialog: calls that prompt, the answer, the user's pick.
  struct Call {
    uintptr_t owner;
    uint32_t mode;
    std::vector<uint8_t> in;
  };
  std::vector<Call> dialogs;
  int32_t dialogAnswer = platform::kIdOk;
  uint32_t dialogFlags = cutter::kRotate180;
  std::function<void()> onDialog;  // runs while the dialog is "up"

  // The driver's own block and its merge of a saved one.
  uint32_t defaultSignature = cutter::kSignatureMdep;
  bool mergeLosesSignature = false;
  uint32_t mergedFlags = 0;
  int merges = 0;

  // Job contexts: off, none can be made; the drawing of each job lands in job.
  bool contextPossible = false;
  int32_t dpi = 1016;
  RecordingCanvas job;
  int ContextsMade = 0;

  // A queue on the cutter driver (its driver file where the check wants it)
  // or on another driver.
  void AddQueue(const std::string& name, bool cutterDriver) {
    const std::string driver = cutterDriver ? "Trimline Cutter" : "Office Laser";
    queues.push_back({name, driver, "USB001"});
    const std::string path = driverDir + (cutterDriver ? "\\3\\cutter.dll" : "\\3\\laser.dll");
    if (std::none_of(drivers.begin(), drivers.end(), [&](auto& d) { return d.Name == driver; }))
      drivers.push_back({driver, path});
  }

  class Queue : public platform::PrinterQueue {
   public:
    explicit Queue(std::string n) : n_(std::move(n)) {}
    const std::string& Name() const override { return n_; }

   private:
    std::string n_;
  };

  std::vector<std::string> PrinterNames() override {
    if (FInner) return FInner->PrinterNames();
    std::vector<std::string> n;
    for (auto& q : queues) n.push_back(q.Name);
    return n;
  }
  std::optional<std::vector<platform::PrinterEntry>> LocalPrinters() override {
    if (FInner) return FInner->LocalPrinters();
    return queues;
  }
  std::string DefaultPrinter() override {
    if (DefaultAnswer) return *DefaultAnswer;
    if (FInner) return FInner->DefaultPrinter();
    return queues.empty() ? "" : queues[0].Name;
  }
  std::string DriverDirectory() override {
    if (DirectoryAnswer) return *DirectoryAnswer;
    return FInner ? FInner->DriverDirectory() : driverDir;
  }
  std::optional<std::vector<platform::DriverEntry>> InstalledDrivers() override {
    if (DriversAnswer) return *DriversAnswer;
    if (driverChecksLeft-- == 0) return std::nullopt;
    return FInner ? FInner->InstalledDrivers() : drivers;
  }
  std::unique_ptr<platform::PrinterQueue> OpenQueue(const std::string& Name, bool Admin) override {
    if (FInner) return FInner->OpenQueue(Name, Admin);
    opened.push_back(Name);
    if (onOpen) onOpen();
    if (refuseOpen) return nullptr;
    for (auto& q : queues)
      if (q.Name == Name) return std::make_unique<Queue>(Name);
    return nullptr;
  }
  std::optional<platform::PrinterEntry> QueueDetails(platform::PrinterQueue& Q,
                                                     std::string& Error) override {
    if (FInner) return FInner->QueueDetails(Q, Error);
    for (auto& q : queues)
      if (q.Name == Q.Name()) return q;
    return std::nullopt;
  }
  int32_t DocumentProperties(uintptr_t Owner, platform::PrinterQueue& Q, const std::string& Device,
                             void* Out, size_t OutSize, const void* In, size_t InSize,
                             uint32_t Mode) override {
    if (FInner) return FInner->DocumentProperties(Owner, Q, Device, Out, OutSize, In, InSize, Mode);
    if (Mode == 0) return int32_t(cutter::kPublicDevModeSize + 100);
    auto* o = static_cast<uint8_t*>(Out);
    if (Mode & platform::kDmInPrompt) {
      Call c{Owner, Mode, {}};
      if (In) c.in.assign(static_cast<const uint8_t*>(In), static_cast<const uint8_t*>(In) + InSize);
      dialogs.push_back(std::move(c));
      if (onDialog) onDialog();
      if (dialogAnswer != platform::kIdOk) return dialogAnswer;
      auto b = CutterBlock(dialogFlags);
      std::copy_n(b.begin(), std::min(OutSize, b.size()), o);
      return platform::kIdOk;
    }
    if (In && (Mode & platform::kDmInBuffer)) {
      // Merge: the driver takes the input block's private fields.
      std::memcpy(o, In, std::min(OutSize, InSize));
      if (mergeLosesSignature) cutter::WriteU32(o, OutSize, cutter::kSignatureOffset, 0);
      mergedFlags = cutter::ReadU32(o, OutSize, cutter::kOrientationFlagsOffset);
      ++merges;
      return platform::kIdOk;
    }
    // The driver's defaults: one copy.
    if (o) {
      auto b = CutterBlock(0);
      cutter::WriteU32(b.data(), b.size(), cutter::kSignatureOffset, defaultSignature);
      cutter::WriteU32(b.data(), b.size(), cutter::kRepeatCountOffset, 1);
      std::memset(o, 0, OutSize);
      std::copy_n(b.begin(), std::min(OutSize, b.size()), o);
    }
    return platform::kIdOk;
  }
  std::unique_ptr<platform::PrinterContext> CreateContext(const std::string& Driver,
                                                          const std::string& Device,
                                                          const void* DevMode,
                                                          size_t Size) override {
    std::unique_ptr<platform::PrinterContext> c;
    if (FInner)
      c = FInner->CreateContext(Driver, Device, DevMode, Size);
    else if (contextPossible)
      c = std::make_unique<FakeContext>(dpi, job);
    if (c) ++ContextsMade;
    return c;
  }
  void SetDriverDialog(platform::DriverDialog D) override {
    if (FInner) FInner->SetDriverDialog(std::move(D));
  }
  bool CanAddQueues() override { return FInner ? FInner->CanAddQueues() : canAdd; }
  std::vector<std::string> QueuePortCandidates() override {
    return FInner ? FInner->QueuePortCandidates() : portCandidates;
  }
  void AddQueue(const std::string& Name, const std::string& Port) override {
    if (FInner) return FInner->AddQueue(Name, Port);
    for (auto& q : queues)
      if (Lower(q.Name) == Lower(Name))
        throw platform::SpoolerError("A queue named \"" + q.Name + "\" is already defined");
    AddQueue(Name, true);
    queues.back().PortName = "TRIML:" + Port;
  }

 private:
  std::unique_ptr<platform::Spooler> FInner;
};

}  // namespace testsupport
