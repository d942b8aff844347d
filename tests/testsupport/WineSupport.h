// Helpers of the tests that run under Wine against the cutter simulator.
#pragma once
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "platform/win32/Win.h"

#include <tlhelp32.h>

namespace testsupport {

// What the Wine test runner (tools/cuttersim/wine-serial-test.sh) tells the
// tests through an environment variable: "name=value" items separated by
// commas, for example "plain=COM5,silent=COM6". Empty when it is not set.
inline std::map<std::string, std::string> RunnerList(const char* Variable) {
  std::map<std::string, std::string> out;
  const char* env = std::getenv(Variable);
  std::stringstream in(env ? env : "");
  std::string item;
  while (std::getline(in, item, ',')) {
    auto eq = item.find('=');
    if (eq != std::string::npos) out[item.substr(0, eq)] = item.substr(eq + 1);
  }
  return out;
}

inline int ThreadsOfThisProcess() {
  HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 te{};
  te.dwSize = sizeof te;
  int n = 0;
  for (BOOL ok = ::Thread32First(snap, &te); ok; ok = ::Thread32Next(snap, &te))
    n += te.th32OwnerProcessID == ::GetCurrentProcessId();
  ::CloseHandle(snap);
  return n;
}

}  // namespace testsupport
