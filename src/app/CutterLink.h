// The main window's link to the cutter: at most one open cutter port, the
// wait for it to open, the caption and status bar that show it, and the short
// list of status and traffic lines the port reports.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/ProgressForm.h"
#include "comms/CutterQuery.h"
#include "comms/SerialPort.h"
#include "support/Exceptions.h"

class TPortOut;
namespace ui {
class Form;
class StatusBar;
}  // namespace ui

// Raised when the cutter port fails while it is being opened.
class EFOpenError : public support::Exception {
 public:
  using support::Exception::Exception;
};

inline constexpr const char* kCaptionBase = "Trimline for CorelDRAW ";
inline constexpr const char* kCantOpenPortError = "unable to open port to communicate with cutter";

// Held by the main window (which inherits it), so its operations and fields
// are the window's own; the window supplies the form and the status bar.
// Window thread only, except AddStatusLine, whose list is shared under
// FStatusLock.
// A second transmit window for one long send, right under the transmit
// progress window; it goes away with the send.
class TSendProgressFrm : public TSendProgress {
 public:
  TSendProgressFrm(const std::string& Caption, const TProgressFrm& Transmit);
  ~TSendProgressFrm() override;
  void SetProgress(double Fraction) override;
  const TProgressFrm& Form() const { return FForm; }

 private:
  TProgressFrm FForm;
};

class TCutterLink : public TPortHost {
 public:
  TCutterLink();
  ~TCutterLink() override;
  TCutterLink(const TCutterLink&) = delete;
  TCutterLink& operator=(const TCutterLink&) = delete;

  // Opens the port named FPortName unless one is held; sets a two-second
  // reply time-out. False: no port to query.
  bool EnsureCutterPort();
  // Creates the port and waits, processing window messages, until it opens or
  // another handler releases it. Raises EFOpenError when the port fails.
  void OpenCutterPort();
  void CloseCutterPort();
  // Lets go of the port without closing it by name; the caption no longer
  // names it.
  void ReleaseCutterPort();
  void ShowCaptionPort(const std::string& Name);
  void ShowStatus(const std::string& Text);
  // The port's log-line callback: cleans Text and keeps it in FStatusLines.
  void AddStatusLine(std::string Text, bool Stamp);

  // What the port asks of its holder.
  bool HoldsPort() override;
  std::unique_ptr<TSendProgress> CreateSendProgress(const std::string& Caption) override;

  std::string FPortName;
  // How long the open wait lasts before it counts as a failure to open.
  double FOpenWaitSeconds = cutterquery::kOpenSeconds;
  // Shared: a message operation keeps the port alive while it runs, even when
  // a handler that ran meanwhile let go of it here.
  std::shared_ptr<TPortOut> FPort;
  std::vector<std::string> FStatusLines;
  std::mutex FStatusLock;

 protected:
  virtual ui::Form& LinkForm() = 0;
  virtual ui::StatusBar& LinkStatusBar() = 0;
};

// Whether an OpenCutterPort is running (the process-wide open guard).
bool CutterPortOpening();
