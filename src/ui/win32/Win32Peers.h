// Win32 backend: only Win32 calls here.
// The Win32 windows behind the controls.
#pragma once
#include <memory>

#include "ui/Controls.h"

namespace ui {

void RegisterPeerClasses();
std::unique_ptr<Peer> CreateWin32Peer(Control& control);

}  // namespace ui
