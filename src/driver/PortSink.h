// Where a finished cut job goes: the cutter port of its queue. The file
// output is served here; the communication links plug in their own sinks.
#pragma once
#include <memory>
#include <stdexcept>
#include <string>

namespace driver {

class PortError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PortSink {
 public:
  virtual ~PortSink() = default;
  // True when this sink serves the cutter port (the queue's port without its
  // port-monitor prefix).
  virtual bool Serves(const std::string& Port) const = 0;
  // Sends the job; returns a line for the log. Raises PortError on failure.
  virtual std::string Send(const std::string& Port, const std::string& Data) = 0;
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

// The cutter port of a queue port: the text behind the 6-character prefix.
std::string CutterPort(const std::string& QueuePort);
// Whether a cutter port has a known form: "FILE Output", "LAN", "USB", a
// COM-style name or an absolute device path.
bool IsKnownPortForm(const std::string& Port);

// The folder that "FILE Output" writes to: XDG_DOCUMENTS_DIR, else
// $HOME/Documents.
std::string FileOutputFolder();

}  // namespace driver
