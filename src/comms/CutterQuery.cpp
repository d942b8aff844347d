/*
 * Reads and requests the cutter's media height. ReadHeightReply parses a reply into its leading
 * number and the reason it fails. QueryHeight sends the command through a port's query and
 * sharpens that reason with the port's own error or timing. AskHeight chains the steps: it opens a
 * port, waits for it with WaitUntilOpen and gives the query whatever time is left.
 * ReplySecondsWithin divides a total budget over the query's attempts.
 */
#include "comms/CutterQuery.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <thread>

#include "comms/PortOut.h"
#include "support/Numbers.h"
#include "support/Text.h"
#include "ui/headless/HeadlessApplication.h"

namespace cutterquery {

namespace {

using Clock = std::chrono::steady_clock;

std::string Quoted(const std::string& Reply) { return "\"" + PrintableText(Reply) + "\""; }

std::string Seconds(double S) {
  // One decimal below ten seconds and none from ten on, so 2.5 gives "2.5 s".
  std::string t = FormatFixed(S < 10 ? 1 : 0, static_cast<long double>(S));
  return t + " s";
}

}  // namespace

THeightReply ReadHeightReply(const std::string& Reply, TEndReason EndReason) {
  THeightReply r;
  r.Reply = Reply;
  r.EndReason = EndReason;
  size_t i = 0;
  while (i < Reply.size() && Reply[i] == ' ') ++i;
  bool negative = false;
  // Only one sign is taken, and the digits must follow it directly.
  if (i < Reply.size() && (Reply[i] == '+' || Reply[i] == '-')) negative = Reply[i++] == '-';
  const size_t first = i;
  long long value = 0;
  bool fits = true;
  for (; i < Reply.size() && std::isdigit(static_cast<unsigned char>(Reply[i])); ++i) {
    // Checked after every digit, so value stays below ten times INT32_MAX plus nine and never
    // overflows a long long.
    value = value * 10 + (Reply[i] - '0');
    // A number too large for any media is no height at all, not the largest one.
    if (value > INT32_MAX) {
      fits = false;
      value = 0;
      for (; i < Reply.size() && std::isdigit(static_cast<unsigned char>(Reply[i])); ++i) {
      }
      break;
    }
  }
  const bool digits = i > first;
  r.Leading = fits ? static_cast<int32_t>(negative ? -value : value) : 0;
  // For example "42" ended by a carriage return is valid with Leading 42, while "42mm" keeps
  // Leading 42 but is not whole.
  const bool whole = digits && fits && i == Reply.size();

  // The end reason is checked first: a reply that was cut short or timed out is reported as such,
  // whatever its digits.
  if (EndReason == TEndReason::TooManyChars)
    r.Error = "the reply was longer than " + std::to_string(kReplyLimit) + " characters";
  else if (EndReason == TEndReason::Timeout)
    r.Error = Reply.empty() ? "the cutter did not answer"
                            : "the reply " + Quoted(Reply) + " did not end with a carriage return";
  else if (Reply.empty())
    r.Error = "the cutter sent an empty reply";
  else if (digits && !fits)
    r.Error = "the reply " + Quoted(Reply) + " is larger than any media height";
  else if (!whole)
    r.Error = "the reply " + Quoted(Reply) + " is not a whole number";
  r.Valid = r.Error.empty();
  return r;
}

THeightReply QueryHeight(TPortOut& Port, double ReplySeconds) {
  // SetTimeout takes a span in days, so 2 seconds become 2/86400.
  Port.SetTimeout(ReplySeconds / 86400.0);
  // Kept to tell an error raised by this query from one left by an earlier call.
  const std::string errorBefore = Port.FLastError;
  std::string reply;
  Port.Query(kHeightCommand, kReplyLimit, reply);
  THeightReply r = ReadHeightReply(reply, Port.FEndReason);
  if (r.Valid) return r;
  if (PortWaitsCancelled()) {
    r.Error = "the query was cancelled";
    return r;
  }
  // What the port itself found wrong on the way (a device gone, a refused
  // packet) says more than the missing reply it led to.
  if (!Port.FLastError.empty() && Port.FLastError != errorBefore)
    r.Error = "the port failed: " + Port.FLastError;
  else if (r.EndReason == TEndReason::Timeout && reply.empty())
    r.Error += " within " + Seconds(ReplySeconds) + " (" + std::to_string(Port.FRetries) + " attempts)";
  return r;
}

double ReplySecondsWithin(double TotalSeconds) {
  // Each attempt also opens the port again, lets its line settle, sends and
  // flushes; about this long on top of its wait for the reply.
  constexpr double kReopenSeconds = 0.3;
  // With 10 s in all: (10 - 2 × 0.32 - 3 × 0.3) / 3 = 2.82 s per attempt. A budget too small for
  // the pauses still leaves 0.05 s.
  const double each =
      (TotalSeconds - (kAttempts - 1) * kPauseBetweenAttemptsSeconds - kAttempts * kReopenSeconds) /
      kAttempts;
  return each > 0.05 ? each : 0.05;
}

bool WaitUntilOpen(TPortOut& Port, double Seconds, const std::function<bool()>& Pass,
                   std::string& Error) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(Seconds * 1000));
  while (!Port.FIsOpen) {
    ProcessPendingMessages();
    if (PortWaitsCancelled()) {
      Error = "the wait for port " + Port.FPortName + " was cancelled";
      return false;
    }
    if (Pass && !Pass()) {
      Error = "the wait for port " + Port.FPortName + " ended";
      return false;
    }
    if (Clock::now() >= deadline) {
      Error = "port " + Port.FPortName + " did not open within " + cutterquery::Seconds(Seconds);
      if (!Port.FLastError.empty()) Error += ": " + Port.FLastError;
      return false;
    }
    // Touch gives the port a chance to open, and the short sleep is skipped once it has.
    Port.Touch();
    if (!Port.FIsOpen) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::shared_ptr<TPortOut> MakeCutterPort(const std::string& PortName) {
  return TPortOut::Create(PortName, 9600, 0, 8, 0, 20000, false, "");
}

THeightReply AskHeight(const std::string& PortName, double TotalSeconds) {
  const auto start = Clock::now();
  ui::ScopedHeadlessApplication windowLayer;
  std::shared_ptr<TPortOut> port = MakeCutterPort(PortName);
  std::string error;
  // Opening gets at most half the budget, and never more than kOpenSeconds.
  if (!WaitUntilOpen(*port, std::min(TotalSeconds / 2, kOpenSeconds), nullptr, error)) {
    THeightReply r;
    r.Error = error;
    return r;
  }
  port->FAutoClose = false;
  // The time already spent opening is taken off, so the whole call stays near TotalSeconds.
  const double spent = std::chrono::duration<double>(Clock::now() - start).count();
  return QueryHeight(*port, ReplySecondsWithin(TotalSeconds - spent));
}

}  // namespace cutterquery
