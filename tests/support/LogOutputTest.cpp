/*
 * Checks TLogOutput against real files in a scratch folder. Each case builds a writer for a folder
 * and base name, writes texts, then reads the file back and splits it at CR LF. A new file starts
 * with a "File Created" header carrying the short date. Each writer object adds a "File Opened"
 * line on its first write, and each text normally gets a time stamp in front. Other cases cover
 * rotation to numbered files by size and by header age, a removed folder, and two threads or two
 * processes writing at once. The fixture resets the locale signs before each case.
 */
#include "support/LogOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <thread>


#include "platform/FileAccess.h"
#include "support/Conversions.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/TwoProcesses.h"

namespace {

class LogOutputTest : public ::testing::Test {
 protected:
  testsupport::NativePlatform platform_;
  testsupport::ScratchFolder scratch_;
  // The scratch path already ends in a separator, so File("T.log") equals the FileName of a writer
  // with base name "T".
  std::string File(const std::string& name) const { return scratch_.Path() + name; }
  // Expected first line of a file created on day number days. The CR LF is included, so tests
  // compare it with lines[0] + "\r\n".
  std::string Header(double days) const { return "File Created " + ShortDateText(days) + "\r\n"; }
  // Regex for the stamp: day of month and a dot, then hours, minutes and seconds joined by the
  // locale's time separator, then milliseconds after a dot. With ':' as separator it matches
  // "14.09:03:07.045".
  std::string StampPattern() const {
    std::string s(1, LocaleTimeSeparator());
    return R"(\d\d\.\d\d)" + s + R"(\d\d)" + s + R"(\d\d\.\d{3})";
  }
  // Runs before each case so signs left by an earlier case, such as the one that replaces the
  // short date format, do not carry over.
  void SetUp() override { ResetLocaleSignsForTests(); }
};

// The first write to a missing file gives exactly three lines: the header, "File Opened" and the
// stamped text.
TEST_F(LogOutputTest, FirstWriteGivesHeaderOpenedLineAndStampedText) {
  TLogOutput log(scratch_.Path(), "T");
  EXPECT_EQ(log.FileName(), File("T.log"));
  log.Write("connected");
  std::string text = testsupport::ReadFile(File("T.log"));
  auto lines = testsupport::CrLfLines(text);
  ASSERT_EQ(lines.size(), 3u) << text;
  EXPECT_EQ(lines[0] + "\r\n", Header(NowDays()));
  EXPECT_EQ(lines[1], "File Opened");
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(StampPattern() + ":connected"))) << lines[2];
  // The stamp carries today's day of month.
  EXPECT_EQ(std::stoi(lines[2].substr(0, 2)), LocalNow().day % 100);

  // A second process (a new object) opens the file again: no second header.
  TLogOutput again(scratch_.Path(), "T");
  // The new object writes "File Opened" again before its own text, so its two lines follow the
  // first three.
  again.Write("more");
  lines = testsupport::CrLfLines(testsupport::ReadFile(File("T.log")));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3], "File Opened");
  EXPECT_TRUE(std::regex_match(lines[4], std::regex(StampPattern() + ":more")));
}

// The cases show the stamp rule. A text whose first character is a digit and whose third is a dot
// is written as it stands. Every other text, the empty one too, gets a stamp. Trailing line ends
// collapse to one. With the last argument false, text waits in memory until a write containing CR
// arrives.
TEST_F(LogOutputTest, StampRulesLineEndsAndHeldText) {
  TLogOutput log(scratch_.Path(), "T");
  struct Case {
    const char* text;
    bool stamped;
  } cases[] = {
      {"ab", true},           {"1x3", true},  {"4.x", true}, {"14.09:03:07.045:connected", false},
      {"0a.b", false},        {"3..", false}, {"", true},    {"x", true},
  };
  for (const auto& c : cases) log.Write(c.text);
  // Both CR LF pairs at the end give a single line "two ends", with no empty line after it.
  log.Write("two ends\r\n\r\n");
  log.Write("held ", false, false);  // no CR: nothing reaches the file yet
  // The size is taken after the first held write, to show that the second held write adds nothing
  // to the file either.
  size_t before = testsupport::ReadFile(File("T.log")).size();
  log.Write("more held", false, false);
  EXPECT_EQ(testsupport::ReadFile(File("T.log")).size(), before);
  // A default write flushes the held text with its own stamped text after it, all on one line.
  log.Write("joined");
  // With the last argument true the text goes out at once and without a stamp.
  log.Write("raw line", false, true);
  log.Write("status ", false, false);
  // A lone CR LF flushes "status " as a line of its own.
  log.Write("\r\n", false, false);

  auto lines = testsupport::CrLfLines(testsupport::ReadFile(File("T.log")));
  // Two opening lines, one line per case, then "two ends", the joined line, "raw line" and "status
  // ".
  ASSERT_EQ(lines.size(), 2u + std::size(cases) + 4u);
  size_t i = 2;
  for (const auto& c : cases) {
    const std::string& l = lines[i++];
    // Dots in the case text are escaped so they only match a literal dot in the line.
    if (c.stamped)
      EXPECT_TRUE(std::regex_match(l, std::regex(StampPattern() + ":" + std::regex_replace(
                                                     c.text, std::regex(R"([.])"), R"(\.)"))))
          << l;
    else
      EXPECT_EQ(l, c.text);
  }
  EXPECT_TRUE(std::regex_match(lines[i++], std::regex(StampPattern() + ":two ends")));
  // The stamp goes in front of the second call's own text, behind the held text.
  EXPECT_TRUE(std::regex_match(lines[i++], std::regex("held more held" + StampPattern() + ":joined")))
      << lines[i - 1];
  EXPECT_EQ(lines[i++], "raw line");
  EXPECT_EQ(lines[i++], "status ");
}

// An empty folder becomes "./", and a folder without a trailing backslash gets one. Changing the
// extension or the base name rebuilds the file name.
TEST_F(LogOutputTest, EmptyFolderMeansCurrentFolder) {
  TLogOutput log("", "X");
  EXPECT_EQ(log.FileName(), "./X.log");
  TLogOutput noSlash("C:\\logs", "X");
  EXPECT_EQ(noSlash.FileName(), "C:\\logs\\X.log");
  noSlash.SetExtension("txt");
  noSlash.SetBaseName("Y");
  EXPECT_EQ(noSlash.FileName(), "C:\\logs\\Y.txt");
}

TEST_F(LogOutputTest, ShortFileGetsItsHeaderWrittenOverItsStart) {
  // Four bytes are shorter than the header. The header written over the file's start leaves
  // nothing of them, so the file reads like a fresh one.
  testsupport::WriteFile(File("T.log"), "junk");
  TLogOutput log(scratch_.Path(), "T");
  log.Write("x");
  auto lines = testsupport::CrLfLines(testsupport::ReadFile(File("T.log")));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0] + "\r\n", Header(NowDays()));
  EXPECT_EQ(lines[1], "File Opened");
}

// A file of the given size made of a header and filler lines.
std::string FileOfSize(const std::string& header, size_t size) {
  // Precondition: size is at least the header's length. Lines of 40 bytes (38 'f' plus CR LF) are
  // added while one more still fits, then 'g' pads to the exact size. For example, a 25-byte
  // header and size 1000 give 24 lines, 985 bytes, then 15 'g'.
  std::string s = header;
  while (s.size() + 40 <= size) s += std::string(38, 'f') + "\r\n";
  s += std::string(size - s.size(), 'g');
  return s;
}

// The size is checked before the write. So a file of exactly FMaxSize bytes stays, even though
// this write takes it past the limit, while one byte more rotates it. The write that finds the
// file too big still appends "File Opened" and its line to the old file, which then becomes
// T1.log. T.log is absent until the next write makes a fresh one.
TEST_F(LogOutputTest, RotatesAfterTheWriteOnceAboveMaxSize) {
  const double today = NowDays();
  for (int extra : {0, 1}) {
    SCOPED_TRACE(extra);
    testsupport::ScratchFolder folder;
    std::string name = folder.Path() + "T.log";
    testsupport::WriteFile(name, FileOfSize(Header(today), 1000 + extra));
    TLogOutput log(folder.Path(), "T");
    log.FMaxSize = 1000;
    log.Write("last of the old file");
    std::string rotated = folder.Path() + "T1.log";
    if (extra == 0) {
      EXPECT_FALSE(testsupport::FileExists(rotated));
      continue;
    }
    ASSERT_TRUE(testsupport::FileExists(rotated));
    EXPECT_FALSE(testsupport::FileExists(name));
    std::string old = testsupport::ReadFile(rotated);
    EXPECT_NE(old.find("last of the old file\r\n"), std::string::npos);
    // 13 is the length of "File Opened\r\n", and what follows it is the stamped last line. So the
    // old file holds the 1001 original bytes plus exactly this writer's output.
    EXPECT_EQ(old.size(), 1001u + 13u + old.substr(old.rfind("File Opened") + 13).size());
    log.Write("first of the new file");
    auto lines = testsupport::CrLfLines(testsupport::ReadFile(name));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0] + "\r\n", Header(NowDays()));
  }
}

// Starts from no file with a 200-byte limit. The cap of 100 writes keeps the loop finite if
// rotation never happens.
TEST_F(LogOutputTest, RotatesWhileOpenWhenTheFileGrows) {
  TLogOutput log(scratch_.Path(), "T");
  log.FMaxSize = 200;
  int writes = 0;
  while (!testsupport::FileExists(File("T1.log")) && writes < 100) {
    log.Write("line " + std::to_string(writes++));
  }
  ASSERT_TRUE(testsupport::FileExists(File("T1.log")));
  std::string old = testsupport::ReadFile(File("T1.log"));
  // Size was checked before the write that went above: that write still appended.
  EXPECT_GT(old.size(), 200u);
  // The write that triggered rotation is found in T1.log.
  EXPECT_NE(old.find("line " + std::to_string(writes - 1) + "\r\n"), std::string::npos);
  log.Write("next");
  auto lines = testsupport::CrLfLines(testsupport::ReadFile(File("T.log")));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "File Opened");
}

// T1 to T15 already exist, and T.log is one byte over 3 MiB with FMaxSize left as constructed.
// Rotation moves each Tn to Tn+1, drops the old T15 and creates no T16.
TEST_F(LogOutputTest, RotationShiftsNumberedFilesAndDropsTheOldest) {
  for (int n = 1; n <= 15; ++n) testsupport::WriteFile(File("T" + std::to_string(n) + ".log"), "old " + std::to_string(n));
  testsupport::WriteFile(File("T.log"), FileOfSize(Header(NowDays()), 3145729));
  TLogOutput log(scratch_.Path(), "T");
  log.Write("closing line");
  EXPECT_FALSE(testsupport::FileExists(File("T.log")));
  EXPECT_FALSE(testsupport::FileExists(File("T16.log")));
  std::string first = testsupport::ReadFile(File("T1.log"));
  EXPECT_EQ(first.size(), 3145729u + 13u + first.substr(first.rfind("File Opened") + 13).size());
  for (int n = 2; n <= 15; ++n)
    EXPECT_EQ(testsupport::ReadFile(File("T" + std::to_string(n) + ".log")), "old " + std::to_string(n - 1));
  log.Write("fresh");
  auto lines = testsupport::CrLfLines(testsupport::ReadFile(File("T.log")));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].substr(0, 13), "File Created ");
}

// A header six days old keeps the file. Seven or more days, or a date that does not parse, rotates
// it. Either way the first write of this process lands after the old content in the kept file, so
// rotation by age follows that write.
TEST_F(LogOutputTest, RotatesByAgeOfTheHeaderDate) {
  const double today = std::floor(NowDays());
  struct Case {
    std::string header;
    bool rotated;
  } cases[] = {
      {Header(today - 6), false},
      {Header(today - 7), true},
      {Header(today - 30), true},
      {Header(today), false},
      {"File Created not a date\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    testsupport::ScratchFolder folder;
    testsupport::WriteFile(folder.Path() + "T.log", c.header + "earlier\r\n");
    TLogOutput log(folder.Path(), "T");
    log.Write("first of this process");
    EXPECT_EQ(testsupport::FileExists(folder.Path() + "T1.log"), c.rotated);
    std::string kept = testsupport::ReadFile(folder.Path() + (c.rotated ? "T1.log" : "T.log"));
    // 9 is the length of "earlier\r\n".
    EXPECT_EQ(kept.substr(0, c.header.size() + 9), c.header + "earlier\r\n");
    EXPECT_NE(kept.find("first of this process"), std::string::npos);
  }
}

// Short-date formats longer than ten characters (as some locales have): the
// age is still read from the whole date in the header.
TEST_F(LogOutputTest, LongShortDateFormatRotatesByTheDateItParsed) {
  // Dates forwards every call to the wrapped environment except Formats, where it replaces the
  // short date format with picture_.
  class Dates : public platform::Environment {
   public:
    Dates(std::unique_ptr<platform::Environment> inner, std::string picture)
        : inner_(std::move(inner)), picture_(std::move(picture)) {}
    std::optional<std::string> Get(const std::string& n) override { return inner_->Get(n); }
    bool Set(const std::string& n, const std::string& v) override { return inner_->Set(n, v); }
    std::string ExecutablePath() override { return inner_->ExecutablePath(); }
    std::string TempFolder() override { return inner_->TempFolder(); }
    std::string AppDataFolder() override { return inner_->AppDataFolder(); }
    platform::LocalTime Now() override { return inner_->Now(); }
    platform::LocaleFormats Formats() override {
      platform::LocaleFormats f = inner_->Formats();
      f.shortDateFormat = picture_;
      return f;
    }

   private:
    std::unique_ptr<platform::Environment> inner_;
    std::string picture_;
  };
  // Both pictures give dates longer than ten characters, which the assertion below checks before
  // any case runs.
  for (const char* picture : {"dd. MM. yyyy", "yyyy. MM. dd."}) {
    auto p = platform::CreateNativePlatform();
    // The environment is swapped before NativePlatform takes the platform, and the locale signs
    // are reset afterwards, so ShortDateText and the writer see the replaced picture.
    p->environment = std::make_unique<Dates>(std::move(p->environment), picture);
    testsupport::NativePlatform dates(std::move(p));
    ResetLocaleSignsForTests();
    const double today = std::floor(NowDays());
    ASSERT_GT(ShortDateText(today).size(), 10u) << ShortDateText(today);
    struct Case {
      double age;
      bool rotated;
    } cases[] = {{0, false}, {6, false}, {7, true}, {400, true}};
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(picture) + ", " + std::to_string(c.age) + " days old");
      testsupport::ScratchFolder folder;
      testsupport::WriteFile(folder.Path() + "T.log", Header(today - c.age) + "earlier\r\n");
      TLogOutput log(folder.Path(), "T");
      log.Write("first of this process");
      EXPECT_EQ(testsupport::FileExists(folder.Path() + "T1.log"), c.rotated);
      // Created returns the day number read back from the header, so the whole long date was
      // parsed, not only its first ten characters.
      EXPECT_DOUBLE_EQ(log.Created(), today - c.age);
    }
  }
  // Reset once more so later cases do not keep signs taken from the replaced picture.
  ResetLocaleSignsForTests();
}

// Two writers that share nothing but the file, started together on a log
// that does not exist yet: one header, each writer's "File Opened", every
// line whole and in its writer's order. (Processes on POSIX; on Windows two
// objects with their own handles, which the sharing rules treat alike.)
TEST_F(LogOutputTest, TwoProcessesWritingAtOnceKeepEveryLine) {
  const int kLines = 1000;
  const std::string folder = scratch_.Path();
  // Each writer builds its own TLogOutput, so the file is the only thing the two share.
  auto writer = [folder](char who) {
    TLogOutput log(folder, "T");
    for (int i = 0; i < kLines; ++i) log.Write(std::string(1, who) + " " + std::to_string(i) + " end");
  };
#ifdef _WIN32
  std::thread a(writer, 'A'), b(writer, 'B');
  a.join();
  b.join();
#else
  // The lambda runs once in each of two processes, with w set to 0 and 1. Both processes must exit
  // with code 0.
  auto codes = testsupport::RunInTwoProcesses([&writer](int w) {
    writer(w == 0 ? 'A' : 'B');
    return 0;
  });
  ASSERT_EQ(codes, (std::array<int, 2>{0, 0}));
#endif
  auto lines = testsupport::CrLfLines(testsupport::ReadFile(File("T.log")));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0] + "\r\n", Header(NowDays()));
  // Every line after the header must be "File Opened" or a whole stamped line. Each writer's
  // numbers must run 0, 1, 2 without gaps, so no line is lost, split or reordered.
  std::regex form(StampPattern() + ":([AB]) (\\d+) end");
  int next[2] = {0, 0}, opened = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i] == "File Opened") {
      ++opened;
      continue;
    }
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, form)) << "line " << i << ": " << lines[i];
    int who = m[1] == "A" ? 0 : 1;
    ASSERT_EQ(std::stoi(m[2]), next[who]++) << "line " << i;
  }
  // One "File Opened" per writer, and no rotation at the default size.
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(next[0], kLines);
  EXPECT_EQ(next[1], kLines);
  EXPECT_FALSE(testsupport::FileExists(File("T1.log")));
}

// The write made while the folder is gone is lost. The next write recreates the folder and the
// file, so the new file holds only the header, "File Opened" and "three".
TEST_F(LogOutputTest, RemovedFolderComesBack) {
  std::string folder = scratch_.Path() + "sub\\";
  CreateFolderChain(folder);
  TLogOutput log(folder, "T");
  log.Write("one");
  std::filesystem::remove_all(testsupport::Native(folder));
  log.Write("lost while the folder is gone");
  log.Write("three");
  auto lines = testsupport::CrLfLines(testsupport::ReadFile(folder + "T.log"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(StampPattern() + ":three")));
}

// Two threads share one object. After the two opening lines there must be exactly two times kLines
// lines, each one whole.
TEST_F(LogOutputTest, TwoThreadsLoseNoLineAndSplitNone) {
  TLogOutput log(scratch_.Path(), "T");
  const int kLines = 10000;
  auto writer = [&log](char who) {
    for (int i = 0; i < kLines; ++i) log.Write(std::string(1, who) + " " + std::to_string(i) + " end");
  };
  std::thread a(writer, 'A'), b(writer, 'B');
  a.join();
  b.join();
  auto lines = testsupport::CrLfLines(testsupport::ReadFile(File("T.log")));
  ASSERT_EQ(lines.size(), 2u + 2u * kLines);
  std::regex form(StampPattern() + ":([AB]) (\\d+) end");
  int next[2] = {0, 0};
  for (size_t i = 2; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, form)) << "line " << i << ": " << lines[i];
    int who = m[1] == "A" ? 0 : 1;
    // Each thread's lines arrive in its own order, none missing.
    ASSERT_EQ(std::stoi(m[2]), next[who]++);
  }
  EXPECT_EQ(next[0], kLines);
  EXPECT_EQ(next[1], kLines);
}

// The file the writer creates is writable by the current user and not open to other accounts.
TEST_F(LogOutputTest, NewLogFileIsOpenToNoOtherAccount) {
  TLogOutput log(scratch_.Path(), "T");
  log.Write("private");
  auto* access = platform::GetPlatform().access.get();
  EXPECT_TRUE(access->CurrentUserCanWrite(log.FileName()));
  EXPECT_FALSE(access->OpenToOthers(log.FileName()));
}

TEST(LogUnit, FolderAndBaseNameFromTheExecutable) {
  testsupport::NativePlatform p;
  // InitLogUnit takes the base name from the test executable and places the folder under the
  // AppData shell folder, which must then exist. The folder text keeps a trailing backslash, which
  // is stripped for FolderExists.
  InitLogUnit();
  std::string exe = p.Get().environment->ExecutablePath();
  std::string base = LogBaseName();
  EXPECT_EQ(base, "support_tests");
  std::string folder = LogFolder();
  EXPECT_EQ(folder, GetUserShellFolder("AppData") + "\\support_tests\\");
  EXPECT_TRUE(p.Get().files->FolderExists(folder.substr(0, folder.size() - 1)));
  // The single instance writes there.
  ResetLogOutputForTests();
  EXPECT_EQ(GetLogOutput(), GetLogOutput());
  EXPECT_EQ(GetLogOutput()->FileName(), folder + "support_tests.log");
  ResetLogOutputForTests();
}

}  // namespace
