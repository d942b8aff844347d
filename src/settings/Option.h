// The settings object: what persists between runs, kept in the current
// user's registry, plus the node-file path of this run.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/Types.h"
#include "settings/CutterDriver.h"

// The key under the current user that holds every setting.
inline constexpr const char* kOptionsKeyPath = "\\Software\\Brask Veltrona Systems\\Brask Print Corel";

class Toption {
 public:
  bool FCheckHeight = false;
  bool FDevModePresent = false;
  TWindowRect FWindowRect;
  // 0 upper left, 1 lower left, 2 upper right, 3 lower right.
  uint8_t FOriginLocation = 0;
  std::string FPrinterName;
  std::string FNodeFilePath;
  // The cutter driver's device-mode block as the driver last returned it.
  std::array<uint8_t, cutter::kDevModeSize> FDevMode{};

  void LoadOptions();
  // False when the settings could not be written; the cause is then a store
  // notice (TakeStoreNotices) and in the log.
  bool SaveOptions();

  // Rotation in degrees the drawing pipeline applies: the driver's rotation
  // bits (-1 without stored properties) turned by the origin corner.
  int32_t EffectiveRotation() const;
  bool MirrorX() const;
  bool MirrorY() const;
  bool LargePlot() const;
  // Sets or clears the LargePlot bit and nothing else.
  void SetLargePlot(bool Value);
  uint32_t OrientationFlags() const;
};

// The single instance, created and loaded on the first call.
Toption* GetOptions();

// What the user is to be told about the settings and queue stores (a damaged
// file set aside, a store that can only be read or not at all, settings that
// could not be saved), each text once: what was not taken before. The window
// shows them at start and after a save; each is logged when first found.
std::vector<std::string> TakeStoreNotices();

// Where the old "Printer" position is looked up: the printer object's list
// unless a test put another source in (null restores the printer object).
using TPrinterListSource = std::function<std::vector<std::string>()>;
void SetPrinterListSource(TPrinterListSource Source);
// Test hook: drops the single instance (the next GetOptions loads afresh).
void ResetOptionsForTests();
