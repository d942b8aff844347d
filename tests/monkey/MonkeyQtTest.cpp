// The impatient user on the Qt backend (real widgets on Qt's offscreen
// platform, real modal message boxes): one run per seed, each in a network
// namespace of its own.
#include <cstdlib>

#include "testsupport/Monkey.h"
#include "testsupport/ScriptedQtApplication.h"

namespace {

class QtMonkey : public testsupport::MonkeyFixture, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(QtMonkey, RunEndsInTimeAndNoPartialCutPassesForSent) {
  if (testsupport::RunInOwnNetwork()) return;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const uint32_t seed = GetParam();
  const testsupport::Link link = static_cast<testsupport::Link>(seed % testsupport::kLinks);
  SCOPED_TRACE(std::string("seed ") + std::to_string(seed) + ", " + testsupport::LinkName(link));
  Prepare(link, seed);
  testsupport::Monkey user(seed);
  testsupport::MonkeyApp<testsupport::ScriptedQtApplication> app;
  const testsupport::Outcome o = Run(app, user);
  testsupport::CheckOutcome(o);
  std::printf("seed %u, %s: %d actions, %zu bytes at the cutter, %zu reported sent, %d failures shown\n",
              seed, testsupport::LinkName(link), user.Actions(), o.Received.size(), o.SentSizes.size(),
              o.FailuresReported);
  std::printf("  actions: %s\n", user.Trace().c_str());
  for (const std::string& m : o.Messages) std::printf("  told: %s\n", m.c_str());
}

// Fewer seeds than headless: a Qt run costs more.
INSTANTIATE_TEST_SUITE_P(Seeds, QtMonkey, ::testing::ValuesIn(testsupport::Seeds("1-8")));

}  // namespace
