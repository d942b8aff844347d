// Asking the cutter for the height of its loaded media: the one recipe that
// the main window, the cut path and the command line share. It opens the
// port as the main window does, waits for it within a bound, sends the
// command through the port's query (flush, write, read the reply line, with
// its retries), reads the reply with one parser and lets go of the port.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/Types.h"

class TPortOut;

namespace cutterquery {

// ESC ".vheight:"; the port ends it with a carriage return.
inline constexpr const char* kHeightCommand = "\x1b.vheight:";
// Longest reply taken before its carriage return.
inline constexpr int32_t kReplyLimit = 80;
// How long one attempt waits for the reply, in seconds, as the window asks.
inline constexpr double kReplySeconds = 2;
// How long a port may take to count as open before the wait gives up.
inline constexpr double kOpenSeconds = 10;
// The port's attempts at a query, and the pause it takes between two of them.
inline constexpr int32_t kAttempts = 3;
inline constexpr double kPauseBetweenAttemptsSeconds = 0.32;

// A reply as the cutter gave it, read once for every caller.
struct THeightReply {
  std::string Reply;
  TEndReason EndReason = TEndReason::Timeout;
  // The whole number at the start of the reply (blanks skipped, an optional
  // sign, the digits); 0 without digits or when the number does not fit.
  int32_t Leading = 0;
  // The reply is a whole number and nothing else, it fits, and a carriage
  // return ended it.
  bool Valid = false;
  // Why the reply does not count; empty when it does.
  std::string Error;
};

// The one parser of height replies.
THeightReply ReadHeightReply(const std::string& Reply, TEndReason EndReason);

// Asks the cutter on an open port, each attempt waiting ReplySeconds for the
// reply. A port failure (a device gone, a refused packet) is in Error.
THeightReply QueryHeight(TPortOut& Port, double ReplySeconds = kReplySeconds);

// The reply time-out of each attempt so that a whole query, with its pauses,
// ends within TotalSeconds.
double ReplySecondsWithin(double TotalSeconds);

// Waits, processing window messages, until Port counts as open. Pass runs at
// every round (it may show a status or let the port go); false ends the wait.
// False, with Error set, when the wait ended before the port opened: the time
// ran out, Pass gave up, or every port wait was cancelled.
bool WaitUntilOpen(TPortOut& Port, double Seconds, const std::function<bool()>& Pass,
                   std::string& Error);

// A port made as the main window makes it (9600 baud, 8N1, queues of 20000,
// hardware flow control), which starts to open at once.
std::shared_ptr<TPortOut> MakeCutterPort(const std::string& PortName);

// The whole recipe within about TotalSeconds: opens PortName (waiting for it
// at most half of that), asks with the port's attempts sharing what is left,
// and lets the port go. Runs with a window layer of its own when the process
// has none.
THeightReply AskHeight(const std::string& PortName, double TotalSeconds);

}  // namespace cutterquery
