// What the preview, cut, dump and demo commands share: the preview picture of
// this build's window backend, the settings with the command line's choices,
// and the pipeline wired to a console host.
#pragma once
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "Commands.h"
#include "pipeline/ConsoleHost.h"
#include "pipeline/Main110.h"
#include "settings/Option.h"
#ifdef _WIN32
#include "ui/win32/DibCanvas.h"
#else
#include "ui/qt/ImageCanvas.h"
#endif

namespace cli {

// The preview picture, as the main window's image holds it.
class PreviewPicture {
 public:
  PreviewPicture(int w, int h) : canvas_(w, h), w_(w), h_(h) {}
  ui::Canvas& Canvas() { return canvas_; }
  void ResetToSize() { canvas_.Resize(w_, h_); }
  bool SavePng(const std::string& path) { return canvas_.SavePng(path); }

 private:
#ifdef _WIN32
  ui::win32::DibCanvas canvas_;
#else
  ui::qt::ImageCanvas canvas_;
#endif
  int w_, h_;
};

// "--size WxH"; the default is the preview area of the main window's design size.
inline void ParseSize(const std::string& text, int& w, int& h) {
  w = 940;
  h = 400;
  if (text.empty()) return;
  int a = 0, b = 0;
  char x = 0;
  if (std::sscanf(text.c_str(), "%d%c%d", &a, &x, &b) != 3 || (x != 'x' && x != 'X') || a < 5 ||
      b < 5 || a > 20000 || b > 20000)
    throw std::invalid_argument("--size wants WxH, for example 940x400");
  w = a;
  h = b;
}

// "--origin ul|ll|ur|lr" into the settings (for this run only).
inline void ApplyOrigin(const Args& args, Toption& o) {
  std::string s = Option(args, "--origin");
  if (s.empty()) return;
  const char* codes[] = {"ul", "ll", "ur", "lr"};
  for (uint8_t i = 0; i < 4; ++i)
    if (s == codes[i]) {
      o.FOriginLocation = i;
      return;
    }
  throw std::invalid_argument("--origin wants ul, ll, ur or lr");
}

// The node file of the command line, else the settings' one.
inline void ApplyNodeFile(const std::vector<std::string>& positional, Toption& o) {
  if (!positional.empty()) o.FNodeFilePath = positional[0];
}

}  // namespace cli
