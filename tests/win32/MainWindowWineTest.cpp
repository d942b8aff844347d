// The main window's media-height query through the Windows functions under
// Wine: queues of the cutter driver in Wine's spooler, one on a COM port that
// the prefix maps to the cutter simulator's pseudo-terminal and one on the
// network port of a simulated cutter listening on loopback port 23.
// TRIMLINE_WINE_CUTTERS names them, for example "serial=COM9,lan=127.0.0.1";
// the runner (tools/cuttersim/wine-serial-test.sh) starts the simulators with
// the heights of the table below and sets it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "platform/win32/Win.h"
#include <winspool.h>

#include "app/Mainform.h"
#include "platform/Platform.h"
#include "settings/Option.h"
#include "settings/ZephPrinters.h"
#include "support/LogOutput.h"
#include "support/SystemHelpers.h"
#include "ui/headless/HeadlessApplication.h"
#include "WineSupport.h"

namespace {

using namespace std::chrono_literals;

// The cutter driver as the driver check knows it: a driver whose main file is
// "cutter.dll" in the driver directory's "3" folder (a copy of the spooler's
// own PostScript driver, which prints nothing here).
constexpr const char* kDriver = "Trimline Wine Cutter";

bool InstallCutterDriver() {
  char dir[MAX_PATH] = {};
  DWORD needed = 0;
  if (!::GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(dir), sizeof dir,
                                    &needed))
    return false;
  const std::string base = std::string(dir) + "\\3\\";
  std::string path = base + "cutter.dll";
  if (!::CopyFileA((base + "wineps.drv").c_str(), path.c_str(), FALSE)) return false;
  DRIVER_INFO_3A di{};
  di.cVersion = 3;
  di.pName = const_cast<char*>(kDriver);
  di.pDriverPath = path.data();
  di.pDataFile = di.pDriverPath;
  di.pConfigFile = di.pDriverPath;
  return ::AddPrinterDriverExA(nullptr, 3, reinterpret_cast<BYTE*>(&di), APD_COPY_NEW_FILES);
}

// A queue of the cutter driver whose port is the port monitor's six-character
// prefix followed by the cutter port. A queue left by an earlier run is made anew.
bool InstallQueue(const std::string& Queue, const std::string& CutterPort) {
  HANDLE old = nullptr;
  PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (::OpenPrinterA(const_cast<char*>(Queue.c_str()), &old, &all)) {
    ::DeletePrinter(old);
    ::ClosePrinter(old);
  }
  std::string port = "TRIML:" + CutterPort;
  PRINTER_INFO_2A pi{};
  pi.pPrinterName = const_cast<char*>(Queue.c_str());
  pi.pPortName = port.data();
  pi.pDriverName = const_cast<char*>(kDriver);
  pi.pPrintProcessor = const_cast<char*>("winprint");
  pi.pDatatype = const_cast<char*>("RAW");
  HANDLE h = ::AddPrinterA(nullptr, 2, reinterpret_cast<BYTE*>(&pi));
  if (!h) return false;
  ::ClosePrinter(h);
  return true;
}

class MainWindowWine : public ::testing::Test {
 protected:
  void SetUp() override {
    cutters_ = RunnerList("TRIMLINE_WINE_CUTTERS");
    if (cutters_.empty()) GTEST_SKIP() << "no simulated cutters (run through wine-serial-test.sh)";
    ui::InstallApplication(&app_);
    previous_ = platform::InstallPlatform(platform::CreateNativePlatform());
    InitSystemHelpers();
    logDir_ = std::filesystem::temp_directory_path() / "tl-mainwindow-wine";
    std::filesystem::remove_all(logDir_);
    std::filesystem::create_directories(logDir_);
    SetLogUnitForTests(logDir_.string() + "\\", "mainwin");
    ResetOptionsForTests();
    ResetPrinterObjectForTests();
  }
  void TearDown() override {
    if (cutters_.empty()) return;
    form_.reset();
    ResetPrinterObjectForTests();
    ResetOptionsForTests();
    ResetLogOutputForTests();
    platform::InstallPlatform(std::move(previous_));
    ui::InstallApplication(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(logDir_, ec);
  }

  void Start() {
    form_ = std::make_unique<TMainFrm>();
    form_->Show();
    form_->CheckHeightCB->SetChecked(true);
  }
  // The user picks the queue in the drop-down list; the selection handler
  // returns once the query has ended. A port that never opens would keep it
  // waiting: the watchdog releases the port from the window thread, which
  // ends that wait.
  bool Select(const std::string& Name) {
    const auto& items = form_->PrinterCB->Items();
    const auto it = std::find(items.begin(), items.end(), Name);
    if (it == items.end()) {
      ADD_FAILURE() << Name << " is not in the drop-down list";
      return false;
    }
    std::atomic<bool> done{false}, timedOut{false};
    std::thread watchdog([&] {
      for (int i = 0; i < 1200 && !done; ++i) std::this_thread::sleep_for(100ms);
      if (!done) app_.Post([&] {
          timedOut = true;
          form_->FPort.reset();
        });
    });
    form_->PrinterCB->DoSelect(int(it - items.begin()));
    done = true;
    watchdog.join();
    EXPECT_FALSE(timedOut) << Name << ": the port did not open within two minutes; status "
                           << form_->StatusBar1->Text();
    return !timedOut;
  }
  std::string LogText() {
    std::string all;
    for (const auto& e : std::filesystem::directory_iterator(logDir_)) {
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      all += s.str();
    }
    return all;
  }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  std::map<std::string, std::string> cutters_;
  ui::HeadlessApplication app_;
  std::unique_ptr<platform::Platform> previous_;
  std::filesystem::path logDir_;
  std::unique_ptr<TMainFrm> form_;
};

TEST_F(MainWindowWine, SelectingACutterQueueShowsTheMediaHeight) {
  // The heights the runner gives the simulators, in plotter steps (1016 an
  // inch, 400 a centimetre), and the label each must give.
  struct Row {
    const char* Kind;
    const char* Queue;
    std::string PortPrefix;
    int32_t Height;
    const char* Label;
  } rows[] = {
      {"serial", "Wine Cutter Serial", "", 24384, "Cutter Height 24.00 inches 60.96 cm"},
      // 1200 / 1016 = 1.1811 inches, 1200 / 400 = 3.00 cm.
      {"lan", "Wine Cutter Network", "lan", 1200, "Cutter Height 1.18 inches 3.00 cm"},
  };
  ASSERT_TRUE(InstallCutterDriver()) << "error " << ::GetLastError();
  for (const Row& r : rows) {
    ASSERT_TRUE(cutters_.count(r.Kind)) << "TRIMLINE_WINE_CUTTERS lacks " << r.Kind;
    ASSERT_TRUE(InstallQueue(r.Queue, r.PortPrefix + cutters_[r.Kind])) << "error " << ::GetLastError();
  }
  Start();
  ASSERT_TRUE(form_->CheckHeightCB->Checked());
  // Twice round: each query finds the port free again.
  for (int round = 0; round < 2; ++round)
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.Queue) + ", round " + std::to_string(round + 1));
    const std::string port = r.PortPrefix + cutters_[r.Kind];
    const int opened = Count(LogText(), ":Open Menu Click\r\n");
    const int threads = ThreadsOfThisProcess();
    if (!Select(r.Queue)) continue;
    EXPECT_EQ(form_->FPortName, port);
    EXPECT_EQ(form_->FHeightReply, std::to_string(r.Height));
    EXPECT_EQ(form_->FCutterHeight, r.Height);
    EXPECT_EQ(form_->CutterHeightLbl->Text(), r.Label);
    std::cout << "[   INFO   ] " << r.Queue << " on " << port << ": \""
              << form_->CutterHeightLbl->Text() << "\"" << std::endl;
    // The port was opened for the query and released after it.
    const std::string log = LogText();
    EXPECT_EQ(Count(log, ":Open Menu Click\r\n"), opened + 1);
    EXPECT_EQ(Count(log, ":Close Menu Click\r\n"), opened + 1);
    EXPECT_EQ(form_->FPort, nullptr);
    EXPECT_EQ(form_->Caption(), "Trimline for CorelDRAW ");
    // Its receive thread has ended.
    int now = ThreadsOfThisProcess();
    for (int i = 0; i < 600 && now > threads; ++i) {
      std::this_thread::sleep_for(50ms);
      now = ThreadsOfThisProcess();
    }
    EXPECT_LE(now, threads);
  }
  EXPECT_TRUE(app_.messages.empty()) << app_.messages.front();
  // The selection was stored as the user's choice.
  EXPECT_EQ(GetOptions()->FPrinterName, rows[std::size(rows) - 1].Queue);
}

}  // namespace
