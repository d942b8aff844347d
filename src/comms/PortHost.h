// What a cutter port asks of the main window, and the waits of every port
// that answer to it.
#pragma once
#include <memory>
#include <string>

// A progress window shown while a long text is sent.
class TSendProgress {
 public:
  virtual ~TSendProgress() = default;
  virtual void SetProgress(double Fraction) = 0;
};

// What a port asks of the main window, which implements this (tests use a fake).
class TPortHost {
 public:
  virtual ~TPortHost() = default;
  // The main window still holds a cutter port; a port's waits end once it does not.
  virtual bool HoldsPort() = 0;
  // A second transmit progress window for a long send, owned by the main
  // window, placed under the transmit progress window, at 0 and shown; none
  // when the transmit progress window does not exist.
  virtual std::unique_ptr<TSendProgress> CreateSendProgress(const std::string& Caption) = 0;
};

// The installed host (none: a port is always held, no progress window).
TPortHost* GetPortHost();
void SetPortHost(TPortHost* Host);

// Once set, every wait of every port ends at its next check as if the port
// had been let go: the window is closing or the process is ending. Tests set
// it back to false between cases.
void SetPortWaitsCancelled(bool Cancelled);
bool PortWaitsCancelled();

// Pending window messages, when called on the window thread.
void ProcessPendingMessages();
// A message operation's wait ends when the main window has let go of its port.
bool MainWindowHoldsPort();
// Whether the caller runs on the window thread (false without a window layer).
bool OnWindowThread();
