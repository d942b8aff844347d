// The impatient user on the headless window layer: one run of the whole
// program per seed, each in a network namespace of its own.
#ifndef _WIN32
#include "monkey/Monkey.h"

#include "ui/headless/HeadlessApplication.h"

namespace {

class Monkey : public monkey::MonkeyFixture, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(Monkey, RunEndsInTimeAndNoPartialCutPassesForSent) {
  if (linktest::RunInOwnNetwork()) return;
  const uint32_t seed = GetParam();
  const monkey::Link link = static_cast<monkey::Link>(seed % monkey::kLinks);
  SCOPED_TRACE(std::string("seed ") + std::to_string(seed) + ", " + monkey::LinkName(link));
  Prepare(link, seed);
  monkey::Monkey user(seed);
  monkey::MonkeyApp<ui::HeadlessApplication> app;
  const monkey::Outcome o = Run(app, user);
  monkey::CheckOutcome(o);
  std::printf("seed %u, %s: %d actions, %zu bytes at the cutter, %zu reported sent, %d failures shown\n",
              seed, monkey::LinkName(link), user.Actions(), o.Received.size(), o.SentSizes.size(),
              o.FailuresReported);
  std::printf("  actions: %s\n", user.Trace().c_str());
  for (const std::string& m : o.Messages) std::printf("  told: %s\n", m.c_str());
}

INSTANTIATE_TEST_SUITE_P(Seeds, Monkey, ::testing::ValuesIn(monkey::Seeds()));

}  // namespace
#endif
