// Reading HP-GL back into polylines, and rendering it with hp2xx into a
// bitmap, so tests can compare what the driver wrote with what was drawn.
#pragma once
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace testsupport {

struct Pt {
  double X = 0, Y = 0;
};
using Line = std::vector<Pt>;

struct Program {
  bool Initialised = false;  // IN came first
  int SelectedPen = -1;      // pen of the first SP
  bool PenPutAway = false;   // SP0 at the end
  std::vector<Line> Lines;   // each starts at a pen-up position
  std::string Error;
};

// Parses IN, SP, PU and PD with absolute coordinates.
inline Program Parse(const std::string& Text) {
  Program p;
  Pt pos;
  bool down = false;
  std::stringstream all(Text);
  std::string cmd;
  bool first = true;
  while (std::getline(all, cmd, ';')) {
    while (!cmd.empty() && std::isspace((unsigned char)cmd.front())) cmd.erase(cmd.begin());
    if (cmd.empty()) continue;
    std::string op = cmd.substr(0, 2), args = cmd.substr(2);
    std::vector<double> nums;
    std::stringstream a(args);
    std::string n;
    while (std::getline(a, n, ',')) nums.push_back(std::stod(n));
    if (first && op != "IN") p.Error = "does not start with IN";
    first = false;
    if (op == "IN") {
      p.Initialised = true;
    } else if (op == "SP") {
      int pen = nums.empty() ? 0 : int(nums[0]);
      if (p.SelectedPen < 0) p.SelectedPen = pen;
      p.PenPutAway = pen == 0;
    } else if (op == "PU" || op == "PD") {
      if (nums.size() % 2) p.Error = "odd coordinate count in " + cmd;
      if (op == "PU") down = false;
      for (size_t i = 0; i + 1 < nums.size(); i += 2) {
        Pt q{nums[i], nums[i + 1]};
        if (op == "PD") {
          if (!down) p.Lines.push_back(Line{pos});
          down = true;
          p.Lines.back().push_back(q);
        }
        pos = q;
      }
    } else {
      p.Error = "unexpected command " + cmd;
    }
  }
  return p;
}

struct Bitmap {
  int W = 0, H = 0;
  std::vector<uint8_t> Black;  // W*H, 1 = ink
  bool At(int x, int y) const { return x >= 0 && y >= 0 && x < W && y < H && Black[y * W + x]; }
  int Ink() const {
    int n = 0;
    for (auto b : Black) n += b;
    return n;
  }
};

// Renders the program with hp2xx into a PBM and reads it; W == 0 on failure.
inline Bitmap Render(const std::string& Hpgl, const std::string& Name) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("hpgl_test_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path in = dir / (Name + ".plt"), out = dir / (Name + ".pbm");
  // The files go with the call, and the folder once empty: each test
  // process has its own, and runs of the suite would pile them up.
  struct Cleanup {
    fs::path In, Out, Dir;
    ~Cleanup() {
      std::error_code ec;
      fs::remove(In, ec);
      fs::remove(Out, ec);
      fs::remove(Dir, ec);
    }
  } cleanup{in, out, dir};
  std::ofstream(in, std::ios::binary) << Hpgl;
  std::string cmd = "hp2xx -q -m pbm -d 40 -f '" + out.string() + "' '" + in.string() +
                    "' </dev/null >/dev/null 2>&1";
  Bitmap b;
  if (std::system(cmd.c_str()) != 0) return b;
  std::ifstream f(out, std::ios::binary);
  std::string magic;
  f >> magic >> b.W >> b.H;
  f.get();
  if (magic != "P4" || b.W <= 0 || b.H <= 0) return Bitmap{};
  int rowBytes = (b.W + 7) / 8;
  std::vector<uint8_t> raw(size_t(rowBytes) * b.H);
  f.read(reinterpret_cast<char*>(raw.data()), std::streamsize(raw.size()));
  b.Black.resize(size_t(b.W) * b.H);
  for (int y = 0; y < b.H; ++y)
    for (int x = 0; x < b.W; ++x)
      b.Black[y * b.W + x] = (raw[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
  return b;
}

// Ink of A farther than Tol pixels from any ink of B.
inline int InkAwayFrom(const Bitmap& A, const Bitmap& B, int Tol) {
  int away = 0;
  for (int y = 0; y < A.H; ++y)
    for (int x = 0; x < A.W; ++x) {
      if (!A.At(x, y)) continue;
      bool near = false;
      for (int dy = -Tol; dy <= Tol && !near; ++dy)
        for (int dx = -Tol; dx <= Tol && !near; ++dx) near = B.At(x + dx, y + dy);
      if (!near) ++away;
    }
  return away;
}

}  // namespace testsupport
