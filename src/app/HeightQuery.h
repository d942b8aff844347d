// The media-height query of the printer selection handler: its constants and
// the reading of the cutter's reply.
#pragma once
#include <cstdint>
#include <string>

#include "comms/CutterQuery.h"

// The media height assumed for a queue that prints to a file (129 inches).
inline constexpr int32_t kFileOutputHeight = 131064;
inline constexpr const char* kFileOutputPort = "FILE Output";
// "Cutter Height 24.00 inches 60.96 cm" for 24384 plotter steps.
std::string HeightLabelText(int32_t Height);
