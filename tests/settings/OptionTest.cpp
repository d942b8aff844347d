// The settings object against the registry of the build: the hive on POSIX,
// the real registry on Windows.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/Environment.h"
#include "settings/AppContext.h"
#include "settings/Option.h"
#include "settings/ScreenPosition.h"
#include "settings/ZephPrinters.h"
#include "testsupport/FakeRegistry.h"
#include "testsupport/PlatformScope.h"
#include "testsupport/RegistryScratch.h"
#include "ui/headless/HeadlessApplication.h"

using platform::RegRoot;
using platform::RegType;

namespace {

// The list that printerList_ returns; an old stored position is an index into it.
const std::vector<std::string> kPrinters = {"Cutter A", "Cutter B on LAN", "Office"};

// A device-mode block as the cutter driver hands it out: public record of
// 156 bytes, then Extra private bytes, with the given orientation flags.
std::string DriverBlock(uint16_t Extra, uint32_t Flags, char Fill = '\x11') {
  // With Extra = 100 the block is 256 bytes, filled throughout and then given its size fields and
  // orientation flags.
  std::string b(cutter::kPublicDevModeSize + Extra, Fill);
  cutter::WriteU16(b.data(), b.size(), cutter::kDmSizeOffset, cutter::kPublicDevModeSize);
  cutter::WriteU16(b.data(), b.size(), cutter::kDmDriverExtraOffset, Extra);
  cutter::WriteU32(b.data(), b.size(), cutter::kOrientationFlagsOffset, Flags);
  return b;
}

// Compares only the first bytes.size() bytes of the settings block.
bool BlockStartsWith(const Toption& o, const std::string& bytes) {
  return std::memcmp(o.FDevMode.data(), bytes.data(), bytes.size()) == 0;
}

// True when every byte from the given offset to the end of the settings block is zero.
bool AllZeroFrom(const Toption& o, size_t from) {
  return std::all_of(o.FDevMode.begin() + from, o.FDevMode.end(), [](uint8_t b) { return b == 0; });
}

class OptionTest : public ::testing::Test {
 protected:
  // Installs the scratch platform before the store is cleared, since ClearStore goes through that
  // platform's registry.
  void SetUp() override {
    platform_.emplace(scratch_.MakePlatform());
    ui::InstallApplication(&app_);
    ClearStore();
  }
  // Runs in reverse of SetUp: the settings are dropped first, and the store is cleared while the
  // platform is still installed.
  void TearDown() override {
    options_.reset();
    ClearStore();
    ui::InstallApplication(nullptr);
    platform_.reset();
  }
  platform::Registry& Reg() { return *platform::GetPlatform().registry; }
  // Opens with create, so each call hands out a new key on the same store.
  std::unique_ptr<platform::RegistryKey> Store() { return Reg().OpenUser(kOptionsKeyPath, true, true); }
  void ClearStore() { Reg().DeleteKey(RegRoot::CurrentUser, kOptionsKeyPath); }
  // A fresh load, as at the next start of the program.
  Toption* Reload() {
    // emplace destroys any earlier instance, so every reload starts from a new object.
    options_.emplace();
    options_->LoadOptions(printerList_);
    return &*options_;
  }
  // The settings as loaded at start.
  Toption* Options() { return options_ ? &*options_ : Reload(); }

  testsupport::RegistryScratch scratch_;
  ui::HeadlessApplication app_;
  std::optional<testsupport::PlatformScope> platform_;
  int printerListCalls_ = 0;
  // Counts calls so a test can check that the list was never asked for.
  TPrinterListSource printerList_ = [this] {
    ++printerListCalls_;
    return kPrinters;
  };
  std::optional<Toption> options_;
};

TEST_F(OptionTest, FirstStartWithNoKey) {
  ASSERT_EQ(Reg().OpenUser(kOptionsKeyPath), nullptr);
  Toption* o = Options();
  // Loading with no key creates it.
  EXPECT_NE(Reg().OpenUser(kOptionsKeyPath), nullptr) << "the key is created";
  EXPECT_TRUE(o->FCheckHeight);
  EXPECT_FALSE(o->FDevModePresent);
  // Default window of 944 by 480 at the origin.
  EXPECT_EQ(o->FWindowRect, (TWindowRect{0, 0, 944, 480}));
  EXPECT_EQ(o->FPrinterName, "");
  EXPECT_EQ(o->FOriginLocation, 2);
  EXPECT_TRUE(AllZeroFrom(*o, 0));
  auto temp = platform::GetPlatform().environment->Get("TEMP");
  ASSERT_TRUE(temp);
  // The node file path is TEMP followed by a backslash and the file name, on every platform.
  EXPECT_EQ(o->FNodeFilePath, *temp + "\\CorelTemp.dat");
  EXPECT_EQ(printerListCalls_, 0) << "no old position, no need for the printer list";
}

TEST_F(OptionTest, FirstStartFitsTheWindowToASmallScreen) {
  app_.SetScreenSize(800, 400);
  // The default window is cut down to a screen smaller than itself.
  EXPECT_EQ(Options()->FWindowRect, (TWindowRect{0, 0, 800, 400}));
}

TEST_F(OptionTest, OlderStorePositionAndNewerName) {
  struct Case {
    const char* what;
    RegType printerType;  // Missing: no "Printer" value
    uint32_t position;
    const char* storedName;  // null: no "PrinterName"
    // Expected name after loading and after a save and reload.
    const char* expected;
  } cases[] = {
      {"older store: position only", RegType::Dword, 1, nullptr, "Cutter B on LAN"},
      {"position wins over name", RegType::Dword, 0, "Office", "Cutter A"},
      {"position past the end", RegType::Dword, 3, "Office", "Office"},
      {"negative position", RegType::Dword, 0xFFFFFFFFu, "Office", "Office"},
      {"position stored as text", RegType::String, 1, "Office", "Office"},
      {"position past the end, no name", RegType::Dword, 9, nullptr, ""},
      {"name only", RegType::Missing, 0, "Cutter A", "Cutter A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty store.
    ClearStore();
    auto key = Store();
    if (c.printerType == RegType::Dword) key->WriteDword("Printer", c.position);
    if (c.printerType == RegType::String) key->WriteString("Printer", std::to_string(c.position));
    if (c.storedName) key->WriteString("PrinterName", c.storedName);
    Toption* o = Reload();
    EXPECT_EQ(o->FPrinterName, c.expected);

    o->SaveOptions();
    // Saving removes "Printer" and keeps only the name.
    EXPECT_EQ(key->Read("Printer").type, RegType::Missing) << "every save drops the old value";
    auto name = key->Read("PrinterName");
    EXPECT_EQ(name.type, RegType::String);
    EXPECT_EQ(name.data, c.expected);
    EXPECT_EQ(Reload()->FPrinterName, c.expected) << "the next start keeps the choice";
  }
}

// The process's settings, what a program's main() builds its context from:
// one instance, whose old position is looked up in the process's printer
// object's list.
TEST_F(OptionTest, ProcessSettingsAreOneInstanceReadThroughTheProcessPrinterObject) {
  // Made on this case's platform, they go with it.
  struct DropProcessObjects {
    ~DropProcessObjects() {
      ResetOptionsForTests();
      ResetPrinterObjectForTests();
    }
  } drop;
  // The list comes from whatever queues the process's printer object finds, which may be none.
  std::vector<std::string> texts = GetPrinterObject()->PrinterTexts();
  Store()->WriteDword("Printer", 0);
  Store()->WriteString("PrinterName", "Not a queue");
  Toption* o = GetOptions();
  EXPECT_EQ(GetOptions(), o) << "one instance";
  // Position 0 picks the first queue when there is one; otherwise the stored name is kept.
  EXPECT_EQ(o->FPrinterName, texts.empty() ? "Not a queue" : texts[0]);
  const AppContext context = ProcessContext();
  EXPECT_EQ(&context.Options, o);
  EXPECT_EQ(&context.Printer, GetPrinterObject());
}

TEST_F(OptionTest, PrinterListThatFailsReadsAsOutsideTheList) {
  // A list that throws is treated as if the position lies outside it, so the stored name is used.
  printerList_ = []() -> std::vector<std::string> { throw std::runtime_error("spooler gone"); };
  Store()->WriteDword("Printer", 0);
  Store()->WriteString("PrinterName", "Office");
  EXPECT_EQ(Options()->FPrinterName, "Office");
}

TEST_F(OptionTest, StoredDriverProperties) {
  // A 256-byte block whose flags include LargePlot, which loading is expected to clear.
  const std::string small = DriverBlock(100, cutter::kMirrorX | cutter::kLargePlot | cutter::kRotate180);
  struct Case {
    const char* what;
    bool present;
    std::function<void(platform::RegistryKey&)> store;
    // What the block holds after loading over a block filled with 0xAB.
    enum { Untouched, Zero, Small, Full } expect;
  } cases[] = {
      {"present, no block stored", true, [](auto&) {}, Case::Untouched},
      {"present, short block", true, [&](auto& k) { k.WriteBinary("DevMode", small); }, Case::Small},
      {"present, block of exactly the buffer", true,
       [](auto& k) { k.WriteBinary("DevMode", std::string(cutter::kDevModeSize, '\x22')); }, Case::Full},
      {"present, block one byte too long", true,
       [](auto& k) { k.WriteBinary("DevMode", std::string(cutter::kDevModeSize + 1, '\x22')); }, Case::Zero},
      {"present, block stored as DWORD", true, [](auto& k) { k.WriteDword("DevMode", 5); }, Case::Zero},
      {"present, block stored as text", true, [](auto& k) { k.WriteString("DevMode", "MDEP"); }, Case::Zero},
      {"not present, block stored", false, [&](auto& k) { k.WriteBinary("DevMode", small); }, Case::Zero},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClearStore();
    auto key = Store();
    key->WriteDword("DevPresent", c.present ? 1 : 0);
    c.store(*key);
    Toption o;
    // The 0xAB fill shows which bytes loading left alone.
    o.FDevMode.fill(0xAB);
    o.LoadOptions(printerList_);
    // The stored presence flag is reported as it was stored, whatever happened to the block.
    EXPECT_EQ(o.FDevModePresent, c.present) << "the stored flag is kept even when the block is not";
    EXPECT_FALSE(o.LargePlot()) << "loading always clears LargePlot";
    switch (c.expect) {
      case Case::Untouched:
        EXPECT_EQ(o.FDevMode[0], 0xAB);
        EXPECT_EQ(o.FDevMode[cutter::kDevModeSize - 1], 0xAB);
        break;
      case Case::Zero:
        EXPECT_TRUE(AllZeroFrom(o, 0));
        break;
      case Case::Small:
        // The comparison stops before the flags, because loading cleared the LargePlot bit there.
        EXPECT_TRUE(BlockStartsWith(o, small.substr(0, cutter::kOrientationFlagsOffset)));
        EXPECT_TRUE(o.MirrorX());
        EXPECT_EQ(o.EffectiveRotation(), 0) << "180 from the driver, upper right corner";
        // Only the 256 stored bytes are copied; the bytes after them keep their fill.
        EXPECT_EQ(o.FDevMode[small.size()], 0xAB) << "bytes past the stored block stay";
        break;
      case Case::Full:
        EXPECT_EQ(o.FDevMode[0], 0x22);
        EXPECT_EQ(o.FDevMode[cutter::kDevModeSize - 1], 0x22);
        break;
    }
  }
}

TEST_F(OptionTest, FreshInstanceWithPresentFlagAndNoBlockHasAZeroBlock) {
  Store()->WriteDword("DevPresent", 1);
  Toption* o = Options();
  EXPECT_TRUE(o->FDevModePresent);
  EXPECT_TRUE(AllZeroFrom(*o, 0));
  // With no rotation bit the driver's rotation is 0, and origin 2 adds 180.
  EXPECT_EQ(o->EffectiveRotation(), 180) << "stored properties, no rotation bit, upper right";
}

TEST_F(OptionTest, SavingWritesThePublicAndPrivatePartsOfTheBlock) {
  struct Case {
    const char* what;
    std::string block;
    size_t written;
  } cases[] = {
      {"driver block", DriverBlock(1000, cutter::kRotate90), 1156},
      {"sizes beyond the buffer are cut to it", DriverBlock(0, 0), cutter::kDevModeSize},
      {"zero sizes write an empty block", std::string(40, '\0'), 0},
  };
  // The second case claims 0xFFFF + 0xFFFF bytes.
  cutter::WriteU16(cases[1].block.data(), cases[1].block.size(), cutter::kDmSizeOffset, 0xFFFF);
  // With both size fields at 0xFFFF, the block claims 131070 bytes, so the amount written is cut
  // to the buffer size.
  cutter::WriteU16(cases[1].block.data(), cases[1].block.size(), cutter::kDmDriverExtraOffset, 0xFFFF);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Toption* o = Reload();
    o->FDevModePresent = true;
    // The 0x33 fill makes bytes past the copied block non-zero, so writing more than the sizes
    // allow would show up.
    o->FDevMode.fill(0x33);
    std::memcpy(o->FDevMode.data(), c.block.data(), c.block.size());
    o->SaveOptions();
    auto stored = Store()->Read("DevMode");
    EXPECT_EQ(stored.type, RegType::Binary);
    EXPECT_EQ(stored.data.size(), c.written);
    // The stored bytes equal the start of the block in memory.
    EXPECT_TRUE(BlockStartsWith(*o, stored.data));
  }
}

TEST_F(OptionTest, SavingWithoutPresentPropertiesLeavesTheStoredBlockAlone) {
  const std::string block = DriverBlock(40, cutter::kMirrorY);
  Store()->WriteBinary("DevMode", block);
  Toption* o = Options();
  o->FDevModePresent = false;
  o->FDevMode.fill(0x44);
  // A save without present properties leaves the stored block as it was and writes DevPresent as
  // 0.
  o->SaveOptions();
  auto stored = Store()->Read("DevMode");
  EXPECT_EQ(stored.type, RegType::Binary);
  EXPECT_TRUE(stored.data == block);
  EXPECT_EQ(Store()->Read("DevPresent").dword, 0u);
}

TEST_F(OptionTest, EverySettingSurvivesASaveAndTheNextStart) {
  Toption* o = Options();
  o->FCheckHeight = false;
  o->FDevModePresent = true;
  o->FWindowRect = {-5, 30, 700, 500};
  o->FOriginLocation = 3;
  o->FPrinterName = "Cutter B on LAN";
  std::string block = DriverBlock(64, cutter::kRotate270 | cutter::kMirrorY);
  std::memcpy(o->FDevMode.data(), block.data(), block.size());
  o->SaveOptions();

  auto key = Store();
  for (const char* name : {"CheckHeight", "DevPresent", "Left", "Top", "Width", "Height", "OriginLocation"})
    EXPECT_EQ(key->Read(name).type, RegType::Dword) << name;
  // -5 is stored as its 32-bit two's-complement DWORD.
  EXPECT_EQ(key->Read("Left").dword, uint32_t(-5)) << "written as it was, not fitted";

  Toption* again = Reload();
  EXPECT_FALSE(again->FCheckHeight);
  EXPECT_TRUE(again->FDevModePresent);
  // The left edge -5 is moved to 0 on reading; the other edges stay.
  EXPECT_EQ(again->FWindowRect, (TWindowRect{0, 30, 700, 500})) << "fitted on reading";
  EXPECT_EQ(again->FOriginLocation, 3);
  EXPECT_EQ(again->FPrinterName, "Cutter B on LAN");
  EXPECT_TRUE(BlockStartsWith(*again, block));
  EXPECT_TRUE(again->MirrorY());
  // Driver rotation 270 with origin 3: (270 + 90) % 360 = 0.
  EXPECT_EQ(again->EffectiveRotation(), 0);
}

TEST_F(OptionTest, ValuesOfTheWrongTypeTakeTheDefaults) {
  struct Wrong {
    const char* what;
    std::function<void(platform::RegistryKey&, const char*)> write;
  } kinds[] = {
      {"text", [](auto& k, const char* n) { k.WriteString(n, "1"); }},
      {"binary of four bytes", [](auto& k, const char* n) { k.WriteBinary(n, std::string("\x01\0\0\0", 4)); }},
      {"empty binary", [](auto& k, const char* n) { k.WriteBinary(n, ""); }},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.what);
    ClearStore();
    auto key = Store();
    // Every numeric setting, including the old Printer position, is written with the wrong kind.
    for (const char* n : {"CheckHeight", "DevPresent", "Left", "Top", "Width", "Height", "OriginLocation", "Printer"})
      kind.write(*key, n);
    Toption* o = Reload();
    EXPECT_TRUE(o->FCheckHeight);
    EXPECT_FALSE(o->FDevModePresent);
    EXPECT_EQ(o->FWindowRect, (TWindowRect{0, 0, 944, 480}));
    EXPECT_EQ(o->FOriginLocation, 2);
    EXPECT_EQ(o->FPrinterName, "");
  }
  // And the one text value stored as a number or as bytes.
  for (auto write : {+[](platform::RegistryKey& k) { k.WriteDword("PrinterName", 1); },
                     +[](platform::RegistryKey& k) { k.WriteBinary("PrinterName", "Office"); }}) {
    ClearStore();
    auto key = Store();
    write(*key);
    EXPECT_EQ(Reload()->FPrinterName, "");
  }
}

TEST_F(OptionTest, OriginKeepsOnlyTheLowByte) {
  // 0x103 keeps its low byte, 0x03, so the origin becomes 3.
  Store()->WriteDword("OriginLocation", 0x103);
  Toption* o = Options();
  EXPECT_EQ(o->FOriginLocation, 3);
}

// A store where the key can neither be made nor found gives the defaults
// (not zero fields: a window of no size, origin upper left), and a save that
// cannot be written says so.
TEST_F(OptionTest, KeyThatCannotBeOpenedGivesTheDefaultsAndASaveThatFailsIsTold) {
  auto refusing = std::make_unique<testsupport::FakeRegistry>();
  refusing->refusal = "the store is read-only";
  // Replaces the registry of the installed platform, so every open and write fails with the
  // refusal text.
  platform::GetPlatform().registry = std::move(refusing);
  Toption* o = Options();
  EXPECT_TRUE(o->FCheckHeight);
  EXPECT_EQ(o->FOriginLocation, 2);
  EXPECT_EQ(o->FWindowRect, MakeWindowRect(0, 0, 944, 480));
  EXPECT_FALSE(o->FNodeFilePath.empty()) << "the node file is known even so";
  // A key that cannot be opened at load time is not reported; only a failed save is.
  EXPECT_TRUE(o->TakeStoreNotices().empty());
  EXPECT_FALSE(o->SaveOptions());
  // The notice is the fixed prefix followed by the registry's refusal text.
  EXPECT_EQ(o->TakeStoreNotices(), std::vector<std::string>{"The settings could not be saved: the store is read-only"});
  EXPECT_TRUE(o->TakeStoreNotices().empty()) << "each notice is taken once";
}

// A command runs on a copy of the settings: what the store could not do is
// the store's, told once whichever copy met it, the copy's save included.
TEST_F(OptionTest, ACopyForOneRunSharesTheStoresNotices) {
  auto refusing = std::make_unique<testsupport::FakeRegistry>();
  refusing->refusal = "the store is read-only";
  platform::GetPlatform().registry = std::move(refusing);
  Toption* stored = Options();
  // The copy shares its store notices with the settings it was copied from.
  Toption run = *stored;
  EXPECT_FALSE(run.SaveOptions());
  EXPECT_FALSE(stored->SaveOptions());
  EXPECT_EQ(stored->TakeStoreNotices(), std::vector<std::string>{"The settings could not be saved: the store is read-only"});
  // Two failed saves, one through each copy, leave a single notice, and taking it through the
  // stored settings leaves none for the copy.
  EXPECT_TRUE(run.TakeStoreNotices().empty()) << "taken through the stored settings";
}

#ifndef _WIN32
// A settings file that is not a database: set aside, the window is told
// (once), the defaults are used and the fresh file keeps what is saved.
TEST_F(OptionTest, DamagedHiveFileIsSetAsideToldAndDefaultsUsed) {
  Store()->WriteDword("CheckHeight", 0);
  Store()->WriteString("PrinterName", "Office");
  // A new start of the program: the old connection is gone before the file is spoilt.
  platform::InstallPlatform(scratch_.MakePlatform());
  std::ofstream(scratch_.HiveFile(), std::ios::binary | std::ios::trunc) << std::string(4096, '\x9c');
  Toption* o = Reload();
  EXPECT_TRUE(o->FCheckHeight);
  EXPECT_EQ(o->FPrinterName, "");
  EXPECT_EQ(o->FOriginLocation, 2);
  auto notices = o->TakeStoreNotices();
  ASSERT_EQ(notices.size(), 1u);
  // The notice ends with SQLite's own reason, "file is not a database".
  EXPECT_EQ(notices[0].rfind("The settings file " + scratch_.HiveFile() + " was damaged (file is not a database)", 0),
            0u)
      << notices[0];
  o->FPrinterName = "Cutter A";
  EXPECT_TRUE(o->SaveOptions());
  EXPECT_TRUE(o->TakeStoreNotices().empty());
  // The save went into the new hive, and a reload reads it back.
  EXPECT_EQ(Reload()->FPrinterName, "Cutter A") << "the new hive keeps what is saved";
  EXPECT_EQ(scratch_.AsideFiles().size(), 1u) << "the damaged file is kept";
}
#endif

TEST(OptionRotation, FullTableOfDriverRotationAndOriginCorner) {
  struct Row {
    bool present;
    uint32_t flags;
    // Expected rotation for origins 0 to 3. The driver's rotation a, or -1 without properties, has
    // 270, 0, 180 or 90 added, then taken modulo 360: a = 90 at origin 0 gives (90 + 270) % 360 =
    // 0, and a = -1 gives 269, -1, 179, 89.
    int32_t byOrigin[4];
  } rows[] = {
      {false, cutter::kRotate270, {269, -1, 179, 89}},  // a = -1: bits ignored without properties
      {true, 0, {270, 0, 180, 90}},
      {true, cutter::kRotate90, {0, 90, 270, 180}},
      {true, cutter::kRotate180, {90, 180, 0, 270}},
      {true, cutter::kRotate270, {180, 270, 90, 0}},
      {true, cutter::kRotate90 | cutter::kRotate270, {180, 270, 90, 0}},  // 0x400 wins
      {true, cutter::kRotate90 | cutter::kRotate180, {90, 180, 0, 270}},  // 0x200 before 0x8
      {true, cutter::kMirrorX | cutter::kMirrorY | cutter::kLargePlot, {270, 0, 180, 90}},
  };
  for (const auto& r : rows) {
    for (uint8_t origin = 0; origin < 4; ++origin) {
      Toption o;
      o.FDevModePresent = r.present;
      // Writes the flags at their offset in a zeroed block.
      cutter::WriteU32(o.FDevMode.data(), o.FDevMode.size(), cutter::kOrientationFlagsOffset, r.flags);
      o.FOriginLocation = origin;
      EXPECT_EQ(o.EffectiveRotation(), r.byOrigin[origin])
          << "present " << r.present << " flags 0x" << std::hex << r.flags << std::dec << " origin "
          << int(origin);
    }
  }
  // An unknown corner leaves the driver's rotation.
  Toption o;
  o.FOriginLocation = 7;
  // An origin outside 0 to 3 adds nothing, so without properties the result stays -1.
  EXPECT_EQ(o.EffectiveRotation(), -1);
  o.FDevModePresent = true;
  cutter::WriteU32(o.FDevMode.data(), o.FDevMode.size(), cutter::kOrientationFlagsOffset, cutter::kRotate180);
  // With properties present, the driver's 180 is returned unchanged.
  EXPECT_EQ(o.EffectiveRotation(), 180);
}

TEST(OptionFlags, MirrorsAndLargePlotReadTheirBitsOnly) {
  Toption o;
  o.FDevModePresent = false;  // read whether or not properties are present
  // A new Toption has an all-zero block, so every bit reads as clear.
  EXPECT_FALSE(o.MirrorX() || o.MirrorY() || o.LargePlot());
  // Filling first shows that only the flags word decides the result, not the bytes around it.
  o.FDevMode.fill(0x5A);
  cutter::WriteU32(o.FDevMode.data(), o.FDevMode.size(), cutter::kOrientationFlagsOffset,
                   cutter::kMirrorY | cutter::kRotate90);
  EXPECT_FALSE(o.MirrorX());
  EXPECT_TRUE(o.MirrorY());
  EXPECT_FALSE(o.LargePlot());

  auto before = o.FDevMode;
  o.SetLargePlot(true);
  EXPECT_TRUE(o.LargePlot());
  EXPECT_EQ(o.OrientationFlags(), cutter::kMirrorY | cutter::kRotate90 | cutter::kLargePlot);
  o.SetLargePlot(false);
  // Setting and then clearing LargePlot leaves the block byte for byte as before.
  EXPECT_TRUE(o.FDevMode == before) << "set and clear change that bit and nothing else";
}

}  // namespace
