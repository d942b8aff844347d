// Memory for big arrays that are filled in one go (the node list). The backend
// hands out blocks that the system may back with large pages, so filling one
// costs a few hundred page faults instead of tens of thousands.
#pragma once
#include <cstddef>
#include <memory>
#include <new>

namespace platform {

// Blocks of this size and above come from AllocateLarge; smaller ones from the heap.
constexpr std::size_t kLargeBlockBytes = std::size_t(2) << 20;

// nullptr when the system has no such block to give.
void* AllocateLarge(std::size_t bytes) noexcept;
// Bytes as given to AllocateLarge.
void FreeLarge(void* block, std::size_t bytes) noexcept;

template <typename T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() = default;
  template <typename U>
  LargeAllocator(const LargeAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kLargeBlockBytes) return std::allocator<T>().allocate(n);
    if (void* p = AllocateLarge(bytes)) return static_cast<T*>(p);
    throw std::bad_alloc();
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kLargeBlockBytes)
      std::allocator<T>().deallocate(p, n);
    else
      FreeLarge(p, bytes);
  }
  template <typename U>
  bool operator==(const LargeAllocator<U>&) const noexcept { return true; }
};

}  // namespace platform
