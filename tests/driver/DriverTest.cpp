// The built-in driver's device-mode block, its properties call, the queues it
// serves and the port sinks its jobs go to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "driver/CutterDriver.h"
#include "driver/PortSink.h"
#include "driver/Queues.h"
#include "settings/CutterDriver.h"
#include "testsupport/FakeRegistry.h"

namespace {

namespace fs = std::filesystem;
// Mode bits OR-ed into the mode argument of DocumentProperties: kIn supplies an input block,
// kPrompt runs the dialog callback, kOut has the result written to the output buffer.
constexpr uint32_t kOut = 2, kPrompt = 4, kIn = 8;

// Reads a 32-bit field at a byte offset, giving cutter::ReadU32 the buffer's size along with its
// data.
uint32_t U32(const std::vector<uint8_t>& b, size_t off) { return cutter::ReadU32(b.data(), b.size(), off); }

TEST(CutterDriver, DefaultBlockIsThePublicRecordFollowedBySignedPrivatePart) {
  // With no output buffer and mode 0 the call only reports the whole block's size, 20172 bytes,
  // the size used for the buffers in these tests.
  EXPECT_EQ(driver::DocumentProperties("Q", nullptr, 0, nullptr, 0, 0, nullptr), 20172);
  // Filled with 0xEE so a field the driver leaves unwritten would not read as zero by chance.
  std::vector<uint8_t> b(20172, 0xEE);
  ASSERT_EQ(driver::DocumentProperties("Plotter A", b.data(), b.size(), nullptr, 0, kOut, nullptr), 1);
  // The name is read as a C string from the block's start, so the driver must also write the
  // terminator after "Plotter A".
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data())), "Plotter A");
  EXPECT_EQ(cutter::ReadU16(b.data(), b.size(), cutter::kDmSizeOffset), 156);
  // The public record is 156 bytes; the extra field holds the rest, 20172 - 156 = 20016.
  EXPECT_EQ(cutter::ReadU16(b.data(), b.size(), cutter::kDmDriverExtraOffset), 20172 - 156);
  uint32_t sig = U32(b, cutter::kSignatureOffset);
  EXPECT_TRUE(sig == cutter::kSignatureBrsk || sig == cutter::kSignatureMdep);
  // A fresh block has no orientation bits, one copy and no gap.
  EXPECT_EQ(U32(b, cutter::kOrientationFlagsOffset), 0u);
  EXPECT_EQ(U32(b, cutter::kRepeatCountOffset), 1u);
  EXPECT_EQ(U32(b, cutter::kRepeatGapOffset), 0u);
}

TEST(CutterDriver, MergeTakesTheFieldsOnlyFromASignedBlock) {
  std::vector<uint8_t> in = driver::DefaultDevMode("Q");
  cutter::WriteU32(in.data(), in.size(), cutter::kOrientationFlagsOffset,
                   cutter::kRotate180 | cutter::kMirrorY | cutter::kLargePlot);
  cutter::WriteU32(in.data(), in.size(), cutter::kRepeatCountOffset, 3);
  cutter::WriteU32(in.data(), in.size(), cutter::kRepeatGapOffset, 400);
  std::vector<uint8_t> out(20172);
  // With kIn | kOut the fields of a signed input block are carried into the output.
  ASSERT_EQ(driver::DocumentProperties("Q", out.data(), out.size(), in.data(), in.size(), kIn | kOut, nullptr), 1);
  EXPECT_EQ(U32(out, cutter::kOrientationFlagsOffset), cutter::kRotate180 | cutter::kMirrorY | cutter::kLargePlot);
  EXPECT_EQ(U32(out, cutter::kRepeatCountOffset), 3u);
  EXPECT_EQ(U32(out, cutter::kRepeatGapOffset), 400u);

  // Another driver's bytes at the same offsets are not this driver's settings.
  cutter::WriteU32(in.data(), in.size(), cutter::kSignatureOffset, 0x12345678);
  // The same call with a foreign signature ignores the input's fields: the output gets the
  // defaults and the driver's own signature.
  ASSERT_EQ(driver::DocumentProperties("Q", out.data(), out.size(), in.data(), in.size(), kIn | kOut, nullptr), 1);
  EXPECT_EQ(U32(out, cutter::kOrientationFlagsOffset), 0u);
  EXPECT_EQ(U32(out, cutter::kRepeatCountOffset), 1u);
  EXPECT_NE(U32(out, cutter::kSignatureOffset), 0x12345678u);
}

TEST(CutterDriver, BadBuffersGiveAnErrorResult) {
  std::vector<uint8_t> out(20172), small(156);
  uint8_t none = 0;
  // An input block of no bytes, a missing input, an output buffer too small.
  EXPECT_LT(driver::DocumentProperties("Q", out.data(), out.size(), &none, 0, kIn | kOut, nullptr), 0);
  EXPECT_LT(driver::DocumentProperties("Q", out.data(), out.size(), nullptr, 20172, kIn | kOut, nullptr), 0);
  // 156 bytes hold only the public record, not the private part.
  EXPECT_LT(driver::DocumentProperties("Q", small.data(), small.size(), nullptr, 0, kOut, nullptr), 0);
  // A null output is an error once kOut is set, unlike the size query above with mode 0.
  EXPECT_LT(driver::DocumentProperties("Q", nullptr, 0, nullptr, 0, kOut, nullptr), 0);
  // A truncated block from the right driver reads as the defaults.
  std::vector<uint8_t> cut = driver::DefaultDevMode("Q");
  // Cut to 160 bytes, just past the public record; SettingsOf then falls back to the default
  // repeat count rather than reading the missing fields.
  cut.resize(160);
  EXPECT_EQ(driver::SettingsOf(cut.data(), cut.size()).RepeatCount, 1);
}

TEST(CutterDriver, DialogAnswersDecideWhatIsWritten) {
  std::vector<uint8_t> out(20172, 0);
  // No dialog installed: the prompt is a cancel.
  EXPECT_EQ(driver::DocumentProperties("Q", out.data(), out.size(), nullptr, 0, kPrompt | kOut, nullptr), 2);
  EXPECT_EQ(U32(out, cutter::kSignatureOffset), 0u);

  driver::JobSettings shown;
  // Records what the dialog was shown, then returns values the driver must normalise before
  // writing.
  auto confirm = [&](driver::JobSettings& f) {
    shown = f;
    f.OrientationFlags = cutter::kRotate90 | cutter::kMirrorX | 0x80000000u;  // unknown bit dropped
    f.RepeatCount = 0;                                                      // raised to 1
    f.RepeatGap = 250;
    return true;
  };
  std::vector<uint8_t> in = driver::DefaultDevMode("Q");
  cutter::WriteU32(in.data(), in.size(), cutter::kRepeatCountOffset, 4);
  // Result 1 means the edits are kept: the unknown top bit is cleared and a count of 0 becomes 1.
  ASSERT_EQ(driver::DocumentProperties("Q", out.data(), out.size(), in.data(), in.size(),
                                       kIn | kPrompt | kOut, confirm), 1);
  EXPECT_EQ(shown.RepeatCount, 4);  // the dialog starts from the input block
  EXPECT_EQ(U32(out, cutter::kOrientationFlagsOffset), cutter::kRotate90 | cutter::kMirrorX);
  EXPECT_EQ(U32(out, cutter::kRepeatCountOffset), 1u);
  EXPECT_EQ(U32(out, cutter::kRepeatGapOffset), 250u);

  std::vector<uint8_t> untouched(20172, 0x55);
  // The callback edits the settings but answers false; result 2 leaves every output byte as it
  // was, e.g. byte 200 stays 0x55.
  auto cancel = [](driver::JobSettings& f) { f.RepeatGap = 9; return false; };
  EXPECT_EQ(driver::DocumentProperties("Q", untouched.data(), untouched.size(), nullptr, 0,
                                       kPrompt | kOut, cancel), 2);
  EXPECT_EQ(untouched[200], 0x55);
}

TEST(Queues, DefaultQueueUntilOneIsDefinedThenTheDefinedOnes) {
  testsupport::FakeRegistry hive;
  driver::Queues q(hive);
  // With no queue defined, List reports one default queue on "TRIML:FILE Output".
  auto list = q.List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Name, driver::kDefaultQueueName);
  EXPECT_EQ(list[0].Port, "TRIML:FILE Output");

  // A port without the "TRIML:" prefix gets it added; one that already has it is kept.
  q.Add("Shop Cutter", "/dev/ttyUSB0");
  q.Add("Annex", "TRIML:LAN");
  q.Add("back room", "com3");
  // Listed by name ignoring case: "Annex", "back room", "Shop Cutter".
  list = q.List();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Name, "Annex");
  EXPECT_EQ(list[0].Port, "TRIML:LAN");
  EXPECT_EQ(list[1].Name, "back room");
  EXPECT_EQ(list[2].Port, "TRIML:/dev/ttyUSB0");
  // Find ignores case but returns the name as stored; a mere prefix such as "Shop" does not match.
  ASSERT_TRUE(q.Find("SHOP CUTTER"));
  EXPECT_EQ(q.Find("SHOP CUTTER")->Name, "Shop Cutter");
  EXPECT_FALSE(q.Find("Shop"));

  // Remove ignores case and reports false when nothing was removed.
  EXPECT_TRUE(q.Remove("annex"));
  EXPECT_FALSE(q.Remove("annex"));
  EXPECT_EQ(q.List().size(), 2u);
  EXPECT_TRUE(q.Remove("Shop Cutter"));
  EXPECT_TRUE(q.Remove("back room"));
  // Removing the last defined queue brings back the default one.
  EXPECT_EQ(q.List()[0].Name, driver::kDefaultQueueName);
}

TEST(Queues, BadNamesAndPortsAreRefused) {
  testsupport::FakeRegistry hive;
  driver::Queues q(hive);
  for (const char* name : {"", "a\\b", "a,b", "tab\there"})
    EXPECT_THROW(q.Add(name, "FILE Output"), std::invalid_argument) << name;
  // 101 characters is one more than a name may have.
  EXPECT_THROW(q.Add(std::string(101, 'x'), "FILE Output"), std::invalid_argument);
  for (const char* port : {"", "TRIML:", "garbage", "COM", "COMx", "COM12345", "LPT1", "dev/tty"})
    EXPECT_THROW(q.Add("Q", port), std::invalid_argument) << port;
  // Every refused Add left the store unchanged.
  EXPECT_EQ(q.List()[0].Name, driver::kDefaultQueueName);
}

// The knife's settings live in the queue's key: each read back as written,
// a value missing, garbled or out of range is its default, and a store that
// cannot be written says why.
TEST(Queues, KnifeSettingsAreKeptWithTheQueue) {
  testsupport::FakeRegistry hive;
  driver::Queues q(hive);
  // The stand-in queue becomes a real one when its settings are kept.
  driver::CutSettings c;
  c.OvercutMm = 0.75;
  c.BladeOffsetMm = 0.25;
  c.CornerAngleDeg = 45;
  c.Order = driver::CutOrdering::File;
  c.WeedBorderMm = 3.5;
  c.After = driver::AfterCut::Park;
  c.FeedMm = 0.1;
  // The default queue's name in another case matches it, so SetCut defines that queue with the
  // default port.
  q.SetCut("trimline cutter", c);
  ASSERT_TRUE(q.AnyDefined());
  EXPECT_EQ(q.Find(driver::kDefaultQueueName)->Port, "TRIML:FILE Output");
  EXPECT_TRUE(q.Find(driver::kDefaultQueueName)->Cut == c);
  // Redefining the queue's port keeps them.
  q.Add(driver::kDefaultQueueName, "LAN");
  EXPECT_TRUE(q.Find(driver::kDefaultQueueName)->Cut == c);

  q.Add("Other", "COM2");
  EXPECT_TRUE(q.Find("Other")->Cut == driver::CutSettings{});
  // SetCut needs an existing queue; unknown names throw.
  EXPECT_THROW(q.SetCut("Nobody", c), std::invalid_argument);

  // Writes straight into the queue's own key, under the queues key, bypassing Queues' checks.
  auto key = hive.Open(platform::RegRoot::LocalMachine, std::string(driver::kQueuesKey) + "\\Other",
                       false, true);
  const std::pair<const char*, const char*> bad[] = {
      {"OvercutMm", "5.5"},       {"BladeOffsetMm", "-1"}, {"CornerAngleDeg", "nan"},
      {"WeedBorderMm", "3mm"},    {"FeedMm", ""},          {"CutOrder", "random"},
      {"AfterJob", "FEED"}};
  for (auto [name, value] : bad) key->WriteString(name, value);
  // Each bad value reads back as its default, so the whole set equals a default CutSettings.
  EXPECT_TRUE(q.Find("Other")->Cut == driver::CutSettings{});
}

TEST(Queues, KnifeSettingsTheStoreRefusesAreAnErrorWithTheCause) {
  testsupport::FakeRegistry hive;
  // This queue is saved before the store begins refusing writes.
  driver::Queues(hive).Add("Shop", "COM1");
  // From here on the store takes no writes: reads go through, every write fails.
  hive.refusal = "the disk is full";
  driver::Queues q(hive);
  driver::CutSettings c;
  c.WeedBorderMm = 2;
  try {
    // "shop" finds "Shop"; the message uses the stored name and the store's own reason.
    q.SetCut("shop", c);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Cannot save the knife settings of queue \"Shop\": the disk is full");
  }
  // The failed save leaves the queue's settings at their defaults.
  EXPECT_TRUE(q.Find("Shop")->Cut == driver::CutSettings{});
}

class PortSinks : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps concurrent test runs from sharing the folder.
    dir = fs::temp_directory_path() / ("driver_sinks_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    old = std::getenv("XDG_DOCUMENTS_DIR") ? std::getenv("XDG_DOCUMENTS_DIR") : "";
    ::setenv("XDG_DOCUMENTS_DIR", (dir / "docs").c_str(), 1);
  }
  void TearDown() override {
    // An empty saved value means the variable is unset afterwards, even if it was set but empty
    // before.
    if (old.empty()) ::unsetenv("XDG_DOCUMENTS_DIR");
    else ::setenv("XDG_DOCUMENTS_DIR", old.c_str(), 1);
    fs::remove_all(dir);
  }
  static std::string Slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  fs::path dir;
  std::string old;
};

TEST_F(PortSinks, FileOutputWritesANewDatedFileEachJob) {
  // The log line names the file: "Cut job written to <path>".
  auto written = [](const std::string& line) {
    const std::string lead = "Cut job written to ";
    // rfind at position 0 checks that the line starts with the lead text.
    EXPECT_EQ(line.rfind(lead, 0), 0u) << line;
    return fs::path(line.substr(lead.size()));
  };
  fs::path a = written(driver::SendToPort("FILE Output", "IN;SP1;PU0,0;PD10,0;PU;SP0;"));
  // The port name matches regardless of case.
  fs::path b = written(driver::SendToPort("file output", "IN;SP0;"));
  // Two jobs written back to back still get two distinct files.
  EXPECT_NE(a, b);
  // SetUp never makes "docs", so SendToPort creates the documents folder itself.
  EXPECT_EQ(a.parent_path(), dir / "docs");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "docs"), fs::directory_iterator()), 2);
  // Name starts with "Trimline cut " then date and time, the time using dashes.
  EXPECT_TRUE(std::regex_search(a.filename().string(),
                                std::regex(R"(^Trimline cut \d{4}-\d\d-\d\d \d\d-\d\d-\d\d)")));
  EXPECT_EQ(Slurp(a), "IN;SP1;PU0,0;PD10,0;PU;SP0;");
  EXPECT_EQ(Slurp(b), "IN;SP0;");
}

TEST_F(PortSinks, FileOutputTakesAJobInPiecesAndKeepsNoFileOfAFailedOne) {
  const std::string lead = "Cut job written to ";
  // The callback form receives a JobWriter; the pieces end up in one file in the order written.
  std::string line = driver::SendToPort("FILE Output", [](const driver::JobWriter& Write) {
    for (const char* p : {"IN;SP1;", "PU0,0;PD10,0", ";PU;SP0;"}) Write(p);
  });
  ASSERT_EQ(line.rfind(lead, 0), 0u) << line;
  EXPECT_EQ(Slurp(line.substr(lead.size())), "IN;SP1;PU0,0;PD10,0;PU;SP0;");

  // Whatever stops the job part way reaches the caller, and the half-written
  // file is gone.
  struct Stopped {};
  // The writer's own error is passed on unchanged, after 200000 bytes already went to the file.
  EXPECT_THROW(driver::SendToPort("FILE Output",
                                  [](const driver::JobWriter& Write) {
                                    Write(std::string(200000, 'x'));
                                    throw driver::PortError("link lost");
                                  }),
               driver::PortError);
  // An exception of any type, not only PortError, reaches the caller.
  EXPECT_THROW(driver::SendToPort("FILE Output",
                                  [](const driver::JobWriter& Write) {
                                    Write("IN;");
                                    throw Stopped{};
                                  }),
               Stopped);
  // Only the completed job's file remains; both failed jobs left none.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "docs"), fs::directory_iterator()), 1);
}

TEST_F(PortSinks, DevicePathMustExistAndUnknownPortsAreNamed) {
  fs::path dev = dir / "fake-tty";
  // An existing plain file is accepted as a device path; its content is replaced by the job.
  std::ofstream(dev).put('\0');
  driver::SendToPort(dev.string(), "IN;");
  EXPECT_EQ(Slurp(dev), "IN;");

  struct C { std::string Port, Text; };
  for (const C& c : {C{(dir / "missing").string(), "does not exist"},
                     C{dir.string(), "is a folder"},
                     C{"LAN", "cannot be reached"},
                     C{"COM4", "cannot be reached"},
                     C{"\x01garbage\xff", "Unknown cutter port"},
                     C{"", "Unknown cutter port"}}) {
    try {
      driver::SendToPort(c.Port, "IN;");
      ADD_FAILURE() << "no error for " << c.Port;
    } catch (const driver::PortError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Text), std::string::npos) << e.what();
    }
  }
  // A missing device path is reported, not created.
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(PortSinks, APluggedInSinkServesItsPorts) {
  // A sink claims ports through Serves; whatever Send returns is SendToPort's result.
  struct Lan : driver::PortSink {
    bool Serves(const std::string& p) const override { return p == "LAN"; }
    std::string Send(const std::string&, const std::string& d) override {
      got += d;
      return "sent";
    }
    std::string got;
  };
  auto lan = std::make_shared<Lan>();
  driver::AddPortSink(lan);
  EXPECT_EQ(driver::SendToPort("LAN", "IN;"), "sent");
  EXPECT_EQ(lan->got, "IN;");
  driver::RemovePortSink(lan);
  // Once the sink is removed, "LAN" has no sink and the send throws.
  EXPECT_THROW(driver::SendToPort("LAN", "IN;"), driver::PortError);
  // CutterPort strips the "TRIML:" prefix; without the colon there is no port and the result is
  // empty.
  EXPECT_EQ(driver::CutterPort("TRIML:FILE Output"), "FILE Output");
  EXPECT_EQ(driver::CutterPort("TRIML"), "");
}

}  // namespace
