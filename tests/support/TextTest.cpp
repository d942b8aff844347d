#include "support/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Port kinds, file extensions and queue names are matched without regard to
// case, and only as whole prefixes or suffixes.
TEST(TextNoCase, PrefixesAndSuffixes) {
  struct Case {
    const char* Text;
    const char* Part;
    bool Starts;
    bool Ends;
  } cases[] = {
      {"LAN192.168.0.7", "lan", true, false},
      {"lpt1", "LPT", true, false},
      {"la", "lan", false, false},  // shorter than the part
      {"Drawing.SVG", ".svg", false, true},
      {"svg", ".svg", false, false},
      {"trimline.EXE", ".exe", false, true},
      {"", "", true, true},
      {"COM3", "com3", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " / " + c.Part);
    EXPECT_EQ(StartsWithNoCase(c.Text, c.Part), c.Starts);
    EXPECT_EQ(EndsWithNoCase(c.Text, c.Part), c.Ends);
  }
}

// Queues and registry keys list in the order of their lower-case names, and
// bytes above 127 sort after ASCII as the stored names' bytes do.
TEST(TextNoCase, OrderIsThatOfTheLowerCaseNames) {
  std::vector<std::string> names{"zeta", "\xe9t\xe9", "Beta", "alpha", "Alpha2"};
  std::sort(names.begin(), names.end(), LessNoCase);
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Alpha2", "Beta", "zeta", "\xe9t\xe9"}));
  EXPECT_FALSE(LessNoCase("Shop", "shop"));
  EXPECT_FALSE(LessNoCase("shop", "Shop"));
  EXPECT_EQ(LowerText("Trimline Cutter\xC9"), "trimline cutter\xC9");
}

}  // namespace
