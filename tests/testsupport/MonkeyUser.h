// The impatient user of the monkey tests: seeded random clicks through the
// main window's controls at every message pump, and the window layer that
// calls it there. Portable: the Linux runs and the run under Wine share it.
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/Mainform.h"

namespace testsupport {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The seeds a run takes: TL_MONKEY_SEEDS ("1-16" or "3,7,9"), else the fixed
// list CI runs. A longer soak by hand: TL_MONKEY_SEEDS=1-500.
inline std::vector<uint32_t> Seeds(const char* Default = "1-16") {
  const char* e = std::getenv("TL_MONKEY_SEEDS");
  std::string list = e && *e ? e : Default;
  std::vector<uint32_t> out;
  std::stringstream all(list);
  std::string part;
  while (std::getline(all, part, ',')) {
    const size_t dash = part.find('-');
    if (dash == std::string::npos) {
      out.push_back(static_cast<uint32_t>(std::stoul(part)));
    } else {
      const uint32_t a = static_cast<uint32_t>(std::stoul(part.substr(0, dash)));
      const uint32_t b = static_cast<uint32_t>(std::stoul(part.substr(dash + 1)));
      for (uint32_t s = a; s <= b; ++s) out.push_back(s);
    }
  }
  return out;
}

// The random user. Its clicks go through the controls as a person's would: a
// control that is off ignores them.
class Monkey {
 public:
  explicit Monkey(uint32_t Seed) : rng_(Seed) {
    // One run in four may close the window at any time, start-up included;
    // the others first give the window a few clicks to work on.
    earlyClose_ = rng_() % 4 == 0;
    Schedule();
  }

  // A pump of the window thread: now and then the user acts in the middle of
  // whatever runs.
  void AtPump() {
    if (!armed_) return;
    if (TMainFrm* w = GetMainForm(); w && !tuned_) {
      // A port that never opens gives up after two seconds: runs stay short.
      w->FOpenWaitSeconds = 2;
      tuned_ = true;
    }
    if (depth_ >= 2 || Clock::now() < next_) return;
    Schedule();
    ++depth_;
    const int close = earlyClose_ || actions_ >= 8 ? 1 : 0;
    Act(Pick({{Preview, 6}, {Cut, 6}, {Queue, 4}, {Check, 3}, {Close, close}}));
    --depth_;
  }
  bool Answer() { return Chance(0.75); }
  // The user stops acting (the window is gone).
  void Disarm() { armed_ = false; }
  int Actions() const { return actions_; }
  // The actions in order; "*" marks one taken at a pump, "(busy)" one taken
  // while the window was busy.
  const std::string& Trace() const { return trace_; }
  std::mt19937& Rng() { return rng_; }

  enum Kind { Preview, Cut, Queue, Check, Close };
  void Act(Kind K) {
    TMainFrm* w = GetMainForm();
    if (!w || w->Closed()) return;
    ++actions_;
    static const char* names[] = {"Preview", "Cut", "Queue", "Check", "Close"};
    trace_ += std::string(depth_ ? "*" : "") + names[K] + (w->Busy() ? "(busy) " : " ");
    switch (K) {
      case Preview: w->PreviewButton->DoClick(); break;
      case Cut: w->PrintButton->DoClick(); break;
      case Queue: {
        const int n = static_cast<int>(w->PrinterCB->Items().size());
        if (n > 0) w->PrinterCB->DoSelect(static_cast<int>(rng_() % n));
        break;
      }
      case Check: w->CheckHeightCB->DoToggle(); break;
      case Close: w->Close(); break;
    }
  }

 private:
  bool Chance(double P) { return std::uniform_real_distribution<double>(0, 1)(rng_) < P; }
  Kind Pick(std::initializer_list<std::pair<Kind, int>> Weights) {
    int total = 0;
    for (auto& w : Weights) total += w.second;
    int r = static_cast<int>(rng_() % static_cast<uint32_t>(total));
    for (auto& w : Weights) {
      if (r < w.second) return w.first;
      r -= w.second;
    }
    return Weights.begin()->first;
  }
  void Schedule() { next_ = Clock::now() + std::chrono::milliseconds(30 + rng_() % 700); }

  std::mt19937 rng_;
  Clock::time_point next_;
  int depth_ = 0;
  int actions_ = 0;
  bool armed_ = true;
  bool tuned_ = false;
  bool earlyClose_ = false;
  std::string trace_;
};

// An application of the window layer with the monkey at its pumps and at its
// questions. Base is the headless or the Qt application of the tests.
template <class Base>
class MonkeyApp : public Base {
 public:
  Monkey* FMonkey = nullptr;
  std::vector<std::string> asked;
  void ProcessMessages() override {
    Base::ProcessMessages();
    if (FMonkey) FMonkey->AtPump();
  }
  bool AskYesNo(const std::string& Text) override {
    asked.push_back(Text);
    this->answers = {FMonkey ? FMonkey->Answer() : false};
    return Base::AskYesNo(Text);
  }
};

}  // namespace testsupport
