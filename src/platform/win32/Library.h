// Win32 backend: only Win32 calls here.
// A system library that not every Windows version has, bound by name at start
// and only on the NT family; each entry point is looked up by its name.
#pragma once

#include "platform/win32/Win.h"

#include <string>
#include <vector>

namespace platform::win32 {

// True on the NT family, and also when the version cannot be read.
bool IsNtFamily();

class BoundLibrary {
 public:
  // Loads fileName only on the NT family; elsewhere the library stays unbound.
  explicit BoundLibrary(const char* fileName);
  ~BoundLibrary();
  BoundLibrary(const BoundLibrary&) = delete;
  BoundLibrary& operator=(const BoundLibrary&) = delete;

  bool Loaded() const { return module_ != nullptr; }

  // Sets fn to the entry point called name; a missing one stays null and is noted.
  template <class F>
  void Take(F& fn, const char* name) {
    fn = reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module_, name)));
    if (!fn) missing_.push_back(name);
  }

  const std::vector<std::string>& Missing() const { return missing_; }

 private:
  HMODULE module_ = nullptr;
  std::vector<std::string> missing_;
};

}  // namespace platform::win32
