#include "support/FlagHold.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>

namespace {

// A busy flag is down again however the scope that held it ends, also when
// an exception leaves it; otherwise the operation it guards never runs again.
TEST(FlagHold, LowersTheFlagHoweverTheScopeEnds) {
  bool running = false;
  std::atomic<int32_t> busy{0};
  std::atomic<bool> querying{false};
  try {
    const auto hold = support::RaiseFlag(running);
    EXPECT_TRUE(running);
    ASSERT_EQ(busy.exchange(1), 0);
    const support::FlagHold release(busy);
    querying = true;
    const support::FlagHold done(querying);
    throw std::runtime_error("step failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(running);
  EXPECT_EQ(busy.load(), 0);
  EXPECT_FALSE(querying.load());
}

}  // namespace
