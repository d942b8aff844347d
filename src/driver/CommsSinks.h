// The port sinks that reach a cutter through the communication links: a
// serial device, the first USB cutter for "USB" and the first cutter found on
// the network for "LAN". A program adds them once at start; a cut job then
// travels the same port object the media-height query uses.
#pragma once
#include <memory>
#include <string>
#include <vector>

namespace driver {

class PortSink;

// The link sinks: serial devices, "USB" and "LAN".
std::vector<std::shared_ptr<PortSink>> MakeCommsSinks();

// Adds the link sinks (once per process; later calls do nothing).
void InstallCommsSinks();

// Sends Data through a cutter port opened as the main window opens one.
// Raises PortError when the port does not open within OpenSeconds or the
// data does not all go out.
std::string SendThroughPort(const std::string& PortName, const std::string& Data,
                            int OpenSeconds = 10);

}  // namespace driver
