// The whole window program on the headless window layer, in a network
// namespace of its own: it starts on the saved cutter queue, asks the cutter
// simulator for its media height, previews, asks before cutting a plot taller
// than the media, cuts through the built-in driver and closes.
#ifndef _WIN32
#include <gtest/gtest.h>

#include "app/WholeProgramRun.h"

namespace {

class WholeProgram : public wholerun::WholeProgramFixture {
 protected:
  WholeProgram() : WholeProgramFixture("/tmp/tl-link-e2e") {}
};

TEST_F(WholeProgram, HeightQueryQuestionCutAndClose) {
  if (linktest::RunInOwnNetwork()) return;
  cuttersim::PtyCutter cutter({.Height = wholerun::kMediaHeight});
  PrepareCutterQueue(cutter);

  wholerun::Seen seen;
  PostUntil([&] { return PreviewAndCut(seen, [&] { app_.answers = {true}; }); });
  const bool timedOut = RunWithWatchdog(app_);

  CheckRun(timedOut, seen, app_.questions, app_.messages, cutter.Received());
}

}  // namespace
#endif
