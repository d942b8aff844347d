// POSIX backend: only POSIX calls here.
// USB devices and serial ports from sysfs. Each USB device gets its product
// text as description and a friendly name that ends in the serial device it
// provides, in parentheses, as "(/dev/ttyUSB0)".
#include "platform/DeviceScan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

namespace platform {

namespace {

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") out.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
    line.pop_back();
  return line;
}

// Sysfs texts are UTF-8; the scan's texts are wide.
std::wstring Widen(const std::string& s) {
  std::wstring out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + static_cast<size_t>(extra) >= s.size()) {
      out += L'?';
      ++i;
      continue;
    }
    uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out += static_cast<wchar_t>(cp > 0xFFFF && sizeof(wchar_t) == 2 ? L'?' : cp);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

bool IsTtyName(const std::string& n) { return n.rfind("tty", 0) == 0 && n.size() > 3; }

// The serial device that a USB device provides through one of its interfaces.
std::string TtyOf(const std::string& device) {
  for (const std::string& iface : Entries(device)) {
    if (iface.find(':') == std::string::npos) continue;
    std::string dir = device + "/" + iface;
    for (const std::string& n : Entries(dir)) {
      if (IsTtyName(n)) return n;  // usb-serial drivers: <iface>/ttyUSB0
      if (n == "tty")              // cdc-acm: <iface>/tty/ttyACM0
        for (const std::string& t : Entries(dir + "/tty"))
          if (IsTtyName(t)) return t;
    }
  }
  return {};
}

class SysfsDeviceScan : public DeviceScan {
 public:
  explicit SysfsDeviceScan(std::string root) : root_(root.empty() ? "/sys" : std::move(root)) {}

  std::vector<std::string> MissingEntryPoints() override { return {}; }
  bool Available() override { return true; }

  DevicePass ScanUsbDevices() override {
    DevicePass pass;
    pass.enumerated = Exists(root_ + "/bus");
    std::string base = root_ + "/bus/usb/devices";
    for (const std::string& name : Entries(base)) {
      std::string dev = base + "/" + name;
      if (!Exists(dev + "/idVendor")) continue;  // an interface, not a device
      std::string vendor = ReadLine(dev + "/idVendor");
      std::string product = ReadLine(dev + "/idProduct");
      std::string maker = ReadLine(dev + "/manufacturer");
      std::string text = ReadLine(dev + "/product");
      DeviceProperties p;
      p.description = Widen(text.empty() ? "USB device " + vendor + ":" + product : text);
      std::string friendly = maker.empty() ? text : text.empty() ? maker : maker + " " + text;
      if (friendly.empty()) friendly = "USB device " + vendor + ":" + product;
      std::string tty = TtyOf(dev);
      if (!tty.empty()) friendly += " (/dev/" + tty + ")";
      p.friendlyName = Widen(friendly);
      pass.devices.push_back(std::move(p));
    }
    return pass;
  }

  DevicePass ScanAllDevices() override {
    DevicePass pass;
    pass.enumerated = Exists(root_ + "/bus");
    std::string base = root_ + "/class/tty";
    for (const std::string& name : Entries(base)) {
      // Only ttys with hardware behind them; virtual consoles have no device.
      if (!Exists(base + "/" + name + "/device")) continue;
      DeviceProperties p;
      p.friendlyName = Widen("Serial port (/dev/" + name + ")");
      pass.devices.push_back(std::move(p));
    }
    return pass;
  }

 private:
  std::string root_;
};

}  // namespace

std::unique_ptr<DeviceScan> CreateNativeDeviceScan(const std::string& root) {
  return std::make_unique<SysfsDeviceScan>(root);
}

}  // namespace platform
