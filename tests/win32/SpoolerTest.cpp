// The Win32 spooler through the real winspool and GDI calls (under Wine):
// enumeration, the driver directory, the printer object on real queues and
// the driver check on queues with and without the cutter driver's file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "platform/win32/Win.h"
#include <winspool.h>

#include "platform/Platform.h"
#include "platform/Spooler.h"
#include "settings/CutterDriver.h"
#include "settings/DriverCheck.h"
#include "settings/ZephPrinters.h"
#include "testsupport/FakeSpooler.h"
#include "testsupport/PlatformScope.h"

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Installs a printer driver whose main file is File in the driver directory's
// "3" folder (a copy of the spooler's own PostScript driver) and a queue on
// Port that uses it. Returns what failed, or "" when the queue is there.
std::string InstallQueue(const std::string& Queue, const std::string& Driver,
                         const std::string& File, const std::string& Port = "FILE:") {
  char dir[MAX_PATH] = {};
  DWORD needed = 0;
  if (!::GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(dir), sizeof dir,
                                    &needed))
    return "GetPrinterDriverDirectory: error " + std::to_string(::GetLastError());
  std::string base = std::string(dir) + "\\3\\";
  std::string path = base + File;
  // A copy made earlier in this process is loaded by the spooler and cannot
  // be overwritten; it is the same file.
  if (File != "wineps.drv" && !::CopyFileA((base + "wineps.drv").c_str(), path.c_str(), TRUE) &&
      ::GetLastError() != ERROR_FILE_EXISTS)
    return "copy to " + path + ": error " + std::to_string(::GetLastError());
  DRIVER_INFO_3A di{};
  di.cVersion = 3;
  di.pName = const_cast<char*>(Driver.c_str());
  di.pDriverPath = const_cast<char*>(path.c_str());
  di.pDataFile = di.pDriverPath;
  di.pConfigFile = di.pDriverPath;
  if (!::AddPrinterDriverExA(nullptr, 3, reinterpret_cast<BYTE*>(&di), APD_COPY_NEW_FILES))
    return "AddPrinterDriverEx " + Driver + ": error " + std::to_string(::GetLastError());
  PRINTER_INFO_2A pi{};
  pi.pPrinterName = const_cast<char*>(Queue.c_str());
  pi.pPortName = const_cast<char*>(Port.c_str());
  pi.pDriverName = const_cast<char*>(Driver.c_str());
  pi.pPrintProcessor = const_cast<char*>("winprint");
  pi.pDatatype = const_cast<char*>("RAW");
  HANDLE h = ::AddPrinterA(nullptr, 2, reinterpret_cast<BYTE*>(&pi));
  if (!h) {
    const DWORD e = ::GetLastError();
    if (e == ERROR_PRINTER_ALREADY_EXISTS) return "";
    return "AddPrinter " + Queue + ": error " + std::to_string(e);
  }
  ::ClosePrinter(h);
  return "";
}

class Win32Spooler : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    installError = InstallQueue("Plain Queue", "Trimline Plain Driver", "wineps.drv");
    if (installError.empty())
      installError = InstallQueue("Cutter Queue", "Trimline Test Cutter", "cutter.dll");
    if (installError.empty())
      installError =
          InstallQueue("Job File Queue", "Trimline Plain Driver", "wineps.drv", kJobFile);
  }
  void SetUp() override {
    ASSERT_EQ(installError, "") << "the test queues could not be installed";
    auto p = platform::CreateNativePlatform();
    auto counting = std::make_unique<testsupport::FakeSpooler>(std::move(p->spooler));
    spooler = counting.get();
    p->spooler = std::move(counting);
    platform_.emplace(std::move(p));
    printer.emplace(*spooler);
  }
  void TearDown() override {
    printer.reset();
    platform_.reset();
  }
  static std::string Message(const std::function<void()>& f) {
    try {
      f();
    } catch (const EPrinter& e) {
      return e.what();
    }
    return "(no EPrinter)";
  }
  // The port of "Job File Queue": the spooler copies each job it sends there.
  static constexpr const char* kJobFile = "C:\\trimline-spooled-job.prn";
  static inline std::string installError;
  std::optional<testsupport::PlatformScope> platform_;
  testsupport::FakeSpooler* spooler = nullptr;
  // The printer object, on that spooler.
  std::optional<TPrinter> printer;
};

TEST_F(Win32Spooler, EnumerationsListTheQueuesAndTheirDrivers) {
  std::vector<std::string> names = spooler->PrinterNames();
  for (const char* q : {"Plain Queue", "Cutter Queue"})
    EXPECT_NE(std::find(names.begin(), names.end(), q), names.end()) << q;
  auto local = spooler->LocalPrinters();
  ASSERT_TRUE(local.has_value());
  auto cutter = std::find_if(local->begin(), local->end(),
                             [](const platform::PrinterEntry& e) { return e.Name == "Cutter Queue"; });
  ASSERT_NE(cutter, local->end());
  EXPECT_EQ(cutter->DriverName, "Trimline Test Cutter");
  EXPECT_EQ(cutter->PortName, "FILE:");
  auto drivers = spooler->InstalledDrivers();
  ASSERT_TRUE(drivers.has_value());
  std::string dir = spooler->DriverDirectory();
  auto d = std::find_if(drivers->begin(), drivers->end(),
                        [](const platform::DriverEntry& e) { return e.Name == "Trimline Test Cutter"; });
  ASSERT_NE(d, drivers->end());
  EXPECT_EQ(Lower(d->DriverPath), Lower(dir + "\\3\\cutter.dll"));
  // The printer object lists the same names, in the same order.
  EXPECT_EQ(printer->PrinterTexts(), names);

  auto q = spooler->OpenQueue("cutter queue", false);
  ASSERT_TRUE(q);
  std::string error;
  auto details = spooler->QueueDetails(*q, error);
  ASSERT_TRUE(details) << error;
  EXPECT_EQ(details->PortName, "FILE:");
  EXPECT_EQ(spooler->OpenQueue("No Such Queue", true), nullptr);
}

TEST_F(Win32Spooler, DriverDirectoryIsTheSpoolersDriversFolder) {
  std::string dir = spooler->DriverDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_NE(Lower(dir).find("spool\\drivers"), std::string::npos) << dir;
  EXPECT_NE(dir.back(), '\\');
}

TEST_F(Win32Spooler, OnlyAQueueOfTheCutterDriverPassesTheDriverCheck) {
  EXPECT_FALSE(IsCutterDriver(*printer, "Plain Queue"));
  EXPECT_TRUE(IsCutterDriver(*printer, "Cutter Queue"));
  EXPECT_TRUE(IsCutterDriver(*printer, "CUTTER QUEUE"));
  EXPECT_FALSE(IsCutterDriver(*printer, "No Such Queue"));
}

TEST_F(Win32Spooler, PrinterObjectSelectsPrintsAndGuardsTheJob) {
  TPrinter* p = &*printer;
  p->SelectDevice("Plain Queue", "", "");
  std::string dev, drv, port;
  TDevModeHandle block = p->ReadDevice(dev, drv, port);
  ASSERT_NE(p->QueueHandle(), nullptr);
  ASSERT_NE(block, nullptr);
  // The driver's own block: the 8-bit public record, and not the cutter's.
  EXPECT_EQ(cutter::ReadU16(block->Data(), block->Size(), cutter::kDmSizeOffset), 156);
  EXPECT_FALSE(HasCutterSignature(block->Data(), block->Size()));

  EXPECT_EQ(Message([&] { p->GetCanvas()->LineTo(5, 5); }), "Printer is not currently printing");
  platform::PrinterContext* c = p->GetContext();
  ASSERT_NE(c, nullptr);
  EXPECT_GT(c->PixelsPerInchX(), 0);
  p->StartJob();
  EXPECT_EQ(p->GetContext(), c);
  EXPECT_EQ(spooler->ContextsMade, 1);
  EXPECT_EQ(Message([&] { p->SelectDevice("Cutter Queue", "", ""); }), "Printing in progress");
  p->GetCanvas()->SetPenColor(0);
  p->GetCanvas()->MoveTo(10, 10);
  p->GetCanvas()->LineTo(300, 300);
  const TPixelPoint bez[4] = {{300, 300}, {400, 100}, {500, 500}, {600, 300}};
  p->GetCanvas()->PolyBezier(bez);
  EXPECT_NO_THROW(p->EndJob());
  EXPECT_FALSE(p->Printing());

  // A name differing in case: a new entry "%s on %s" with an empty port.
  p->SelectDevice("plain queue", "", "");
  auto texts = p->PrinterTexts();
  EXPECT_EQ(texts.back(), "plain queue on ");
  // Unknown queue: selected, but without block or context.
  p->SelectDevice("No Such Queue", "", "");
  EXPECT_EQ(p->ReadDevice(dev, drv, port), nullptr);
  EXPECT_EQ(Message([&] { p->GetContext(); }), "Printer selected is not valid");
}

TEST_F(Win32Spooler, AnAbortedJobIsNotSpooled) {
  auto spooled = [] { return ::GetFileAttributesA(kJobFile) != INVALID_FILE_ATTRIBUTES; };
  auto draw = [](TPrinter* p) {
    p->GetCanvas()->SetPenColor(0);
    p->GetCanvas()->MoveTo(10, 10);
    p->GetCanvas()->LineTo(300, 300);
  };
  TPrinter* p = &*printer;
  p->SelectDevice("Job File Queue", "", "");
  // A finished job reaches the port, so the file shows what was spooled.
  ::DeleteFileA(kJobFile);
  p->StartJob();
  draw(p);
  p->EndJob();
  EXPECT_TRUE(spooled());

  ::DeleteFileA(kJobFile);
  p->StartJob();
  draw(p);
  EXPECT_NO_THROW(p->AbortJob());
  EXPECT_FALSE(p->Printing());
  EXPECT_FALSE(spooled());
  // Nor when its context goes; the next job on the queue is spooled alone.
  p->SelectDevice("Job File Queue", "", "");
  ::Sleep(200);
  EXPECT_FALSE(spooled());
  p->StartJob();
  p->GetCanvas()->MoveTo(10, 10);
  p->EndJob();
  EXPECT_TRUE(spooled());
  printer.reset();
  ::DeleteFileA(kJobFile);
}

}  // namespace
