// trimline queue add NAME --port PORT [--replace] | list | remove NAME |
// knife NAME [settings]: the built-in spooler's cutter queues and their knife
// settings, kept in the user's queue file (over the machine-wide one an
// administrator may provide). Windows keeps its queues itself, so there the
// command does not exist.
#ifndef _WIN32
#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "Commands.h"
#include "driver/PortSink.h"
#include "driver/Queues.h"
#include "platform/Platform.h"
#include "platform/Registry.h"
#include "settings/Option.h"

namespace {

// The knife's settings as options, by the names the queue keeps them under.
struct KnifeOption {
  const char* Option;
  const char* Name;
};
constexpr KnifeOption kKnifeOptions[] = {
    {"--overcut", "OvercutMm"},   {"--blade-offset", "BladeOffsetMm"}, {"--corner", "CornerAngleDeg"},
    {"--order", "CutOrder"},      {"--weed-border", "WeedBorderMm"},   {"--after", "AfterJob"},
    {"--feed", "FeedMm"}};

int Usage() {
  std::fprintf(stderr,
               "usage: trimline queue add NAME --port PORT [--replace]\n"
               "       trimline queue list\n"
               "       trimline queue remove NAME\n"
               "       trimline queue knife NAME [--overcut MM] [--blade-offset MM] [--corner DEG]\n"
               "            [--order inner-first|file] [--weed-border MM] [--after feed|park|stay]\n"
               "            [--feed MM]\n"
               "PORT: \"FILE Output\", LAN, USB, COMn or a device path\n");
  return 2;
}

int Fail(const std::string& Text) {
  std::fprintf(stderr, "trimline queue: %s\n", Text.c_str());
  return 1;
}

// The queue the window starts on: the one chosen last, while it is listed,
// else the spooler's default (the first).
std::string QueueInUse(const std::vector<driver::Queue>& List, const std::string& saved) {
  for (const auto& q : List)
    if (q.Name == saved) return saved;
  return List.empty() ? std::string() : List.front().Name;
}

int List(driver::Queues& Queues, cli::Context& context) {
  auto list = Queues.List();
  // The queue the settings keep: chosen last in the window.
  const std::string saved = context.Get().Options.FPrinterName;
  const std::string inUse = QueueInUse(list, saved);
  for (const auto& q : list)
    std::printf("%s %s\t%s\n", q.Name == inUse ? "*" : " ", q.Name.c_str(),
                driver::CutterPort(q.Port).c_str());
  // The default queue stands in only while none is defined.
  if (!Queues.AnyDefined())
    std::printf("(no queue defined: the default queue prints to \"%s\")\n", driver::kFileOutput);
  std::printf("* the queue the program uses (%s)\n",
              inUse == saved ? "chosen last in the window" : "the first; none chosen yet");
  return 0;
}

int Add(driver::Queues& Queues, const std::string& Name, const std::string& Port, bool Replace) {
  try {
    driver::Queues::CheckNameAndPort(Name, Port);
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "trimline queue: %s\n", e.what());
    return 2;
  }
  driver::PortCheck check = driver::CheckQueuePort(Port);
  if (check.Refused) return Fail(check.Text);
  try {
    auto q = Queues.Add(Name, Port, Replace);
    if (!check.Text.empty()) std::fprintf(stderr, "trimline queue: warning: %s\n", check.Text.c_str());
    std::printf("queue \"%s\" prints to %s\n", q.Name.c_str(), driver::CutterPort(q.Port).c_str());
    return 0;
  } catch (const driver::QueueExists& e) {
    return Fail(std::string(e.what()) + "; give --replace to redefine it");
  } catch (const std::runtime_error& e) {
    return Fail(e.what());
  }
}

// Shows the queue's knife settings, after setting those given.
int Knife(driver::Queues& Queues, const std::string& Name, const cli::Args& args) {
  auto q = Queues.Find(Name);
  if (!q) return Fail("no queue \"" + Name + "\"");
  support::CutSettings c = q->Cut;
  bool changed = false;
  for (const auto& o : kKnifeOptions) {
    auto it = std::find(args.begin(), args.end(), o.Option);
    if (it == args.end()) continue;
    const std::string why =
        it + 1 == args.end() ? std::string("a value is missing") : driver::SetKnifeValue(c, o.Name, *(it + 1));
    if (!why.empty()) {
      std::fprintf(stderr, "trimline queue: %s: %s\n", o.Option, why.c_str());
      return 2;
    }
    changed = true;
  }
  if (changed) {
    try {
      Queues.SetCut(q->Name, c);
    } catch (const std::exception& e) {
      return Fail(e.what());
    }
  }
  std::printf("queue \"%s\" knife settings:\n", q->Name.c_str());
  for (const auto& [name, text] : driver::KnifeValues(c))
    for (const auto& o : kKnifeOptions)
      if (name == o.Name) std::printf("  %s %s\n", o.Option, text.c_str());
  return 0;
}

int RunQueue(const cli::Args& args, cli::Context& context) {
  std::vector<std::string> withValue{"--port"};
  for (const auto& o : kKnifeOptions) withValue.push_back(o.Option);
  for (const auto& a : args)
    if (a.rfind("--", 0) == 0 && a != "--replace" &&
        std::find(withValue.begin(), withValue.end(), a) == withValue.end())
      return Usage();
  auto words = cli::Positional(args, withValue);
  if (words.empty()) return Usage();
  driver::Queues queues(*platform::GetPlatform().registry);
  const std::string& verb = words[0];

  if (verb == "list" && words.size() == 1) return List(queues, context);
  if (verb == "add" && words.size() == 2) {
    std::string port = cli::Option(args, "--port");
    if (port.empty()) return Usage();
    return Add(queues, words[1], port, cli::Flag(args, "--replace"));
  }
  if (verb == "knife" && words.size() == 2) return Knife(queues, words[1], args);
  if (verb == "remove" && words.size() == 2) {
    try {
      if (!queues.Remove(words[1])) return Fail("no queue \"" + words[1] + "\"");
    } catch (const std::runtime_error& e) {
      return Fail(e.what());
    }
    std::printf("queue \"%s\" removed\n", words[1].c_str());
    return 0;
  }
  return Usage();
}

bool reg = cli::Register(
    {"queue", "queue add NAME --port PORT [--replace] | list | remove NAME | knife NAME [settings]",
     RunQueue});

}  // namespace
#endif
