// The built-in spooler's side of the window's queue set-up: adding a queue
// with the causes a user is shown, and where a queue's cut goes, as the
// properties dialog shows it.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <optional>

#include "driver/BuiltInSpooler.h"
#include "driver/CutPlan.h"
#include "platform/Spooler.h"
#include "settings/CutterDriver.h"
#include "testsupport/FakeRegistry.h"

namespace {

using testsupport::FakeRegistry;

// A store that can be read but not written, as a read-only queue file is.
class ReadOnlyRegistry : public FakeRegistry {
 public:
  // Refuses any open that asks to create or write by returning null, and passes plain reads to the
  // fake store, so a spooler built on it can list queues but fails whenever it must save one.
  std::unique_ptr<platform::RegistryKey> Open(platform::RegRoot Root, const std::string& Path,
                                              bool Create, bool Write) override {
    if (Create || Write) return nullptr;
    return FakeRegistry::Open(Root, Path, Create, Write);
  }
};

// The cause a refused queue is shown with.
std::string AddError(platform::Spooler& S, const std::string& Name, const std::string& Port) {
  // An empty result means the queue was added. A refusal comes back as the SpoolerError's text,
  // which callers search for a part of. Other exception types are not caught here.
  try {
    S.AddQueue(Name, Port);
  } catch (const platform::SpoolerError& e) {
    return e.what();
  }
  return "";
}

TEST(QueueSetup, AddedQueuesAreListedAndRefusalsSayWhy) {
  FakeRegistry hive;
  auto spooler = driver::CreateBuiltInSpooler(hive);
  ASSERT_TRUE(spooler->CanAddQueues());
  // The first three candidates are fixed names. Any further ones are device paths, checked with
  // rfind(prefix, 0) == 0 as a starts-with test.
  const auto ports = spooler->QueuePortCandidates();
  ASSERT_GE(ports.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(ports.begin(), ports.begin() + 3),
            (std::vector<std::string>{"FILE Output", "LAN", "USB"}));
  for (size_t i = 3; i < ports.size(); ++i) EXPECT_EQ(ports[i].rfind("/dev/", 0), 0u) << ports[i];

  // The queue a fresh machine offers is not defined: its name is free.
  EXPECT_EQ(AddError(*spooler, "Trimline Cutter", "USB"), "");
  EXPECT_EQ(AddError(*spooler, "Sign shop", "FILE Output"), "");
  // The expected list is in name order, not in the order the queues were added.
  EXPECT_EQ(spooler->PrinterNames(), (std::vector<std::string>{"Sign shop", "Trimline Cutter"}));

  // The temporary directory exists and is a folder, so giving it as a port must be refused as one.
  const std::string folder = std::filesystem::temp_directory_path().string();
  struct Case {
    const char* Name;
    std::string Port;
    const char* Cause;  // a part of the text shown
  } refused[] = {
      {"sign SHOP", "LAN", "\"Sign shop\" is already defined"},
      {"back\\slash", "LAN", "Bad queue name"},
      {"", "LAN", "Bad queue name"},
      {"Printer port", "PRN", "Unknown cutter port \"PRN\""},
      {"A folder", folder, "is a folder"},
  };
  // "sign SHOP" differs from "Sign shop" only in case and is still refused as already defined, so
  // duplicate names are matched without regard to case.
  for (const Case& c : refused) {
    SCOPED_TRACE(c.Name);
    const std::string cause = AddError(*spooler, c.Name, c.Port);
    EXPECT_NE(cause.find(c.Cause), std::string::npos) << cause;
  }
  // No refused case added a queue, so the two queues added above are still the only ones.
  EXPECT_EQ(spooler->PrinterNames().size(), 2u);

  // A fresh spooler on a store that refuses writes gets its refusal when the queue is saved, not
  // when its name and port are checked.
  ReadOnlyRegistry readOnly;
  auto locked = driver::CreateBuiltInSpooler(readOnly);
  const std::string cause = AddError(*locked, "Sign shop", "FILE Output");
  EXPECT_NE(cause.find("Cannot save queue \"Sign shop\""), std::string::npos) << cause;
}

TEST(QueueSetup, PropertiesDialogIsToldWhereTheCutGoes) {
  FakeRegistry hive;
  auto spooler = driver::CreateBuiltInSpooler(hive);
  spooler->AddQueue("To file", "FILE Output");
  spooler->AddQueue("On USB", "USB");
  // The outer value is kept, including whether it was set at all, so the end of the test can
  // restore or unset it.
  const char* docs = std::getenv("XDG_DOCUMENTS_DIR");
  const std::string oldDocs = docs ? docs : "";
  ::setenv("XDG_DOCUMENTS_DIR", "/home/sign/Cuts", 1);
  struct Case {
    const char* Queue;
    const char* Port;
    const char* Folder;
  } cases[] = {{"To file", "FILE Output", "/home/sign/Cuts"}, {"On USB", "USB", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Queue);
    platform::DriverDialogFields seen;
    // The callback copies the fields it is given and answers false, as a cancelled dialog does, so
    // only what the dialog was shown is recorded.
    spooler->SetDriverDialog([&](uintptr_t, const std::string&, platform::DriverDialogFields& f) {
      seen = f;
      return false;
    });
    auto q = spooler->OpenQueue(c.Queue, false);
    ASSERT_TRUE(q);
    std::vector<uint8_t> out(cutter::kDevModeSize);
    spooler->DocumentProperties(0, *q, c.Queue, out.data(), out.size(), nullptr, 0,
                                platform::kDmInPrompt | platform::kDmOutBuffer);
    EXPECT_EQ(seen.Port, c.Port);
    EXPECT_EQ(seen.OutputFolder, c.Folder);
  }
  if (docs)
    ::setenv("XDG_DOCUMENTS_DIR", oldDocs.c_str(), 1);
  else
    ::unsetenv("XDG_DOCUMENTS_DIR");
}

// The knife's settings a user confirms in the dialog are the queue's from then
// on: the next dialog shows them, and the queue's cuts are planned with them.
// A long plan reports to the status line and stops when told.
class KnifeSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name carries the process id so parallel test runs do not share a folder. It
    // becomes the documents folder, so file-port jobs land where Jobs() reads them.
    dir = std::filesystem::temp_directory_path() / ("knife_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const char* docs = std::getenv("XDG_DOCUMENTS_DIR");
    // nullopt tells "was unset" apart from "was set to empty", so TearDown can unset the variable
    // instead of leaving it empty.
    oldDocs = docs ? std::optional<std::string>(docs) : std::nullopt;
    ::setenv("XDG_DOCUMENTS_DIR", dir.c_str(), 1);
  }
  void TearDown() override {
    if (oldDocs)
      ::setenv("XDG_DOCUMENTS_DIR", oldDocs->c_str(), 1);
    else
      ::unsetenv("XDG_DOCUMENTS_DIR");
    std::filesystem::remove_all(dir);
  }
  // Asks for the queue's properties; Answer edits the fields, true confirms.
  static int32_t Properties(platform::Spooler& S, const std::string& Queue,
                            std::function<bool(platform::DriverDialogFields&)> Answer) {
    S.SetDriverDialog([&](uintptr_t, const std::string&, platform::DriverDialogFields& f) {
      return Answer(f);
    });
    auto q = S.OpenQueue(Queue, false);
    std::vector<uint8_t> out(cutter::kDevModeSize);
    // Asks for a prompt and a filled output buffer. The result is what tests compare with kIdOk.
    return S.DocumentProperties(0, *q, Queue, out.data(), out.size(), nullptr, 0,
                                platform::kDmInPrompt | platform::kDmOutBuffer);
  }
  // Cuts Squares squares on the queue; Report answers the plan's reports.
  static int32_t CutSquares(platform::Spooler& S, const std::string& Queue, int Squares,
                            std::function<bool(const std::string&)> Report) {
    auto c = S.CreateContext("", Queue, nullptr, 0);
    // EXPECT rather than ASSERT, because this helper returns a value; 0 then reads as a failed
    // job.
    EXPECT_TRUE(c);
    if (!c) return 0;
    c->SetProgressReport(std::move(Report));
    c->StartDoc("job", [] { return true; });
    c->StartPage();
    for (int i = 0; i < Squares; ++i) {
      // The squares are laid out 60 to a row on a 300-unit pitch, each 200 units on a side. For
      // example, i = 61 puts its corner at x = 700, y = 700. With 3000 squares the last row is row
      // 49, at y = 15100.
      const int32_t x = 400 + (i % 60) * 300, y = 400 + (i / 60) * 300;
      c->MoveTo(x, y);
      c->LineTo(x + 200, y);
      c->LineTo(x + 200, y + 200);
      c->LineTo(x, y + 200);
      c->LineTo(x, y);
    }
    c->EndPage();
    // Tests treat a result above zero as a job sent and zero or less as a failed job.
    return c->EndDoc();
  }
  std::vector<std::string> Jobs() const {
    std::vector<std::string> out;
    // Each file is read whole in binary. The listing order is unspecified, so callers rely on
    // there being a single job.
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      std::ifstream f(e.path(), std::ios::binary);
      out.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    return out;
  }
  std::filesystem::path dir;
  std::optional<std::string> oldDocs;
};

TEST_F(KnifeSettings, ConfirmedSettingsGoWithTheQueueIntoItsCuts) {
  FakeRegistry hive;
  auto spooler = driver::CreateBuiltInSpooler(hive);
  spooler->AddQueue("To file", "FILE Output");
  spooler->AddQueue("Other", "FILE Output");
  EXPECT_EQ(Properties(*spooler, "To file", [](platform::DriverDialogFields& f) {
              // A newly added queue starts with default-constructed knife settings.
              EXPECT_TRUE(f.Cut == support::CutSettings{});
              f.Cut.WeedBorderMm = 5;
              f.Cut.After = support::AfterCut::Stay;
              return true;
            }),
            platform::kIdOk);
  support::CutSettings shown;
  // The second dialog is cancelled. It only reads back what the confirmed one stored.
  Properties(*spooler, "To file", [&](platform::DriverDialogFields& f) {
    shown = f.Cut;
    return false;
  });
  EXPECT_EQ(shown.WeedBorderMm, 5);
  EXPECT_EQ(shown.After, support::AfterCut::Stay);

  // The queue's job: the square, then the border 5 mm round it; no feed.
  ASSERT_GT(CutSquares(*spooler, "To file", 1, {}), 0);
  auto jobs = Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  driver::CutPlan plan = driver::ReadHpgl(jobs[0]);
  // Two strokes: the drawn square first, then the weed border.
  ASSERT_EQ(plan.Strokes.size(), 2u);
  auto box = [](const std::vector<driver::PlotPoint>& s) {
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (auto p : s) x0 = std::min(x0, p.X), y0 = std::min(y0, p.Y), x1 = std::max(x1, p.X), y1 = std::max(y1, p.Y);
    return std::vector<double>{x0, y0, x1, y1};
  };
  const auto square = box(plan.Strokes[0]), border = box(plan.Strokes[1]);
  // The border lies 200 units outside the square on every side, which is 5 mm at the 40 units a
  // millimetre that the dialog test uses. The plan's corner is the border's, at 0,0.
  EXPECT_EQ(border, (std::vector<double>{0, 0, 600, 600}));
  EXPECT_EQ(square, (std::vector<double>{200, 200, 400, 400}));
  // After = Stay asks for no move after the job, so the plan has no park.
  EXPECT_FALSE(plan.HasPark);
  // Another queue keeps the defaults: no border, fed clear of the work.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  ASSERT_GT(CutSquares(*spooler, "Other", 1, {}), 0);
  jobs = Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  plan = driver::ReadHpgl(jobs[0]);
  EXPECT_EQ(plan.Strokes.size(), 1u);
  EXPECT_TRUE(plan.HasPark);
}

TEST_F(KnifeSettings, SettingsTheStoreRefusesAreAnErrorNotALoss) {
  ReadOnlyRegistry readOnly;
  auto spooler = driver::CreateBuiltInSpooler(readOnly);
  // No queue is added here. at() throws if the spooler lists none on this store.
  const std::string queue = spooler->PrinterNames().at(0);
  try {
    Properties(*spooler, queue, [](platform::DriverDialogFields& f) {
      f.Cut.OvercutMm = 1;
      return true;
    });
    // Reached only if confirming the changed overcut did not throw.
    ADD_FAILURE() << "no error";
  } catch (const platform::SpoolerError& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot save"), std::string::npos) << e.what();
  }
  // Unchanged settings need no write.
  EXPECT_EQ(Properties(*spooler, queue, [](platform::DriverDialogFields&) { return true; }),
            platform::kIdOk);
}

TEST_F(KnifeSettings, ALongPlanReportsAndStopsWhenTold) {
  FakeRegistry hive;
  auto spooler = driver::CreateBuiltInSpooler(hive);
  spooler->AddQueue("To file", "FILE Output");
  std::vector<std::string> reports;
  // Each report is recorded and answered true, so planning continues to the end.
  ASSERT_GT(CutSquares(*spooler, "To file", 3000,
                       [&](const std::string& t) {
                         reports.push_back(t);
                         return true;
                       }),
            0);
  ASSERT_FALSE(reports.empty());
  // The report text begins with a fixed prefix; whatever follows it varies.
  EXPECT_EQ(reports[0].rfind("Planning the cut: ", 0), 0u) << reports[0];
  EXPECT_EQ(Jobs().size(), 1u);

  // Stopped at the first report: the job fails and nothing reaches the port.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // Answering false at the first report fails the job, and no file is written to the folder.
  EXPECT_LE(CutSquares(*spooler, "To file", 3000, [](const std::string&) { return false; }), 0);
  EXPECT_TRUE(Jobs().empty());
}

}  // namespace
#endif
