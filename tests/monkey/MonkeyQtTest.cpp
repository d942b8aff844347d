// The impatient user on the Qt backend (real widgets on Qt's offscreen
// platform, real modal message boxes): one run per seed, each in a network
// namespace of its own.
#include <cstdlib>

#include "app_qt/ScriptedQtApplication.h"
#include "monkey/Monkey.h"

namespace {

class QtMonkey : public monkey::MonkeyFixture, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(QtMonkey, RunEndsInTimeAndNoPartialCutPassesForSent) {
  if (linktest::RunInOwnNetwork()) return;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const uint32_t seed = GetParam();
  const monkey::Link link = static_cast<monkey::Link>(seed % monkey::kLinks);
  SCOPED_TRACE(std::string("seed ") + std::to_string(seed) + ", " + monkey::LinkName(link));
  Prepare(link, seed);
  monkey::Monkey user(seed);
  monkey::MonkeyApp<qttest::ScriptedQtApplication> app;
  const monkey::Outcome o = Run(app, user);
  monkey::CheckOutcome(o);
  std::printf("seed %u, %s: %d actions, %zu bytes at the cutter, %zu reported sent, %d failures shown\n",
              seed, monkey::LinkName(link), user.Actions(), o.Received.size(), o.SentSizes.size(),
              o.FailuresReported);
  std::printf("  actions: %s\n", user.Trace().c_str());
  for (const std::string& m : o.Messages) std::printf("  told: %s\n", m.c_str());
}

// Fewer seeds than headless: a Qt run costs more.
INSTANTIATE_TEST_SUITE_P(Seeds, QtMonkey, ::testing::ValuesIn(monkey::Seeds("1-8")));

}  // namespace
