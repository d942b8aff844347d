// Runs the whole window program on an application object with a watchdog: a
// run that hangs is first asked to end its loop and then, should the window
// thread not get back to it, the process ends with a message.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/Startup.h"
#include "ui/Application.h"

namespace testsupport {

// True when the watchdog had to step in after Limit. The program's windows
// work on the context MakeContext gives (a test's TestContext).
inline bool RunProgramWithWatchdog(ui::Application& App, const TContextMaker& MakeContext,
                                   std::chrono::milliseconds Limit) {
  using namespace std::chrono_literals;
  std::atomic<bool> done{false}, timedOut{false};
  std::thread watchdog([&] {
    const auto end = std::chrono::steady_clock::now() + Limit;
    while (!done && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
    if (done) return;
    timedOut = true;
    App.Terminate();
    for (int i = 0; i < 600 && !done; ++i) std::this_thread::sleep_for(50ms);
    if (done) return;
    std::fprintf(stderr, "the window program hung and did not end when told to\n");
    std::fflush(nullptr);
    std::_Exit(3);
  });
  RunProgram(App, MakeContext);
  done = true;
  watchdog.join();
  return timedOut;
}

}  // namespace testsupport
