// cuttersim's network sides: --tcp PORT plays the cutter's TCP packet link,
// --udp answers discovery requests on port 32001. Runs until interrupted.
#include <csignal>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "NetSim.h"

// Declared ahead so that NetUsage in the unnamed namespace below can call it.
void PrintNetUsage();

namespace {

// Set by the SIGINT/SIGTERM handler and read by the polling loop in RunNetSides; a volatile
// sig_atomic_t is what a signal handler may write to.
volatile std::sig_atomic_t g_netStop = 0;
void OnNetSignal(int) { g_netStop = 1; }

// Prints the usage and returns 2, the exit status for any bad or missing argument.
int NetUsage() {
  PrintNetUsage();
  return 2;
}

}  // namespace

void PrintNetUsage() {
  std::fprintf(stderr,
               "usage: cuttersim [--tcp PORT] [--bind ADDR] [--height STEPS] [--script ANSWERS]\n"
               "                 [--then ANSWER] [--answer-delay MS] [--seed N] [--nak P]\n"
               "                 [--silence P] [--drop P] [--bad-crc P] [--short P] [--noise P]\n"
               "                 [--repeat P]\n"
               "                 [--udp] [--udp-bind ADDR] [--answer [ADDR]:PORT=PAYLOAD]...\n"
               "  --tcp: the packet link (ACK, NAK, own reply packets); ANSWERS is a string of\n"
               "  A (ack), N (nak), S (silence), D (drop) for the system's packets in turn,\n"
               "  then --then's answer for every further packet; ACK and NAK go out MS late;\n"
               "  the P options are chances from 0 to 1 of each fault. --udp: answers \"ZEPH GET\"\n"
               "  with each --answer (default \"ZEPH cuttersim\"), %%n being the request number.\n"
               "  Prints \"ready tcp PORT\" and \"ready udp\", then \"command N\" per height query.\n");
}

// Only --tcp and --udp switch to the network sides; the other options merely tune them.
bool IsNetArgument(const std::string& a) { return a == "--tcp" || a == "--udp"; }

// Parses every argument first, then starts the requested sides and polls until a signal arrives.
// Returns 2 on bad arguments, 1 when a side cannot start, and 0 after an interrupt.
int RunNetSides(const std::vector<std::string>& a) {
  cuttersim::TcpOptions tcp;
  bool wantTcp = false, wantUdp = false;
  std::string udpBind = "0.0.0.0";
  std::vector<cuttersim::UdpAnswer> answers;
  try {
    for (size_t i = 0; i < a.size(); ++i) {
      // Takes the next argument as this option's value and advances i past it. A trailing "--tcp"
      // throws "--tcp needs a value", which the catch below turns into the usage.
      auto value = [&]() -> std::string {
        if (i + 1 >= a.size()) throw std::invalid_argument(a[i] + " needs a value");
        return a[++i];
      };
      if (a[i] == "--tcp") {
        wantTcp = true;
        tcp.port = static_cast<uint16_t>(std::stoi(value()));
      } else if (a[i] == "--bind") tcp.bindAddress = value();
      else if (a[i] == "--height") tcp.height = value();
      else if (a[i] == "--script") tcp.script = value();
      else if (a[i] == "--then") {
        std::string v = value();
        if (v.size() != 1 || std::string("ANSD").find(v[0]) == std::string::npos)
          throw std::invalid_argument("--then needs one of A, N, S, D");
        // 'A' is stored as 0 because a zero thereafter means Ack or the random faults; N, S and D
        // keep their letters, which match the Answer codes.
        tcp.thereafter = v[0] == 'A' ? 0 : v[0];
      } else if (a[i] == "--answer-delay") tcp.answerDelayMs = std::stoi(value());
      else if (a[i] == "--seed") tcp.seed = static_cast<uint32_t>(std::stoul(value()));
      else if (a[i] == "--nak") tcp.nakRate = std::stod(value());
      else if (a[i] == "--silence") tcp.silenceRate = std::stod(value());
      else if (a[i] == "--drop") tcp.dropRate = std::stod(value());
      else if (a[i] == "--bad-crc") tcp.badCrcRate = std::stod(value());
      else if (a[i] == "--short") tcp.shortRate = std::stod(value());
      else if (a[i] == "--noise") tcp.noiseRate = std::stod(value());
      else if (a[i] == "--repeat") tcp.repeatRate = std::stod(value());
      else if (a[i] == "--udp") wantUdp = true;
      else if (a[i] == "--udp-bind") udpBind = value();
      else if (a[i] == "--answer") {
        std::string v = value();
        size_t colon = v.find(':'), eq = v.find('=');
        if (colon == std::string::npos || eq == std::string::npos || eq < colon)
          throw std::invalid_argument("--answer needs [ADDR]:PORT=PAYLOAD");
        cuttersim::UdpAnswer ans;
        ans.fromAddress = v.substr(0, colon);
        ans.fromPort = static_cast<uint16_t>(std::stoi(v.substr(colon + 1, eq - colon - 1)));
        ans.payload = v.substr(eq + 1);
        answers.push_back(ans);
      } else
        return NetUsage();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cuttersim: %s\n", e.what());
    return NetUsage();
  }
  // With an empty address and port 32001, the responder answers from its own socket.
  if (answers.empty()) answers.push_back({"", 32001, "ZEPH cuttersim"});
  std::signal(SIGINT, OnNetSignal);
  std::signal(SIGTERM, OnNetSignal);
  try {
    std::unique_ptr<cuttersim::TcpCutter> cutter;
    std::unique_ptr<cuttersim::UdpResponder> responder;
    if (wantTcp) {
      cutter = std::make_unique<cuttersim::TcpCutter>(tcp);
      // Port() is the bound port, so "--tcp 0" reports the free port that was chosen.
      std::printf("ready tcp %u\n", cutter->Port());
    }
    if (wantUdp) {
      responder = std::make_unique<cuttersim::UdpResponder>(udpBind, answers);
      std::printf("ready udp\n");
    }
    // Flushed so that a process reading stdout through a pipe sees the ready lines at once.
    std::fflush(stdout);
    size_t seen = 0;
    while (!g_netStop) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // With only the UDP side running, the loop just waits for the stop flag.
      if (!cutter) continue;
      std::string d = cutter->Delivered();
      // Delivered returns all payload text so far, so seen moves past each match and every height
      // query prints only once. With queries at offsets 0 and 40, one pass prints 1 and 2 and
      // leaves seen at 41.
      for (size_t at; (at = d.find("\x1b.vheight:", seen)) != std::string::npos;) {
        seen = at + 1;
        static int n = 0;
        std::printf("command %d\n", ++n);
        std::fflush(stdout);
      }
    }
  } catch (const std::exception& e) {
    // Listen or bind failures thrown by the constructors end the run here.
    std::fprintf(stderr, "cuttersim: %s\n", e.what());
    return 1;
  }
  return 0;
}
