// Spooler service (filled in by the work on it).
#pragma once

namespace platform {

class Spooler {
 public:
  virtual ~Spooler() = default;
};

}  // namespace platform
