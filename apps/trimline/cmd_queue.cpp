// trimline queue add NAME --port PORT | list | remove NAME: the built-in
// spooler's cutter queues, kept in the machine-wide part of the registry hive.
// Windows keeps its queues itself, so there the command does not exist.
#ifndef _WIN32
#include <cstdio>
#include <stdexcept>

#include "Commands.h"
#include "driver/PortSink.h"
#include "driver/Queues.h"
#include "platform/Platform.h"
#include "platform/Registry.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: trimline queue add NAME --port PORT\n"
               "       trimline queue list\n"
               "       trimline queue remove NAME\n"
               "PORT: \"FILE Output\", LAN, USB, COMn or a device path\n");
  return 2;
}

int RunQueue(const cli::Args& args) {
  auto words = cli::Positional(args, {"--port"});
  if (words.empty()) return Usage();
  driver::Queues queues(*platform::GetPlatform().registry);
  const std::string& verb = words[0];

  if (verb == "list" && words.size() == 1) {
    for (const auto& q : queues.List())
      std::printf("%s\t%s\n", q.Name.c_str(), driver::CutterPort(q.Port).c_str());
    auto root = platform::GetPlatform().registry->Open(platform::RegRoot::LocalMachine,
                                                       driver::kQueuesKey, false, false);
    // The default queue stands in only while none is defined.
    if (!root || root->SubKeyNames().empty())
      std::printf("(no queue defined: the default queue prints to \"%s\")\n", driver::kFileOutput);
    return 0;
  }
  if (verb == "add" && words.size() == 2) {
    std::string port = cli::Option(args, "--port");
    if (port.empty()) return Usage();
    try {
      auto q = queues.Add(words[1], port);
      std::printf("queue \"%s\" prints to %s\n", q.Name.c_str(), driver::CutterPort(q.Port).c_str());
      return 0;
    } catch (const std::invalid_argument& e) {
      std::fprintf(stderr, "trimline queue: %s\n", e.what());
      return 1;
    }
  }
  if (verb == "remove" && words.size() == 2) {
    if (queues.Remove(words[1])) {
      std::printf("queue \"%s\" removed\n", words[1].c_str());
      return 0;
    }
    std::fprintf(stderr, "trimline queue: no queue \"%s\"\n", words[1].c_str());
    return 1;
  }
  return Usage();
}

bool reg = cli::Register({"queue", "queue add NAME --port PORT | list | remove NAME", RunQueue});

}  // namespace
#endif
