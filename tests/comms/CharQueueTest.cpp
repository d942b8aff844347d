#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "comms/SerialPort.h"
#include "testsupport/HangGuard.h"
#include "ui/headless/HeadlessApplication.h"

using namespace std::chrono_literals;

namespace {

// True when the future is still waiting after a short while: proof that a
// Put blocks (a broken queue finishes at once and fails the check).
template <class T>
bool StillWaiting(std::future<T>& f) {
  return f.wait_for(200ms) == std::future_status::timeout;
}

}  // namespace

TEST(CharQueue, CapacityNHoldsNMinusOneInOrderAcrossTheWrap) {
  for (int32_t capacity : {2, 5, 64}) {
    SCOPED_TRACE(capacity);
    TCharQueue q(capacity);
    // Run the ring round several times so head and tail wrap.
    for (int round = 0; round < 3; ++round) {
      EXPECT_TRUE(q.IsEmpty());
      for (int i = 0; i < capacity - 1; ++i) ASSERT_TRUE(q.Put(static_cast<uint8_t>(round * 50 + i)));
      EXPECT_EQ(q.Count(), capacity - 1);
      EXPECT_FALSE(q.IsEmpty());
      for (int i = 0; i < capacity - 1; ++i) EXPECT_EQ(q.Get(), round * 50 + i);
      EXPECT_EQ(q.Get(), -1);
    }
  }
}

TEST(CharQueue, GetBlockFillsTheBufferFromItsStartUpToItsLength) {
  TCharQueue q(10);
  for (uint8_t c : {'a', 'b', 'c', 'd', 'e'}) q.Put(c);
  std::string buf(3, '\0');
  EXPECT_EQ(q.GetBlock(buf), 3);
  EXPECT_EQ(buf, "abc");
  buf.assign(8, '-');
  EXPECT_EQ(q.GetBlock(buf), 2);
  EXPECT_EQ(buf, "de------");
  EXPECT_EQ(q.GetBlock(buf), 0);
  EXPECT_EQ(q.Count(), 0);
  q.Put('x');
  q.Clear();
  EXPECT_TRUE(q.IsEmpty());
  EXPECT_EQ(q.Get(), -1);
}

TEST(CharQueue, FullQueuePutWaitsUntilAByteIsTaken) {
  TCharQueue q(20000);
  for (int i = 0; i < 19999; ++i) ASSERT_TRUE(q.Put(static_cast<uint8_t>(i)));
  auto put = std::async(std::launch::async, [&] { return q.Put(0xAB); });
  ASSERT_TRUE(StillWaiting(put));
  EXPECT_EQ(q.Get(), 0);
  ASSERT_EQ(put.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(put.get());
  EXPECT_EQ(q.Count(), 19999);
  int last = -1;
  for (int v; (v = q.Get()) >= 0;) last = v;
  EXPECT_EQ(last, 0xAB);
}

TEST(CharQueue, FullQueuePutGivesUpWhenThePortCloses) {
  TCharQueue q(3);
  q.Put('1');
  q.Put('2');
  auto put = std::async(std::launch::async, [&] { return q.Put('3'); });
  ASSERT_TRUE(StillWaiting(put));
  q.SetPortOpen(false);
  ASSERT_EQ(put.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(put.get());
  // While the port is closed a full queue does not wait at all.
  EXPECT_FALSE(q.Put('4'));
  // Reopened, a Put waits again (and gives up again on the next close).
  q.SetPortOpen(true);
  auto again = std::async(std::launch::async, [&] { return q.Put('5'); });
  ASSERT_TRUE(StillWaiting(again));
  q.SetPortOpen(false);
  EXPECT_FALSE(again.get());
}

TEST(CharQueue, PutBlockTakesWhatFitsAndNeverWaits) {
  TCharQueue q(6);
  const uint8_t bytes[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  EXPECT_EQ(q.PutBlock(bytes, 3), 3);
  EXPECT_EQ(q.Room(), 2);
  // Only two of the next four fit; the call returns at once all the same.
  EXPECT_EQ(q.PutBlock(bytes + 3, 4), 2);
  EXPECT_EQ(q.Room(), 0);
  EXPECT_EQ(q.PutBlock(bytes + 5, 1), 0);
  std::string got(8, '\0');
  EXPECT_EQ(q.GetBlock(got), 5);
  EXPECT_EQ(got.substr(0, 5), "abcde");
}

// A full queue that nobody empties: the wait for room ends once port waits
// are cancelled (the window is closing), on the window thread and off it.
TEST(CharQueue, FullQueuePutGivesUpOnceWaitsAreCancelled) {
  for (bool onWindowThread : {true, false}) {
    SCOPED_TRACE(onWindowThread ? "window thread" : "another thread");
    testsupport::HangGuard guard(std::chrono::seconds(60), "a Put into a full queue");
    ui::HeadlessApplication app;
    ui::InstallApplication(&app);
    TCharQueue q(2);
    q.Put('a');
    if (onWindowThread) {
      app.Post([] { SetPortWaitsCancelled(true); });
      EXPECT_FALSE(q.Put('b'));
    } else {
      auto put = std::async(std::launch::async, [&] { return q.Put('b'); });
      ASSERT_TRUE(StillWaiting(put));
      SetPortWaitsCancelled(true);
      const bool ended = put.wait_for(10s) == std::future_status::ready;
      EXPECT_TRUE(ended);
      if (!ended) q.SetPortOpen(false);  // lets the future end
      EXPECT_FALSE(put.get());
    }
    EXPECT_EQ(q.Count(), 1);
    SetPortWaitsCancelled(false);
    ui::InstallApplication(nullptr);
  }
}

TEST(CharQueue, PutOnTheWindowThreadKeepsProcessingWindowMessages) {
  ui::HeadlessApplication app;
  ui::InstallApplication(&app);
  TCharQueue q(2);
  q.Put('a');
  // Only a window message takes the byte that makes room.
  bool handled = false;
  app.Post([&] {
    handled = true;
    q.Get();
  });
  EXPECT_TRUE(q.Put('b'));
  EXPECT_TRUE(handled);
  EXPECT_EQ(q.Get(), 'b');
  ui::InstallApplication(nullptr);
}

TEST(CharQueue, TwoThreadsMoveAMillionBytesWithoutLossOrReordering) {
  constexpr int kTotal = 1000000;
  TCharQueue q(97);
  std::thread producer([&] {
    for (int i = 0; i < kTotal; ++i) q.Put(static_cast<uint8_t>((i * 7 + i / 256) & 0xFF));
  });
  int received = 0;
  bool inOrder = true;
  std::string block(13, '\0');
  auto deadline = std::chrono::steady_clock::now() + 120s;
  while (received < kTotal && std::chrono::steady_clock::now() < deadline) {
    // Alternate single takes and block takes: both must keep the order.
    int n = 0;
    if (received % 2 == 0) {
      int v = q.Get();
      if (v >= 0) {
        block[0] = static_cast<char>(v);
        n = 1;
      }
    } else {
      n = q.GetBlock(block);
    }
    for (int k = 0; k < n; ++k, ++received)
      if (static_cast<uint8_t>(block[k]) != static_cast<uint8_t>((received * 7 + received / 256) & 0xFF))
        inOrder = false;
    if (n == 0) std::this_thread::yield();
  }
  producer.join();
  EXPECT_EQ(received, kTotal);
  EXPECT_TRUE(inOrder);
  EXPECT_TRUE(q.IsEmpty());
}
