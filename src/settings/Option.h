// The settings object: what persists between runs, kept in the current
// user's registry, plus the node-file path of this run.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Types.h"
#include "settings/CutterDriver.h"

// The key under the current user that holds every setting.
inline constexpr const char* kOptionsKeyPath = "\\Software\\Brask Veltrona Systems\\Brask Print Corel";

// Where the old "Printer" position is looked up: the printer object's list.
using TPrinterListSource = std::function<std::vector<std::string>()>;

class Toption {
 public:
  Toption();

  bool FCheckHeight = false;
  bool FDevModePresent = false;
  TWindowRect FWindowRect;
  // 0 upper left, 1 lower left, 2 upper right, 3 lower right.
  uint8_t FOriginLocation = 0;
  std::string FPrinterName;
  std::string FNodeFilePath;
  // The cutter driver's device-mode block as the driver last returned it.
  std::array<uint8_t, cutter::kDevModeSize> FDevMode{};

  // Reads the stored settings; PrinterList is asked only for a store that
  // kept the old position of the printer.
  void LoadOptions(const TPrinterListSource& PrinterList);
  // False when the settings could not be written; the cause is then a store
  // notice (TakeStoreNotices) and in the log.
  bool SaveOptions();

  // What the user is to be told about the settings and queue stores (a
  // damaged file set aside, a store that can only be read or not at all,
  // settings that could not be saved), each text once: what was not taken
  // before. The window shows them at start and after a save; each is logged
  // when first found. A copy (a run's own settings) shares them: they belong
  // to the store, not to the values.
  std::vector<std::string> TakeStoreNotices();

  // Rotation in degrees the drawing pipeline applies: the driver's rotation
  // bits (-1 without stored properties) turned by the origin corner.
  int32_t EffectiveRotation() const;
  bool MirrorX() const;
  bool MirrorY() const;
  bool LargePlot() const;
  // Sets or clears the LargePlot bit and nothing else.
  void SetLargePlot(bool Value);
  uint32_t OrientationFlags() const;

 private:
  struct TNotices;
  void AddNotice(const std::string& Text);
  void CollectRegistryNotices();
  std::shared_ptr<TNotices> FNotices;
};

// The process's instance, created on the first call and loaded through the
// process's printer object: what a program's main() builds its context from
// (settings/AppContext.h); the code below the programs is handed its settings.
Toption* GetOptions();
// Test hook: drops the process's instance (the next GetOptions loads afresh).
void ResetOptionsForTests();
