/*
 * Routes a finished cut job to the sink that serves its cutter port. Sinks sit in one process-wide
 * list, guarded by a mutex and searched newest first. Two sinks are built in: one writes to an
 * existing absolute device path, the other creates a new time-stamped .plt file in the file-output
 * folder. A job comes either as whole text (Send) or as a maker that writes pieces (SendMade). A
 * sink that does not take pieces gets them gathered by the base SendMade and passed to its Send.
 */
#include "driver/PortSink.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/Environment.h"
#include "platform/Platform.h"
#include "support/Text.h"

namespace driver {

namespace fs = std::filesystem;

namespace {

// The flush comes before the last check so that a failed buffered write raises PortError here
// instead of being lost when the stream is destroyed.
void WriteAll(const fs::path& Path, const std::string& Data, std::ios::openmode Mode) {
  std::ofstream f(Path, Mode);
  if (!f) throw PortError("Cannot open \"" + Path.string() + "\" for the cut job");
  f.write(Data.data(), std::streamsize(Data.size()));
  f.flush();
  if (!f) throw PortError("Cannot write the cut job to \"" + Path.string() + "\"");
}

// "FILE Output": a new file per job, named with the date and time, written
// as the job is made. A job that fails part way leaves no file behind.
class FileOutputSink : public PortSink {
 public:
  bool Serves(const std::string& Port) const override { return SameTextNoCase(Port, kFileOutput); }
  std::string Send(const std::string& Port, const std::string& Data) override {
    // Whole text is wrapped in a maker that writes it as one piece, so both paths share the naming
    // and cleanup of SendMade.
    return SendMade(Port, [&](const JobWriter& Write) { Write(Data); });
  }
  std::string SendMade(const std::string&, const JobMaker& Make) override {
    fs::path folder = FileOutputFolder();
    std::error_code ec;
    // The error is ignored: a folder that cannot be made shows up as the open failure below.
    fs::create_directories(folder, ec);
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H-%M-%S", &tm);
    fs::path path;
    // Two jobs stamped in the same second get " (2)", " (3)" and so on; the loop stops at the
    // first name not yet on disk.
    for (int n = 1;; ++n) {
      std::string name = std::string("Trimline cut ") + stamp;
      if (n > 1) name += " (" + std::to_string(n) + ")";
      path = folder / (name + ".plt");
      if (!fs::exists(path)) break;
    }
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) throw PortError("Cannot open \"" + path.string() + "\" for the cut job");
    auto failed = [&] { return PortError("Cannot write the cut job to \"" + path.string() + "\""); };
    // Any exception, from the stream or raised by Make itself, closes and deletes the partial
    // file, then rethrows the original, so the caller sees the maker's own error.
    try {
      Make([&](std::string_view Piece) {
        if (!f.write(Piece.data(), std::streamsize(Piece.size()))) throw failed();
      });
      if (!f.flush()) throw failed();
      f.close();
      // Closing can still fail after a good flush, so the fail bit is checked once more.
      if (f.fail()) throw failed();
    } catch (...) {
      f.close();
      fs::remove(path, ec);
      throw;
    }
    return "Cut job written to " + path.string();
  }
};

// A device path that exists (a device node or a file the user prepared).
class DevicePathSink : public PortSink {
 public:
  // Any absolute path is claimed here; whether it exists is only checked when sending.
  bool Serves(const std::string& Port) const override { return !Port.empty() && Port[0] == '/'; }
  std::string Send(const std::string& Port, const std::string& Data) override {
    std::error_code ec;
    // The error_code overloads make a stat failure count as "does not exist" instead of raising
    // filesystem_error.
    if (!fs::exists(Port, ec)) throw PortError("Cutter port \"" + Port + "\" does not exist");
    if (fs::is_directory(Port, ec)) throw PortError("Cutter port \"" + Port + "\" is a folder");
    WriteAll(Port, Data, std::ios::binary | std::ios::out);
    return "Cut job sent to " + Port;
  }
};

}  // namespace

// The default way: the whole job is gathered in memory, then handed to Send.
std::string PortSink::SendMade(const std::string& Port, const JobMaker& Make) {
  std::string data;
  Make([&](std::string_view Piece) { data.append(Piece); });
  return Send(Port, data);
}

namespace {

struct Sinks {
  std::mutex Lock;
  // Device sink first, file sink second. The search runs from the back, but the two port forms
  // never overlap, because "FILE Output" does not start with '/'.
  std::vector<std::shared_ptr<PortSink>> List{std::make_shared<DevicePathSink>(),
                                              std::make_shared<FileOutputSink>()};
};
Sinks& TheSinks() {
  static Sinks s;
  return s;
}

// The lock is held only for the search. The shared_ptr copy keeps the sink alive even if
// RemovePortSink runs during the send.
std::shared_ptr<PortSink> SinkFor(const std::string& Port) {
  std::shared_ptr<PortSink> sink;
  {
    std::lock_guard<std::mutex> l(TheSinks().Lock);
    auto& v = TheSinks().List;
    for (auto it = v.rbegin(); it != v.rend(); ++it)
      if ((*it)->Serves(Port)) {
        sink = *it;
        break;
      }
  }
  if (!sink) {
    // A port of a known form that no sink serves gets its own message, unlike a malformed one.
    if (IsKnownPortForm(Port))
      throw PortError("Cutter port \"" + Port + "\" cannot be reached from this spooler yet");
    throw PortError("Unknown cutter port \"" + Port + "\"");
  }
  return sink;
}

}  // namespace

void AddPortSink(std::shared_ptr<PortSink> Sink) {
  std::lock_guard<std::mutex> l(TheSinks().Lock);
  TheSinks().List.push_back(std::move(Sink));
}

void RemovePortSink(const std::shared_ptr<PortSink>& Sink) {
  std::lock_guard<std::mutex> l(TheSinks().Lock);
  auto& v = TheSinks().List;
  // Compares pointers and drops every copy; a sink not in the list leaves it unchanged.
  v.erase(std::remove(v.begin(), v.end(), Sink), v.end());
}

std::string SendToPort(const std::string& Port, const std::string& Data) {
  return SinkFor(Port)->Send(Port, Data);
}

std::string SendToPort(const std::string& Port, const JobMaker& Make) {
  return SinkFor(Port)->SendMade(Port, Make);
}

// The prefix is not checked, only skipped: "TRIML:COM3" gives "COM3", and a port of six characters
// or fewer gives "".
std::string CutterPort(const std::string& QueuePort) {
  return QueuePort.size() > 6 ? QueuePort.substr(6) : std::string();
}

bool IsKnownPortForm(const std::string& Port) {
  if (SameTextNoCase(Port, kFileOutput) || SameTextNoCase(Port, "LAN") || SameTextNoCase(Port, "USB"))
    return true;
  if (!Port.empty() && Port[0] == '/') return true;
  // One to three digits, with an optional trailing colon: "COM3:" and "COM12" pass, while "COM",
  // "COM1234" and "COMX" fail.
  if (Port.size() > 3 && StartsWithNoCase(Port, "COM")) {
    std::string n = Port.substr(3);
    if (!n.empty() && n.back() == ':') n.pop_back();
    return !n.empty() && n.size() <= 3 &&
           std::all_of(n.begin(), n.end(), [](unsigned char c) { return std::isdigit(c); });
  }
  return false;
}

std::string FileOutputFolder() {
  platform::Environment* env = nullptr;
  // GetPlatform raises logic_error when no platform is installed; env then stays null for
  // NamedFolder.
  try {
    env = platform::GetPlatform().environment.get();
  } catch (const std::logic_error&) {
    // No platform installed: the driver run on its own by its tests.
  }
  return platform::NamedFolder(env, "XDG_DOCUMENTS_DIR", "Documents", ".");
}

}  // namespace driver
