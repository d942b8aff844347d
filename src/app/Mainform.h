// The main window: preview, cut, origin corner, printer choice and the driver
// properties commands. Written once against the window layer, so the headless,
// Qt and Win32 backends all run this same code.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/CutterLink.h"
#include "app/QueueDialog.h"
#include "pipeline/PipelineHost.h"
#include "settings/AppContext.h"
#include "ui/Application.h"
#include "ui/Controls.h"

class TCorelVersion;
class TProgressFrm;
class TPortOut;

// The fixed tables of the origin corners, in the order of the radio items.
extern const std::array<const char*, 4> CornerCodes;
extern const std::array<const char*, 4> CornerNames;
extern const std::array<const char*, 4> CornerAxes;

inline constexpr const char* kVersionText = "Trimline for CorelDRAW Version 1.19 6-7-16";
inline constexpr const char* kSelectPrinterText =
    "Please select a printer driver in drop down to right of cut button.";
inline constexpr const char* kNoHeightText = "Cutter Height : Unable to retrive from cutter";
// The edge-mark pictures beside the executable, top, bottom, left, right.
extern const std::array<const char*, 4> EdgeImageFiles;

// What the main window works with besides the program's context. Versions
// holds the pipelines in trial order (the program passes its one pipeline
// object); without Progress no progress window is shown (the program passes
// its own once it is made, SetProgressForm); an empty PictureFolder is the
// executable's folder.
struct TMainFrmDeps {
  TProgressFrm* Progress = nullptr;
  std::vector<TCorelVersion*> Versions;
  // Folder of the installation pictures, ending in a path separator.
  std::string PictureFolder;
  // Imports the drawing at Drawing into the node file at NodeFile; returns
  // what it left out (empty: nothing), raises with the cause. Where a build
  // has none, the window offers no "Open\u2026".
  std::function<std::string(const std::string& Drawing, const std::string& NodeFile)> ImportDrawing;
  // Where a build has none, the window offers no "Add queue\u2026".
  QueueDialog AddQueueDialog;
};

class TMainFrm : public ui::Form, public pipeline::TPipelineHost, public TCutterLink {
 public:
  // Context: the settings, printer object, spooler and platform the window
  // works with; they outlive it.
  explicit TMainFrm(const AppContext& Context, TMainFrmDeps Deps = {});
  ~TMainFrm() override;

  // Controls, in the order of the layout.
  ui::Panel* Panel1;
  ui::Button* PreviewButton;
  ui::Button* PrintButton;
  ui::ComboBox* PrinterCB;
  ui::Button* PropertyButton;
  ui::Button* DefaultButton;
  ui::Button* dumpButton;
  ui::RadioGroup* OriginRG;
  ui::Button* TRXOriginButton;
  ui::Button* CutterOriginButton;
  ui::Label* Label1;
  ui::Label* Label2;
  ui::Label* CutterHeightLbl;
  ui::CheckBox* CheckHeightCB;
  ui::Panel* Panel4;
  ui::Image* TopImage;
  ui::Image* BottomImage;
  ui::Image* RightImage;
  ui::Image* LeftImage;
  ui::Image* Image1;
  ui::Image* FlowImage;
  // Over the preview while there is no node file: how artwork gets there.
  ui::Label* NoArtworkLbl;
  // Adds a cutter queue (only where the program keeps its own queues).
  ui::Button* AddQueueButton;
  // Artwork from a file: a drawing (imported) or a node file.
  ui::Button* OpenButton;
  ui::StatusBar* StatusBar1;
  std::unique_ptr<ui::Timer> Timer1;

  // Fields, in declaration order.
  bool FFirstActivation = true;
  std::vector<TCorelVersion*> FVersions;
  int32_t FVersionIndex = -1;
  // FPortName, FPort, FStatusLines and FStatusLock: the cutter link's (CutterLink.h).
  int32_t FCutterHeight = 0;
  // ---- cutter link and media-height query (CutterLink.cpp, HeightQuery.cpp)
  std::string FHeightReply;
  // The node file drawings are imported into: the settings' one at start.
  std::string FDrawingNodeFile;

  // Event handlers.
  void FormCreate();
  void FormActivate();
  void FormClose();
  void PreviewButtonClick();
  void PrintButtonClick();
  void OriginRGClick();
  void TRXOriginButtonClick();
  void CutterOriginButtonClick();
  void Timer1Timer();
  void dumpButtonClick();
  void PrinterCBChange();
  void PropertyButtonClick();
  void DefaultButtonClick();
  void AddQueueButtonClick();
  void OpenButtonClick();

  // The pipeline's window side.
  ui::Canvas& ResetPreviewImage() override;
  ui::Canvas& PreviewCanvas() override;
  void SetSizeLabel(const std::string& Text) override;
  std::string SizeLabel() const override;
  std::string SelectedPrinter() const override;
  bool CheckHeightChecked() const override;
  int32_t CutterHeight() const override;
  void ShowProgress(const std::string& Caption, double Fraction) override;
  void HideProgress() override;
  void ShowJobStatus(const std::string& Text) override;
  void ShowMessage(const std::string& Text) override;
  bool AskYesNo(const std::string& Text) override;
  void SetHourglass(bool On) override;
  void ProcessMessages() override;
  bool CancelRequested() const override { return FClosing; }

  // The progress window, made after the main window at start.
  void SetProgressForm(TProgressFrm* Progress) { FDeps.Progress = Progress; }

  // What the preview area says while there is no node file.
  std::string NoArtworkText();

  // A preview, a cut, a height query or the properties dialog is running.
  bool Busy() const { return FBusyDepth > 0; }
  // The window has been closed: running work is being cancelled.
  bool Closing() const { return FClosing; }

 protected:
  // Where the media-height query continues the selection handler: between the
  // reset of the height and the check of the selection, the port candidates
  // are refreshed; after the queue is selected, its port leads to the cutter.
  virtual void RefreshPortCandidates();
  virtual void DeriveCutterPort(const std::string& DeviceName);
  // The window the cutter link shows itself in.
  ui::Form& LinkForm() override { return *this; }
  ui::StatusBar& LinkStatusBar() override { return *StatusBar1; }
  // ---- end of cutter link and media-height query

 private:
  void CreateControls();
  // Fills the queue list and selects Wanted; on a first start (nothing
  // wanted) the one cutter queue when there is exactly one.
  void FillPrinterList(const std::string& Wanted);
  void SetCommandsEnabled(bool On);
  // What the settings and queue stores have to tell the user, once each.
  void ShowStoreNotices();
  // The edge pictures as rulers of the artwork just drawn (Drawn), counted
  // from its origin corner; otherwise the plain pictures.
  void UpdateRulers(bool Drawn);
  // While one lives, the commands that would start another long operation
  // are off and the cursor is the hourglass; they nest.
  class TBusyScope;
  // Runs a user's command unless another long operation is running (the
  // command's control is off then, but a click may already be queued).
  void WhenIdle(void (TMainFrm::*Handler)());
  Toption& Options();
  TPrinter& Printer();
  platform::Spooler& Spooler();
  ui::Application& App() const;

  AppContext FContext;
  TMainFrmDeps FDeps;
  // The edge pictures as loaded: top, bottom, left, right.
  std::array<ui::Bitmap, 4> FEdgePictures;
  int FBusyDepth = 0;
  bool FClosing = false;
  // What the status line said before a job's step took it over.
  std::optional<std::string> FStatusBeforeJob;
  // Counts selection changes, so a handler can tell that a newer one ran
  // while it waited.
  int32_t FSelections = 0;
  // A preview is running: its report of a missing node file becomes the
  // notice in the preview area.
  bool FPreviewing = false;
};

TMainFrm* GetMainForm();
