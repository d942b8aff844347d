// POSIX backend: only POSIX calls here.
// How line settings map onto termios, apart from the device so it can be
// checked on its own (a pseudo-terminal always reports eight data bits
// without parity, whatever was set).
#pragma once
#include <termios.h>

#include "platform/SerialDevice.h"

namespace platform::posix {

// Changes t to carry the line settings: raw bytes, speed (when termios has
// it), data bits, parity, stop bits and the flow control the flags ask for.
void ApplyLineState(const LineState& s, termios& t);
// The line settings t describes (the modem lines and DSR flow not included).
LineState ReadLineState(const termios& t);

}  // namespace platform::posix
