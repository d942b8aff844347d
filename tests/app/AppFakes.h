// Fakes of the seam for the window tests: a registry in memory that counts its
// writes, a spooler with scripted queues and a scripted properties dialog, and
// a pipeline whose answers the test sets.
#pragma once
#include <algorithm>
#include <cctype>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "pipeline/Main110.h"
#include "platform/Registry.h"
#include "platform/Spooler.h"
#include "settings/CutterDriver.h"

namespace apptest {

// The cast to unsigned char keeps std::tolower defined for bytes above 127.
inline std::string Lower(std::string s) {
  for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Key paths and value names are stored lowercased, so every lookup ignores case. writes counts
// each value stored through a Key.
class MemoryRegistry : public platform::Registry {
 public:
  using Values = std::map<std::string, platform::RegValue>;
  std::map<std::string, Values> keys;
  int writes = 0;
  std::vector<std::string> notices;  // what the stores would tell the user
  std::vector<std::string> Notices() override { return notices; }

  // Holds a reference into the map. std::map entries do not move on insertion, so a Key stays
  // usable while other keys are opened.
  class Key : public platform::RegistryKey {
   public:
    Key(MemoryRegistry& r, Values& v) : r_(r), v_(v) {}
    platform::RegValue Read(const std::string& n) override {
      auto it = v_.find(Lower(n));
      // A missing value reads as a default RegValue.
      return it == v_.end() ? platform::RegValue{} : it->second;
    }
    bool WriteDword(const std::string& n, uint32_t value) override {
      return Put(n, {platform::RegType::Dword, value, {}});
    }
    bool WriteString(const std::string& n, const std::string& value) override {
      return Put(n, {platform::RegType::String, 0, value});
    }
    bool WriteBinary(const std::string& n, const std::string& bytes) override {
      return Put(n, {platform::RegType::Binary, 0, bytes});
    }
    // A delete is not counted as a write; it returns whether the value existed.
    bool DeleteValue(const std::string& n) override { return v_.erase(Lower(n)) > 0; }

   private:
    // Every call counts, even one that stores the same value again.
    bool Put(const std::string& n, platform::RegValue v) {
      ++r_.writes;
      v_[Lower(n)] = std::move(v);
      return true;
    }
    MemoryRegistry& r_;
    Values& v_;
  };

  // The root and the last flag are ignored. An absent key opens only with create, which makes it
  // empty through keys[k].
  std::unique_ptr<platform::RegistryKey> Open(platform::RegRoot, const std::string& path,
                                              bool create, bool) override {
    const std::string k = Lower(path);
    if (!keys.count(k) && !create) return nullptr;
    return std::make_unique<Key>(*this, keys[k]);
  }
  // SetDword and SetString seed the settings key directly, so they do not count in writes; the
  // count reflects only what the code under test stores.
  Values& Settings() { return keys[Lower("\\Software\\Brask Veltrona Systems\\Brask Print Corel")]; }
  void SetDword(const std::string& n, uint32_t v) { Settings()[Lower(n)] = {platform::RegType::Dword, v, {}}; }
  void SetString(const std::string& n, const std::string& v) {
    Settings()[Lower(n)] = {platform::RegType::String, 0, v};
  }
};

// A device-mode block as the cutter driver hands it out, marked by Flags.
inline std::vector<uint8_t> CutterBlock(uint32_t Flags) {
  // A zeroed block of the full size, carrying its public size, 100 bytes of driver extra, the
  // signature and the given flags.
  std::vector<uint8_t> b(cutter::kDevModeSize, 0);
  cutter::WriteU16(b.data(), b.size(), cutter::kDmSizeOffset, cutter::kPublicDevModeSize);
  cutter::WriteU16(b.data(), b.size(), cutter::kDmDriverExtraOffset, 100);
  cutter::WriteU32(b.data(), b.size(), cutter::kSignatureOffset, cutter::kSignatureMdep);
  cutter::WriteU32(b.data(), b.size(), cutter::kOrientationFlagsOffset, Flags);
  return b;
}

class FakeSpooler : public platform::Spooler {
 public:
  std::vector<platform::PrinterEntry> queues;
  std::vector<platform::DriverEntry> drivers;
  std::string driverDir = "C:\\WINDOWS\\System32\\spool\\drivers\\x64";
  std::vector<std::string> opened;  // names asked for, refused ones too
  struct Call {
    uintptr_t owner;
    uint32_t mode;
    std::vector<uint8_t> in;
  };
  std::vector<Call> dialogs;       // calls that prompt
  int32_t dialogAnswer = platform::kIdOk;
  uint32_t dialogFlags = cutter::kRotate180;  // what the user picks in the dialog
  bool refuseOpen = false;
  std::function<void()> onDialog;  // runs while the dialog is "up"
  std::function<void()> onOpen;    // runs as a queue is opened
  // Queues added through the window; off: a system spooler's printers.
  bool canAdd = false;
  std::vector<std::string> portCandidates{"FILE Output", "LAN", "USB"};

  // A queue on the cutter driver (its driver file where the check wants it)
  // or on another driver.
  void AddQueue(const std::string& name, bool cutterDriver) {
    // Each driver is listed once, however many queues use it; the file sits under driverDir.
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
    std::vector<std::string> n;
    for (auto& q : queues) n.push_back(q.Name);
    return n;
  }
  std::optional<std::vector<platform::PrinterEntry>> LocalPrinters() override { return queues; }
  std::string DefaultPrinter() override { return queues.empty() ? "" : queues[0].Name; }
  std::string DriverDirectory() override { return driverDir; }
  std::optional<std::vector<platform::DriverEntry>> InstalledDrivers() override { return drivers; }
  // The name is recorded and onOpen runs before any refusal or lookup; the lookup matches names
  // exactly.
  std::unique_ptr<platform::PrinterQueue> OpenQueue(const std::string& Name, bool) override {
    opened.push_back(Name);
    if (onOpen) onOpen();
    if (refuseOpen) return nullptr;
    for (auto& q : queues)
      if (q.Name == Name) return std::make_unique<Queue>(Name);
    return nullptr;
  }
  std::optional<platform::PrinterEntry> QueueDetails(platform::PrinterQueue& Q, std::string&) override {
    for (auto& q : queues)
      if (q.Name == Q.Name()) return q;
    return std::nullopt;
  }
  int32_t DocumentProperties(uintptr_t Owner, platform::PrinterQueue&, const std::string&, void* Out,
                             size_t OutSize, const void* In, size_t InSize, uint32_t Mode) override {
    // A Mode of 0 asks for the size: the public size plus 100, the same dmSize and driver extra
    // CutterBlock writes.
    if (Mode == 0) return int32_t(cutter::kPublicDevModeSize + 100);
    if (Mode & platform::kDmInPrompt) {
      Call c{Owner, Mode, {}};
      if (In) c.in.assign(static_cast<const uint8_t*>(In), static_cast<const uint8_t*>(In) + InSize);
      dialogs.push_back(std::move(c));
      if (onDialog) onDialog();
      // A refused dialog leaves Out untouched and returns the answer as it is.
      if (dialogAnswer != platform::kIdOk) return dialogAnswer;
      auto b = CutterBlock(dialogFlags);
      // The copy is cut at OutSize, so a short buffer gets only the start of the block.
      std::copy_n(b.begin(), std::min(OutSize, b.size()), static_cast<uint8_t*>(Out));
      return platform::kIdOk;
    }
    // Without a prompt, the block carries flags 0.
    auto b = CutterBlock(0);
    if (Out) std::copy_n(b.begin(), std::min(OutSize, b.size()), static_cast<uint8_t*>(Out));
    return platform::kIdOk;
  }
  std::unique_ptr<platform::PrinterContext> CreateContext(const std::string&, const std::string&,
                                                          const void*, size_t) override {
    return nullptr;
  }
  bool CanAddQueues() override { return canAdd; }
  std::vector<std::string> QueuePortCandidates() override { return portCandidates; }
  // The name check ignores case, and the message gives the existing queue's spelling. Each added
  // queue is on the cutter driver, with the port name prefixed.
  void AddQueue(const std::string& Name, const std::string& Port) override {
    for (auto& q : queues)
      if (Lower(q.Name) == Lower(Name))
        throw platform::SpoolerError("A queue named \"" + q.Name + "\" is already defined");
    AddQueue(Name, true);
    queues.back().PortName = "TRIML:" + Port;
  }
};

// A pipeline whose answers come from queues (true once they run out).
class FakeVersion : public TCorelVersion {
 public:
  std::deque<bool> previewAnswers, cutAnswers;
  int previews = 0, cuts = 0, dumps = 0;
  bool throwInPreview = false;
  bool Preview() override {
    ++previews;
    // The call is counted before it throws.
    if (throwInPreview) throw std::runtime_error("Floating point division by zero");
    return Next(previewAnswers);
  }
  bool Cut() override {
    ++cuts;
    return Next(cutAnswers);
  }
  bool Dump() override {
    ++dumps;
    return true;
  }

 private:
  // An empty queue answers true, so a test only scripts the answers that differ.
  static bool Next(std::deque<bool>& q) {
    if (q.empty()) return true;
    bool a = q.front();
    q.pop_front();
    return a;
  }
};

}  // namespace apptest
