/*
 * Checks the text, number and date helpers against worked cases: field extraction, TextToReal's
 * lenient parsing, FormatReal and FormatFixed output and their round trip, printable escapes with
 * run compression, environment expansion, user shell folders, folder chains and day numbers.
 * TextToReal takes its decimal and negative signs from the registry once and then keeps them for
 * the process, so each test that touches them resets that cache before and after.
 * FakeRegistryPlatform puts a fake registry into the native platform, so the tests can script the
 * International and shell-folder keys and count how often the registry is opened.
 */
#include "support/Conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>

#include "platform/Registry.h"
#include "testsupport/FakeRegistry.h"
#include "testsupport/ScratchFolder.h"

namespace {

// The key holding sDecimal and sNegativeSign, the locale signs that TextToReal reads.
const char kIntl[] = "Control Panel\\International";
// The key GetUserShellFolder looks in; its values are expanded against the environment.
const char kShell[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// The native platform with a fake registry in it.
struct FakeRegistryPlatform {
  // Points into the platform owned by scope; Make fills it in while scope is being constructed,
  // which is why it takes the pointer by reference.
  testsupport::FakeRegistry* registry;
  testsupport::NativePlatform scope;
  // The cached signs are reset, so the next parse consults this fake registry.
  FakeRegistryPlatform() : scope(Make(registry)) { ResetLocaleSignsForTests(); }
  ~FakeRegistryPlatform() { ResetLocaleSignsForTests(); }
  static std::unique_ptr<platform::Platform> Make(testsupport::FakeRegistry*& out) {
    auto p = platform::CreateNativePlatform();
    auto r = std::make_unique<testsupport::FakeRegistry>();
    out = r.get();
    p->registry = std::move(r);
    return p;
  }
};

// Equal up to a few units in the last place of an 80-bit value.
void ExpectClose(long double expected, long double actual, const std::string& what) {
  // A relative tolerance of 1E-18, a handful of units in the last place of a 64-bit mantissa; an
  // expected 0 therefore demands an exact 0.
  long double tol = std::fabs(expected) * 1E-18L;
  EXPECT_LE(std::fabs(expected - actual), tol) << what << " expected " << double(expected)
                                               << " got " << double(actual);
}

TEST(ExtractField, FieldsByOneCharacterDelimiter) {
  struct Case {
    const char* text;
    const char* delim;
    int index;
    const char* field;
  } cases[] = {
      {"a  b", " ", 1, "a"},    {"a  b", " ", 2, ""},     {"a  b", " ", 3, "b"},
      {"a  b", " ", 4, ""},     {"a  b", " ", 0, ""},     {"a  b", " ", -1, ""},
      {",x,y", ",", 1, ""},     {",x,y", ",", 3, "y"},    {"x,y,", ",", 3, ""},
      {"a,b", ",,", 1, "a,b"},  {"a,b", ",,", 2, ""},     {"a,b", "", 1, "a,b"},
      {"", " ", 1, ""},         {"abc", " ", 1, "abc"},   {"1 2 3 4", " ", 4, "4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractField(c.text, c.delim, c.index), c.field)
        << '"' << c.text << "\" by \"" << c.delim << "\" #" << c.index;
    // ExtractFieldView takes a single char, so only the one-character cases are checked against it
    // as well.
    if (std::string(c.delim).size() == 1)
      EXPECT_EQ(ExtractFieldView(c.text, c.delim[0], c.index), c.field);
  }
}

TEST(ExtractField, ManyFieldsAndLastOne) {
  std::string line;
  // The line ends in a space, so it holds 10001 fields and the last one is empty.
  for (int i = 1; i <= 10000; ++i) line += std::to_string(i) + " ";
  EXPECT_EQ(ExtractField(line, " ", 1), "1");
  EXPECT_EQ(ExtractField(line, " ", 10000), "10000");
  EXPECT_EQ(ExtractField(line, " ", 10001), "");
  EXPECT_EQ(ExtractField(line, " ", 10002), "");
}

class TextToRealTest : public ::testing::Test {
 protected:
  testsupport::NativePlatform platform_;
  void SetUp() override { ResetLocaleSignsForTests(); }
  void TearDown() override { ResetLocaleSignsForTests(); }
};

TEST_F(TextToRealTest, Cases) {
  // A part that fails to parse counts as 0 instead of failing the whole text: "12a" gives 0,
  // "2147483648.5" keeps only .5, and "1.5e-3" keeps only the 1 and then takes the minus. The
  // first separator splits integer from fraction, later ones are dropped, and "E" starts the
  // exponent.
  struct Case {
    const char* text;
    long double value;
  } cases[] = {
      {"12.5", 12.5L},
      {"-0.25", -0.25L},
      {"3,75", 3.75L},
      {"1.5E-3", 0.0015L},
      {"", 0},
      {"12a", 0},
      {"1.5e-3", -1},  // lower-case e: invalid fraction text, the minus still counts
      {"-1.5E-2", -0.015L},
      {"1,000.5", 1.0005L},
      {"--3", 3},
      {"+7", 7},
      {"1-2", -12},  // every minus counts, wherever it stands
      {"0.05", 0.05L},
      {"2147483647", 2147483647.0L},
      {"2147483648.5", 0.5L},  // the integer text is beyond 32 bits
      {"0.1234567890123456789", 0.1234567890123456789L},
      {"0.12345678901234567890", 0},  // fraction beyond 64 bits reads as 0
      {"7.", 7},
      {".5", 0.5L},
      {"1 2", 0},
      {"5E", 5},
      {"5Ex", 5},  // invalid exponent text counts as 0
      {"5E2", 500},
      {"5E+2", 500},
      {"1.5E18", 1.5E18L},
      {"2E-20", 2E-20L},
      {"1E2E3", 100},  // the exponent is field 2 only
      {"-", 0},
      {"1.2.3", 1.23L},  // further separators change nothing
  };
  for (const auto& c : cases) ExpectClose(c.value, TextToReal(c.text), c.text);
}

TEST_F(TextToRealTest, ExtremeExponentsNeitherHangNorFail) {
  EXPECT_TRUE(std::isinf(TextToReal("1E99999")));
  EXPECT_EQ(TextToReal("1E-99999"), 0);
  EXPECT_EQ(TextToReal("0E99999"), 0);
  EXPECT_EQ(TextToReal("1E-2147483648"), 0);
  // "1E99999" becomes infinity without failing, while 0 with any exponent stays 0.
  EXPECT_EQ(TextToReal("1E99999999999"), 1);  // exponent beyond 32 bits: invalid, 0
}

TEST(LocaleSigns, SignsComeFromTheRegistryOnceAndThenStay) {
  FakeRegistryPlatform p;
  // Key missing: the signs stay unset and are asked for again next time.
  EXPECT_EQ(TextToReal("3;5"), 0);
  EXPECT_EQ(TextToReal("~2"), 0);
  int opensBefore = p.registry->opens;
  // At least one open per call so far shows that the missing key was not stored as an answer.
  EXPECT_GE(opensBefore, 2);

  p.registry->SetStrings(kIntl, {{"sDecimal", ";"}, {"sNegativeSign", "~"}});
  ExpectClose(3.5L, TextToReal("3;5"), "3;5");
  // Once loaded, the locale's signs are accepted alongside the point, the comma and the minus,
  // which keep working.
  ExpectClose(3.5L, TextToReal("3.5"), "3.5");
  ExpectClose(3.5L, TextToReal("3,5"), "3,5");
  EXPECT_EQ(TextToReal("~2"), -2);
  EXPECT_EQ(TextToReal("-2"), -2);
  int opensLoaded = p.registry->opens;
  // Changing the settings later has no effect, and nothing asks the registry again.
  p.registry->SetStrings(kIntl, {{"sDecimal", "."}, {"sNegativeSign", "-"}});
  for (int i = 0; i < 1000; ++i) TextToReal("1.25");
  ExpectClose(3.5L, TextToReal("3;5"), "3;5 after change");
  EXPECT_EQ(p.registry->opens, opensLoaded);
}

TEST(LocaleSigns, AbsentValuesMeanPointAndMinus) {
  FakeRegistryPlatform p;
  // The key exists but holds neither value, so ";" is no separator and "3;5" does not parse.
  p.registry->SetStrings(kIntl, {});
  EXPECT_EQ(TextToReal("-2"), -2);
  EXPECT_EQ(TextToReal("3;5"), 0);
}

class FormatTest : public ::testing::Test {
 protected:
  testsupport::NativePlatform platform_;
  char sep_ = '.';
  void SetUp() override {
    ResetLocaleSignsForTests();
    // Read from the live environment, so the expected texts match this machine's decimal
    // separator, which is what FormatReal and FormatFixed write.
    sep_ = platform_.Get().environment->Formats().decimalSeparator;
  }
  // The expected text with the locale's separator in place of the point.
  std::string L(std::string s) const {
    for (char& c : s)
      if (c == '.') c = sep_;
    return s;
  }
};

TEST_F(FormatTest, FormatRealCases) {
  const long double inf = std::numeric_limits<long double>::infinity();
  struct Case {
    long double value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {2E-11L, "0"},
      {-9.9E-11L, "0"},
      {1E-10L, "1E-10"},  // not below the limit
      {1E300L, "1E100"},
      {-5E200L, "-1E100"},
      {inf, "1E100"},
      {-inf, "-1E100"},
      {std::numeric_limits<long double>::quiet_NaN(), "1E100"},
      {0.0000125L, "1.25E-5"},
      {1.5E18L, "1.5E18"},
      {0.00125L, "0.00125"},
      {0.0001L, "0.0001"},
      {1234.5L, "1234.5"},
      {1.5E16L, "15000000000000000"},
      {1E16L, "10000000000000000"},
      {1E17L, "1E17"},
      {1E18L, "1E18"},
      {12.5L, "12.5"},
      {-0.25L, "-0.25"},
      {100, "100"},
      {1.0L / 3, "0.33333333333333333"},
      {2.0L / 3, "0.66666666666666667"},
      {-2.0L / 3, "-0.66666666666666667"},
      {123456789012345678.0L, "1.2345678901234568E17"},
      {99999999999999999.5L, "1E17"},
      {0.1, "0.10000000000000001"},  // the double 0.1, not the decimal
  };
  for (const auto& c : cases) EXPECT_EQ(FormatReal(c.value), L(c.text)) << c.text;
  // Text read through TextToReal lands on the long double nearest 0.1, which prints back as 0.1 at
  // 17 digits, unlike the double 0.1 above.
  EXPECT_EQ(FormatReal(TextToReal("0.1")), L("0.1"));
}

TEST_F(FormatTest, FormatFixedCases) {
  struct Case {
    int decimals;
    long double value;
    const char* text;
  } cases[] = {
      {2, 12.3456L, "12.35"},
      {1, 7, "7.0"},
      {0, 7.4L, "7"},
      {0, 7.5L, "8"},
      {2, 0.125L, "0.13"},  // exact halves round away from zero
      {2, -0.125L, "-0.13"},
      {2, -0.001L, "0.00"},
      {2, 0.375L, "0.38"},
      {1, 0.25L, "0.3"},
      {2, 0.004L, "0.00"},
      {2, 9.999L, "10.00"},
      {2, 0, "0.00"},
      {0, 0, "0"},
      {4, 1E-11L, "0.0000"},
      {3, 1E18L, "1E18"},
      {2, 1E300L, "1E100"},
      {2, -1E300L, "-1E100"},
      {5, 123456789012345.678L, "123456789012345.67800"},
      {2, 254.0L / 2.54L, "100.00"},
      {-3, 2.5L, "3"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatFixed(c.decimals, c.value), L(c.text)) << c.text;
  // Each coordinate goes through FormatFixed with the given decimals, so 0.5 at 0 decimals rounds
  // away to 1, and with no decimals there is no separator for L() to replace.
  EXPECT_EQ(FormatPoint({12.5L, 3}, 2), L("(12.50,3.00)"));
  EXPECT_EQ(FormatPoint({-1, 0.5L}, 0), "(-1,1)");
}

// Coordinates in the form the node file and the node dump write them (the
// shortest text, no trailing zeros) read back to the very same value.
TEST_F(FormatTest, FormatRealReadsBackThroughTextToReal) {
  // The fixed seed keeps the 20000 cases the same on every run.
  std::mt19937_64 rng(12345);
  for (int i = 0; i < 20000; ++i) {
    int decimals = int(rng() % 9);
    // Units lie in [-1e9, 1e9], and dividing by 10^decimals gives values with up to eight
    // decimals.
    int64_t units = int64_t(rng() % 2000000001ULL) - 1000000000;
    long double scale = 1;
    for (int k = 0; k < decimals; ++k) scale *= 10;
    // The value is formatted with fixed decimals, read back and reduced to FormatReal's shortest
    // text, and that text must then reproduce itself through each later parse and format.
    std::string text = FormatReal(TextToReal(FormatFixed(decimals, units / scale)));
    long double x = TextToReal(text);
    ASSERT_EQ(FormatReal(x), text);
    ASSERT_EQ(TextToReal(FormatReal(x)), x) << text;
  }
  for (const char* text : {"12.5", "-0.25", "0.1", "1234.5678", "-7.7142815", "0.001"}) {
    long double x = TextToReal(text);
    EXPECT_EQ(FormatReal(x), L(text));
    EXPECT_EQ(TextToReal(FormatReal(x)), x) << text;
  }
}

TEST(Printable, CharsRunsAndText) {
  // Printable ASCII is kept as is; control, DEL and high bytes become "#n" with the decimal code,
  // the quotes included.
  EXPECT_EQ(PrintableChar('A'), "A");
  EXPECT_EQ(PrintableChar(' '), " ");
  EXPECT_EQ(PrintableChar('~'), "~");
  EXPECT_EQ(PrintableChar(13), "\"#13\"");
  EXPECT_EQ(PrintableChar(0), "\"#0\"");
  EXPECT_EQ(PrintableChar(127), "\"#127\"");
  EXPECT_EQ(PrintableChar(255), "\"#255\"");

  struct Case {
    const char* in;
    const char* out;
  } runs[] = {
      {"", ""},          {"A", "A"},           {"AB", "AB"},           {"AAB", "AAB"},
      {"AAA", "AAA"},    {"AAAA", " 4*A"},     {"ABBBBBC", "A 5*BC"},  {"AAAAB", " 4*AB"},
      {"BAAAA", "B 4*A"}, {"AAABBBB", "AAA 4*B"}, {"AAAABBBBCC", " 4*A 4*BCC"},
  };
  for (const auto& c : runs) EXPECT_EQ(CompressRuns(c.in), c.out) << c.in;
  std::string twelve(12, 'x');
  EXPECT_EQ(CompressRuns(twelve), " 12*x");

  EXPECT_EQ(PrintableText("OK\r\n"), "OK\"#13\"\"#10\"");
  // Runs are counted over the escaped tokens, so five NULs become one count in front of a single
  // "#0".
  EXPECT_EQ(PrintableText(std::string(5, '\0')), " 5*\"#0\"");
  EXPECT_EQ(PrintableText(std::string("\x1b.vheight:\r")), "\"#27\".vheight:\"#13\"");
}

class EnvironmentTextTest : public ::testing::Test {
 protected:
  testsupport::NativePlatform platform_;
  void Set(const std::string& n, const std::string& v) {
    ASSERT_TRUE(platform_.Get().environment->Set(n, v));
  }
};

TEST_F(EnvironmentTextTest, ExpandsNamesAndRescans) {
  Set("TLSUP_A", "alpha");
  // TLSUP_B names TLSUP_A, so expanding TLSUP_B takes a second scan over the result.
  Set("TLSUP_B", "%TLSUP_A%\\beta");
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"%TLSUP_A%\\x", "alpha\\x"},
      {"%TLSUP_B%", "alpha\\beta"},
      {"a%TLSUP_NOT_SET_EVER%b", "ab"},
      {"%%", ""},
      {"50%", "50%"},
      {"a%b", "a%b"},
      {"no names", "no names"},
      {"%TLSUP_A%%TLSUP_A%", "alphaalpha"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandEnvironmentText(c.in), c.out) << c.in;
}

TEST_F(EnvironmentTextTest, VariableNamingItselfEnds) {
  Set("TLSUP_SELF", "%TLSUP_SELF%");
  // A self-naming value expands to itself on every round, and the growing value gains one "a" per
  // round until kMaxExpansions rounds stop it.
  EXPECT_EQ(ExpandEnvironmentText("%TLSUP_SELF%"), "%TLSUP_SELF%");
  Set("TLSUP_GROW", "%TLSUP_GROW%a");
  std::string grown = ExpandEnvironmentText("%TLSUP_GROW%");
  EXPECT_EQ(grown, "%TLSUP_GROW%" + std::string(kMaxExpansions, 'a'));
}

TEST(UserShellFolder, FromTheKeyOrTheProfile) {
  FakeRegistryPlatform p;
  auto* env = platform::GetPlatform().environment.get();
  ASSERT_TRUE(env->Set("TLSUP_ROOT", "R"));
  std::string profile = env->Get("USERPROFILE").value_or("");
  ASSERT_FALSE(profile.empty());
  // No key at all.
  EXPECT_EQ(GetUserShellFolder("AppData"), profile + "\\AppData");
  // An empty value falls back to the profile path just as a missing one does.
  p.registry->SetStrings(kShell, {{"AppData", "%TLSUP_ROOT%\\Roaming"}, {"Empty", ""}});
  EXPECT_EQ(GetUserShellFolder("AppData"), "R\\Roaming");
  EXPECT_EQ(GetUserShellFolder("Nope"), profile + "\\Nope");
  EXPECT_EQ(GetUserShellFolder("Empty"), profile + "\\Empty");
}

TEST(FolderChain, CreatesEveryFolderBeforeASeparator) {
  testsupport::NativePlatform p;
  testsupport::ScratchFolder scratch;
  auto* fs = platform::GetPlatform().files.get();
  // Only the folders before the last backslash are created, so file.txt is never made.
  CreateFolderChain(scratch.Path() + "a\\b\\c\\file.txt");
  EXPECT_TRUE(fs->FolderExists(scratch.Path() + "a\\b\\c"));
  EXPECT_FALSE(fs->FolderExists(scratch.Path() + "a\\b\\c\\file.txt"));
  EXPECT_FALSE(fs->Exists(scratch.Path() + "a\\b\\c\\file.txt"));
  CreateFolderChain(scratch.Path() + "d\\e\\");
  EXPECT_TRUE(fs->FolderExists(scratch.Path() + "d\\e"));
  CreateFolderChain(scratch.Path() + "a\\b\\c\\");  // existing folders are fine
  EXPECT_TRUE(fs->FolderExists(scratch.Path() + "a\\b\\c"));
}

TEST(Dates, EncodeDecodeAndPictures) {
  // Day numbers count from 1899-12-30, so 1900-01-01 is day 2 and 2000-01-01 is day 36526.
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2);
  EXPECT_EQ(EncodeDate(2000, 1, 1), 36526);
  EXPECT_EQ(EncodeDate(2024, 3, 1) - EncodeDate(2024, 2, 28), 2);  // leap day
  // The fraction of a day holds the time, which DecodeDate drops, hence the comparison with the
  // floor.
  for (double d : {0.0, 2.0, 36526.0, 46371.75, 73050.0}) {
    int y, m, day;
    DecodeDate(d, y, m, day);
    EXPECT_EQ(EncodeDate(y, m, day), std::floor(d));
  }
  struct Case {
    const char* picture;
    const char* text;
  } cases[] = {
      {"dd.MM.yyyy", "05.01.2026"}, {"M/d/yyyy", "1/5/2026"}, {"yyyy-MM-dd", "2026-01-05"},
      {"d/M/yy", "5/1/26"},         {"dd'x'MM'x'yyyy", "05x01x2026"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDatePicture(c.picture, 2026, 1, 5), c.text) << c.picture;
    double days = 0;
    EXPECT_TRUE(ParseDatePicture(c.picture, c.text, days)) << c.picture;
    EXPECT_EQ(days, EncodeDate(2026, 1, 5)) << c.picture;
  }
  // Each of these is rejected: an impossible day (31 February, day 00), month 13, too few or too
  // many fields, non-digits and an over-long day field.
  for (const char* bad : {"", "31.02.2026", "1.2", "aa.bb.cccc", "15.13.2026", "1.2.3.4",
                          "00.01.2026", "123456.1.2026"}) {
    double days = 0;
    EXPECT_FALSE(ParseDatePicture("dd.MM.yyyy", bad, days)) << bad;
  }
}

TEST(Dates, ShortDateOfTodayReadsBackAsMidnight) {
  testsupport::NativePlatform p;
  ResetLocaleSignsForTests();
  double now = NowDays();
  double back = 0;
  // The short date text carries no time, so it reads back as the whole day, midnight.
  ASSERT_TRUE(ShortDateToDays(ShortDateText(now), back)) << ShortDateText(now);
  EXPECT_EQ(back, std::floor(now));
  platform::LocalTime t = LocalNow();
  EXPECT_EQ(EncodeDate(t.year, t.month, t.day), std::floor(NowDays()));
}

}  // namespace
