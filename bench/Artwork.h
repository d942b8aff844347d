// Generated artwork for the pipeline's benchmarks, and the floor a node file
// reader is measured against.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

// One subpath: a stroke of about one pixel at 940 x 400, no antialiasing, in
// the node colour (0x00BBGGRR).
inline void PathOut(std::FILE* svg, const std::string& d, int color) {
  std::fprintf(svg,
               "<path fill=\"none\" stroke=\"#%02x%02x%02x\" stroke-width=\"0.065\" "
               "shape-rendering=\"crispEdges\" d=\"%s\"/>\n",
               color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF, d.c_str());
}

// Artwork of N segments twice: as a node file (CR LF, as the export writes
// it) and as an SVG of the same outlines, so a general SVG renderer can draw
// what the preview draws. Subpaths of 20 nodes (a move, then lines and curves
// in turn) of short segments, spread over a 60 by 25 inch sheet, in three
// colours. False when a file cannot be written.
inline bool WriteArtwork(long n, const std::string& nodeFile, const std::string& svgFile) {
  std::FILE* f = std::fopen(nodeFile.c_str(), "wb");
  std::FILE* svg = std::fopen(svgFile.c_str(), "wb");
  if (!f || !svg) {
    if (f) std::fclose(f);
    if (svg) std::fclose(svg);
    return false;
  }
  // The preview flips y; the renderer scales the sheet into its picture.
  std::fprintf(svg,
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"940\" height=\"400\" "
               "viewBox=\"0 -26 61 27\" preserveAspectRatio=\"xMinYMin meet\">\n"
               "<rect x=\"0\" y=\"-26\" width=\"61\" height=\"27\" fill=\"white\"/>\n");
  uint32_t seed = 12345;
  auto rnd = [&]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) / double(1 << 24);
  };
  const double rad = M_PI / 180;
  double x = 0, y = 0;
  std::string d;
  int color = 0;
  char buf[200];
  for (long i = 0; i < n; ++i) {
    const int vnum = int(i % 20) + 1;
    if (vnum == 1) {
      if (!d.empty()) PathOut(svg, d, color);
      const long path = i / 20;
      color = path % 3 == 0 ? 255 : path % 3 == 1 ? 0 : 16711680;
      x = rnd() * 58 + 1;
      y = rnd() * 23 + 1;
      std::fprintf(f, "%.4f %.4f 0 0 0 0 %.4f %.4f 1 0 %d\r\n", x, y, x, y, color);
      std::snprintf(buf, sizeof buf, "M%.4f %.4f", x, -y);
      d = buf;
      continue;
    }
    const double nx = std::fmin(60, std::fmax(0, x + (rnd() - 0.5) * 1.5));
    const double ny = std::fmin(25, std::fmax(0, y + (rnd() - 0.5) * 1.5));
    if (i % 2 == 0) {
      std::fprintf(f, "%.4f %.4f 0 0 0 0 %.4f %.4f %d 0 %d\r\n", nx, ny, nx, ny, vnum, color);
      std::snprintf(buf, sizeof buf, "L%.4f %.4f", nx, -ny);
    } else {
      const double l1 = 0.3 + rnd() * 0.3, a1 = rnd() * 360;
      const double l2 = 0.3 + rnd() * 0.3, a2 = rnd() * 360;
      std::fprintf(f, "%.4f %.4f %.4f %.2f %.4f %.2f %.4f %.4f %d 1 %d\r\n", x, y, l1, a1, l2, a2,
                   nx, ny, vnum, color);
      std::snprintf(buf, sizeof buf, "L%.4f %.4fC%.4f %.4f %.4f %.4f %.4f %.4f", x, -y,
                    x + l1 * std::cos(a1 * rad), -(y + l1 * std::sin(a1 * rad)),
                    nx + l2 * std::cos(a2 * rad), -(ny + l2 * std::sin(a2 * rad)), nx, -ny);
    }
    d += buf;
    x = nx;
    y = ny;
  }
  PathOut(svg, d, color);
  std::fprintf(svg, "</svg>\n");
  const bool closedNodes = std::fclose(f) == 0;
  return std::fclose(svg) == 0 && closedNodes;
}

// The floor: the file read through a buffer of the reader's size (1 MB) and
// scanned for CRs, nothing else. Returns the CRs.
inline size_t ScanLineEnds(const std::string& path) {
  static std::vector<char> buffer(size_t(1) << 20);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  std::setvbuf(f, nullptr, _IONBF, 0);
  size_t lines = 0, got;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), f)) > 0)
    for (const char *p = buffer.data(), *e = p + got;
         (p = static_cast<const char*>(std::memchr(p, '\r', size_t(e - p)))) != nullptr; ++p)
      ++lines;
  std::fclose(f);
  return lines;
}

}  // namespace bench
