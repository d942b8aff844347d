// What the preview, cut, dump and demo commands share: the preview picture of
// this build's window backend, the settings of one run, the node file, the
// placement a cut would run with, and where a cut job went.
#pragma once
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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
  // Fails with the cause.
  void SavePng(const std::string& path);

 private:
#ifdef _WIN32
  ui::win32::DibCanvas canvas_;
#else
  ui::qt::ImageCanvas canvas_;
#endif
  int w_, h_;
};

// A preview nobody sees (a cut's, a plan's): its size places the artwork as
// the window's would, and its drawing costs nothing.
class UnseenCanvas : public ui::Canvas {
 public:
  UnseenCanvas(int w, int h) : w_(w), h_(h) {}
  void SetPenColor(uint32_t) override {}
  void MoveTo(int32_t, int32_t) override {}
  void LineTo(int32_t, int32_t) override {}
  void PolyBezier(const TPixelPoint[4]) override {}
  void FillRect(int32_t, int32_t, int32_t, int32_t, uint32_t) override {}
  int32_t Width() const override { return w_; }
  int32_t Height() const override { return h_; }

 private:
  int32_t w_, h_;
};

// The options the pipeline commands share (functions: the commands' syntax
// is made while the program's statics are.)
OptionSyntax OriginOption();
OptionSyntax PlacementQueueOption();
OptionSyntax PngOption();

// "--size WxH"; the default is the preview area of the main window's design size.
void ParseSize(const std::string& text, int& w, int& h);

// The settings of one run: the command line's choices go into a copy of the
// context's settings, so they never change what is stored.
class RunSettings {
 public:
  explicit RunSettings(AppContext& context);
  Toption& Run() { return run_; }
  // A cut saves the settings it ran with, as the window keeps its choices;
  // this puts the stored ones back.
  void PutBackStored();

 private:
  Toption& stored_;
  Toption run_;
};

// "--origin ul|ll|ur|lr" into the run's settings.
void ApplyOrigin(const Args& args, Toption& run);
std::string OriginName(const Toption& o);

// The node file of the command line, else the settings' one, into the run's
// settings. Fails with the cause when it cannot be read; returns its path as
// the system writes it. An SVG drawing is imported into a node file of this
// run (removed when the program ends); what it leaves out is noted on
// standard error.
std::string UseNodeFile(const std::vector<std::string>& positional, Toption& run);
// Why a build without the SVG import refuses a drawing.
extern const char* const kNoSvgImport;

// The queue as the printer object lists it; fails naming it when there is none.
std::string ListedQueue(TPrinter& printer, const std::string& name);
// The queue whose driver places the artwork: the one given, else the one
// chosen last while it is listed, else the first with the cutter's driver;
// empty when there is none.
std::string PlacementQueue(TPrinter& printer, const std::string& given, const Toption& run);

// The driver properties a cut through Queue runs with, for this run only:
// the saved ones when they carry the driver's signature, else the driver's
// defaults (which the cut would fetch). Returns what the placement follows.
std::string SettlePlacement(Tmain110form& form, Toption& run, const std::string& queue);

// The console's messages for a pipeline command, and the form wired to it,
// on the run's settings and the context's printer object.
struct PipelineRun {
  enum class Preview { Drawn, Unseen };
  PipelineRun(const std::string& command, const std::string& failure, Toption& run,
              TPrinter& printer, int w = 940, int h = 400, Preview preview = Preview::Drawn);
  PreviewPicture picture;
  UnseenCanvas unseen;
  pipeline::TConsoleHost host;
  Tmain110form form;
};

// Where the last cut job of this process went, as the sink that took it said
// ("Cut job written to PATH", "Cut job sent to PORT (N bytes)"); empty when
// the build's spooler does not tell.
std::string LastJobDestination();
// The same for the command line: "written to PATH", or the queue's port
// (asked of spooler).
std::string JobDestination(platform::Spooler& spooler, const std::string& queue);

}  // namespace cli
