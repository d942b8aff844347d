// Network service (filled in by the work on it).
#pragma once

namespace platform {

class Network {
 public:
  virtual ~Network() = default;
};

}  // namespace platform
