/*
 * Keeps the program's persistent settings in a per-user registry key and builds one process-wide
 * Toption from it on first use. LoadOptions reads each value with a default for a missing or
 * wrongly typed one, trying a writable key, then a readable one, then a key that holds nothing.
 * SaveOptions writes the values back in a fixed order and stops at the first refused write.
 * Rotation, mirroring and large-plot state are all read from, or written into, one flags word of
 * the stored device-mode bytes. Problems with the store become notices that are logged once and
 * handed out in batches.
 */
#include "settings/Option.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/Platform.h"
#include "platform/Registry.h"
#include "settings/ScreenPosition.h"
#include "settings/ZephPrinters.h"
#include "support/Folders.h"
#include "support/LogOutput.h"

namespace {

using platform::RegType;
using platform::RegValue;

std::mutex g_lock;
std::unique_ptr<Toption> g_options;

// A missing value and one that is not a DWORD both take the default.
bool ReadBool(platform::RegistryKey& Key, const char* Name, bool Default) {
  RegValue v = Key.Read(Name);
  return v.type == RegType::Dword ? v.dword != 0 : Default;
}

// Null when the platform has no registry; otherwise whatever OpenUser returns for the settings
// path with both extra flags set, which may itself be null.
std::unique_ptr<platform::RegistryKey> OpenOptionsKey() {
  auto& registry = platform::GetPlatform().registry;
  if (!registry) return nullptr;
  return registry->OpenUser(kOptionsKeyPath, true, true);
}

// A key that reads as holding no value, for a store the settings key cannot
// be opened in: every setting then takes its default.
class NoValues : public platform::RegistryKey {
 public:
  // Reads return a default-constructed RegValue; writes and deletes report failure.
  RegValue Read(const std::string&) override { return {}; }
  bool WriteDword(const std::string&, uint32_t) override { return false; }
  bool WriteString(const std::string&, const std::string&) override { return false; }
  bool WriteBinary(const std::string&, const std::string&) override { return false; }
  bool DeleteValue(const std::string&) override { return false; }
};

// The old store kept the position of the printer in the list.
std::string PrinterAtStoredPosition(platform::RegistryKey& Key, const TPrinterListSource& PrinterList) {
  RegValue v = Key.Read("Printer");
  if (v.type != RegType::Dword) return {};
  // The DWORD is taken as signed, so a stored value of 2^31 or more turns negative and is refused
  // like any negative one.
  int32_t index = static_cast<int32_t>(v.dword);
  if (index < 0) return {};
  std::vector<std::string> list;
  try {
    if (PrinterList) list = PrinterList();
  } catch (const std::exception&) {
    return {};  // a spooler that cannot list its queues: as if outside the list
  }
  // Example: a stored 2 with three queues listed gives the third name; a stored 5 gives empty, and
  // LoadOptions then falls back to PrinterName.
  return static_cast<size_t>(index) < list.size() ? list[static_cast<size_t>(index)] : std::string();
}

}  // namespace

struct Toption::TNotices {
  std::mutex Lock;
  std::vector<std::string> Found;  // every notice found, in order
  // How many entries of Found TakeStoreNotices has already handed out; Found only grows, so this
  // stays within its size.
  size_t Taken = 0;
};

Toption::Toption() : FNotices(std::make_shared<TNotices>()) {}

// A text already in Found, even one already taken, is dropped without a second log line, so a
// notice the registry reports at every collection reaches the user once.
void Toption::AddNotice(const std::string& Text) {
  {
    std::lock_guard<std::mutex> guard(FNotices->Lock);
    if (std::find(FNotices->Found.begin(), FNotices->Found.end(), Text) != FNotices->Found.end()) return;
    FNotices->Found.push_back(Text);
  }
  GetLogOutput()->Write(Text, true, true);
}

void Toption::CollectRegistryNotices() {
  auto& registry = platform::GetPlatform().registry;
  if (!registry) return;
  for (const auto& text : registry->Notices()) AddNotice(text);
}

// Collects the registry's pending notices, then returns the tail past Taken: with five found and
// two taken it returns the last three and sets Taken to five.
std::vector<std::string> Toption::TakeStoreNotices() {
  CollectRegistryNotices();
  std::lock_guard<std::mutex> guard(FNotices->Lock);
  std::vector<std::string> fresh(FNotices->Found.begin() + static_cast<std::ptrdiff_t>(FNotices->Taken),
                                 FNotices->Found.end());
  FNotices->Taken = FNotices->Found.size();
  return fresh;
}

uint32_t Toption::OrientationFlags() const {
  return cutter::ReadU32(FDevMode.data(), FDevMode.size(), cutter::kOrientationFlagsOffset);
}

// Order matters: SetLargePlot runs after the DevMode bytes are loaded so it edits them, and
// notices are collected last so those raised while opening and reading the key are kept.
void Toption::LoadOptions(const TPrinterListSource& PrinterList) {
  std::unique_ptr<platform::RegistryKey> key = OpenOptionsKey();
  // A store that cannot be written still gives what it holds.
  if (!key && platform::GetPlatform().registry) key = platform::GetPlatform().registry->OpenUser(kOptionsKeyPath);
  // With no key at all every read below takes its default: CheckHeight true, DevPresent false, a
  // 944 by 480 window at 0,0, OriginLocation 2.
  if (!key) key = std::make_unique<NoValues>();
  {
    FCheckHeight = ReadBool(*key, "CheckHeight", true);
    FDevModePresent = ReadBool(*key, "DevPresent", false);
    FWindowRect = ReadWindowRect(*key, "", MakeWindowRect(0, 0, 944, 480));

    FPrinterName = PrinterAtStoredPosition(*key, PrinterList);
    if (FPrinterName.empty()) {
      RegValue name = key->Read("PrinterName");
      FPrinterName = name.type == RegType::String ? name.data : std::string();
    }

    if (FDevModePresent) {
      RegValue block = key->Read("DevMode");
      // A binary value no longer than the array is copied over its start and the bytes past it
      // keep their earlier contents; a missing value leaves the array as it was.
      if (block.type == RegType::Binary && block.data.size() <= FDevMode.size())
        std::memcpy(FDevMode.data(), block.data.data(), block.data.size());
      else if (block.type != RegType::Missing)
        FDevMode.fill(0);  // wrong type, or larger than the block
    } else {
      FDevMode.fill(0);
    }

    RegValue origin = key->Read("OriginLocation");
    // Only the low byte is kept: a stored 0x103 gives 3.
    FOriginLocation = origin.type == RegType::Dword ? static_cast<uint8_t>(origin.dword & 0xff) : 2;
  }
  FNodeFilePath = ExpandEnvironmentText("%TEMP%\\CorelTemp.dat");
  // Clears the large-plot bit on every load, so that flag is not carried from the store into a
  // run.
  SetLargePlot(false);
  CollectRegistryNotices();
}

// The results of the four window writes are not looked at; the old Printer position is deleted
// before PrinterName is written.
bool Toption::SaveOptions() {
  auto key = OpenOptionsKey();
  bool ok = key && key->WriteDword("CheckHeight", FCheckHeight ? 1 : 0) &&
            key->WriteDword("DevPresent", FDevModePresent ? 1 : 0);
  if (ok) {
    WriteWindowRect(*key, "", FWindowRect);
    key->DeleteValue("Printer");  // absent in every store written since
    ok = key->WriteString("PrinterName", FPrinterName);
  }
  if (ok && FDevModePresent) {
    // The stored length is the block's own size field plus its driver-extra size, both read from
    // the bytes; cutting it to the array's length keeps the copy inside the array.
    size_t size = size_t(cutter::ReadU16(FDevMode.data(), FDevMode.size(), cutter::kDmSizeOffset)) +
                  cutter::ReadU16(FDevMode.data(), FDevMode.size(), cutter::kDmDriverExtraOffset);
    size = std::min(size, FDevMode.size());
    ok = key->WriteBinary("DevMode", std::string(reinterpret_cast<const char*>(FDevMode.data()), size));
  }
  if (ok) ok = key->WriteDword("OriginLocation", FOriginLocation);
  if (ok) return true;
  auto& registry = platform::GetPlatform().registry;
  // The registry's last error for the current-user root becomes the cause; with none, the notice
  // uses a fixed text.
  std::string cause = registry ? registry->LastError(platform::RegRoot::CurrentUser) : std::string();
  AddNotice("The settings could not be saved: " + (cause.empty() ? std::string("the registry refused them") : cause));
  return false;
}

// With properties stored and one quarter turn (a = 90): origin 0 gives 0, origin 2 gives 270,
// origin 3 gives 180, origin 1 leaves 90. For a of 0, 90, 180 or 270 the wrap steps keep the
// result within that set.
int32_t Toption::EffectiveRotation() const {
  int32_t a = -1;
  if (FDevModePresent) a = 90 * cutter::QuarterTurns(OrientationFlags());
  switch (FOriginLocation) {
    case 0:
      a -= 90;
      if (a < 0) a += 360;
      break;
    case 2:
      a += 180;
      if (a > 270) a -= 360;
      break;
    case 3:
      a += 90;
      if (a > 270) a -= 360;
      break;
    default:  // 1 (lower left) and unknown corners leave the driver's rotation
      break;
  }
  return a;
}

bool Toption::MirrorX() const { return (OrientationFlags() & cutter::kMirrorX) != 0; }
bool Toption::MirrorY() const { return (OrientationFlags() & cutter::kMirrorY) != 0; }
bool Toption::LargePlot() const { return (OrientationFlags() & cutter::kLargePlot) != 0; }

// Read-modify-write of the whole flags word, so the mirror and rotation bits are left as they are.
void Toption::SetLargePlot(bool Value) {
  uint32_t flags = OrientationFlags();
  flags = Value ? flags | cutter::kLargePlot : flags & ~cutter::kLargePlot;
  cutter::WriteU32(FDevMode.data(), FDevMode.size(), cutter::kOrientationFlagsOffset, flags);
}

// A thread that finds an instance installed after its own load discards its copy and returns the
// installed one, so every caller gets the same pointer.
Toption* GetOptions() {
  std::unique_lock<std::mutex> guard(g_lock);
  if (!g_options) {
    auto fresh = std::make_unique<Toption>();
    // Not under the lock: loading may show a message, and the window's
    // messages run meanwhile.
    guard.unlock();
    fresh->LoadOptions([] { return GetPrinterObject()->PrinterTexts(); });
    guard.lock();
    if (!g_options) g_options = std::move(fresh);
  }
  return g_options.get();
}

void ResetOptionsForTests() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_options.reset();
}
