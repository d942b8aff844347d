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
  // The one writing operation; safe to call from several threads.
  void Write(const std::string& Text, bool TimeStamp = true, bool EndLine = true);

  const std::string& FileName() const { return FFileName; }
  const std::string& Folder() const { return FFolder; }

  // Limits, public so tests and callers can tune them.
  int32_t FMaxSize = 3145728;
  int32_t FKeepCount = 15;
  int32_t FMaxAgeDays = 7;

 private:
  void Compose();
  void Rotate();
  void WriteLocked(std::string Text, bool TimeStamp, bool EndLine);

  std::string FFolder;
  std::string FExtension;
  std::string FBaseName;
  std::string FFileName;
  bool FOpened = false;
  double FCreated = 0;  // days
  std::string FPending;
  bool FRotateDue = false;
  std::mutex FLock;
};

// Computes LogFolder and LogBaseName from the executable and the "AppData"
// shell folder and creates the folder. Runs once at process start.
void InitLogUnit();
const std::string& LogFolder();
const std::string& LogBaseName();
// The single instance, created on first use.
TLogOutput* GetLogOutput();
// Test hook: drops the single instance (the next GetLogOutput makes a new one).
void ResetLogOutputForTests();

// The time stamp "dd.hh:mm:ss.zzz" of now, as the log writes it.
std::string LogStampNow();
