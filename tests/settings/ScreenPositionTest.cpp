// Window records: fitting to the screen and the registry values with a prefix.
#include <gtest/gtest.h>

#include <climits>
#include <map>

#include "platform/Registry.h"
#include "settings/ScreenPosition.h"
#include "ui/Controls.h"
#include "ui/headless/HeadlessApplication.h"

namespace {

// A key kept in memory: enough for the record's four values.
class MemoryKey : public platform::RegistryKey {
 public:
  // A missing name gives a default RegValue rather than an error, which is how ReadWindowRect ends
  // up on its defaults for absent values.
  platform::RegValue Read(const std::string& name) override {
    auto it = values.find(name);
    return it == values.end() ? platform::RegValue{} : it->second;
  }
  bool WriteDword(const std::string& name, uint32_t value) override {
    values[name] = {platform::RegType::Dword, value, {}};
    return true;
  }
  bool WriteString(const std::string& name, const std::string& value) override {
    values[name] = {platform::RegType::String, 0, value};
    return true;
  }
  bool WriteBinary(const std::string& name, const std::string& bytes) override {
    values[name] = {platform::RegType::Binary, 0, bytes};
    return true;
  }
  // Reports false when there was nothing to remove.
  bool DeleteValue(const std::string& name) override { return values.erase(name) > 0; }
  std::map<std::string, platform::RegValue> values;
};

class ScreenPositionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected rectangles below are worked against this 1280x1024 screen: for example, a left
    // of 1800 with a width of 944 is pulled back to 1280 - 944 = 336.
    app_.SetScreenSize(1280, 1024);
    ui::InstallApplication(&app_);
  }
  // The application is cleared so that the fixture-free test at the end finds none installed.
  void TearDown() override { ui::InstallApplication(nullptr); }
  ui::HeadlessApplication app_;
};

TEST_F(ScreenPositionTest, FitToScreen) {
  // Each case is Left, Top, Width, Height in and out: a size larger than the screen is cut to the
  // screen size, and then the position is pulled inside it, so even the INT_MAX and INT_MIN
  // extremes end up on screen.
  struct Case {
    TWindowRect in, out;
  } cases[] = {
      {{1800, 100, 944, 480}, {336, 100, 944, 480}},   // pushed back from the right
      {{100, 0, 3000, 480}, {0, 0, 1280, 480}},        // wider than the screen
      {{-50, -20, 944, 480}, {0, 0, 944, 480}},        // off the top left
      {{10, 900, 944, 480}, {10, 544, 944, 480}},      // pushed up from the bottom
      {{10, 10, 944, 2000}, {10, 0, 944, 1024}},       // taller than the screen
      {{0, 0, 1280, 1024}, {0, 0, 1280, 1024}},        // exactly the screen
      {{INT_MAX, INT_MAX, INT_MAX, INT_MAX}, {0, 0, 1280, 1024}},
      {{INT_MIN, INT_MIN, 100, 100}, {0, 0, 100, 100}},
  };
  for (const auto& c : cases) {
    TWindowRect r = c.in;
    FitToScreen(r);
    EXPECT_EQ(r, c.out) << c.in.Left << "," << c.in.Top << "," << c.in.Width << "," << c.in.Height;
  }
}

TEST_F(ScreenPositionTest, ReadUsesDefaultsForMissingOrMistypedValuesAndFits) {
  MemoryKey key;
  key.WriteDword("MainLeft", 1800);
  key.WriteString("MainTop", "100");           // not a DWORD
  key.WriteBinary("MainWidth", std::string("\x10\x02\0\0", 4));  // not a DWORD either
  key.WriteDword("Left", 5);                   // other prefix, not read
  // MainLeft is a DWORD, so it is read as 1800 and fitted to 336; MainTop (a string) and MainWidth
  // (binary) have the wrong type, so the defaults 7 and 944 stand; MainHeight is absent, so 480
  // stays.
  TWindowRect r = ReadWindowRect(key, "Main", MakeWindowRect(0, 7, 944, 480));
  EXPECT_EQ(r, (TWindowRect{336, 7, 944, 480}));

  MemoryKey empty;
  // An empty prefix means the bare names Left, Top, Width and Height are read; none are present,
  // so the defaults come back unchanged.
  EXPECT_EQ(ReadWindowRect(empty, "", MakeWindowRect(0, 0, 944, 480)), (TWindowRect{0, 0, 944, 480}));
}

TEST_F(ScreenPositionTest, WriteStoresTheRecordUnfittedAsDwords) {
  MemoryKey key;
  // Nothing is fitted on writing: -8 is stored as a DWORD bit pattern, which is why the check
  // casts it back to int32_t.
  WriteWindowRect(key, "", MakeWindowRect(-8, 2000, 3000, 10));
  EXPECT_EQ(key.values.size(), 4u);
  EXPECT_EQ(key.Read("Left").type, platform::RegType::Dword);
  EXPECT_EQ(int32_t(key.Read("Left").dword), -8);
  EXPECT_EQ(key.Read("Top").dword, 2000u);
  EXPECT_EQ(key.Read("Width").dword, 3000u);
  EXPECT_EQ(key.Read("Height").dword, 10u);
}

TEST_F(ScreenPositionTest, ApplyFitsACopyAndTakeReadsTheWindowBack) {
  ui::Form form("Main");
  TWindowRect stored = MakeWindowRect(1800, 100, 944, 480);
  // The window is placed at the fitted position of 336, while the caller's record keeps 1800.
  ApplyWindowRect(form, stored);
  EXPECT_EQ(stored, (TWindowRect{1800, 100, 944, 480})) << "the record itself is unchanged";
  EXPECT_EQ(TakeWindowRect(form), (TWindowRect{336, 100, 944, 480}));
}

// A plain TEST with no fixture: there is no application, so there is no screen size, and
// FitToScreen leaves the rectangle as it is.
TEST(ScreenPositionNoScreen, WithoutAnApplicationTheRecordStays) {
  ASSERT_EQ(ui::GetApplication(), nullptr);
  TWindowRect r{5000, 5000, 944, 480};
  FitToScreen(r);
  EXPECT_EQ(r, (TWindowRect{5000, 5000, 944, 480}));
}

}  // namespace
