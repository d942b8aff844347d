/*
 * Keeps at most one shared cutter port for the window and opens it under a process-wide guard.
 * While the port opens, window messages keep being processed, and the status bar shows the port's
 * last error. The window caption names the open port. The port's log lines are routed back through
 * AddStatusLine, which cleans them, writes them to the log and keeps a bounded list in
 * FStatusLines under FStatusLock. Because other handlers can run during the wait, OpenCutterPort
 * holds its own reference and compares it with FPort before acting.
 */
#include "app/CutterLink.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "app/ProgressForm.h"
#include "comms/CutterQuery.h"
#include "comms/PortOut.h"
#include "support/FlagHold.h"
#include "support/LogOutput.h"
#include "support/SystemHelpers.h"
#include "ui/Application.h"
#include "ui/Controls.h"

namespace {

// True while OpenCutterPort runs; a second open started from a handler that
// runs during the wait does nothing.
bool g_opening = false;

// A traffic line keeps growing until it is longer than this, and then a new one starts; any other
// line is cut to this length.
constexpr size_t kDisplayWidth = 100;

void Log(const std::string& Text, bool Stamp, bool EndLine) {
  GetLogOutput()->Write(Text, Stamp, EndLine);
}

bool IsTraffic(const std::string& Text) {
  // Lines that begin with '<' or '>' count as port traffic; an empty line does not.
  return !Text.empty() && (Text[0] == '<' || Text[0] == '>');
}

std::string Trim(const std::string& Text) {
  // Every byte up to 32 (space and the control characters) is stripped from both ends, so an
  // all-blank text becomes empty.
  size_t b = 0, e = Text.size();
  while (b < e && static_cast<unsigned char>(Text[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(Text[e - 1]) <= 32) --e;
  return Text.substr(b, e - b);
}

// NUL goes; any other control or 8-bit character becomes "#" and its code.
std::string Clean(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  // For example, "a\tb" becomes "a#9b", and a byte of 200 becomes "#200".
  for (unsigned char c : Text) {
    if (c == 0) continue;
    if (c < 32 || c > 126)
      out += "#" + std::to_string(c);
    else
      out += static_cast<char>(c);
  }
  return out;
}

}  // namespace

bool CutterPortOpening() { return g_opening; }

TCutterLink::TCutterLink() {
  // Only the first link registers as port host, and the destructor unregisters only while it is
  // still the host.
  if (!GetPortHost()) SetPortHost(this);
}

TCutterLink::~TCutterLink() {
  if (GetPortHost() == this) SetPortHost(nullptr);
  FPort.reset();
}

bool TCutterLink::HoldsPort() { return FPort != nullptr; }

TSendProgressFrm::TSendProgressFrm(const std::string& Caption, const TProgressFrm& Transmit) {
  const ui::Rect b = Transmit.Bounds();
  FForm.SetCaption(Caption);
  // Placed directly under the transmit window: same left, width and height, with top = b.Top +
  // b.Height.
  FForm.SetBounds(b.Left, b.Top + b.Height, b.Width, b.Height);
  FForm.SetProgress(0);
  FForm.Show();
}

TSendProgressFrm::~TSendProgressFrm() { FForm.Hide(); }

void TSendProgressFrm::SetProgress(double Fraction) { FForm.SetProgress(Fraction); }

std::unique_ptr<TSendProgress> TCutterLink::CreateSendProgress(const std::string& Caption) {
  TProgressFrm* transmit = GetProgressForm();
  // Without a transmit window there is no second one, and the caller gets null.
  if (!transmit) return nullptr;
  return std::make_unique<TSendProgressFrm>(Caption, *transmit);
}

bool TCutterLink::EnsureCutterPort() {
  if (!FPort) OpenCutterPort();
  if (!FPort) return false;
  // Set on each call, so a port that is already held also gets the two-second time-out back.
  FPort->SetTimeout(2 * OneSecond);
  return true;
}

void TCutterLink::OpenCutterPort() {
  if (g_opening) return;
  // The returned holder keeps g_opening raised until this call returns, whichever way it leaves.
  const auto opening = support::RaiseFlag(g_opening);

  Log("Open Menu Click", true, true);
  FPort.reset();
  FPort = cutterquery::MakeCutterPort(FPortName);
  // Held here too: a handler that runs during the wait may let go of FPort.
  std::shared_ptr<TPortOut> port = FPort;
  try {
    std::string error;
    // Each round the callback checks whether FPort is still this port; when a handler has replaced
    // or released it, the callback returns false and the wait stops.
    const bool open = cutterquery::WaitUntilOpen(*port, FOpenWaitSeconds, [&] {
      if (FPort != port) return false;  // a handler released the port meanwhile
      port->FPortName = FPortName;
      ShowStatus("waiting to open " + FPortName + " " + port->FLastError);
      return true;
    }, error);
    if (!open) {
      // Released by a handler, or the window is closing: nothing to report.
      if (FPort != port || PortWaitsCancelled()) return;
      // A device that does not open in time is a failure like any other,
      // not a wait without end.
      throw std::runtime_error(error);
    }
    ShowCaptionPort(FPortName);
    // Port log lines come back into AddStatusLine, and the limit of 40 caps how many of them
    // FStatusLines keeps.
    port->FOnLogLine = [this](const std::string& Text, bool Stamp) { AddStatusLine(Text, Stamp); };
    port->FLogToHook = true;
    port->FLogLineLimit = 40;
    port->SetTimeout(TimeSpanToDays("00:00:02"));
    port->FAutoClose = false;
  } catch (const std::exception& E) {
    const std::string text = "can't open serial port " + FPortName + "\r" + E.what();
    Log("TMainFrm.OpenMenuClick " + text, true, true);
    if (auto* app = ui::GetApplication(); app && !PortWaitsCancelled()) app->ShowMessage(text);
    // Resets FPort only if it is still this port, so a port that a newer call opened stays.
    if (FPort == port) FPort.reset();
    throw EFOpenError(kCantOpenPortError);
  }
}

void TCutterLink::CloseCutterPort() {
  Log("Close Menu Click", true, true);
  FPort.reset();
  ShowCaptionPort("");
}

void TCutterLink::ReleaseCutterPort() {
  if (!FPort) return;
  FPort.reset();
  ShowCaptionPort("");
}

void TCutterLink::ShowCaptionPort(const std::string& Name) {
  const std::string caption = kCaptionBase + Name;
  ui::Form& form = LinkForm();
  if (form.Caption() != caption) form.SetCaption(caption);
}

void TCutterLink::ShowStatus(const std::string& Text) { LinkStatusBar().SetText(Text); }

void TCutterLink::AddStatusLine(std::string Text, bool Stamp) {
  if (Stamp) Text = LogStampNow() + " " + Text;
  std::lock_guard<std::mutex> lock(FStatusLock);
  Text = Clean(Trim(Text));
  const bool traffic = IsTraffic(Text);
  // Gives the first traffic line an entry, so the back() in the log step below has one to read.
  if (FStatusLines.empty() && traffic) FStatusLines.emplace_back();

  Log(Text, false, false);
  // A non-traffic line always ends its log line; traffic goes on in the same log line until the
  // current entry is longer than 100 characters.
  if (!traffic || FStatusLines.back().size() > kDisplayWidth) Log("\r\n", false, false);

  if (FPort) {
    // A negative limit counts as 0. The oldest entries go first: with a limit of 40 and 41
    // entries, the first one is erased.
    const auto limit = static_cast<size_t>(std::max<int32_t>(FPort->FLogLineLimit, 0));
    while (FStatusLines.size() > limit) FStatusLines.erase(FStatusLines.begin());
  }

  if (traffic) {
    // Trimming may have emptied the list, or the last entry may be full, so a new entry is
    // started.
    if (FStatusLines.empty() || FStatusLines.back().size() > kDisplayWidth)
      FStatusLines.emplace_back();
    FStatusLines.back() += Text;
  } else {
    // A 150-character line is kept as its first 100 characters followed by the note.
    if (Text.size() > kDisplayWidth) Text = Text.substr(0, kDisplayWidth) + " ... truncate for display.";
    FStatusLines.push_back(std::move(Text));
  }
}
