// Win32 backend: only Win32 calls here.
// The Win32 windows behind the controls.
#pragma once
#include <cstdint>
#include <memory>

#include "ui/Controls.h"

namespace ui {

void RegisterPeerClasses();
std::unique_ptr<Peer> CreateWin32Peer(Control& control);
// The window (HWND) a control's peer shows; 0 without one.
uintptr_t NativeWindowOf(const Control* control);

}  // namespace ui
