// The impatient user: the whole window program runs against a cutter that
// answers, stays silent, floods, vanishes, refuses a packet for good or drops
// the connection, while a seeded random user clicks Preview, Cut, another
// queue, the height check box or Close at every message pump and wait point.
// Whatever happens, the run ends in bounded time, and every cut is either
// delivered whole and reported sent, or reported failed.
#pragma once
#ifndef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/Mainform.h"
#include "comms/SerialPort.h"
#include "cuttersim/NetSim.h"
#include "cuttersim/SerialSim.h"
#include "driver/BuiltInSpooler.h"
#include "driver/Queues.h"
#include "platform/FileSystem.h"
#include "platform/Registry.h"
#include "support/LogOutput.h"
#include "testsupport/MonkeyUser.h"
#include "testsupport/WholeProgramRun.h"

namespace testsupport {

enum class Link {
  SerialAnswers,
  SerialSilent,
  SerialFloods,
  SerialVanishes,
  LanAnswers,
  LanRefusesAPacket,
  LanSilent,
  LanDrops,
};
inline constexpr int kLinks = 8;

inline const char* LinkName(Link L) {
  static const char* names[] = {"serial that answers", "serial that is silent",
                                "serial that floods",  "serial that vanishes",
                                "LAN that answers",    "LAN that refuses a packet for good",
                                "LAN that is silent",  "LAN that drops the connection"};
  return names[static_cast<int>(L)];
}

inline bool IsLan(Link L) { return static_cast<int>(L) >= static_cast<int>(Link::LanAnswers); }

// What a run leaves behind: what reached the cutter, what the log says was
// sent, and what the user was told.
struct Outcome {
  bool TimedOut = false;
  std::string Received;  // the cutter's stream, height commands taken out
  std::vector<std::string> Files;  // jobs cut to the file queue
  std::vector<size_t> SentSizes;   // "Cut job sent to ... (N bytes)" in the log
  int FailuresReported = 0;        // messages shown or logged as not shown
  std::vector<std::string> Messages;
};

// Every complete job (IN; to the pen put away) in Text, and the partial one at
// its end, if any.
struct Jobs {
  std::vector<std::string> Whole;
  std::string Partial;
};
inline Jobs SplitJobs(const std::string& Text) {
  Jobs j;
  const std::string start = "IN;", end = "PU;SP0;";
  size_t at = Text.find(start);
  while (at != std::string::npos) {
    const size_t next = Text.find(start, at + start.size());
    const size_t stop = Text.find(end, at);
    if (stop != std::string::npos && (next == std::string::npos || stop < next)) {
      j.Whole.push_back(Text.substr(at, stop + end.size() - at));
    } else {
      j.Partial = Text.substr(at, next == std::string::npos ? std::string::npos : next - at);
      if (next != std::string::npos) j.Whole.push_back("(cut short) " + j.Partial);
    }
    at = next;
  }
  return j;
}

inline std::string WithoutHeightCommands(std::string S) {
  for (const std::string c : {std::string("\x1b.vheight:\r"), std::string("\x1b.vheight:")}) {
    for (size_t at; (at = S.find(c)) != std::string::npos;) S.erase(at, c.size());
  }
  S.erase(std::remove(S.begin(), S.end(), '\r'), S.end());
  return S;
}

// The checks of one run.
inline void CheckOutcome(const Outcome& O) {
  EXPECT_FALSE(O.TimedOut) << "the run did not end in time";
  const Jobs j = SplitJobs(O.Received);
  std::vector<std::string> whole = j.Whole;
  for (const std::string& f : O.Files) {
    const Jobs fj = SplitJobs(f);
    EXPECT_TRUE(fj.Partial.empty() && fj.Whole.size() == 1) << "a cut file holds no single whole job";
    whole.insert(whole.end(), fj.Whole.begin(), fj.Whole.end());
  }
  // The same artwork with the same settings: every whole job is the same.
  for (const std::string& w : whole) {
    EXPECT_EQ(w.rfind("(cut short)", 0), std::string::npos) << "a job was cut short by the next";
    EXPECT_EQ(w, whole.front()) << "two jobs of one artwork differ";
  }
  // A job reported sent reached its cutter whole.
  for (size_t n : O.SentSizes) {
    EXPECT_FALSE(whole.empty()) << "a job of " << n << " bytes was reported sent, none arrived whole";
    if (!whole.empty()) EXPECT_GE(n, whole.front().size());
  }
  EXPECT_LE(O.SentSizes.size(), whole.size()) << "more jobs reported sent than arrived whole";
  // Part of a job at the cutter is only ever a reported failure.
  if (!j.Partial.empty())
    EXPECT_GT(O.FailuresReported, 0) << "part of a job (" << j.Partial.size()
                                     << " bytes) reached the cutter with no failure reported";
}

// One run of the whole program with the monkey, on the window layer App.
class MonkeyFixture : public WholeProgramFixture {
 protected:
  MonkeyFixture() : WholeProgramFixture("/tmp/tl-monkey") {}

  // The queues: the scenario's cutter, a device that never opens (the open
  // wait) and the file queue; the program starts on the cutter's.
  void Prepare(Link L, uint32_t Seed) {
    std::mt19937 rng(Seed * 7919u);
    WriteArtwork(1 + static_cast<int>(rng() % 8));
    auto& hive = *platform::GetPlatform().registry;
    if (IsLan(L)) {
      responder_ = std::make_unique<cuttersim::UdpResponder>(
          "", std::vector<cuttersim::UdpAnswer>{{"", 32001, "ZEPH monkey"}});
      cuttersim::TcpOptions o;
      o.bindAddress = "0.0.0.0";
      o.port = 23;
      o.seed = Seed;
      const std::string acks(1 + rng() % 4, 'A');
      switch (L) {
        case Link::LanRefusesAPacket: o.script = acks; o.thereafter = 'N'; break;
        case Link::LanSilent: o.script = rng() % 2 ? acks : ""; o.thereafter = 'S'; break;
        case Link::LanDrops: o.script = acks; o.thereafter = 'D'; break;
        default: break;
      }
      tcp_ = std::make_unique<cuttersim::TcpCutter>(o);
      driver::Queues(hive).Add("Cutter", "LAN");
    } else {
      cuttersim::HeightOptions h{.Height = static_cast<long>(2032 + rng() % 30000)};
      if (L == Link::SerialSilent) h.Silent = true;
      if (L == Link::SerialFloods) {
        if (rng() % 2) h.Flood = true;
        else h.FloodBytes = 20000 + static_cast<int>(rng() % 20000);
      }
      pty_ = std::make_unique<cuttersim::PtyCutter>(h, (folder_ / "cutter").string());
      driver::Queues(hive).Add("Cutter", pty_->Device());
      if (L == Link::SerialVanishes) vanishAfter_ = 200 + rng() % 4000;
    }
    {
      std::ofstream((folder_ / "gone").string()).put('x');
    }
    driver::Queues(hive).Add("Gone", (folder_ / "gone").string());
    std::filesystem::remove(folder_ / "gone");
    driver::Queues(hive).Add("To file", "FILE Output");
    driver::InstallBuiltInSpooler(platform::GetPlatform());
    driver::InstallCommsSinks();
    Toption& o = Context().Options();
    o.FPrinterName = "Cutter";
    o.FCheckHeight = rng() % 2;
    std::vector<uint8_t> block = CutterBlock(0);
    cutter::WriteU32(block.data(), block.size(), cutter::kRepeatCountOffset, 1);
    std::copy(block.begin(), block.end(), o.FDevMode.begin());
    o.FDevModePresent = true;
    o.SaveOptions();
  }

  // The user's own line, between the monkey's clicks: waits for the window to
  // be idle, then Preview, Cut, the queue that never opens, the cutter again,
  // Cut, the file queue, Cut and Close; the window may close on the way.
  class Script {
   public:
    Script(Monkey& M) : monkey_(M) {}
    // One step when the window is idle; true once the user is done.
    bool Step() {
      TMainFrm* w = GetMainForm();
      if (!w || w->Closed()) return true;
      if (w->FFirstActivation || w->Busy() || CutterPortOpening()) return false;
      auto select = [&](const char* Name) {
        const auto& items = w->PrinterCB->Items();
        const auto it = std::find(items.begin(), items.end(), Name);
        if (it != items.end()) w->PrinterCB->DoSelect(static_cast<int>(it - items.begin()));
      };
      switch (step_++) {
        case 0: monkey_.Act(Monkey::Preview); break;
        case 1: monkey_.Act(Monkey::Cut); break;
        case 2: select("Gone"); break;
        case 3: select("Cutter"); break;
        case 4: monkey_.Act(Monkey::Cut); break;
        case 5: select("To file"); break;
        case 6: monkey_.Act(Monkey::Cut); break;
        default: monkey_.Act(Monkey::Close); return true;
      }
      return false;
    }

   private:
    Monkey& monkey_;
    int step_ = 0;
  };

  // Runs the program to its end (watchdog: Limit) and gathers the outcome.
  template <class App>
  Outcome Run(App& A, Monkey& M, std::chrono::seconds Limit = 90s) {
    A.FMonkey = &M;
    Script script(M);
    std::unique_ptr<ui::Timer> user = A.CreateTimer();
    user->SetInterval(40);
    user->OnTimer = [&] {
      if (script.Step()) user->SetEnabled(false);
    };
    user->SetEnabled(true);
    // A device that vanishes while the job goes out.
    std::atomic<bool> stop{false};
    std::thread vanisher;
    if (pty_ && vanishAfter_ > 0)
      vanisher = std::thread([&] {
        while (!stop && pty_->Received().size() < vanishAfter_) std::this_thread::sleep_for(5ms);
        if (!stop) pty_->Vanish();
      });
    Outcome out;
    out.TimedOut = RunProgramWithWatchdog(A, [this] { return Context().Get(); }, Limit);
    stop = true;
    if (vanisher.joinable()) vanisher.join();
    M.Disarm();
    A.FMonkey = nullptr;
    user.reset();

    out.Received = WithoutHeightCommands(pty_ ? pty_->Received() : tcp_->Delivered());
    for (const auto& e : std::filesystem::directory_iterator(folder_))
      if (e.path().extension() == ".plt") {
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        out.Files.push_back(s.str());
      }
    // The program's own log, in the folder its start-up chose.
    const std::string log = ReadLogFolder(
        platform::GetPlatform().files->NativePath(LogFolder()));
    const std::string sent = "Cut job sent to ";
    for (size_t at = log.find(sent); at != std::string::npos; at = log.find(sent, at + 1)) {
      const size_t open = log.find(" (", at), bytes = log.find(" bytes)", at);
      const size_t eol = log.find('\n', at);
      if (open != std::string::npos && bytes != std::string::npos && bytes < eol)
        out.SentSizes.push_back(std::stoul(log.substr(open + 2, bytes - open - 2)));
    }
    out.Messages = A.messages;
    out.FailuresReported = static_cast<int>(A.messages.size()) +
                           LinkFixture::Count(log, "not shown, the window is closed");
    return out;
  }

  std::unique_ptr<cuttersim::PtyCutter> pty_;
  std::unique_ptr<cuttersim::UdpResponder> responder_;
  std::unique_ptr<cuttersim::TcpCutter> tcp_;
  size_t vanishAfter_ = 0;
};

}  // namespace testsupport
#endif
