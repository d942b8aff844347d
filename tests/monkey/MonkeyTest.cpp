// The impatient user on the headless window layer: one run of the whole
// program per seed, each in a network namespace of its own.
#ifndef _WIN32
#include "testsupport/Monkey.h"

#include "ui/headless/HeadlessApplication.h"

namespace {

class Monkey : public testsupport::MonkeyFixture, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(Monkey, RunEndsInTimeAndNoPartialCutPassesForSent) {
  if (testsupport::RunInOwnNetwork()) return;
  const uint32_t seed = GetParam();
  const testsupport::Link link = static_cast<testsupport::Link>(seed % testsupport::kLinks);
  SCOPED_TRACE(std::string("seed ") + std::to_string(seed) + ", " + testsupport::LinkName(link));
  Prepare(link, seed);
  testsupport::Monkey user(seed);
  testsupport::MonkeyApp<ui::HeadlessApplication> app;
  const testsupport::Outcome o = Run(app, user);
  testsupport::CheckOutcome(o);
  std::printf("seed %u, %s: %d actions, %zu bytes at the cutter, %zu reported sent, %d failures shown\n",
              seed, testsupport::LinkName(link), user.Actions(), o.Received.size(), o.SentSizes.size(),
              o.FailuresReported);
  std::printf("  actions: %s\n", user.Trace().c_str());
  for (const std::string& m : o.Messages) std::printf("  told: %s\n", m.c_str());
}

INSTANTIATE_TEST_SUITE_P(Seeds, Monkey, ::testing::ValuesIn(testsupport::Seeds()));

}  // namespace
#endif
