// DeviceScan service (filled in by the work on it).
#pragma once

namespace platform {

class DeviceScan {
 public:
  virtual ~DeviceScan() = default;
};

}  // namespace platform
