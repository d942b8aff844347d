/*
 * Moves window bounds between a form, four registry DWORDs and the screen. ReadWindowRect and
 * ApplyWindowRect pass their rectangle through FitToScreen; WriteWindowRect stores it as given.
 */
#include "settings/ScreenPosition.h"

#include <cstdint>

#include "platform/Registry.h"
#include "ui/Application.h"
#include "ui/Controls.h"

TWindowRect MakeWindowRect(int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
  return TWindowRect{Left, Top, Width, Height};
}

namespace {

// Stored values are whatever the registry held: sums are taken in 64 bits and
// brought back into range, so no value can overflow them.
int32_t Clamp(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

void FitToScreen(TWindowRect& Rect) {
  ui::Application* app = ui::GetApplication();
  if (!app) return;
  // The screen is asked afresh at each step, as it may change meanwhile.
  auto w = [app] { return static_cast<int64_t>(app->ScreenWidth()); };
  auto h = [app] { return static_cast<int64_t>(app->ScreenHeight()); };
  // Example on a 1024-wide screen: Left 900 with Width 300 moves to Left 724; Left -50 becomes 0;
  // Width 2000 first gives Left -976, then 0, then Width 1024. Height is fitted the same way.
  if (int64_t(Rect.Left) + Rect.Width > w()) Rect.Left = Clamp(w() - Rect.Width);
  if (Rect.Left < 0) Rect.Left = 0;
  if (int64_t(Rect.Left) + Rect.Width > w()) Rect.Width = Clamp(w());
  if (int64_t(Rect.Top) + Rect.Height > h()) Rect.Top = Clamp(h() - Rect.Height);
  if (Rect.Top < 0) Rect.Top = 0;
  if (int64_t(Rect.Top) + Rect.Height > h()) Rect.Height = Clamp(h());
}

void ApplyWindowRect(ui::Form& Window, TWindowRect Rect) {
  FitToScreen(Rect);
  Window.SetBounds(Rect.Left, Rect.Top, Rect.Width, Rect.Height);
}

TWindowRect TakeWindowRect(const ui::Form& Window) {
  ui::Rect r = Window.CurrentBounds();
  return MakeWindowRect(r.Left, r.Top, r.Width, r.Height);
}

namespace {

// The DWORD is taken as signed, so the 0xFFFFFFFF that WriteWindowRect stores for -1 reads back as
// -1.
int32_t ReadInt(platform::RegistryKey& Key, const std::string& Name, int32_t Default) {
  platform::RegValue v = Key.Read(Name);
  return v.type == platform::RegType::Dword ? static_cast<int32_t>(v.dword) : Default;
}

}  // namespace

TWindowRect ReadWindowRect(platform::RegistryKey& Key, const std::string& Prefix,
                           const TWindowRect& Default) {
  TWindowRect r;
  r.Left = ReadInt(Key, Prefix + "Left", Default.Left);
  r.Top = ReadInt(Key, Prefix + "Top", Default.Top);
  r.Width = ReadInt(Key, Prefix + "Width", Default.Width);
  r.Height = ReadInt(Key, Prefix + "Height", Default.Height);
  FitToScreen(r);
  return r;
}

void WriteWindowRect(platform::RegistryKey& Key, const std::string& Prefix,
                     const TWindowRect& Rect) {
  Key.WriteDword(Prefix + "Left", static_cast<uint32_t>(Rect.Left));
  Key.WriteDword(Prefix + "Top", static_cast<uint32_t>(Rect.Top));
  Key.WriteDword(Prefix + "Width", static_cast<uint32_t>(Rect.Width));
  Key.WriteDword(Prefix + "Height", static_cast<uint32_t>(Rect.Height));
}
