// The printer object over the built-in spooler: the queue list, selection and
// its device-mode blocks, the context, the job and its failures.
#include <gtest/gtest.h>

// The built-in spooler serves only the Linux build; Windows has its own
// spooler tests under Wine (tests/win32).
#ifndef _WIN32

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "driver/Queues.h"
#include "settings/CutterDriver.h"
#include "settings/ZephPrinters.h"
#include "testsupport/PrinterWorld.h"

namespace {

namespace fs = std::filesystem;
using testsupport::PrinterWorld;

// Output of "FILE Output" jobs goes to a folder of the test's own.
class PrinterObject : public ::testing::Test {
 protected:
  // The documents folder is named after the process id and emptied first, so files from an earlier
  // run are not counted by Jobs.
  void SetUp() override {
    docs = fs::temp_directory_path() / ("printer_docs_" + std::to_string(::getpid()));
    fs::remove_all(docs);
    ::setenv("XDG_DOCUMENTS_DIR", docs.c_str(), 1);
    // The queues must be in the hive before the printer is built, because its queue list is read
    // from them.
    driver::Queues q(*world.Hive);
    q.Add("Cutter", "FILE Output");
    q.Add("Vinyl", "LAN");
    printer.emplace(*world.Spooler);
  }
  void TearDown() override {
    ::unsetenv("XDG_DOCUMENTS_DIR");
    fs::remove_all(docs);
  }
  // Reads every file in the documents folder whole, as one string per job; a missing folder means
  // no jobs.
  std::vector<std::string> Jobs() {
    std::vector<std::string> out;
    if (!fs::exists(docs)) return out;
    for (auto& e : fs::directory_iterator(docs)) {
      std::ifstream f(e.path(), std::ios::binary);
      out.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    return out;
  }
  // Gives the what() text of an EPrinter thrown by f, or a marker string when nothing is thrown so
  // the EXPECT_EQ shows the difference; other exceptions pass through.
  static std::string Message(const std::function<void()>& f) {
    try {
      f();
    } catch (const EPrinter& e) {
      return e.what();
    }
    return "(no EPrinter)";
  }

  PrinterWorld world;
  fs::path docs;
  // The printer object on the world's spooler; a case makes a new one where
  // the program would start again.
  std::optional<TPrinter> printer;
};

// Queue names match by exact case here, unlike the registry: "cutter" is not "Cutter", so it is
// appended as "cutter on " (the name, " on ", then the empty port) at index 2.
TEST_F(PrinterObject, NameDifferingInCaseAppendsANewEntry) {
  TPrinter* p = &*printer;
  EXPECT_EQ(p->PrinterTexts(), (std::vector<std::string>{"Cutter", "Vinyl"}));
  p->SelectDevice("cutter", "", "");
  EXPECT_EQ(p->PrinterTexts(), (std::vector<std::string>{"Cutter", "Vinyl", "cutter on "}));
  EXPECT_EQ(p->GetSelectedIndex(), 2);
  std::string dev, drv, port;
  p->ReadDevice(dev, drv, port);
  EXPECT_EQ(dev, "cutter");
  EXPECT_EQ(port, "");
  // The exact name finds the listed entry again; nothing more is appended.
  p->SelectDevice("Cutter", "", "");
  EXPECT_EQ(p->GetSelectedIndex(), 0);
  EXPECT_EQ(p->PrinterTexts().size(), 3u);
}

// Edits made through the handle of one selection are not kept; selecting again gives a repeat
// count of 1, no orientation flags and the signature.
TEST_F(PrinterObject, EachSelectionStartsFromAFreshDefaultBlock) {
  TPrinter* p = &*printer;
  std::string dev, drv, port;
  p->SelectDevice("Cutter", "", "");
  TDevModeHandle first = p->ReadDevice(dev, drv, port);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->Size(), cutter::kDevModeSize);
  cutter::WriteU32(first->Data(), first->Size(), cutter::kRepeatCountOffset, 7);
  cutter::WriteU32(first->Data(), first->Size(), cutter::kOrientationFlagsOffset, cutter::kMirrorX);

  p->SelectDevice("Cutter", "", "");
  TDevModeHandle second = p->ReadDevice(dev, drv, port);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(cutter::ReadI32(second->Data(), second->Size(), cutter::kRepeatCountOffset), 1);
  EXPECT_EQ(cutter::ReadU32(second->Data(), second->Size(), cutter::kOrientationFlagsOffset), 0u);
  EXPECT_EQ(cutter::ReadU32(second->Data(), second->Size(), cutter::kSignatureOffset),
            cutter::kSignatureBrsk);
}

// The context reports 1016 dots per inch, so a line of 1016 units is one inch. StartJob reuses the
// context GetContext made, and EndJob keeps it.
TEST_F(PrinterObject, GetContextThenStartJobUsesOneContext) {
  TPrinter* p = &*printer;
  p->SelectDevice("Cutter", "", "");
  platform::PrinterContext* c = p->GetContext();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->PixelsPerInchX(), 1016);
  EXPECT_EQ(c->PixelsPerInchY(), 1016);
  p->StartJob();
  EXPECT_EQ(p->GetContext(), c);
  EXPECT_EQ(world.Spooler->ContextsMade, 1);
  EXPECT_TRUE(p->Printing());
  EXPECT_EQ(p->PageNumber(), 1);
  p->GetCanvas()->MoveTo(1, 1);
  p->GetCanvas()->LineTo(1017, 1);
  p->EndJob();
  EXPECT_FALSE(p->Printing());
  EXPECT_EQ(p->PageNumber(), 0);
  EXPECT_EQ(world.Spooler->ContextsMade, 1);
  // A new selection lets the context go; the next job makes a new one.
  p->SelectDevice("Cutter", "", "");
  EXPECT_EQ(p->ContextState(), TContextState::ContextNone);
  p->StartJob();
  p->EndJob();
  EXPECT_EQ(world.Spooler->ContextsMade, 2);
  EXPECT_EQ(Jobs().size(), 2u);
}

// Every drawing call and EndJob fail while idle; while a job runs, a second StartJob, a new
// selection or a change of context state all fail.
TEST_F(PrinterObject, JobStateIsEnforcedWithTheSystemsMessages) {
  TPrinter* p = &*printer;
  p->SelectDevice("Cutter", "", "");
  TPrinterCanvas* c = p->GetCanvas();
  const TPixelPoint bez[4] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
  const std::string idle = "Printer is not currently printing";
  EXPECT_EQ(Message([&] { c->MoveTo(1, 1); }), idle);
  EXPECT_EQ(Message([&] { c->LineTo(1, 1); }), idle);
  EXPECT_EQ(Message([&] { c->PolyBezier(bez); }), idle);
  EXPECT_EQ(Message([&] { c->FillRect(0, 0, 1, 1, 0); }), idle);
  EXPECT_EQ(Message([&] { p->EndJob(); }), idle);

  p->StartJob();
  const std::string busy = "Printing in progress";
  EXPECT_EQ(Message([&] { p->StartJob(); }), busy);
  EXPECT_EQ(Message([&] { p->SelectDevice("Vinyl", "", ""); }), busy);
  EXPECT_EQ(Message([&] { p->SetContextState(TContextState::ContextNone); }), busy);
  c->MoveTo(0, 0);
  c->LineTo(100, 0);
  p->EndJob();
  EXPECT_EQ(Jobs().size(), 1u);
}

TEST_F(PrinterObject, MergedPropertiesShapeTheJobSentToFileOutput) {
  TPrinter* p = &*printer;
  std::string dev, drv, port;
  p->SelectDevice("Cutter", "", "");
  TDevModeHandle job = p->ReadDevice(dev, drv, port);
  ASSERT_NE(job, nullptr);
  std::vector<uint8_t> saved(job->Data(), job->Data() + job->Size());
  cutter::WriteU32(saved.data(), saved.size(), cutter::kOrientationFlagsOffset, cutter::kRotate90);
  // The edited copy goes in as the input block and the job's own block is the output, so the merge
  // changes the block that StartJob then uses.
  ASSERT_EQ(world.Spooler->DocumentProperties(0, *p->QueueHandle(), dev, job->Data(), job->Size(),
                                              saved.data(), saved.size(),
                                              platform::kDmInBuffer | platform::kDmOutBuffer),
            platform::kIdOk);
  p->StartJob();
  p->GetCanvas()->SetPenColor(0);
  p->GetCanvas()->MoveTo(1, 1);
  p->GetCanvas()->LineTo(1017, 1);
  p->EndJob();
  auto jobs = Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  // An inch along X, turned a quarter: an inch along Y; then the knife parks
  // 10 mm past the work along the feed.
  EXPECT_EQ(jobs[0], "IN;SP1;PU0,0;PD0,1016;PU400,0;PU;SP0;");
}

// AbortJob while idle fails like the other calls; after an abort no file is written and the same
// context serves the next job.
TEST_F(PrinterObject, AbortedJobSendsNothingAndTheNextJobRunsOnTheSameContext) {
  TPrinter* p = &*printer;
  p->SelectDevice("Cutter", "", "");
  EXPECT_EQ(Message([&] { p->AbortJob(); }), "Printer is not currently printing");
  p->StartJob();
  p->GetCanvas()->MoveTo(1, 1);
  p->GetCanvas()->LineTo(5000, 1);
  p->AbortJob();
  EXPECT_FALSE(p->Printing());
  EXPECT_EQ(p->PageNumber(), 0);
  EXPECT_TRUE(Jobs().empty());
  p->StartJob();
  p->GetCanvas()->MoveTo(0, 0);
  p->GetCanvas()->LineTo(0, 40);
  p->EndJob();
  EXPECT_EQ(Jobs(), std::vector<std::string>{"IN;SP1;PU0,0;PD0,40;PU400,0;PU;SP0;"});
  EXPECT_EQ(world.Spooler->ContextsMade, 1);
}

// An unknown name is still kept as the device name, but it has no block and no queue handle, so
// the context and the job are refused.
TEST_F(PrinterObject, UnknownQueueLeavesTheSelectionWithoutBlockOrContext) {
  TPrinter* p = &*printer;
  p->SelectDevice("No Such Queue", "", "");
  std::string dev, drv, port;
  EXPECT_EQ(p->ReadDevice(dev, drv, port), nullptr);
  EXPECT_EQ(dev, "No Such Queue");
  EXPECT_EQ(p->QueueHandle(), nullptr);
  EXPECT_EQ(Message([&] { p->GetContext(); }), "Printer selected is not valid");
  EXPECT_EQ(Message([&] { p->StartJob(); }), "Printer selected is not valid");
  EXPECT_FALSE(p->Printing());
}

// Each pass rewrites the same "Broken" queue with a new port and builds a new printer so the queue
// list is read again. EndJob must fail with a message naming both the reason and the queue, and
// leave the printer idle.
TEST_F(PrinterObject, GarbagePortFailsTheJobWithAClearMessage) {
  struct C { const char* Port; const char* Says; };
  for (C c : {C{"TRIML:\x01zz\xff", "Unknown cutter port"}, C{"XY", "Unknown cutter port"},
              C{"TRIML:LAN", "cannot be reached"}}) {
    // The same path is opened each pass, so only the Port value changes between cases.
    auto k = world.Hive->Open(platform::RegRoot::LocalMachine,
                              std::string(driver::kQueuesKey) + "\\Broken", true, true);
    k->WriteString("Name", "Broken");
    k->WriteString("Port", c.Port);
    TPrinter* p = &printer.emplace(*world.Spooler);
    p->SelectDevice("Broken", "", "");
    p->StartJob();
    p->GetCanvas()->MoveTo(0, 0);
    p->GetCanvas()->LineTo(10, 10);
    std::string m = Message([&] { p->EndJob(); });
    EXPECT_NE(m.find(c.Says), std::string::npos) << m;
    EXPECT_NE(m.find("Broken"), std::string::npos) << m;
    EXPECT_FALSE(p->Printing());
  }
  EXPECT_TRUE(Jobs().empty());
}

// The spooler's default answer is matched without case; with no answer the printer has nothing to
// select and reading the device reports it.
TEST_F(PrinterObject, DefaultQueueIsSelectedWhenNoneIsAndMissingDefaultIsReported) {
  TPrinter* p = &*printer;
  EXPECT_EQ(p->GetSelectedIndex(), 0);  // the first queue by name
  world.Spooler->DefaultAnswer = "VINYL";  // matched ignoring case
  p = &printer.emplace(*world.Spooler);
  EXPECT_EQ(p->GetSelectedIndex(), 1);
  world.Spooler->DefaultAnswer = "";
  p = &printer.emplace(*world.Spooler);
  std::string dev, drv, port;
  EXPECT_EQ(Message([&] { p->ReadDevice(dev, drv, port); }),
            "There is no default printer currently selected");
}

// With every queue removed, the list holds only the default queue, and StartJob with nothing
// selected picks it.
TEST_F(PrinterObject, FreshMachineCutsThroughTheDefaultFileQueue) {
  ASSERT_TRUE(driver::Queues(*world.Hive).Remove("Cutter"));
  ASSERT_TRUE(driver::Queues(*world.Hive).Remove("Vinyl"));
  TPrinter* p = &*printer;
  ASSERT_EQ(p->PrinterTexts(), std::vector<std::string>{driver::kDefaultQueueName});
  p->StartJob();  // selects the default queue
  p->GetCanvas()->MoveTo(0, 0);
  p->GetCanvas()->LineTo(0, 40);
  // Ending the process with a job running still delivers it.
  printer.reset();
  EXPECT_EQ(Jobs(), std::vector<std::string>{"IN;SP1;PU0,0;PD0,40;PU400,0;PU;SP0;"});
}

// The owner handle, 42 here, reaches the hook unchanged, and the fields the hook sets end up in
// the output block. A hook that returns false yields kIdCancel.
TEST_F(PrinterObject, PropertiesDialogOfTheBuiltInDriverIsTheWindowLayersHook) {
  TPrinter* p = &*printer;
  p->SelectDevice("Vinyl", "", "");
  std::string asked;
  world.Spooler->SetDriverDialog(
      [&](uintptr_t owner, const std::string& queue, platform::DriverDialogFields& f) {
        asked = queue;
        EXPECT_EQ(owner, 42u);
        f.OrientationFlags = cutter::kRotate270 | cutter::kMirrorY;
        f.RepeatCount = 3;
        f.RepeatGap = 800;
        return true;
      });
  std::vector<uint8_t> out(cutter::kDevModeSize);
  ASSERT_EQ(world.Spooler->DocumentProperties(42, *p->QueueHandle(), "Vinyl", out.data(),
                                              out.size(), nullptr, 0,
                                              platform::kDmInPrompt | platform::kDmOutBuffer),
            platform::kIdOk);
  EXPECT_EQ(asked, "Vinyl");
  EXPECT_EQ(cutter::ReadU32(out.data(), out.size(), cutter::kOrientationFlagsOffset),
            cutter::kRotate270 | cutter::kMirrorY);
  EXPECT_EQ(cutter::ReadI32(out.data(), out.size(), cutter::kRepeatCountOffset), 3);
  EXPECT_EQ(cutter::ReadI32(out.data(), out.size(), cutter::kRepeatGapOffset), 800);

  world.Spooler->SetDriverDialog([](uintptr_t, const std::string&, platform::DriverDialogFields&) { return false; });
  EXPECT_EQ(world.Spooler->DocumentProperties(0, *p->QueueHandle(), "Vinyl", out.data(), out.size(),
                                              nullptr, 0, platform::kDmInPrompt | platform::kDmOutBuffer),
            platform::kIdCancel);
  // A device-mode block of no bytes as input is an error, not a crash.
  EXPECT_LT(world.Spooler->DocumentProperties(0, *p->QueueHandle(), "Vinyl", out.data(), out.size(),
                                              out.data(), 0, platform::kDmInBuffer | platform::kDmOutBuffer),
            0);
  // A context from a block of no bytes runs with the driver's defaults.
  auto c = world.Spooler->CreateContext("", "Vinyl", out.data(), 0);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->PixelsPerInchX(), 1016);
  // A driver name other than the empty one gives no context.
  EXPECT_EQ(world.Spooler->CreateContext("Other Driver", "Vinyl", nullptr, 0), nullptr);
}

TEST_F(PrinterObject, QueueDetailsGiveThePortWithItsPrefix) {
  // OpenQueue finds "Vinyl" from "vinyl"; the port added as "LAN" is reported with the "TRIML:"
  // prefix.
  auto q = world.Spooler->OpenQueue("vinyl", false);
  ASSERT_TRUE(q);
  std::string error;
  auto d = world.Spooler->QueueDetails(*q, error);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->Name, "Vinyl");
  EXPECT_EQ(d->PortName, "TRIML:LAN");
  EXPECT_EQ(world.Spooler->OpenQueue("nope", true), nullptr);
}

// The loop stops only at an empty item taken once the cursor has reached the end, so an empty item
// in the middle ("a,,b" gives "a", "", "b", "") is kept, and spaces before an item are skipped.
TEST(TakeNextItem, WalksACommaSeparatedBuffer) {
  struct C { std::string Buffer; std::vector<std::string> Items; };
  for (const C& c : {C{"winspool,Ne00:,  LPT1:", {"winspool", "Ne00:", "LPT1:", ""}},
                     C{"", {""}},
                     C{"   ", {""}},
                     C{"one", {"one", ""}},
                     C{"a,,b", {"a", "", "b", ""}}}) {
    size_t cursor = 0;
    std::vector<std::string> got;
    do got.push_back(TakeNextItem(c.Buffer, cursor));
    while (!got.back().empty() || cursor < c.Buffer.size());
    EXPECT_EQ(got, c.Items) << c.Buffer;
  }
}

}  // namespace
#endif
