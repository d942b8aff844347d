/*
 * Tests of exception reporting on the headless application. InstallExceptionHooks sets the
 * application's OnException and replaces the C++ terminate handler, and RemoveExceptionHooks
 * undoes both. Every report also goes to the observer set with SetReportObserverForTests, here
 * Record, which appends (place, text) pairs to g_seen. The fixture clears g_seen and installs the
 * application and the observer before each test. Afterwards it removes the hooks, then the
 * observer, then the application.
 */
#include "ui/ExceptionReporting.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <vector>

#include "support/Exceptions.h"
#include "ui/headless/HeadlessApplication.h"

namespace {

// Record appends under this lock, so reports made on different threads go into g_seen one at a
// time.
std::mutex g_seenLock;
std::vector<std::pair<std::string, std::string>> g_seen;

void Record(const std::string& place, const std::string& text) {
  std::lock_guard<std::mutex> lock(g_seenLock);
  g_seen.emplace_back(place, text);
}

class ExceptionReportingTest : public ::testing::Test {
 protected:
  ui::HeadlessApplication app_;
  void SetUp() override {
    g_seen.clear();
    ui::InstallApplication(&app_);
    SetReportObserverForTests(Record);
  }
  void TearDown() override {
    RemoveExceptionHooks();
    SetReportObserverForTests(nullptr);
    ui::InstallApplication(nullptr);
  }
};

// Of the four posted items, two throw: support::EZeroDivide and a plain int. Each throw gives one
// report at "TExceptionReporting.AppException", so there are two reports in all. Items 2 and 3
// still run, in posting order. The text of the int's report is not checked.
TEST_F(ExceptionReportingTest, HandlerExceptionIsDiscardedAndTheNextEventRuns) {
  InstallExceptionHooks();
  ASSERT_TRUE(app_.OnException);
  std::vector<int> ran;
  app_.Post([&] {
    ran.push_back(1);
    throw support::EZeroDivide();
  });
  app_.Post([&] { ran.push_back(2); });
  app_.Post([&] { throw 42; });
  app_.Post([&] { ran.push_back(3); });
  app_.ProcessMessages();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].first, "TExceptionReporting.AppException");
  EXPECT_EQ(g_seen[0].second, "Floating point division by zero");
  EXPECT_EQ(g_seen[1].first, "TExceptionReporting.AppException");
}

// With a 1 ms interval, ticks reaching 3 shows that the timer kept running after its handler threw
// on the first tick. The reported text comes from support::EOverflow.
TEST_F(ExceptionReportingTest, TimerHandlerExceptionLeavesTheTimerRunning) {
  InstallExceptionHooks();
  auto timer = app_.CreateTimer();
  int ticks = 0;
  timer->OnTimer = [&] {
    if (++ticks == 1) throw support::EOverflow();
  };
  timer->SetInterval(1);
  timer->SetEnabled(true);
  EXPECT_TRUE(app_.RunUntil([&] { return ticks >= 3; }, std::chrono::seconds(30)));
  timer->SetEnabled(false);
  ASSERT_FALSE(g_seen.empty());
  EXPECT_EQ(g_seen[0].second, "Floating point overflow");
}

// GetExceptionReporting returns the same object on each call. Removing the hooks must bring back
// the exact terminate handler that was in place before they were installed.
TEST_F(ExceptionReportingTest, HooksComeAndGo) {
  std::terminate_handler before = std::get_terminate();
  EXPECT_FALSE(app_.OnException);
  InstallExceptionHooks();
  EXPECT_EQ(GetExceptionReporting(), GetExceptionReporting());
  EXPECT_TRUE(app_.OnException);
  EXPECT_NE(std::get_terminate(), before);
  RemoveExceptionHooks();
  EXPECT_FALSE(app_.OnException);
  EXPECT_EQ(std::get_terminate(), before);
}

// An observer that throws must not make ReportException throw, whether or not an exception pointer
// is passed.
TEST_F(ExceptionReportingTest, ReportNeverRaises) {
  SetReportObserverForTests([](const std::string&, const std::string&) { throw 1; });
  EXPECT_NO_THROW(ReportException("TCommThread.execute", "Error reading from serial port",
                                  std::make_exception_ptr(support::EInvalidOp())));
  SetReportObserverForTests(nullptr);
  EXPECT_NO_THROW(ReportException("TSerial.write_comm", "Error writing to serial port"));
}

// The text is "Unhandled exception" followed directly by the description. A non-standard exception
// gives "Unknown exception", and a null pointer adds nothing. A 5000-character what() is cut to
// its first 1024 characters.
TEST(UnhandledText, DescriptionFollowsWithoutBlankAndIsCut) {
  EXPECT_EQ(UnhandledExceptionText(std::make_exception_ptr(std::runtime_error("boom"))),
            "Unhandled exceptionboom");
  EXPECT_EQ(UnhandledExceptionText(std::make_exception_ptr(42)),
            "Unhandled exceptionUnknown exception");
  EXPECT_EQ(UnhandledExceptionText(nullptr), "Unhandled exception");
  std::string longText(5000, 'x');
  EXPECT_EQ(UnhandledExceptionText(std::make_exception_ptr(std::runtime_error(longText))),
            "Unhandled exception" + std::string(1024, 'x'));
}

void PrintReport(const std::string& place, const std::string& text) {
  std::fprintf(stderr, "REPORT %s|%s\n", place.c_str(), text.c_str());
  std::fflush(stderr);
}

// The exception escapes the thread's function, so std::terminate runs the installed hook. The hook
// reports to PrintReport at place "ExceptHandler" before the process ends.
void EscapeEverything() {
  InstallExceptionHooks();
  SetReportObserverForTests(PrintReport);
  std::thread([] { throw std::runtime_error("lost"); }).join();
}

TEST(UnhandledDeathTest, TerminateHookReportsThenTheProcessEnds) {
  // A thread is started inside the death test, so gtest's threadsafe style re-runs the test binary
  // for the child instead of forking the running process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(EscapeEverything(), "REPORT ExceptHandler\\|Unhandled exceptionlost");
}

}  // namespace
