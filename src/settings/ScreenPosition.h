// A window's position and size: kept in registry values with a name prefix,
// fitted to the screen so that a window never opens off screen.
#pragma once
#include <cstdint>
#include <string>

#include "base/Types.h"

namespace platform {
class RegistryKey;
}
namespace ui {
class Form;
}

TWindowRect MakeWindowRect(int32_t Left, int32_t Top, int32_t Width, int32_t Height);
// Moves and shrinks Rect onto the primary screen. Without an application
// object there is no screen to fit to and Rect stays as it is.
void FitToScreen(TWindowRect& Rect);
// Sizes the window to a fitted copy of Rect; Rect itself is not changed.
void ApplyWindowRect(ui::Form& Window, TWindowRect Rect);
TWindowRect TakeWindowRect(const ui::Form& Window);
// Prefix + "Left", "Top", "Width", "Height"; a value that is missing or not a
// DWORD takes the member of Default. The result is fitted to the screen.
TWindowRect ReadWindowRect(platform::RegistryKey& Key, const std::string& Prefix,
                           const TWindowRect& Default);
// Writes the four values as DWORDs, unfitted.
void WriteWindowRect(platform::RegistryKey& Key, const std::string& Prefix,
                     const TWindowRect& Rect);
