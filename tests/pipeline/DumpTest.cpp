// The node dump: rows, subpath blocks, resolved handles and the dump's own
// direction of the quarter turn.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "pipeline/Main110.h"
#include "settings/CutterDriver.h"
#include "platform/Platform.h"
#include "settings/Option.h"
#include "settings/ZephPrinters.h"
#include "support/LogOutput.h"
#include "testsupport/TestLog.h"

namespace pipeline {
namespace {

using Rows = std::vector<std::string>;
const char* kHeader = "vnum\ttyp\tanch.x\ty\tleft.x\ty\tright.x\ty\tnext.x\ty\tcolor";

TFastList Line(long double x, long double y, int32_t vnum, int32_t color = 0) {
  TFastList r;
  r.Anch = {x, y};
  r.Next = {99, 99};  // ignored for a line
  r.VNum = vnum;
  r.Color = color;
  return r;
}

class DumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options.FOriginLocation = 1;  // ll: no turn without saved properties
  }
  void TearDown() override {
    if (logDir_.empty()) return;
    ResetLogOutputForTests();
    std::error_code ec;
    std::filesystem::remove_all(logDir_, ec);
  }
  std::filesystem::path logDir_;  // a test's own log folder, when it opens one
  Toption options;
  TPrinter printer{*platform::GetPlatform().spooler};
  Tmain110form form{options, printer};
};

TEST_F(DumpTest, EmptyListAndSubpathBlocks) {
  EXPECT_EQ(form.DumpRows(), Rows{kHeader});
  for (int path = 0; path < 2; ++path)
    for (int i = 1; i <= 3; ++i) form.FNodes.push_back(Line(i, path, i, 255));
  Rows want = {kHeader,
               "",
               "1\t0\t1\t0\t1\t0\t1\t0\t1\t0\t255",
               "2\t0\t2\t0\t2\t0\t2\t0\t2\t0\t255",
               "3\t0\t3\t0\t3\t0\t3\t0\t3\t0\t255",
               "",
               "1\t0\t1\t-1\t1\t-1\t1\t-1\t1\t-1\t255",
               "2\t0\t2\t-1\t2\t-1\t2\t-1\t2\t-1\t255",
               "3\t0\t3\t-1\t3\t-1\t3\t-1\t3\t-1\t255"};
  EXPECT_EQ(form.DumpRows(), want);
  EXPECT_EQ(form.DumpRows(), want);  // the list is not changed by dumping
  EXPECT_EQ(form.FNodes[0].Next.X, 99);
}

TEST_F(DumpTest, CurveControlPointsAndTurns) {
  TFastList c;
  c.Anch = {1, 2};
  c.Left = {2, 0};     // first control point (3, 2)
  c.Right = {1, 180};  // second control point (3, 5) from end (4, 5)
  c.Next = {4, 5};
  c.VNum = 2;
  c.Typ = 1;
  c.Color = 0xFF0000;
  form.FNodes.push_back(c);
  struct Case {
    const char* name;
    bool saved;
    uint32_t flags;
    uint8_t corner;
    std::string row;
  } cases[] = {
      {"no turn", false, 0, 1, "2\t1\t1\t-2\t3\t-2\t3\t-5\t4\t-5\t16711680"},
      // One quarter turn the dump's way: (x, y) becomes (-y, x).
      {"one turn", false, 0, 2, "2\t1\t2\t1\t2\t3\t5\t3\t5\t4\t16711680"},
      {"mirror X", true, cutter::kMirrorX, 1, "2\t1\t-1\t-2\t-3\t-2\t-3\t-5\t-4\t-5\t16711680"},
      {"three turns", true, 0, 0, "2\t1\t-2\t-1\t-2\t-3\t-5\t-3\t-5\t-4\t16711680"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    options.FDevModePresent = k.saved;
    options.FDevMode.fill(0);
    cutter::WriteU32(options.FDevMode.data(), options.FDevMode.size(),
                     cutter::kOrientationFlagsOffset, k.flags);
    options.FOriginLocation = k.corner;
    Rows rows = form.DumpRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], k.row);
  }
}

// A dump larger than one piece of output: standard output gets every row once,
// in order, and the log every row as a line of its own (CR LF), as the rows
// were written one by one.
TEST_F(DumpTest, LogAndCopyTakeEveryRowOnce) {
  for (int i = 0; i < 5000; ++i) {
    TFastList c = Line(i * 0.001L, 1.0L / 3, i % 7 + 1, i);
    c.Typ = i % 2;
    c.Left = {0.5L, i * 1.5L};
    c.Right = {0.25L, 90};
    form.FNodes.push_back(c);
  }
  const Rows rows = form.DumpRows();
  std::string want, wantLog;
  for (const std::string& row : rows) {
    want += row + "\n";
    wantLog += row + "\r\n";
  }
  ASSERT_GT(want.size(), 200000u);
  logDir_ = testsupport::OpenTestLogFolder("trimline-dump-", "dump");
  ResetLogOutputForTests();
  GetLogOutput()->FMaxSize = 1 << 30;  // one file, no rotation
  std::string copy;
  int pieces = 0;
  ASSERT_TRUE(form.DumpTo([&](std::string_view text) {
    copy += text;
    ++pieces;
  }));
  EXPECT_GT(pieces, 1);
  EXPECT_EQ(copy, want);
  const std::string log = testsupport::ReadLogFolder(logDir_);
  EXPECT_EQ(testsupport::CountOf(log, wantLog), 1);
  EXPECT_EQ(log.substr(log.size() - wantLog.size()), wantLog);
}

}  // namespace
}  // namespace pipeline
