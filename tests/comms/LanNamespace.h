// Tests that need a network of their own: the test runs again as a child
// process inside a fresh network namespace (unshare -n) with only the
// loopback interface up, so nothing reaches this machine's own network.
#pragma once
#if defined(__linux__)
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace nettest {

// True in the child: go on with the test. In the parent the child's result
// becomes this test's result and false is returned.
inline bool InOwnNetworkNamespace() {
  if (std::getenv("TL_NETNS_CHILD")) return true;
  if (std::system("unshare -n true >/dev/null 2>&1") != 0) {
    ADD_FAILURE() << "unshare -n is not available; these tests need it (run as root)";
    return false;
  }
  char self[PATH_MAX] = {};
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    ADD_FAILURE() << "cannot find this test program";
    return false;
  }
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string(info->test_suite_name()) + "." + info->name();
  std::string cmd = "unshare -n sh -c 'ip link set lo up && TL_NETNS_CHILD=1 exec \"" +
                    std::string(self, static_cast<size_t>(n)) + "\" --gtest_filter=" + filter + "'";
  int rc = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << "the test failed in its own namespace";
  return false;
}

// Moves the calling thread into a new network namespace of its own; the
// commands it runs (std::system) then configure that namespace.
inline bool ThreadToOwnNamespace() { return ::unshare(CLONE_NEWNET) == 0; }
inline long ThreadId() { return ::syscall(SYS_gettid); }

}  // namespace nettest
#endif
