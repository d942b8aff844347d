// Reading node files: line ends, trimming, fields, and hostile input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pipeline/NodeFile.h"
#include "support/Conversions.h"
#include "support/Exceptions.h"
#include "testsupport/TempFolder.h"

using pipeline::ParseNodeText;
using pipeline::ReadNodeFileInto;

namespace {

TNodeList Parse(const std::string& text) {
  TNodeList n;
  ParseNodeText(text, n);
  return n;
}

// The eight real fields are given as the texts they were written as: a
// field's value is by definition what TextToReal makes of its text.
void ExpectRecord(const TFastList& r, std::initializer_list<const char*> reals, int32_t vnum,
                  int32_t typ, int32_t color) {
  const long double got[8] = {r.Anch.X, r.Anch.Y, r.Left.X, r.Left.Y,
                              r.Right.X, r.Right.Y, r.Next.X, r.Next.Y};
  int i = 0;
  for (const char* want : reals) {
    EXPECT_EQ(got[i], TextToReal(want)) << "field " << i + 1 << " " << want;
    ++i;
  }
  EXPECT_EQ(r.VNum, vnum);
  EXPECT_EQ(r.Typ, typ);
  EXPECT_EQ(r.Color, color);
}

const char* kLine = "1.5 -2 0.25 90 0.5 -45 3 4.125 1 1 255";

}  // namespace

TEST(NodeFile, LineEndsAndTailsGiveTheSameRecords) {
  struct Case {
    const char* name;
    std::string text;
    size_t records;
  } cases[] = {
      {"no line end", kLine, 1},
      {"CR", std::string(kLine) + "\r" + kLine + "\r", 2},
      {"CR LF", std::string(kLine) + "\r\n" + kLine + "\r\n", 2},
      {"CR LF, last line open", std::string(kLine) + "\r\n" + kLine, 2},
      {"LF", std::string(kLine) + "\n" + kLine + "\n", 2},
      {"LF, last line open", std::string(kLine) + "\n" + kLine, 2},
      {"LF CR and mixed ends", std::string(kLine) + "\n\r" + kLine + "\r" + kLine + "\r\n" + kLine, 4},
      {"many blanks and ;", "  1.5   -2 0.25  90 0.5 -45    3 4.125 1 1 255 ;\r\n", 1},
      {"dot and ; tails", std::string(kLine) + " . ; .;\r", 1},
      {"blank lines between", std::string("\r\n  \r\n") + kLine + "\r\n\r\n.\r\n;;\r\n" + kLine, 2},
      {"fields after the eleventh", std::string(kLine) + " 99 98 97", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TNodeList n = Parse(c.text);
    ASSERT_EQ(n.size(), c.records);
    for (const auto& r : n) ExpectRecord(r, {"1.5", "-2", "0.25", "90", "0.5", "-45", "3", "4.125"}, 1, 1, 255);
  }
}

TEST(NodeFile, ShortAndOddLines) {
  // Eight numbers: the integer columns read 0.
  ExpectRecord(Parse("1 2 3 4 5 6 7 8")[0], {"1", "2", "3", "4", "5", "6", "7", "8"}, 0, 0, 0);
  // The integer columns are truncated toward zero.
  ExpectRecord(Parse("0 0 0 0 0 0 0 0 1.9 -1.9 2,7")[0], {"0", "0", "0", "0", "0", "0", "0", "0"}, 1, -1, 2);
  // Only blanks, "." and ";": nothing, and nothing unreadable either.
  TNodeList none;
  pipeline::TNodeTextState state;
  ParseNodeText("\r\n   \r\n.\r\n . ; \r\r\r\n", none, state);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(state.BadLine, 0u);
}

// A line that is not eight to eleven numbers is no record: read leniently it
// would be a stroke to the origin. The first such line is noted, with its
// number counted over every line end.
TEST(NodeFile, LinesThatAreNoRecords) {
  struct Case {
    const char* name;
    std::string text;
    size_t records, badLine;
    std::string badText;
  } cases[] = {
      {"text", "hello world\n", 0, 1, "hello world"},
      {"seven numbers", "1 2 3 4 5 6 7", 0, 1, "1 2 3 4 5 6 7"},
      {"a tab inside a field", "1\t2 3 4 5 6 7 8 9 1 0 255", 0, 1, "1\"#9\"2 3 4 5 6 7 8 9 1 0 255"},
      {"lower-case exponent", "1e308 0 0 0 0 0 0 0 1 0 0", 0, 1, "1e308 0 0 0 0 0 0 0 1 0 0"},
      {"a bad colour", std::string(kLine) + "\r\n1 2 3 4 5 6 7 8 1 0 red\r\n" + kLine, 2, 2,
       "1 2 3 4 5 6 7 8 1 0 red"},
      {"after blank lines and mixed ends", std::string(kLine) + "\r\n\n\r\r\nx;\n" + kLine, 2, 5, "x"},
      {"long binary line", "ZZ\x01\x02" + std::string(60, 'Z'), 0, 1,
       "ZZ\"#1\"\"#2\"" + std::string(36, 'Z') + "..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TNodeList n;
    pipeline::TNodeTextState state;
    ParseNodeText(c.text, n, state);
    EXPECT_EQ(n.size(), c.records);
    EXPECT_EQ(state.BadLine, c.badLine);
    EXPECT_EQ(state.BadText, c.badText);
  }
}

TEST(NodeFile, NodeNumbersReadAsWritten) {
  // What the node file's notation allows, and TextToReal then gives the value
  // written; everything else makes its line no record.
  struct Case {
    const char* text;
    long double value;  // when a number
  } numbers[] = {{"0", 0},          {"-12.5", -12.5L},     {"3,75", 3.75L},     {".5", 0.5L},
                 {"-.5", -0.5L},    {"5.", 5},             {"1.5E-3", 1.5E-3L}, {"2E+2", 200},
                 {"1E308", 1E308L}, {"2147483647", 2147483647.0L},
                 {"0.123456789012345678", 0.123456789012345678L}};
  for (const auto& c : numbers) {
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(pipeline::IsNodeNumber(c.text));
    EXPECT_NEAR(static_cast<double>(TextToReal(c.text)), static_cast<double>(c.value),
                std::fabs(static_cast<double>(c.value)) * 1e-15);
  }
  for (const char* t : {"", "-", ".", "E5", "5E", "5E-", "1e3", "12a", "--3", "+7", "1,000.5",
                        "2147483648", "0.1234567890123456789", "1E1234567890", "1 2", "1\n"})
    EXPECT_FALSE(pipeline::IsNodeNumber(t)) << t;
}

TEST(NodeFile, NumberFieldsReadExactlyAsTextToReal) {
  // The reader has a direct path for plain numbers; it must never disagree
  // with the general conversion.
  const char* texts[] = {"12.5", "-0.25", "3,75", "1.5E-3", "", "12a", "1.5e-3", "1,000.5",
                         "--3", "+7", "1E2", "5E", "0.1", "0.12345678901234567",
                         "0.123456789012345678", "123456789", "1234567890", "-1E-17",
                         "1E-18", "7E-0", "1E+0", "2E1E2", ".", "-.5", "0005.0500",
                         "99999999999", "4.5E-", "1E4000"};
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    long double want = TextToReal(t);
    long double got = pipeline::NodeFieldToReal(t);
    if (std::isnan(want))
      EXPECT_TRUE(std::isnan(got));
    else
      EXPECT_EQ(got, want);
    // The reader takes what the direct path reads without asking whether it
    // is a node number: a line of eight such fields is a record exactly when
    // the text is one.
    std::string line;
    for (int k = 0; k < 8; ++k) line += std::string(t) + " ";
    TNodeList n;
    pipeline::TNodeTextState state;
    ParseNodeText(line, n, state);
    EXPECT_EQ(n.size(), pipeline::IsNodeNumber(t) ? 1u : 0u);
  }
}

// Lines inside a long text take the reader's quickest path, which builds
// whole numbers from their bits; every field must still read as the general
// conversion reads it alone, sign of zero included.
TEST(NodeFile, FieldsInLongTextsReadAsEachAlone) {
  std::vector<std::string> fields = {
      "0", "-0", "0.0", "-0.0", "5.00", "00000000", ".5", "-.5", "1,5", "48.9995", "-246.59",
      "12345678", "123456789", "-123456789", "1234567890", "99999999.99999999",
      "0.12345678901234567", "0.123456789012345678", "-0.00000000000000001", "2147483647.5"};
  // Every whole number up to five digits and both sides of each power of two
  // up to the nine digits the quick path takes.
  for (long w = 0; w < 100000; ++w) fields.push_back(std::to_string(w));
  for (long long k = 1; k < (1LL << 30); k *= 2)
    for (long long w : {k - 1, k, k + 1}) {
      fields.push_back(std::to_string(w));
      fields.push_back("-" + std::to_string(w));
    }
  fields.push_back("999999999");
  fields.push_back("-999999999");
  std::string text;
  for (size_t i = 0; i < fields.size(); i += 8) {
    for (size_t k = 0; k < 8; ++k) text += fields[(i + k) % fields.size()] + " ";
    text += "1 0 255\r\n";
  }
  const TNodeList n = Parse(text);
  ASSERT_EQ(n.size(), (fields.size() + 7) / 8);
  for (size_t i = 0; i < fields.size(); ++i) {
    const TFastList& r = n[i / 8];
    const long double got[8] = {r.Anch.X, r.Anch.Y, r.Left.X, r.Left.Y,
                                r.Right.X, r.Right.Y, r.Next.X, r.Next.Y};
    const long double want = pipeline::NodeFieldToReal(fields[i]);
    const long double g = got[i % 8];
    ASSERT_TRUE(g == want && std::signbit(g) == std::signbit(want))
        << fields[i] << " read as " << static_cast<double>(g);
  }
}

TEST(NodeFile, IntegerColumnOutOfRangeIsAnInvalidOperation) {
  EXPECT_EQ(pipeline::NodeFieldToInt("2147483647"), 2147483647);
  EXPECT_EQ(pipeline::NodeFieldToInt("-2147483647.9"), -2147483647);
  try {
    Parse("0 0 0 0 0 0 0 0 1E12 0 0");
    FAIL() << "no error";
  } catch (const support::EInvalidOp& e) {
    EXPECT_STREQ(e.what(), "Invalid floating point operation");
  }
}

class NodeFileOnDisk : public testsupport::TempFolderTest {};

TEST_F(NodeFileOnDisk, MissingFileNamesThePathAndLeavesTheListEmpty) {
  TNodeList n = Parse(kLine);
  std::string path = Path("absent.dat");
  try {
    ReadNodeFileInto(path, n);
    FAIL() << "no error";
  } catch (const support::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file " + path);
  }
  EXPECT_TRUE(n.empty());
}

TEST_F(NodeFileOnDisk, FilesWithoutRecordsOrWithUnreadableLines) {
  // Empty and blank files hold no artwork and nothing unreadable.
  TNodeList n = Parse(kLine);
  ReadNodeFileInto(Write("empty.dat", ""), n);
  EXPECT_TRUE(n.empty());
  ReadNodeFileInto(Write("blank.dat", "\r\n \n.\n"), n);
  EXPECT_TRUE(n.empty());

  struct Case {
    const char* name;
    std::string bytes;
    std::string message;  // after the path
  } cases[] = {
      {"text", "hello world\n", "no artwork in %: line 1 is not a node record"},
      {"a bad line among records", std::string(kLine) + "\n" + kLine + "\n\n1 2 3\n" + kLine,
       "%: line 4 is not a node record (eight to eleven numbers): \"1 2 3\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    n = Parse(kLine);
    const std::string path = Write("bad.dat", c.bytes);
    std::string want = c.message;
    want.replace(want.find('%'), 1, path);
    try {
      ReadNodeFileInto(path, n);
      FAIL() << "no error";
    } catch (const support::Exception& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, want.size()), want);
    }
    EXPECT_TRUE(n.empty());
  }

  // Random bytes are no artwork: never rows of zeros.
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    std::string bytes(20000 + round * 997, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    EXPECT_THROW(ReadNodeFileInto(Write("random.dat", bytes), n), support::Exception);
    EXPECT_TRUE(n.empty());
  }
}

TEST_F(NodeFileOnDisk, HugeLinesGiveOneRecord) {
  std::string wide;
  for (int i = 1; i <= 10000; ++i) wide += std::to_string(i % 100) + " ";
  TNodeList n;
  ReadNodeFileInto(Write("wide.dat", wide), n);
  ASSERT_EQ(n.size(), 1u);
  ExpectRecord(n[0], {"1", "2", "3", "4", "5", "6", "7", "8"}, 9, 10, 11);

  // 50 MB without a CR: one line, one record from its first eleven fields.
  std::string big;
  big.reserve(50u << 20);
  while (big.size() < (50u << 20)) big += "1.25 ";
  ReadNodeFileInto(Write("big.dat", big), n);
  ASSERT_EQ(n.size(), 1u);
  ExpectRecord(n[0], {"1.25", "1.25", "1.25", "1.25", "1.25", "1.25", "1.25", "1.25"}, 1, 1, 1);
}

// A line is kept only up to its first half megabyte: the rest is read past,
// the lines after it read on, and a line without end is refused.
TEST_F(NodeFileOnDisk, LinesLongerThanTheReadersHeadAreReadPast) {
  std::string longLine;
  while (longLine.size() < (3u << 20)) longLine += "1.25 ";
  TNodeList n;
  ReadNodeFileInto(Write("long.dat", longLine + "\r\n" + kLine + "\r\n"), n);
  ASSERT_EQ(n.size(), 2u);
  ExpectRecord(n[0], {"1.25", "1.25", "1.25", "1.25", "1.25", "1.25", "1.25", "1.25"}, 1, 1, 1);
  ExpectRecord(n[1], {"1.5", "-2", "0.25", "90", "0.5", "-45", "3", "4.125"}, 1, 1, 255);

  const std::string path = Write("long.dat", longLine + "\n" + kLine + "\nnot a record\n");
  try {
    ReadNodeFileInto(path, n);
    FAIL() << "no error";
  } catch (const support::Exception& e) {
    EXPECT_EQ(std::string(e.what()), path + ": line 3 is not a node record (eight to eleven "
                                             "numbers): \"not a record\"");
  }
#ifndef _WIN32
  // Endless bytes without a line end: an error, in the memory of any read.
  try {
    ReadNodeFileInto("/dev/zero", n);
    FAIL() << "no error";
  } catch (const support::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "/dev/zero: a line of more than 1 GB: not a node file");
  }
  EXPECT_TRUE(n.empty());
#endif
}

TEST_F(NodeFileOnDisk, RereadingReplacesTheList) {
  TNodeList n;
  ReadNodeFileInto(Write("a.dat", std::string(kLine) + "\r" + kLine + "\r" + kLine), n);
  EXPECT_EQ(n.size(), 3u);
  ReadNodeFileInto(Write("a.dat", kLine), n);
  EXPECT_EQ(n.size(), 1u);
}

// The reader takes the file in pieces of 1 MiB; a line, or the CR LF between
// two lines, cut by a piece's end must come out as if read whole.
TEST_F(NodeFileOnDisk, LinesCutByTheReadersBufferComeOutWhole) {
  constexpr size_t kPiece = size_t(1) << 20;
  for (int shift : {-2, -1, 0, 1, 2}) {
    std::string text;
    int i = 0;
    auto line = [&](const std::string& tail) {
      text += std::to_string(i % 97) + ".5 " + std::to_string(i) + " 0.25 90 0.5 -45 3 4.125 " +
              std::to_string(i % 20 + 1) + " " + std::to_string(i % 2) + " " + std::to_string(i) + tail;
      ++i;
    };
    // Fill so that the second piece starts right at a CR, an LF or a digit.
    while (text.size() < kPiece - 200) line("\r\n");
    text += "1 2 3 4 5 6 7 8";
    text += std::string(size_t(int(kPiece) + shift - 2 - int(text.size())), ' ');
    text += "7\r\n";
    while (text.size() < 2 * kPiece + 500) line(i % 3 ? "\r\n" : "\r");
    line("");  // the last line has no line end
    TNodeList n;
    ReadNodeFileInto(Write("pieces.dat", text), n);
    const TNodeList whole = Parse(text);
    ASSERT_EQ(n.size(), whole.size()) << "shift " << shift;
    auto same = [](const TFastList& a, const TFastList& b) {
      return a.Anch.X == b.Anch.X && a.Anch.Y == b.Anch.Y && a.Left.X == b.Left.X &&
             a.Left.Y == b.Left.Y && a.Right.X == b.Right.X && a.Right.Y == b.Right.Y &&
             a.Next.X == b.Next.X && a.Next.Y == b.Next.Y && a.VNum == b.VNum && a.Typ == b.Typ &&
             a.Color == b.Color;
    };
    for (size_t k = 0; k < n.size(); ++k)
      ASSERT_TRUE(same(n[k], whole[k])) << "shift " << shift << " record " << k;

    // A CR LF cut in two is one line end: an unreadable last line gets the
    // number it has in the whole text.
    text += "\r\nnot a record";
    pipeline::TNodeTextState state;
    TNodeList all;
    ParseNodeText(text, all, state);
    ASSERT_EQ(state.BadLine, whole.size() + 1);
    try {
      ReadNodeFileInto(Write("pieces.dat", text), n);
      FAIL() << "no error, shift " << shift;
    } catch (const support::Exception& e) {
      EXPECT_NE(std::string(e.what()).find(": line " + std::to_string(state.BadLine) + " is not"),
                std::string::npos)
          << e.what();
    }
  }
}

// A file of some megabytes is read in two parts at once, split at a line end
// near its middle. Its records must be those of one read, bit for bit (every
// fraction here rounds in the last bits of the 64-bit significand, so a part
// read to 53 bits shows), whichever line end the split is looked for from, and
// an unreadable line is named by its number in the whole file.
TEST_F(NodeFileOnDisk, LargeFilesReadInHalvesGiveTheRecordsOfOneRead) {
  std::mt19937 rng(11);
  auto digits = [&](int n) {
    std::string s;
    for (int k = 0; k < n; ++k) s += char('0' + rng() % 10);
    return s;
  };
  const char* ends[] = {"\r\n", "\n", "\r", "\n\n"};
  int count = 0;
  auto lines = [&](size_t bytes) {
    std::string s;
    while (s.size() < bytes) {
      for (int f = 0; f < 8; ++f) s += (rng() % 2 ? "-" : "") + digits(1 + rng() % 4) + "." + digits(17) + " ";
      s += std::to_string(count % 7 + 1) + " " + std::to_string(count % 2) + " " + std::to_string(count);
      s += ends[count++ % 4];
    }
    return s;
  };
  const std::string head = lines(3u << 20);
  // The split is looked for from each byte around these line ends in turn.
  const std::string marks = std::string(kLine) + "\r\n" + kLine + "\r" + kLine + "\n" + kLine + "\n";
  const std::string tail = lines((3u << 20) - 4096);
  auto sameBits = [](const TFastList& a, const TFastList& b) {
    const long double x[8] = {a.Anch.X, a.Anch.Y, a.Left.X, a.Left.Y, a.Right.X, a.Right.Y, a.Next.X, a.Next.Y};
    const long double y[8] = {b.Anch.X, b.Anch.Y, b.Left.X, b.Left.Y, b.Right.X, b.Right.Y, b.Next.X, b.Next.Y};
    for (int k = 0; k < 8; ++k)
      if (std::memcmp(&x[k], &y[k], 10) != 0) return false;
    return a.VNum == b.VNum && a.Typ == b.Typ && a.Color == b.Color;
  };
  auto readsAsOne = [&](const std::string& text) {
    TNodeList n;
    ReadNodeFileInto(Write("halves.dat", text), n);
    const TNodeList whole = Parse(text);
    ASSERT_EQ(n.size(), whole.size());
    for (size_t k = 0; k < n.size(); ++k) ASSERT_TRUE(sameBits(n[k], whole[k])) << "record " << k;
  };
  const size_t kl = std::strlen(kLine);
  for (size_t at : {kl - 1, kl, kl + 1, kl + 2, 2 * kl + 1, 2 * kl + 2, 2 * kl + 3, 3 * kl + 2,
                    3 * kl + 3, 3 * kl + 4, 4 * kl + 3, 4 * kl + 4}) {
    SCOPED_TRACE("split looked for from mark byte " + std::to_string(at));
    const size_t from = head.size() + at;
    const size_t size = (from * 32 + 14) / 15;  // blanks at the end put it there
    const std::string text = head + marks + tail + std::string(size - head.size() - marks.size() - tail.size(), ' ');
    ASSERT_EQ(size_t(pipeline::SecondPartFrom(int64_t(text.size()))), from);
    readsAsOne(text);
  }
  {
    // A second part of more records than one piece holds comes over in pieces.
    SCOPED_TRACE("second part in pieces");
    readsAsOne(lines(32u << 20));
  }

  // Unreadable lines: the first in the file is named, wherever it lies.
  const std::string bad = "1 2 3";
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"in the second half", head + marks + tail + bad},
      {"in the first half", bad + "\n" + head + marks + tail + bad},
      {"in both, CR line ends", head + bad + "\r" + marks + tail + bad},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pipeline::TNodeTextState state;
    TNodeList all;
    ParseNodeText(c.text, all, state);
    ASSERT_NE(state.BadLine, 0u);
    TNodeList n;
    try {
      ReadNodeFileInto(Write("halves.dat", c.text), n);
      FAIL() << "no error";
    } catch (const support::Exception& e) {
      EXPECT_NE(std::string(e.what()).find(": line " + std::to_string(state.BadLine) + " is not"),
                std::string::npos)
          << e.what();
    }
    EXPECT_TRUE(n.empty());
  }
}
