// A busy flag held for one scope: lowered when the scope ends, however it ends.
// Such flags keep an operation from running inside itself (from a window event
// processed while it waits) or on two threads at once.
#pragma once

namespace support {

template <typename Flag>
class [[nodiscard]] FlagHold {
 public:
  // Holds a flag the caller raised (an exchange that found it down).
  explicit FlagHold(Flag& Held) : FFlag(Held) {}
  ~FlagHold() { FFlag = false; }
  FlagHold(const FlagHold&) = delete;
  FlagHold& operator=(const FlagHold&) = delete;

 private:
  Flag& FFlag;
};

// Raises Flag and holds it for the scope.
template <typename Flag>
[[nodiscard]] FlagHold<Flag> RaiseFlag(Flag& Raised) {
  Raised = true;
  return FlagHold<Flag>(Raised);
}

}  // namespace support
