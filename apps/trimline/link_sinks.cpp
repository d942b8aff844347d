// The built-in driver of the Linux build reaches cutters on every link: a
// serial device, the first USB cutter and the first cutter on the network.
#ifndef _WIN32
#include "driver/CommsSinks.h"

namespace {
const bool installed = (driver::InstallCommsSinks(), true);
}
#endif
