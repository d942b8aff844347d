/*
 * Tests of the headless application loop. Post queues work from any thread, and ProcessMessages
 * runs the queued work on the calling thread. Timers fire while RunFor or RunUntil pump the loop.
 * A timer change made on another thread is carried out on the window thread later. An exception
 * that escapes a posted item goes to OnException, and the loop continues.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ui/headless/HeadlessApplication.h"

using namespace std::chrono_literals;

// The 100 posts come from another thread, which is joined before anything runs. All of them then
// run on the test thread, in the order they were posted.
TEST(HeadlessApplication, PostedWorkRunsOnWindowThreadInOrder) {
  ui::HeadlessApplication app;
  std::vector<int> seen;
  std::thread::id ran_on;
  std::thread t([&] {
    for (int i = 0; i < 100; ++i) app.Post([&, i] {
        seen.push_back(i);
        ran_on = std::this_thread::get_id();
      });
  });
  t.join();
  app.ProcessMessages();
  ASSERT_EQ(seen.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

// The interval is 200 ms and the timer is restarted every 50 ms, so no full interval passes during
// the 500 ms run. Once the restarts stop, it fires within 2 s.
TEST(HeadlessApplication, TimerFiresAndRestartFromOtherThreadDefersIt) {
  ui::HeadlessApplication app;
  auto timer = app.CreateTimer();
  int fired = 0;
  timer->OnTimer = [&] { ++fired; };
  timer->SetInterval(200);
  timer->SetEnabled(true);
  // Restarting from another thread every 50 ms keeps the timer from firing.
  std::atomic<bool> stop{false};
  std::thread kicker([&] {
    while (!stop) {
      timer->Restart();
      std::this_thread::sleep_for(50ms);
    }
  });
  app.RunFor(500ms);
  stop = true;
  kicker.join();
  EXPECT_EQ(fired, 0);
  EXPECT_TRUE(app.RunUntil([&] { return fired > 0; }, 2s));
}

// A change made from another thread reaches the timer on the window thread
// later; a timer destroyed meanwhile is left alone (the sanitizer build sees
// any touch of the freed timer).
TEST(HeadlessApplication, ChangeFromOtherThreadToATimerThatIsGoneIsDropped) {
  // Each of the 20 timers is changed from another thread and destroyed before the loop has run. A
  // new timer afterwards must still fire.
  ui::HeadlessApplication app;
  for (int i = 0; i < 20; ++i) {
    auto timer = app.CreateTimer();
    timer->SetInterval(10);
    std::thread t([&] {
      timer->SetEnabled(true);
      timer->Restart();
      timer->SetInterval(20);
    });
    t.join();
    timer.reset();
  }
  int fired = 0;
  auto other = app.CreateTimer();
  other->OnTimer = [&] { ++fired; };
  other->SetInterval(10);
  other->SetEnabled(true);
  EXPECT_TRUE(app.RunUntil([&] { return fired > 0; }, 2s));
}

// The handler receives the what() text "boom", and the item posted after the throwing one still
// runs.
TEST(HeadlessApplication, EscapingExceptionGoesToEventAndLoopGoesOn) {
  ui::HeadlessApplication app;
  std::string message;
  app.OnException = [&](const std::exception_ptr&, const std::string& m) { message = m; };
  bool second = false;
  app.Post([] { throw std::runtime_error("boom"); });
  app.Post([&] { second = true; });
  app.ProcessMessages();
  EXPECT_EQ(message, "boom");
  EXPECT_TRUE(second);
}
