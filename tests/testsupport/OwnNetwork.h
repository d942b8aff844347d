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

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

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

// Runs the current test again in a child process inside a network namespace
// of its own: loopback up and one end of a veth pair as 10.77.0.1/24,
// so that discovery never leaves the namespace. Returns true in the parent,
// which takes the child's verdict; false in the child, which runs the body.
inline bool RunInOwnNetwork() {
  if (std::getenv("TL_IN_NETNS")) return false;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
  char exe[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) {
    ADD_FAILURE() << "cannot find the test program";
    return true;
  }
  // Not under TMPDIR: a test may point that at a folder it clears.
  // One file per process: runs from two build folders may go on at once.
  std::string stem = filter;
  std::replace(stem.begin(), stem.end(), '/', '_');  // parameterised tests' names
  const auto out = std::filesystem::path("/tmp") /
                   ("tl-netns-" + stem + "-" + std::to_string(::getpid()) + ".txt");
  const std::string cmd =
      "TL_IN_NETNS=1 unshare -n sh -c 'ip link set lo up && ip link add tl0 type veth peer name tl1 && "
      "ip addr add 10.77.0.1/24 brd + dev tl0 && ip link set tl1 up && ip link set tl0 up && "
      "exec \"$0\" --gtest_filter=\"$1\"' '" + std::string(exe) + "' '" + filter + "' > '" +
      out.string() + "' 2>&1";
  const int rc = std::system(cmd.c_str());
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(rc, 0) << text.str();
  EXPECT_NE(text.str().find("[  PASSED  ] 1 test"), std::string::npos) << text.str();
  std::error_code ec;
  std::filesystem::remove(out, ec);
  return true;
}

}  // namespace testsupport
#endif
