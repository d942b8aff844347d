// The test process's id, for temporary names that a run of the same tests
// beside it (the sanitizer builds' runs, ctest -j) does not share.
#pragma once
#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace testsupport {

inline int ProcessId() {
#ifdef _WIN32
  return _getpid();
#else
  return int(::getpid());
#endif
}

}  // namespace testsupport
