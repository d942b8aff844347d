// Where a finished cut job goes: the cutter port of its queue. The file
// output is served here; the communication links plug in their own sinks.
#pragma once
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace driver {

class PortError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Hands a job's text to Write piece by piece, in order; raises to stop the
// job (whatever it raises goes on to the caller of the send).
using JobWriter = std::function<void(std::string_view Piece)>;
using JobMaker = std::function<void(const JobWriter& Write)>;

class PortSink {
 public:
  virtual ~PortSink() = default;
  // True when this sink serves the cutter port (the queue's port without its
  // port-monitor prefix).
  virtual bool Serves(const std::string& Port) const = 0;
  // Sends the job; returns a line for the log. Raises PortError on failure.
  virtual std::string Send(const std::string& Port, const std::string& Data) = 0;
  // Sends the job as Make writes it. Unless a sink takes the pieces as they
  // come, they are gathered and the whole job sent.
  virtual std::string SendMade(const std::string& Port, const JobMaker& Make);
};

// The port-monitor prefix of the built-in spooler's queue ports (6 characters).
inline constexpr const char* kPortPrefix = "TRIML:";
inline constexpr const char* kFileOutput = "FILE Output";

// Adds a sink; sinks added later are asked first.
void AddPortSink(std::shared_ptr<PortSink> Sink);
// Removes a sink added before.
void RemovePortSink(const std::shared_ptr<PortSink>& Sink);
// Sends the job to the first sink serving Port. Raises PortError when none does.
std::string SendToPort(const std::string& Port, const std::string& Data);
// The same for a job made while it is sent; no sink serving Port is raised
// before Make runs.
std::string SendToPort(const std::string& Port, const JobMaker& Make);

// The cutter port of a queue port: the text behind the 6-character prefix.
std::string CutterPort(const std::string& QueuePort);
// Whether a cutter port has a known form: "FILE Output", "LAN", "USB", a
// COM-style name or an absolute device path.
bool IsKnownPortForm(const std::string& Port);

// The folder that "FILE Output" writes to: XDG_DOCUMENTS_DIR, else
// $HOME/Documents, as the platform's environment has them.
std::string FileOutputFolder();

}  // namespace driver
