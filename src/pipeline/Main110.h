// The drawing pipeline: the node list, placement of the artwork, drawing of
// its segments on the preview and printer canvases, the cut job and the dump.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/Types.h"
#include "pipeline/NodeFile.h"

#include <vector>

class TDevModeBlock;
class Toption;
class TPrinter;

namespace platform {
class PrinterQueue;
}

namespace ui {
class Canvas;
}

namespace pipeline {
class TPipelineHost;
}  // namespace pipeline

// One version of the host application's node file, as the main window drives it.
class TCorelVersion {
 public:
  virtual ~TCorelVersion() = default;
  // True when this pipeline handled the command; false also when another
  // command of the same pipeline is still running (nothing is done then).
  virtual bool Preview() = 0;
  virtual bool Cut() = 0;
  virtual bool Dump() = 0;
};

class Tmain110form : public TCorelVersion {
 public:
  // Options: the settings the passes read and keep (the program's, or a
  // command's copy for one run); Printer: the printer object of the cut and
  // of the driver checks. Both outlive the pipeline.
  Tmain110form(Toption& Options, TPrinter& Printer);
  ~Tmain110form() override;

  // The window side is wired after construction: the pipeline exists before
  // any window.
  void SetHost(pipeline::TPipelineHost* Host) { FHost = Host; }

  void ReadNodeFile(const std::string& Path);
  void DrawAllNodes();
  void DrawNode(int32_t VNum, int32_t Typ, TRealPoint Anch, TRealPoint Left, TRealPoint Right,
                TRealPoint& Next, int32_t Color);
  void GrowExtents(const TRealPoint& Raw, const TRealPoint& View);
  static void TurnQuarter(TRealPoint& P);

  bool Preview() override;
  bool Cut() override;
  bool Dump() override;
  // Whether the last Cut delivered its job to the printer.
  bool JobSent() const { return FJobSent; }
  // Whether Cut lets go of the node list once the job is drawn (a program
  // that ends after its cut and never dumps needs no second copy of a large
  // job while the driver plans it). The window keeps it for Dump.
  void SetNodesKeptThroughCut(bool Kept) { FNodesKeptThroughCut = Kept; }
  // Whether a Preview, Cut or Dump is running (a handler run from the message
  // pump then finds the pipeline busy).
  bool Running() const { return FRunning; }
  // The rows Dump writes, header first.
  std::vector<std::string> DumpRows();
  // Dump that also hands its text to Copy, in pieces of whole rows each ended
  // by a line feed (the command line's standard output).
  bool DumpTo(const std::function<void(std::string_view)>& Copy);
  // The dump's rows, each ended by a line feed, in pieces of whole rows.
  void DumpText(const std::function<void(std::string_view)>& Out);

  // Placement flags of the current pass, taken from the settings at its start.
  void LoadPlacement();
  // The driver's default properties for Device into the saved block (the
  // command line also places a preview by them, as the cut will run).
  bool FetchDefaultProperties(const std::string& Device);

  // Fields (public: the passes, the dump and the tests read them).
  std::array<TRealPoint, 4> FRawPts{};
  std::array<TRealPoint, 4> FViewPts{};
  std::array<TPixelPoint, 4> FViewPix{};
  std::array<TPixelPoint, 4> FDevPix{};
  int32_t FDpi = 0;
  TNodeList FNodes;
  // The handle directions of FNodes' curves, worked out by the extents pass
  // for the drawing pass.
  std::vector<pipeline::THandleDirections, platform::LargeAllocator<pipeline::THandleDirections>>
      FDirections;
  int32_t FPaintCounter = 0;
  int32_t FNodeCount = 0;
  TRealPoint FRawMax;
  TRealPoint FViewMax;
  uint8_t FMode = 0;
  TRealPoint FRawMin;
  TRealPoint FViewMin;
  TRealPoint FScale;

  // Placement of the current pass.
  bool FMirrorX = false;
  bool FMirrorY = false;
  int32_t FRotation = -1;
  bool FLargePlot = false;
  // Canvases of the drawing pass: the preview (modes 2 and 3) and the printer (mode 3).
  ui::Canvas* FPreviewCanvas = nullptr;
  ui::Canvas* FPrinterCanvas = nullptr;
  // Width and height of the view box in centimetres, from the last size label.
  TRealPoint FPlotCm;

 private:
  class DefaultsForPlacement;
  Toption& Options() { return FOptions; }
  TPrinter& Printer() { return FPrinter; }
  // The driver check on this pipeline's printer object.
  bool IsCutterDriver(const std::string& Device);
  pipeline::TPipelineHost& Host();
  // Extents pass, preview scale and size label; false when there are no nodes.
  bool PlaceArtwork(bool ForCut);
  // The steps of Cut.
  void BeginCutPass(pipeline::TPipelineHost& host);
  bool PlotFitsOrAccepted(pipeline::TPipelineHost& host);
  bool SettleDriverProperties(pipeline::TPipelineHost& host, const std::string& device);
  bool FillJobBlock(pipeline::TPipelineHost& host, TPrinter& printer,
                    platform::PrinterQueue* jobQueue, const std::string& device,
                    TDevModeBlock* job);
  void SendCutJob(pipeline::TPipelineHost& host, TPrinter& printer);
  void DrawRecord(TFastList R, const pipeline::THandleDirections& D);
  void DrawStage(int32_t VNum);

  pipeline::TPipelineHost* FHost = nullptr;
  Toption& FOptions;
  TPrinter& FPrinter;
  bool FRunning = false;
  bool FJobSent = false;
  bool FNodesKeptThroughCut = true;
};

// The one pipeline object of the process.
Tmain110form* GetMain110();
