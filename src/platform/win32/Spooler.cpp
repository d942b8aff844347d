// Win32 backend: only Win32 calls here.
// The spooler through winspool and GDI, with the 8-bit-character calls so that
// device-mode blocks are the 156-byte public record the cutter driver extends.
#include <algorithm>
#include <map>
#include <vector>

#include "platform/win32/Win.h"
// Left out of <windows.h> by WIN32_LEAN_AND_MEAN.
#include <winspool.h>

#include "platform/Spooler.h"

namespace platform::win32 {

namespace {

// The enumerations ask for their buffer size first; a first call that
// succeeds means there is nothing to list. Each record of type Info becomes
// one Out item through Make; nullopt when the list cannot be read.
template <typename Info, typename Item, typename Call, typename Make>
std::optional<std::vector<Item>> Enumerate(Call call, Make make) {
  // For example, with three printers the first call fails with ERROR_INSUFFICIENT_BUFFER and sets
  // needed. The second call fills buf, count becomes 3, and the result holds three items.
  DWORD needed = 0, count = 0;
  std::vector<Item> out;
  if (call(nullptr, 0, &needed, &count)) return out;
  // Any other failure, or a size of zero, gives nullopt. The reason stays in GetLastError, which
  // PrinterNames reads.
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0) return std::nullopt;
  std::vector<BYTE> buf(needed, 0);
  if (!call(buf.data(), needed, &needed, &count)) return std::nullopt;
  // The records sit as an array at the start of buf, and their string pointers point further into
  // the same buffer. make must therefore copy the strings before buf is freed on return.
  const auto* info = reinterpret_cast<const Info*>(buf.data());
  for (DWORD i = 0; i < count; ++i) out.push_back(make(info[i]));
  return out;
}

// Spooler records may hold null string pointers, and these become empty strings.
std::string Str(const char* s) { return s ? s : ""; }

// Owns an open printer handle and closes it when destroyed. Win32Spooler downcasts PrinterQueue to
// this type to reach Handle().
class Win32Queue : public PrinterQueue {
 public:
  Win32Queue(HANDLE h, std::string name) : FHandle(h), FName(std::move(name)) {}
  ~Win32Queue() override { ::ClosePrinter(FHandle); }
  const std::string& Name() const override { return FName; }
  HANDLE Handle() const { return FHandle; }

 private:
  HANDLE FHandle;
  std::string FName;
};

// Abort callbacks by context: the spooler calls back with the context only.
// Window thread only, as every printing call.
std::map<HDC, std::function<bool()>>& AbortCallbacks() {
  // Created on first use and never locked.
  static std::map<HDC, std::function<bool()>> m;
  return m;
}

// A context with no entry, or with an empty callback, keeps printing. Otherwise a callback
// returning false cancels the job.
BOOL CALLBACK AbortProc(HDC dc, int) {
  auto& m = AbortCallbacks();
  auto it = m.find(dc);
  return it == m.end() || !it->second || it->second() ? TRUE : FALSE;
}

// Owns the printer DC and deletes it last. The original pen is put back first so that FPen is no
// longer selected when it is deleted. The abort callback is erased so the map holds no entry for a
// handle that may be reused.
class Win32Context : public PrinterContext {
 public:
  Win32Context(HDC dc, std::string queue) : FDc(dc), FQueue(std::move(queue)) {}
  ~Win32Context() override {
    AbortCallbacks().erase(FDc);
    if (FOldPen) ::SelectObject(FDc, FOldPen);
    if (FPen) ::DeleteObject(FPen);
    ::DeleteDC(FDc);
  }

  int32_t PixelsPerInchX() const override { return ::GetDeviceCaps(FDc, LOGPIXELSX); }
  int32_t PixelsPerInchY() const override { return ::GetDeviceCaps(FDc, LOGPIXELSY); }
  int32_t Width() const override { return ::GetDeviceCaps(FDc, HORZRES); }
  int32_t Height() const override { return ::GetDeviceCaps(FDc, VERTRES); }

  // The pen that was selected before the first call is kept once in FOldPen for the destructor.
  // Each earlier pen is deleted only after the new one has replaced it in the DC.
  void SetPenColor(uint32_t Color) override {
    // A pen of one pixel, as the driver expects for cutting lines.
    HPEN pen = ::CreatePen(PS_SOLID, 1, COLORREF(Color));
    if (!pen) return;
    HGDIOBJ old = ::SelectObject(FDc, pen);
    if (!FOldPen) FOldPen = old;
    if (FPen) ::DeleteObject(FPen);
    FPen = pen;
  }
  void MoveTo(int32_t X, int32_t Y) override { ::MoveToEx(FDc, X, Y, nullptr); }
  void LineTo(int32_t X, int32_t Y) override { ::LineTo(FDc, X, Y); }
  // PolyBezier neither uses nor updates the current position, so the MoveToEx lets a following
  // LineTo continue from the curve's end point.
  void PolyBezier(const TPixelPoint P[4]) override {
    POINT pts[4];
    for (int i = 0; i < 4; ++i) pts[i] = POINT{P[i].X, P[i].Y};
    ::PolyBezier(FDc, pts, 4);
    ::MoveToEx(FDc, P[3].X, P[3].Y, nullptr);
  }
  void FillRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, uint32_t Color) override {
    HBRUSH b = ::CreateSolidBrush(COLORREF(Color));
    if (!b) return;
    RECT r{Left, Top, Right, Bottom};
    ::FillRect(FDc, &r, b);
    ::DeleteObject(b);
  }

  // The callback is registered before StartDocA. A positive rc is the job id, kept for DeleteJob.
  // For example, rc 17 sets FJob to 17, while rc 0 leaves FJob at 0 with LastError set.
  int32_t StartDoc(const std::string& Title, std::function<bool()> KeepGoing) override {
    AbortCallbacks()[FDc] = std::move(KeepGoing);
    ::SetAbortProc(FDc, AbortProc);
    DOCINFOA info{};
    info.cbSize = sizeof info;
    info.lpszDocName = Title.c_str();
    int rc = Check(::StartDocA(FDc, &info));
    FJob = rc > 0 ? DWORD(rc) : 0;
    return rc;
  }
  int32_t StartPage() override { return Check(::StartPage(FDc)); }
  int32_t EndPage() override { return Check(::EndPage(FDc)); }
  int32_t EndDoc() override { return Check(::EndDoc(FDc)); }
  // The error is captured before DeleteJob makes calls that overwrite the last error. For example,
  // if AbortDoc returns 0 and DeleteJob succeeds, the result is 1 and FJob is cleared. If
  // DeleteJob fails, the AbortDoc error text is kept and rc is returned unchanged.
  int32_t AbortDoc() override {
    int rc = ::AbortDoc(FDc);
    if (rc <= 0) {
      DWORD err = ::GetLastError();
      // Where the driver or spooler cannot cancel the document, the job is
      // taken out of its queue, so what was drawn is never sent.
      if (!DeleteJob()) {
        FLastError = ErrorText(err);
        return rc;
      }
      rc = 1;
    }
    FJob = 0;
    return rc;
  }
  std::string LastError() const override { return FLastError; }

 private:
  // The GDI printing calls report failure with a value of zero or less.
  int32_t Check(int rc) {
    if (rc <= 0) FLastError = ErrorText(::GetLastError());
    return rc;
  }
  // Opens a separate handle to the queue by name, because the context holds only a DC. Returns
  // false when no job id is known.
  bool DeleteJob() {
    HANDLE q = nullptr;
    if (!FJob || !::OpenPrinterA(const_cast<char*>(FQueue.c_str()), &q, nullptr)) return false;
    BOOL deleted = ::SetJobA(q, FJob, 0, nullptr, JOB_CONTROL_DELETE);
    ::ClosePrinter(q);
    return deleted;
  }
  HDC FDc;
  std::string FQueue;
  DWORD FJob = 0;  // the spooler's id of the running job
  HPEN FPen = nullptr;
  HGDIOBJ FOldPen = nullptr;
  std::string FLastError;
};

// The bytes a device-mode block claims for itself.
size_t ClaimedSize(const void* DevMode, size_t Size) {
  // Reads the two size fields only if the public record fits. A result of 0 means the block is
  // unusable. For example, a dmSize of 156 and a dmDriverExtra of 20016 give 20172.
  if (!DevMode || Size < sizeof(DEVMODEA)) return 0;
  const auto* dm = static_cast<const DEVMODEA*>(DevMode);
  return size_t(dm->dmSize) + dm->dmDriverExtra;
}

class Win32Spooler : public Spooler {
 public:
  // Throws SpoolerError when the list cannot be read, and returns an empty list when there are no
  // printers.
  std::vector<std::string> PrinterNames() override {
    auto names = Enumerate<PRINTER_INFO_4A, std::string>(
        [](BYTE* b, DWORD n, DWORD* need, DWORD* cnt) {
          return ::EnumPrintersA(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 4, b, n,
                                 need, cnt);
        },
        [](const PRINTER_INFO_4A& i) { return Str(i.pPrinterName); });
    if (!names) throw SpoolerError(ErrorText(::GetLastError()));
    return *names;
  }

  // Lists local queues only, and gives nullopt on failure instead of throwing.
  std::optional<std::vector<PrinterEntry>> LocalPrinters() override {
    return Enumerate<PRINTER_INFO_2A, PrinterEntry>(
        [](BYTE* b, DWORD n, DWORD* need, DWORD* cnt) {
          return ::EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, b, n, need, cnt);
        },
        [](const PRINTER_INFO_2A& i) {
          return PrinterEntry{Str(i.pPrinterName), Str(i.pDriverName), Str(i.pPortName)};
        });
  }

  // Asks the spooler for the level-5 default first and falls back to the profile entry. Returns an
  // empty string when there is no default. ERROR_INVALID_NAME is taken to mean there is no
  // default.
  std::string DefaultPrinter() override {
    DWORD needed = 0, count = 0;
    if (!::EnumPrintersA(PRINTER_ENUM_DEFAULT, nullptr, 5, nullptr, 0, &needed, &count)) {
      DWORD err = ::GetLastError();
      if (err == ERROR_INVALID_NAME) return {};
      if (err != ERROR_INSUFFICIENT_BUFFER) throw SpoolerError(ErrorText(err));
    }
    if (needed > 0) {
      std::vector<BYTE> buf(needed, 0);
      if (::EnumPrintersA(PRINTER_ENUM_DEFAULT, nullptr, 5, buf.data(), needed, &needed,
                          &count) &&
          count == 1)
        return Str(reinterpret_cast<PRINTER_INFO_5A*>(buf.data())->pPrinterName);
    }
    // "device" of the "windows" section: "name,driver,port".
    char device[1024] = {};
    ::GetProfileStringA("windows", "device", "", device, sizeof device - 1);
    // For example, "  Plotter,winspool,LPT1:" gives b = 2 and a comma at 9, so the result is the 7
    // characters "Plotter". With no comma, the whole trimmed text is returned.
    std::string d = device;
    size_t b = d.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return d.substr(b, d.find(',', b) - b);
  }

  // Returns an empty string when the call fails, including when the directory does not fit the
  // fixed buffer.
  std::string DriverDirectory() override {
    char dir[512] = {};  // 256 wide characters
    DWORD needed = 0;
    if (!::GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(dir),
                                      sizeof dir, &needed))
      return {};
    return dir;
  }

  // Returns nullopt on failure. IsCutterDriver compares DriverPath against the driver directory.
  std::optional<std::vector<DriverEntry>> InstalledDrivers() override {
    return Enumerate<DRIVER_INFO_3A, DriverEntry>(
        [](BYTE* b, DWORD n, DWORD* need, DWORD* cnt) {
          return ::EnumPrinterDriversA(nullptr, nullptr, 3, b, n, need, cnt);
        },
        [](const DRIVER_INFO_3A& i) { return DriverEntry{Str(i.pName), Str(i.pDriverPath)}; });
  }

  // With Admin set, full access and the RAW data type are requested; otherwise the defaults apply.
  // Returns null with no error text when the open fails.
  std::unique_ptr<PrinterQueue> OpenQueue(const std::string& Name, bool Admin) override {
    HANDLE h = nullptr;
    std::string raw = "RAW";
    PRINTER_DEFAULTSA defaults{raw.data(), nullptr, PRINTER_ALL_ACCESS};
    if (!::OpenPrinterA(const_cast<char*>(Name.c_str()), &h, Admin ? &defaults : nullptr))
      return nullptr;
    return std::make_unique<Win32Queue>(h, Name);
  }

  std::optional<PrinterEntry> QueueDetails(PrinterQueue& Queue, std::string& Error) override {
    HANDLE h = static_cast<Win32Queue&>(Queue).Handle();
    DWORD needed = 0;
    ::GetPrinterA(h, 2, nullptr, 0, &needed);
    // Allocates at least one byte. A size of zero from the first query means it failed, and the
    // error is reported.
    std::vector<BYTE> buf(needed ? needed : 1, 0);
    if (needed == 0 || !::GetPrinterA(h, 2, buf.data(), needed, &needed)) {
      Error = ErrorText(::GetLastError());
      return std::nullopt;
    }
    auto* info = reinterpret_cast<PRINTER_INFO_2A*>(buf.data());
    return PrinterEntry{Str(info->pPrinterName), Str(info->pDriverName), Str(info->pPortName)};
  }

  // Mode 0 with no buffers returns the size of the driver's block. Otherwise the buffers are
  // checked before the driver sees them, and -1 is returned for a rejected one. For example, when
  // the driver needs 20172 bytes and OutSize is 156, the result is -1 and the driver is not called
  // with them.
  int32_t DocumentProperties(uintptr_t Owner, PrinterQueue& Queue, const std::string& Device,
                             void* Out, size_t OutSize, const void* In, size_t InSize,
                             uint32_t Mode) override {
    HANDLE h = static_cast<Win32Queue&>(Queue).Handle();
    auto* dev = const_cast<char*>(Device.c_str());
    if (Mode == 0 && !Out && !In)
      return ::DocumentPropertiesA(reinterpret_cast<HWND>(Owner), h, dev, nullptr, nullptr, 0);
    // The driver writes and reads whole blocks; a short buffer would be overrun.
    if ((Mode & DM_OUT_BUFFER) &&
        (!Out ||
         OutSize < size_t(std::max<LONG>(
                       0, ::DocumentPropertiesA(nullptr, h, dev, nullptr, nullptr, 0)))))
      return -1;
    if ((Mode & DM_IN_BUFFER) && (ClaimedSize(In, InSize) == 0 || ClaimedSize(In, InSize) > InSize))
      return -1;
    return ::DocumentPropertiesA(reinterpret_cast<HWND>(Owner), h, dev,
                                 static_cast<DEVMODEA*>(Out),
                                 const_cast<DEVMODEA*>(static_cast<const DEVMODEA*>(In)), Mode);
  }

  std::unique_ptr<PrinterContext> CreateContext(const std::string& Driver,
                                                const std::string& Device, const void* DevMode,
                                                size_t DevModeSize) override {
    // A block that is too short, or that claims more bytes than it has, is not passed on, so the
    // DC uses the printer's defaults.
    size_t claimed = ClaimedSize(DevMode, DevModeSize);
    const auto* dm = claimed && claimed <= DevModeSize ? static_cast<const DEVMODEA*>(DevMode)
                                                       : nullptr;
    // An empty driver name is passed as null.
    HDC dc = ::CreateDCA(Driver.empty() ? nullptr : Driver.c_str(), Device.c_str(), nullptr, dm);
    if (!dc) return nullptr;
    return std::make_unique<Win32Context>(dc, Device);
  }
};

}  // namespace

std::unique_ptr<Spooler> CreateSpooler() { return std::make_unique<Win32Spooler>(); }

}  // namespace platform::win32
