#include "support/LogOutput.h"

#include <memory>

#include "platform/Environment.h"
#include "platform/FileSystem.h"
#include "platform/Platform.h"
#include "support/Dates.h"
#include "support/Folders.h"
#include "support/Locale.h"
#include "support/Security.h"
#include "support/Text.h"

namespace {

std::mutex g_unitLock;
std::string g_folder;
std::string g_baseName;
bool g_unitReady = false;
// Never destroyed: other objects log while the process ends.
TLogOutput* g_instance = nullptr;

platform::FileSystem* Files() {
  try {
    return platform::GetPlatform().files.get();
  } catch (...) {
    return nullptr;
  }
}

std::string Two(int v) {
  char b[3] = {char('0' + v / 10 % 10), char('0' + v % 10), 0};
  return b;
}

// Header line 1: "File Created " and the date; the age check reads the date
// back from offset 13.
constexpr int64_t kHeaderDateOffset = 13;
constexpr int64_t kHeaderMinSize = 23;
// Read of the header line behind "File Created ": room for any date.
constexpr size_t kHeaderDateMax = 128;

std::string HeaderLine(double Days) { return "File Created " + ShortDateText(Days) + "\r\n"; }

bool WriteAll(platform::File& F, const std::string& S) {
  return F.Write(S.data(), int64_t(S.size()));
}

}  // namespace

std::string LogStampNow() {
  platform::LocalTime t = LocalNow();
  const char sep = LocaleTimeSeparator();
  std::string ms = std::to_string(t.millisecond);
  ms.insert(0, 3 - std::min<size_t>(3, ms.size()), '0');
  return Two(t.day) + "." + Two(t.hour) + sep + Two(t.minute) + sep + Two(t.second) + "." + ms;
}

TLogOutput::TLogOutput(const std::string& Folder, const std::string& BaseName) {
  SetFolder(Folder);
  SetBaseName(BaseName);
  SetExtension("log");
}

void TLogOutput::SetFolder(const std::string& Folder) {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  FFolder = Folder.empty() ? "./" : Folder;
  if (FFolder.back() != '\\' && FFolder.back() != '/') FFolder += '\\';
  Compose();
}

void TLogOutput::SetBaseName(const std::string& BaseName) {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  FBaseName = BaseName;
  Compose();
}

void TLogOutput::SetExtension(const std::string& Extension) {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  FExtension = Extension;
  Compose();
}

void TLogOutput::Compose() { FFileName = FFolder + FBaseName + "." + FExtension; }

std::string TLogOutput::NumberedName(int32_t N) const {
  return FFolder + FBaseName + std::to_string(N) + "." + FExtension;
}

void TLogOutput::Write(const std::string& Text, bool TimeStamp, bool EndLine) {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  try {
    WriteLocked(Text, TimeStamp, EndLine);
  } catch (...) {
    // The log never fails its caller.
  }
}

void TLogOutput::WriteLocked(const std::string& Text, bool TimeStamp, bool EndLine) {
  std::string text = Text;
  if (TimeStamp && (text.size() < 3 || text[0] < '0' || text[0] > '3' || text[2] != '.'))
    text = LogStampNow() + ":" + text;
  if (EndLine) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    text += "\r\n";
  }
  if (text.find('\r') == std::string::npos) {
    FPending += text;
    return;
  }
  text.insert(0, FPending);
  FPending.clear();

  platform::FileSystem* fs = Files();
  if (!fs) return;

  bool created = false;
  bool failed = false;
  {
    std::unique_ptr<platform::File> f;
    if (FOpened) {
      f = fs->Open(FFileName, platform::OpenMode::ReadWrite, true);
      if (f) {
        if (f->Size() > FMaxSize) FRotateDue = true;
        failed = !f->SeekEnd();
      } else {
        // Gone (another process rotated it) or unreachable: this text opens
        // the file afresh rather than being lost.
        FOpened = false;
      }
    }
    if (!FOpened) {
      // One open that creates a missing file but never truncates, and the
      // lock taken before anything is read or written: a process that made
      // the file a moment earlier keeps its header and its lines.
      const bool existed = fs->Exists(FFileName);
      f = fs->Open(FFileName, platform::OpenMode::OpenOrCreate, true);
      const int64_t size = f ? f->Size() : -1;
      if (!f || size < 0) {
        failed = true;
      } else if (size >= kHeaderMinSize) {
        // The date runs to the end of the header line, however long the
        // short-date format makes it.
        char buf[kHeaderDateMax];
        int64_t n = f->Seek(kHeaderDateOffset) ? f->Read(buf, sizeof buf) : -1;
        std::string_view date(buf, n > 0 ? size_t(n) : 0);
        date = date.substr(0, date.find_first_of("\r\n"));
        double when = 0;
        if (!ShortDateToDays(date, when)) {
          // An unreadable header counts as an old file.
          FRotateDue = true;
          FCreated = NowDays();
        } else {
          FCreated = when;
          if (NowDays() - FCreated > FMaxAgeDays) FRotateDue = true;
        }
        if (size > FMaxSize) FRotateDue = true;
        failed = !f->SeekEnd();
      } else {
        // New, or too short to hold a header: the header goes over its start.
        FCreated = NowDays();
        failed = !f->Seek(0) || !WriteAll(*f, HeaderLine(FCreated));
        created = !failed && !existed && size == 0;
      }
      if (!failed) {
        failed = !WriteAll(*f, "File Opened\r\n");
        if (!failed) FOpened = true;
      }
    }
    if (!failed) failed = !WriteAll(*f, text);
  }  // the file is closed here
  // A folder removed while the program runs comes back for the next write.
  if (failed) CreateFolderChain(FFolder);
  if (created) SetPathSecurityNull(FFileName, true);
  if (FRotateDue) Rotate();
}

void TLogOutput::Rotate() {
  try {
    platform::FileSystem* fs = Files();
    if (!fs) return;
    fs->Delete(NumberedName(FKeepCount));
    for (int32_t i = 1; i <= FKeepCount - 1; ++i) {
      int32_t from = FKeepCount - i;
      if (fs->Exists(NumberedName(from))) fs->Rename(NumberedName(from), NumberedName(from + 1));
    }
    fs->Rename(FFileName, NumberedName(1));
    FOpened = false;
    FRotateDue = false;
  } catch (...) {
  }
}

void InitLogUnit() {
  std::string exe;
  try {
    auto& p = platform::GetPlatform();
    if (p.environment) exe = p.environment->ExecutablePath();
  } catch (...) {
    return;  // no platform yet: the unit is computed on a later call
  }
  size_t slash = exe.find_last_of("\\/");
  std::string base = slash == std::string::npos ? exe : exe.substr(slash + 1);
  // "X.exe" gives X; a POSIX executable has no extension to drop.
  if (EndsWithNoCase(base, ".exe")) base.resize(base.size() - 4);
  std::string folder = GetUserShellFolder("AppData") + "\\" + base + "\\";
  CreateFolderChain(folder);
  std::lock_guard<std::mutex> lock(g_unitLock);
  g_baseName = base;
  g_folder = folder;
  g_unitReady = true;
}

std::string LogFolder() {
  std::lock_guard<std::mutex> lock(g_unitLock);
  return g_folder;
}

std::string LogBaseName() {
  std::lock_guard<std::mutex> lock(g_unitLock);
  return g_baseName;
}

TLogOutput* GetLogOutput() {
  {
    std::lock_guard<std::mutex> lock(g_unitLock);
    if (g_instance) return g_instance;
  }
  bool ready;
  {
    std::lock_guard<std::mutex> lock(g_unitLock);
    ready = g_unitReady;
  }
  if (!ready) InitLogUnit();
  std::lock_guard<std::mutex> lock(g_unitLock);
  if (!g_instance) g_instance = new TLogOutput(g_folder, g_baseName);
  return g_instance;
}

void ResetLogOutputForTests() {
  std::lock_guard<std::mutex> lock(g_unitLock);
  delete g_instance;
  g_instance = nullptr;
}

void SetLogUnitForTests(const std::string& Folder, const std::string& BaseName) {
  std::lock_guard<std::mutex> lock(g_unitLock);
  delete g_instance;
  g_instance = nullptr;
  g_folder = Folder;
  g_baseName = BaseName;
  g_unitReady = true;
}
