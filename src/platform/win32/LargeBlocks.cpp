#include "platform/LargeBlocks.h"

#include "platform/win32/Win.h"

namespace platform {

// Large pages need a privilege users rarely hold; committed pages straight
// from the system still skip the heap's own bookkeeping for a block this big.
void* AllocateLarge(std::size_t bytes) noexcept {
  return ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void FreeLarge(void* block, std::size_t) noexcept {
  if (block) ::VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace platform
