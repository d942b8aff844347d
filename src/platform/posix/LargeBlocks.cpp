#include "platform/LargeBlocks.h"

#include <sys/mman.h>

#include <cstdint>

namespace platform {

namespace {
constexpr std::size_t kHuge = std::size_t(2) << 20;
std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }
}  // namespace

void* AllocateLarge(std::size_t bytes) noexcept {
  // Aligned to the large-page size (the slack around it goes back at once) so
  // that the kernel can back the whole block with large pages.
  const std::size_t size = RoundUp(bytes, kHuge);
  if (size < bytes || size + kHuge < size) return nullptr;
  void* raw = ::mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  auto* start = static_cast<char*>(raw);
  auto* aligned = reinterpret_cast<char*>(RoundUp(reinterpret_cast<std::uintptr_t>(start), kHuge));
  if (aligned > start) ::munmap(start, std::size_t(aligned - start));
  const std::size_t tail = std::size_t(start + size + kHuge - (aligned + size));
  if (tail) ::munmap(aligned + size, tail);
#ifdef MADV_HUGEPAGE
  ::madvise(aligned, size, MADV_HUGEPAGE);  // a hint: without it the block still works
#endif
  return aligned;
}

void FreeLarge(void* block, std::size_t bytes) noexcept {
  if (block) ::munmap(block, RoundUp(bytes, kHuge));
}

}  // namespace platform
