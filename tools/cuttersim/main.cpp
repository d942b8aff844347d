// cuttersim: plays the cutter for manual runs, scripts and the Windows build's
// tests. Each side is its own file; this one starts the sides asked for.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "SerialSim.h"

// The network sides (NetMain.cpp).
bool IsNetArgument(const std::string& a);
void PrintNetUsage();
int RunNetSides(const std::vector<std::string>& args);

namespace {

// Set only by the signal handler and polled by main's loop; a volatile sig_atomic_t is the type a
// handler may portably write.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

// Prints this side's options, then the network sides' options, and returns exit status 2, which
// main returns for every argument error.
int Usage() {
  std::fprintf(stderr,
               "usage: cuttersim --pty LINK [--height STEPS] [--lf-before] [--lf-after] [--no-cr]\n"
               "                 [--silent] [--digits81] [--byte-delay MS] [--reply-delay MS]\n"
               "                 [--vanish-after BYTES] [--flood-bytes N] [--flood] [--xoff]\n"
               "  Serves the cutter's serial side on a pseudo-terminal linked as LINK until\n"
               "  interrupted; prints \"ready LINK TERMINAL\", then \"command N\" per height query.\n"
               "  --flood-bytes sends N bytes of noise before every reply, --flood sends noise\n"
               "  without end, --xoff answers with XOFF (the line then holds the port's output).\n"
               "or, for the network sides:\n");
  PrintNetUsage();
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  // One network argument anywhere sends the whole list to the network sides, so pseudo-terminal
  // options are then not parsed here.
  for (const auto& x : a)
    if (IsNetArgument(x)) return RunNetSides(a);
  cuttersim::HeightOptions o;
  std::string link;
  try {
    for (size_t i = 0; i < a.size(); ++i) {
      // Consumes the next argument by advancing i, and throws when the option is last, so a
      // trailing "--height" reports "--height needs a value".
      auto value = [&]() -> std::string {
        if (i + 1 >= a.size()) throw std::invalid_argument(a[i] + " needs a value");
        return a[++i];
      };
      // Unknown options end with usage; a non-numeric value makes stol or stoi throw, which the
      // catch below turns into usage.
      if (a[i] == "--pty") link = value();
      else if (a[i] == "--height") o.Height = std::stol(value());
      else if (a[i] == "--lf-before") o.LfBefore = true;
      else if (a[i] == "--lf-after") o.LfAfter = true;
      else if (a[i] == "--no-cr") o.NoCr = true;
      else if (a[i] == "--silent") o.Silent = true;
      else if (a[i] == "--digits81") o.Digits81 = true;
      else if (a[i] == "--byte-delay") o.ByteDelayMs = std::stoi(value());
      else if (a[i] == "--reply-delay") o.ReplyDelayMs = std::stoi(value());
      else if (a[i] == "--vanish-after") o.VanishAfter = std::stoi(value());
      else if (a[i] == "--flood-bytes") o.FloodBytes = std::stoi(value());
      else if (a[i] == "--flood") o.Flood = true;
      else if (a[i] == "--xoff") o.Xoff = true;
      else return Usage();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cuttersim: %s\n", e.what());
    return Usage();
  }
  if (link.empty()) return Usage();
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  try {
    // Throws if the pseudo-terminal or its link cannot be made (exit 1); leaving this block runs
    // the destructor, which stops the serving thread and removes the link.
    cuttersim::PtyCutter cutter(o, link);
    std::printf("ready %s %s\n", link.c_str(), cutter.TerminalName().c_str());
    std::fflush(stdout);
    int seen = 0;
    while (!g_stop && !cutter.Vanished()) {
      ::usleep(20000);
      // Commands is a running count, so queries within one 20 ms wait each get a line: with count
      // 3 and seen 1, it prints "command 2" and "command 3".
      for (int n = cutter.Commands(); seen < n;) {
        std::printf("command %d\n", ++seen);
        std::fflush(stdout);
      }
    }
    if (cutter.Vanished()) std::printf("vanished\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cuttersim: %s\n", e.what());
    return 1;
  }
  return 0;
}
