// Win32 backend: only Win32 calls here.
#include "platform/win32/Library.h"

namespace platform::win32 {

bool IsNtFamily() {
  OSVERSIONINFOA v{};
  v.dwOSVersionInfoSize = sizeof v;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // When the version cannot be read, the system is taken to be the NT family.
  return !::GetVersionExA(&v) || v.dwPlatformId == VER_PLATFORM_WIN32_NT;
#pragma GCC diagnostic pop
}

BoundLibrary::BoundLibrary(const char* fileName) {
  // Elsewhere module_ stays null, so Loaded() is false and every Take leaves its pointer null.
  if (IsNtFamily()) module_ = ::LoadLibraryA(fileName);
}

BoundLibrary::~BoundLibrary() {
  if (module_) ::FreeLibrary(module_);
}

}  // namespace platform::win32
