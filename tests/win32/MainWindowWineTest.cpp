// The main window's media-height query through the Windows functions under
// Wine: queues of the cutter driver in Wine's spooler, one on a COM port that
// the prefix maps to the cutter simulator's pseudo-terminal and one on the
// network port of a simulated cutter listening on loopback port 23.
// TRIMLINE_WINE_CUTTERS names them, for example "serial=COM9,lan=127.0.0.1";
// the runner (tools/cuttersim/wine-serial-test.sh) starts the simulators with
// the heights of the table below and sets it. TRIMLINE_WINE_WINDOWS=win32
// runs the window on the Win32 window layer (Wine needs a display for that)
// and picks the queue through the drop-down list's own messages; otherwise
// the window runs on the headless layer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/win32/Win.h"
#include <winspool.h>

#include "app/Mainform.h"
#include "comms/SerialPort.h"
#include "platform/Platform.h"
#include "settings/Option.h"
#include "settings/ZephPrinters.h"
#include "support/LogOutput.h"
#include "support/SystemHelpers.h"
#include "testsupport/MonkeyUser.h"
#include "testsupport/PlatformScope.h"
#include "testsupport/ProgramWatchdog.h"
#include "testsupport/TestContext.h"
#include "testsupport/TestLog.h"
#include "testsupport/WineCutterQueue.h"
#include "testsupport/WineSupport.h"
#include "ui/headless/HeadlessApplication.h"
#include "ui/win32/Win32Application.h"

namespace {

using namespace std::chrono_literals;
using testsupport::InstallCutterDriver;
using testsupport::InstallQueue;

// The first descendant window of the class, or with the text, of Parent.
HWND Descendant(HWND Parent, const char* Class, const char* Text) {
  struct Find {
    const char* Class;
    const char* Text;
    HWND Found = nullptr;
  } find{Class, Text};
  ::EnumChildWindows(
      Parent,
      [](HWND h, LPARAM l) -> BOOL {
        auto& f = *reinterpret_cast<Find*>(l);
        char text[128] = {};
        if (f.Class) ::GetClassNameA(h, text, sizeof text);
        else ::GetWindowTextA(h, text, sizeof text);
        if (_stricmp(text, f.Class ? f.Class : f.Text) != 0) return TRUE;
        f.Found = h;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&find));
  return find.Found;
}

class MainWindowWine : public ::testing::Test {
 protected:
  void SetUp() override {
    cutters_ = testsupport::RunnerList("TRIMLINE_WINE_CUTTERS");
    if (cutters_.empty()) GTEST_SKIP() << "no simulated cutters (run through wine-serial-test.sh)";
    const char* windows = std::getenv("TRIMLINE_WINE_WINDOWS");
    if (windows && std::string(windows) == "win32") {
      app_ = std::make_unique<ui::Win32Application>();
      // Asked for real windows, a missing display is a failure, not a skip.
      HWND probe = ::CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                     nullptr, nullptr);
      ASSERT_NE(probe, nullptr) << "no display for windows";
      ::DestroyWindow(probe);
    } else {
      auto headless = std::make_unique<ui::HeadlessApplication>();
      headless_ = headless.get();
      app_ = std::move(headless);
    }
    ui::InstallApplication(app_.get());
    platform_.emplace();
    context_.emplace();
    InitSystemHelpers();
    logDir_ = std::filesystem::temp_directory_path() / "tl-mainwindow-wine";
    std::filesystem::remove_all(logDir_);
    std::filesystem::create_directories(logDir_);
    SetLogUnitForTests(logDir_.string() + "\\", "mainwin");
  }
  void TearDown() override {
    if (!app_) return;
    form_.reset();
    ResetLogOutputForTests();
    context_.reset();
    platform_.reset();
    ui::InstallApplication(nullptr);
    app_.reset();
    std::error_code ec;
    std::filesystem::remove_all(logDir_, ec);
  }

  bool PumpUntil(const std::function<bool()>& Done) {
    for (int i = 0; i < 3000 && !Done(); ++i) {
      app_->ProcessMessages();
      std::this_thread::sleep_for(10ms);
    }
    return Done();
  }
  // The window comes up, fills its drop-down list on its first activation,
  // and the user checks the height box.
  void Start() {
    form_ = std::make_unique<TMainFrm>(context_->Get());
    form_->Show();
    ASSERT_TRUE(PumpUntil([&] { return !form_->FFirstActivation; })) << "the window never activated";
    if (headless_) {
      form_->CheckHeightCB->SetChecked(true);
      return;
    }
    HWND box = Descendant(HWND(form_->NativeHandle()), nullptr, "Check Height with Query to cutter");
    ASSERT_NE(box, nullptr);
    if (!form_->CheckHeightCB->Checked()) ::SendMessageA(box, BM_CLICK, 0, 0);
    EXPECT_EQ(::SendMessageA(box, BM_GETCHECK, 0, 0), BST_CHECKED);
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
    const int index = int(it - items.begin());
    std::atomic<bool> done{false}, timedOut{false};
    std::thread watchdog([&] {
      for (int i = 0; i < 1200 && !done; ++i) std::this_thread::sleep_for(100ms);
      if (!done) app_->Post([&] {
          timedOut = true;
          form_->FPort.reset();
        });
    });
    if (headless_) {
      form_->PrinterCB->DoSelect(index);
    } else {
      // What the list sends its parent when the user picks an entry.
      HWND list = Descendant(HWND(form_->NativeHandle()), "COMBOBOX", nullptr);
      EXPECT_NE(list, nullptr);
      ::SendMessageA(list, CB_SETCURSEL, index, 0);
      ::SendMessageA(::GetParent(list), WM_COMMAND, MAKEWPARAM(0, CBN_SELCHANGE), LPARAM(list));
    }
    done = true;
    watchdog.join();
    EXPECT_EQ(form_->PrinterCB->ItemIndex(), index);
    EXPECT_FALSE(timedOut) << Name << ": the port did not open within two minutes; status "
                           << form_->StatusBar1->Text();
    return !timedOut;
  }
  std::string LogText() { return testsupport::ReadLogFolder(logDir_); }
  static int Count(const std::string& text, const std::string& what) { return testsupport::CountOf(text, what); }

  std::map<std::string, std::string> cutters_;
  std::unique_ptr<ui::Application> app_;
  ui::HeadlessApplication* headless_ = nullptr;  // the headless layer, when the window runs on it
  std::optional<testsupport::PlatformScope> platform_;
  // The settings and printer object of every window and run of the test.
  std::optional<testsupport::TestContext> context_;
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
  for (int round = 0; round < 2; ++round) {
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(r.Queue) + ", round " + std::to_string(round + 1));
      const std::string port = r.PortPrefix + cutters_[r.Kind];
      const int opened = Count(LogText(), ":Open Menu Click\r\n");
      const int threads = testsupport::ThreadsOfThisProcess();
      if (!Select(r.Queue)) continue;
      EXPECT_EQ(form_->FPortName, port);
      EXPECT_EQ(form_->FHeightReply, std::to_string(r.Height));
      EXPECT_EQ(form_->FCutterHeight, r.Height);
      EXPECT_EQ(form_->CutterHeightLbl->Text(), r.Label);
      if (!headless_) {
        // The label's own window shows it too.
        EXPECT_NE(Descendant(HWND(form_->NativeHandle()), nullptr, r.Label), nullptr);
      }
      std::cout << "[   INFO   ] " << (headless_ ? "headless" : "Win32") << " window, " << r.Queue
                << " on " << port << ": \"" << form_->CutterHeightLbl->Text() << "\"" << std::endl;
      // The port was opened for the query and released after it.
      const std::string log = LogText();
      EXPECT_EQ(Count(log, ":Open Menu Click\r\n"), opened + 1);
      EXPECT_EQ(Count(log, ":Close Menu Click\r\n"), opened + 1);
      EXPECT_EQ(form_->FPort, nullptr);
      EXPECT_EQ(form_->Caption(), "Trimline for CorelDRAW ");
      // Its receive thread has ended.
      int now = testsupport::ThreadsOfThisProcess();
      for (int i = 0; i < 600 && now > threads; ++i) {
        std::this_thread::sleep_for(50ms);
        now = testsupport::ThreadsOfThisProcess();
      }
      EXPECT_LE(now, threads);
    }
  }
  if (headless_) {
    EXPECT_TRUE(headless_->messages.empty()) << headless_->messages.front();
  }
  // The selection was stored as the user's choice.
  EXPECT_EQ(context_->Options().FPrinterName, rows[std::size(rows) - 1].Queue);
}

// The impatient user under Wine: the whole program on the headless window
// layer, with queues on the runner's simulated cutters (one that answers, one
// that is silent, one that floods, one that vanishes, one on the network) and
// one on a COM port that does not exist, while a seeded user clicks Preview,
// Cut, a queue, the height box or Close at every pump, then closes the window.
// Each run ends by itself within its bound and leaves no port thread behind.
TEST_F(MainWindowWine, ImpatientUserNeverHangsTheProgram) {
  const auto ports = testsupport::RunnerList("TRIMLINE_WINE_PORTS");
  ASSERT_TRUE(InstallCutterDriver()) << "error " << ::GetLastError();
  std::vector<std::string> queues;
  auto add = [&](const std::string& Queue, const std::string& Port) {
    ASSERT_TRUE(InstallQueue(Queue, Port)) << Queue << ": error " << ::GetLastError();
    queues.push_back(Queue);
  };
  add("Wine Cutter Serial", cutters_["serial"]);
  add("Wine Cutter Network", "lan" + cutters_["lan"]);
  add("Wine Cutter Gone", "COM3");
  for (const char* kind : {"silent", "flood", "vanish"})
    if (ports.count(kind)) add(std::string("Wine Cutter ") + kind, ports.at(kind));
  char temp[MAX_PATH] = {};
  ::GetTempPathA(MAX_PATH, temp);
  std::filesystem::copy_file(TRIMLINE_SOURCE_DIR "/samples/sample.dat",
                             std::string(temp) + "CorelTemp.dat",
                             std::filesystem::copy_options::overwrite_existing);
  form_.reset();
  const int threads = testsupport::ThreadsOfThisProcess();

  for (uint32_t seed : testsupport::Seeds("1-4")) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Toption& o = context_->Options();
    o.FPrinterName = queues[seed % queues.size()];
    o.FCheckHeight = seed % 2 == 0;
    o.SaveOptions();
    testsupport::Monkey user(seed);
    testsupport::MonkeyApp<ui::HeadlessApplication> app;
    app.FMonkey = &user;
    // The user's own line, whenever the window is idle: a queue, Preview,
    // Cut, three times, then Close.
    int step = 0;
    std::unique_ptr<ui::Timer> line = app.CreateTimer();
    line->SetInterval(50);
    line->OnTimer = [&] {
      TMainFrm* w = GetMainForm();
      if (!w || w->Closed() || w->FFirstActivation || w->Busy()) return;
      const int s = step++;
      if (s >= 9) user.Act(testsupport::Monkey::Close);
      else if (s % 3 == 0) user.Act(testsupport::Monkey::Queue);
      else user.Act(s % 3 == 1 ? testsupport::Monkey::Preview : testsupport::Monkey::Cut);
    };
    line->SetEnabled(true);
    const bool timedOut =
        testsupport::RunProgramWithWatchdog(app, [&] { return context_->Get(); }, std::chrono::seconds(150));
    line.reset();
    app.FMonkey = nullptr;
    ui::InstallApplication(app_.get());
    SetPortWaitsCancelled(false);
    EXPECT_FALSE(timedOut) << "the run did not end within 150 s";
    std::cout << "[   INFO   ] seed " << seed << ": " << user.Actions() << " actions: " << user.Trace()
              << std::endl;
    // No receive thread outlives its port.
    int now = testsupport::ThreadsOfThisProcess();
    for (int i = 0; i < 200 && now > threads; ++i) {
      std::this_thread::sleep_for(50ms);
      now = testsupport::ThreadsOfThisProcess();
    }
    EXPECT_LE(now, threads);
  }
}

}  // namespace
