// The log file: one per program, in the user's application-data folder,
// time-stamped lines, rotation into numbered predecessors.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>

class TLogOutput {
 public:
  TLogOutput(const std::string& Folder, const std::string& BaseName);

  void SetFolder(const std::string& Folder);
  void SetBaseName(const std::string& BaseName);
  void SetExtension(const std::string& Extension);
  // The one writing operation; safe to call from several threads. Nothing it
  // meets ever reaches the caller: a text that cannot be written is lost.
  void Write(const std::string& Text, bool TimeStamp = true, bool EndLine = true);

  const std::string& FileName() const { return FFileName; }
  const std::string& Folder() const { return FFolder; }
  // Creation day of the current file as read from or written into its header.
  double Created() const { return FCreated; }

  // Limits, public so tests and callers can tune them.
  int32_t FMaxSize = 3145728;
  int32_t FKeepCount = 15;
  int32_t FMaxAgeDays = 7;

 private:
  void Compose();
  void Rotate();
  void WriteLocked(const std::string& Text, bool TimeStamp, bool EndLine);
  std::string NumberedName(int32_t N) const;

  std::string FFolder;
  std::string FExtension;
  std::string FBaseName;
  std::string FFileName;
  bool FOpened = false;
  double FCreated = 0;  // days
  std::string FPending;
  bool FRotateDue = false;
  // Held for the whole of Write. Recursive because a write that creates the
  // file calls the access control, which may log in turn.
  std::recursive_mutex FLock;
};

// Computes LogFolder and LogBaseName from the executable and the "AppData"
// shell folder and creates the folder. Runs once at process start (and on
// the first GetLogOutput when start-up did not run it).
void InitLogUnit();
std::string LogFolder();
std::string LogBaseName();
// The single instance, created on first use.
TLogOutput* GetLogOutput();
// Test hooks: the next GetLogOutput makes a new instance, for the given folder
// and base name when set.
void ResetLogOutputForTests();
void SetLogUnitForTests(const std::string& Folder, const std::string& BaseName);

// The time stamp "dd.hh:mm:ss.zzz" of now, as the log writes it.
std::string LogStampNow();
