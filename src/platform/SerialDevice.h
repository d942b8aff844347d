// SerialPorts service (filled in by the work on it).
#pragma once

namespace platform {

class SerialPorts {
 public:
  virtual ~SerialPorts() = default;
};

}  // namespace platform
