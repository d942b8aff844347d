// A cutter queue in Wine's spooler: the cutter driver as the driver check
// knows it and a queue of that driver on a cutter port. Shared by the window
// tests under Wine and the screenshot script's queue tool.
#pragma once
#include <windows.h>
#include <winspool.h>

#include <string>

namespace testsupport {

// The cutter driver as the driver check knows it: a driver whose main file is
// "cutter.dll" in the driver directory's "3" folder (a copy of the spooler's
// own PostScript driver, which prints nothing here).
constexpr const char* kDriver = "Trimline Wine Cutter";

inline bool InstallCutterDriver() {
  // Once installed, the spooler holds the driver file open: a second copy fails.
  static bool installed = false;
  if (installed) return true;
  char dir[MAX_PATH] = {};
  DWORD needed = 0;
  if (!::GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(dir), sizeof dir,
                                    &needed))
    return false;
  const std::string base = std::string(dir) + "\\3\\";
  std::string path = base + "cutter.dll";
  if (!::CopyFileA((base + "wineps.drv").c_str(), path.c_str(), FALSE)) return false;
  DRIVER_INFO_3A di{};
  di.cVersion = 3;
  di.pName = const_cast<char*>(kDriver);
  di.pDriverPath = path.data();
  di.pDataFile = di.pDriverPath;
  di.pConfigFile = di.pDriverPath;
  installed = ::AddPrinterDriverExA(nullptr, 3, reinterpret_cast<BYTE*>(&di), APD_COPY_NEW_FILES);
  return installed;
}

// A queue of the cutter driver whose port is the port monitor's six-character
// prefix followed by the cutter port. A queue left by an earlier run is made anew.
inline bool InstallQueue(const std::string& Queue, const std::string& CutterPort) {
  HANDLE old = nullptr;
  PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (::OpenPrinterA(const_cast<char*>(Queue.c_str()), &old, &all)) {
    ::DeletePrinter(old);
    ::ClosePrinter(old);
  }
  std::string port = "TRIML:" + CutterPort;
  PRINTER_INFO_2A pi{};
  pi.pPrinterName = const_cast<char*>(Queue.c_str());
  pi.pPortName = port.data();
  pi.pDriverName = const_cast<char*>(kDriver);
  pi.pPrintProcessor = const_cast<char*>("winprint");
  pi.pDatatype = const_cast<char*>("RAW");
  HANDLE h = ::AddPrinterA(nullptr, 2, reinterpret_cast<BYTE*>(&pi));
  if (!h) return false;
  ::ClosePrinter(h);
  return true;
}

}  // namespace testsupport
