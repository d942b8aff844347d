// Two child processes that start a piece of work at the same moment (POSIX):
// each runs work(0) or work(1) once both exist, and exits with its result.
#pragma once
#ifndef _WIN32
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <functional>

namespace testsupport {

// The children's exit codes (work's result, at most 99); -1 for a child that
// did not end normally.
inline std::array<int, 2> RunInTwoProcesses(const std::function<int(int)>& work) {
  std::array<int, 2> codes{-1, -1};
  int gate[2];
  if (::pipe(gate) != 0) {
    ADD_FAILURE() << "no pipe";
    return codes;
  }
  pid_t kids[2] = {-1, -1};
  for (int w = 0; w < 2; ++w) {
    kids[w] = ::fork();
    if (kids[w] == 0) {
      ::close(gate[1]);
      char go;
      (void)!::read(gate[0], &go, 1);  // both start when the gate closes
      int result = work(w);
      ::_exit(result > 99 ? 99 : result);
    }
    if (kids[w] < 0) ADD_FAILURE() << "fork failed";
  }
  ::close(gate[0]);
  ::close(gate[1]);
  for (int w = 0; w < 2; ++w) {
    int status = 0;
    if (kids[w] > 0 && ::waitpid(kids[w], &status, 0) == kids[w] && WIFEXITED(status))
      codes[w] = WEXITSTATUS(status);
  }
  return codes;
}

}  // namespace testsupport
#endif
