/*
 * Runs the main window, whose controls are built in code and which restores its stored options on
 * the first activation. Choosing a printer releases the port, works out the cutter port behind the
 * queue and may query the media height. Preview and cut are passed to the objects in FVersions,
 * and the first one that succeeds is remembered in FVersionIndex. TBusyScope disables commands
 * while an operation runs, and WhenIdle drops clicks that come in meanwhile. After FormClose sets
 * FClosing, messages go to the log, questions are answered No, and port waits end.
 */
#include "app/Mainform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>

#include "app/ProgressForm.h"
#include "app/Rulers.h"
#include "pipeline/Main110.h"
#include "pipeline/PreviewMargin.h"
#include "platform/Environment.h"
#include "platform/FileSystem.h"
#include "platform/Platform.h"
#include "platform/Spooler.h"
#include "settings/CutterDriver.h"
#include "settings/DriverCheck.h"
#include "settings/Option.h"
#include "settings/ScreenPosition.h"
#include "settings/ZephPrinters.h"
#include "support/FlagHold.h"
#include "support/LogOutput.h"
#include "support/Text.h"

// The four arrays are indexed by OriginRG's item index 0 to 3, and the codes follow the order of
// OriginRG's items. EdgeImageFiles instead runs top, bottom, left, right, the same order as
// FEdgePictures.
const std::array<const char*, 4> CornerCodes = {"ul", "ll", "ur", "lr"};
const std::array<const char*, 4> CornerNames = {"upper left", "lower left", "upper right",
                                                "lower right"};
const std::array<const char*, 4> CornerAxes = {
    " Increasing X is down, Increasing Y is right", " Increasing X is right, Increasing Y is up",
    " Increasing X is left, Increasing Y is down", " Increasing X is up, Increasing Y is left"};
const std::array<const char*, 4> EdgeImageFiles = {"Edge Top.bmp", "Edge Bottom.bmp",
                                                   "Edge Left.bmp", "Edge Right.bmp"};

namespace {

// Set to the first window constructed, and cleared only by that window's destructor.
TMainFrm* g_mainForm = nullptr;

// Device names are read into buffers of 101 characters.
std::string DeviceNameOf(TPrinter& printer) {
  std::string device, driver, port;
  printer.ReadDevice(device, driver, port);
  // Truncated to 100 characters, as the comment above says.
  if (device.size() > 100) device.resize(100);
  return device;
}

std::string FolderOf(const std::string& path) {
  const auto cut = path.find_last_of("/\\");
  // Keeps the trailing separator so file names can be appended: "/opt/app/run" gives "/opt/app/".
  // A path without any separator gives an empty folder.
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

}  // namespace

TMainFrm* GetMainForm() { return g_mainForm; }

class TMainFrm::TBusyScope {
 public:
  explicit TBusyScope(TMainFrm& Form) : FForm(Form) {
    // Post-increment compares the old depth, so only the outermost scope disables commands and
    // shows the hourglass.
    if (FForm.FBusyDepth++ == 0) {
      FForm.SetCommandsEnabled(false);
      FForm.SetHourglass(true);
    }
  }
  ~TBusyScope() {
    // Inner scopes leave commands as they are; once the window is closing, the commands stay
    // disabled.
    if (--FForm.FBusyDepth > 0 || FForm.FClosing) return;
    FForm.SetCommandsEnabled(true);
    FForm.SetHourglass(false);
  }
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;

 private:
  TMainFrm& FForm;
};

void TMainFrm::WhenIdle(void (TMainFrm::*Handler)()) {
  // A click that arrives during a wait (a port opening, a query) while an operation runs, or after
  // closing, is dropped instead of starting a nested operation.
  if (Busy() || FClosing) return;
  (this->*Handler)();
}

TMainFrm::TMainFrm(const AppContext& Context, TMainFrmDeps Deps)
    : ui::Form("MainFrm"), FContext(Context), FDeps(std::move(Deps)) {
  // Without a configured folder, the pictures are read from the executable's folder.
  if (FDeps.PictureFolder.empty())
    FDeps.PictureFolder = FolderOf(FContext.Platform.environment->ExecutablePath());
  CreateControls();
  SetMainForm(true);
  OnActivate = [this] { FormActivate(); };
  OnClose = [this] { FormClose(); };
  if (!g_mainForm) g_mainForm = this;
  // Runs after CreateControls, because it writes to Label2 and CheckHeightCB.
  FormCreate();
}

TMainFrm::~TMainFrm() {
  if (g_mainForm == this) g_mainForm = nullptr;
  Timer1.reset();
}

void TMainFrm::CreateControls() {
  SetBounds(57, 35, 944, 480);
  SetCaption("Trimline Interface for CorelDRAW");
  SetFontHeight(-11);

  auto button = [this](ui::Control* parent, const char* name, int l, int t, int w, int h,
                       const char* text, const char* hint, void (TMainFrm::*handler)()) {
    auto* b = Make<ui::Button>(parent, name);
    b->SetBounds(l, t, w, h);
    b->SetText(text);
    if (hint) {
      b->SetHint(hint);
      b->SetShowHint(true);
    }
    // Every button goes through WhenIdle, so none of them can start while the window is busy.
    b->OnClick = [this, handler] { WhenIdle(handler); };
    return b;
  };

  // Sized for the wider fonts that stand in for "MS Sans Serif" where it is
  // missing (DejaVu Sans, on Qt and under Wine); the labels leave room for the
  // longest text they get.
  Panel1 = Make<ui::Panel>(this, "Panel1");
  Panel1->SetBounds(0, 0, 944, 60);
  Panel1->SetAlign(ui::Align::Top);

  PreviewButton = button(Panel1, "PreviewButton", 4, 2, 90, 25, "Preview",
                         "Show preview of image from CorelDraw.", &TMainFrm::PreviewButtonClick);
  PrintButton = button(Panel1, "PrintButton", 96, 2, 90, 25, "Cut",
                       "Send image from CorelDraw to printer driver.", &TMainFrm::PrintButtonClick);

  PrinterCB = Make<ui::ComboBox>(Panel1, "PrinterCB");
  PrinterCB->SetBounds(189, 4, 217, 21);
  PrinterCB->SetHint("Select printer driver");
  PrinterCB->SetShowHint(true);
  PrinterCB->OnChange = [this] { WhenIdle(&TMainFrm::PrinterCBChange); };

  PropertyButton = button(Panel1, "PropertyButton", 409, 2, 90, 25, "Properties",
                          "Edit printer properties starting with saved properties.",
                          &TMainFrm::PropertyButtonClick);
  DefaultButton = button(Panel1, "DefaultButton", 501, 2, 114, 25, "Default Properties",
                         "Edit printer properties starting the default properties.",
                         &TMainFrm::DefaultButtonClick);
  dumpButton =
      button(Panel1, "dumpButton", 568, 24, 25, 25, "dmp", nullptr, &TMainFrm::dumpButtonClick);
  dumpButton->SetVisible(false);

  // Where the program keeps its own queues a user adds them here; elsewhere
  // the system's printer settings do.
  AddQueueButton = button(Panel1, "AddQueueButton", 617, 2, 92, 25, "Add queue\u2026",
                          "Add a cutter queue: its name and the port the cutter is on.",
                          &TMainFrm::AddQueueButtonClick);
  // Shown only where the spooler can add queues and a dialog was supplied.
  AddQueueButton->SetVisible(Spooler().CanAddQueues() && FDeps.AddQueueDialog);

  OpenButton = button(Panel1, "OpenButton", 885, 2, 56, 25, "Open\u2026",
                      "Open artwork: an SVG drawing or a node file.", &TMainFrm::OpenButtonClick);
  OpenButton->SetVisible(bool(FDeps.ImportDrawing));

  OriginRG = Make<ui::RadioGroup>(Panel1, "OriginRG");
  OriginRG->SetBounds(712, 1, 84, 45);
  OriginRG->SetText(" Origin ");
  OriginRG->SetColumns(2);
  OriginRG->SetItems({"ul", "ll", "ur", "lr"});
  OriginRG->SetHint("Location of displayed origin in preview window.");
  OriginRG->SetShowHint(true);
  OriginRG->OnClick = [this] { WhenIdle(&TMainFrm::OriginRGClick); };

  TRXOriginButton = button(Panel1, "TRXOriginButton", 798, 4, 84, 22, "TRX Origin",
                           "Set origin to TRX default ur (upper right) and redisplay",
                           &TMainFrm::TRXOriginButtonClick);
  CutterOriginButton = button(Panel1, "CutterOriginButton", 798, 27, 84, 18, "Cutter Origin",
                              "Set origin to Cutter default lr (lower right) and redisplay image",
                              &TMainFrm::CutterOriginButtonClick);

  Label1 = Make<ui::Label>(Panel1, "Label1");
  Label1->SetBounds(6, 30, 436, 13);
  Label1->SetText("Preview size (100.00,64.00) inches (254.00, 128.00) cm xxx segments");
  Label2 = Make<ui::Label>(Panel1, "Label2");
  Label2->SetBounds(450, 30, 256, 13);
  CutterHeightLbl = Make<ui::Label>(Panel1, "CutterHeightLbl");
  CutterHeightLbl->SetBounds(7, 46, 256, 13);
  CutterHeightLbl->SetText("Cutter Height");
  CheckHeightCB = Make<ui::CheckBox>(Panel1, "CheckHeightCB");
  CheckHeightCB->SetBounds(345, 46, 220, 13);
  CheckHeightCB->SetText("Check Height with Query to cutter");

  StatusBar1 = Make<ui::StatusBar>(this, "StatusBar1");
  StatusBar1->SetBounds(0, 442, 944, 19);
  StatusBar1->SetAlign(ui::Align::Bottom);

  Panel4 = Make<ui::Panel>(this, "Panel4");
  Panel4->SetBevel(false);
  Panel4->SetAlign(ui::Align::Client);

  auto edge = [this](const char* name, ui::Align align, int w, int h, const char* hint,
                     const char* file, ui::Bitmap& kept) {
    auto* im = Make<ui::Image>(Panel4, name);
    im->SetBounds(0, 0, w, h);
    im->SetAlign(align);
    im->SetStretch(true);
    if (hint) im->SetHint(hint);
    im->SetShowHint(true);
    // The marks only frame the preview: a missing picture leaves the edge blank.
    try {
      im->LoadFromFile(FDeps.PictureFolder + file);
      // The plain picture is kept; UpdateRulers either restores it or draws a scale over a copy of
      // it.
      kept = im->Picture();
    } catch (const std::exception&) {
    }
    return im;
  };
  TopImage = edge("TopImage", ui::Align::Top, 100, 15, "Set rotation so skew target is top left.",
                  EdgeImageFiles[0], FEdgePictures[0]);
  BottomImage = edge("BottomImage", ui::Align::Bottom, 100, 14,
                     "Set rotation so Origin target is on left and scale target on right.",
                     EdgeImageFiles[1], FEdgePictures[1]);
  // FEdgePictures follows the order of EdgeImageFiles, so the right edge is index 3 and the left
  // edge 2.
  RightImage = edge("RightImage", ui::Align::Right, 13, 100, "xx", EdgeImageFiles[3],
                    FEdgePictures[3]);
  LeftImage = edge("LeftImage", ui::Align::Left, 13, 100, nullptr, EdgeImageFiles[2],
                   FEdgePictures[2]);

  Image1 = Make<ui::Image>(Panel4, "Image1");
  Image1->SetAlign(ui::Align::Client);
  FlowImage = Make<ui::Image>(Panel4, "FlowImage");
  FlowImage->SetBounds(24, 24, 287, 287);
  // Beside the flow picture, which shows over the preview's corner.
  NoArtworkLbl = Make<ui::Label>(Panel4, "NoArtworkLbl");
  NoArtworkLbl->SetBounds(330, 30, 590, 100);
  NoArtworkLbl->SetVisible(false);

  // Started by each preview; after 2000 ms it hides the flow picture and switches itself off.
  Timer1 = ui::GetApplication()->CreateTimer();
  Timer1->SetInterval(2000);
  Timer1->SetEnabled(false);
  Timer1->OnTimer = [this] { Timer1Timer(); };

  // The form's own size again, now that the aligned controls exist.
  Realign();
}

Toption& TMainFrm::Options() { return FContext.Options; }
TPrinter& TMainFrm::Printer() { return FContext.Printer; }
platform::Spooler& TMainFrm::Spooler() { return FContext.Spooler; }
ui::Application& TMainFrm::App() const { return *ui::GetApplication(); }

// ---- creation, activation, closing

void TMainFrm::FormCreate() {
  // Port waits were cancelled when an earlier main window closed.
  SetPortWaitsCancelled(false);
  // Makes FormActivate's setup run only on the first activation.
  FFirstActivation = true;
  FVersions = FDeps.Versions;
  // -1 means no version has been chosen yet; the first one whose Preview or Cut succeeds is kept.
  FVersionIndex = -1;
  Label2->SetText(kVersionText);
  FStatusLines.clear();
  if (Options().FCheckHeight) CheckHeightCB->SetChecked(true);
}

void TMainFrm::FormActivate() {
  if (!FFirstActivation) return;
  FFirstActivation = false;
  Toption& o = Options();
  ApplyWindowRect(*this, o.FWindowRect);

  FillPrinterList(o.FPrinterName);
  // The stored corner shows from the start: the selection handler below may
  // search the network or wait for a cutter for a while. The first preview
  // follows once the queue is settled.
  {
    // The handler is detached so that setting the index does not preview before the queue is
    // settled, and it is put back afterwards.
    const std::function<void()> click = std::move(OriginRG->OnClick);
    // A stored value above 3 is clamped to 3 ("lr").
    OriginRG->SetItemIndex(std::min<int>(o.FOriginLocation, 3));
    OriginRG->OnClick = click;
  }
  // With no queue selected, an empty device name is selected.
  Printer().SelectDevice(PrinterCB->ItemIndex() >= 0 ? PrinterCB->Text() : std::string(), "", "");
  PrinterCBChange();

  App().SetHintHidePause(4000);
  // Called directly because the handler was detached above; it sets the edge hints and draws the
  // first preview.
  OriginRGClick();
  ShowStoreNotices();
}

void TMainFrm::ShowStoreNotices() {
  const std::vector<std::string> notices = Options().TakeStoreNotices();
  if (notices.empty()) return;
  std::string text;
  // Notices are joined with a blank line between them.
  for (const auto& n : notices) text += (text.empty() ? "" : "\n\n") + n;
  ShowMessage(text);
}

void TMainFrm::FillPrinterList(const std::string& Wanted) {
  PrinterCB->Clear();
  for (const auto& name : Printer().PrinterTexts()) PrinterCB->AddItem(name);
  int selected = -1;
  const auto& items = PrinterCB->Items();
  // With duplicate names, the last match is the one selected.
  for (int i = 0; i < int(items.size()); ++i)
    if (items[i] == Wanted) selected = i;
  // Nothing stored yet (a first start): a single cutter queue is the one a
  // new user means; with several, the user picks.
  if (selected < 0 && Wanted.empty()) {
    int cutters = 0;
    for (int i = 0; i < int(items.size()); ++i)
      if (IsCutterDriver(Printer(), items[i])) {
        ++cutters;
        selected = i;
      }
    // Zero cutter queues or two or more leave nothing selected, for example two cutter queues
    // among five.
    if (cutters != 1) selected = -1;
  }
  PrinterCB->SetItemIndex(selected);
}

void TMainFrm::FormClose() {
  // Whatever runs now (a port that is opening, a query, a cut) ends at its
  // next wait instead of keeping a hidden process alive.
  FClosing = true;
  SetPortWaitsCancelled(true);
  Toption& o = Options();
  o.FWindowRect = TakeWindowRect(*this);
  o.FPrinterName = PrinterCB->Text();
  o.FCheckHeight = CheckHeightCB->Checked();
  o.SaveOptions();
}

// ---- preview and cut

void TMainFrm::PreviewButtonClick() {
  std::exception_ptr failure;
  NoArtworkLbl->SetVisible(false);
  try {
    TBusyScope busy(*this);
    // While this is raised, ShowMessage turns a failure caused by a missing node file into the
    // label text instead of a box.
    const auto previewing = support::RaiseFlag(FPreviewing);
    bool drawn = false;
    // Versions are tried in order, and the first one that draws is kept. If none draws, the index
    // stays -1 and the rulers show plain edges.
    if (FVersionIndex == -1) {
      for (size_t i = 0; i < FVersions.size(); ++i)
        if (FVersions[i]->Preview()) {
          FVersionIndex = int32_t(i);
          drawn = true;
          break;
        }
    } else {
      drawn = FVersions[FVersionIndex]->Preview();
    }
    UpdateRulers(drawn);
  } catch (...) {
    // Kept so the flow picture still shows, then raised again at the end.
    failure = std::current_exception();
  }
  // The flow picture follows every preview, also one that failed. A picture
  // that cannot be loaded leaves the image as it was and the timer off.
  const int i = OriginRG->ItemIndex();
  if (i >= 0 && i <= 3) {
    FlowImage->LoadFromFile(FDeps.PictureFolder + "MaterialFlow " + CornerCodes[i] + ".bmp");
    FlowImage->SetVisible(true);
    Timer1->SetEnabled(true);
  }
  if (failure) std::rethrow_exception(failure);
}

void TMainFrm::UpdateRulers(bool Drawn) {
  ui::Image* edges[4] = {TopImage, BottomImage, LeftImage, RightImage};
  const rulers::Edge sides[4] = {rulers::Edge::Top, rulers::Edge::Bottom, rulers::Edge::Left,
                                 rulers::Edge::Right};
  const int corner = OriginRG->ItemIndex();
  // A placement is read only from a Tmain110form version that just drew.
  const auto* art = Drawn && FVersionIndex >= 0
                        ? dynamic_cast<const Tmain110form*>(FVersions[FVersionIndex])
                        : nullptr;
  // Only a finished drawing pass leaves a placement to measure by.
  const bool placed = art && art->FMode == 2 && art->FScale.X > 0 && corner >= 0 && corner <= 3;
  // The cutter's X runs along the pair of edges the corner shows: across from
  // the right ("ur") or the left ("ll"), down ("ul") or up ("lr").
  const bool across = corner == 1 || corner == 2;
  rulers::Scale scale;
  if (placed) {
    const double s = double(art->FScale.X);
    const ui::Rect& image = Image1->Bounds();
    const int m = pipeline::kPreviewMargin;
    // Worked example for corner 2 ("ur"): with image.Left 0, s 10 and a view 50 wide, size is 500,
    // the origin pixel is m + 500, and the direction is -1.
    const double start = across ? image.Left + m : image.Top + m;
    const double size =
        s * double(across ? art->FViewMax.X - art->FViewMin.X : art->FViewMax.Y - art->FViewMin.Y);
    const bool fromEnd = corner == 2 || corner == 3;
    scale.OriginPixel = fromEnd ? start + size : start;
    scale.Direction = fromEnd ? -1 : 1;
    const bool inches = App().MeasurementUnit() == ui::LengthUnit::Inches;
    // s counts pixels per inch, so a centimetre takes s / 2.54 pixels.
    scale.PixelsPerUnit = inches ? s : s / 2.54;
    scale.Unit = inches ? "in" : "cm";
  }
  for (int k = 0; k < 4; ++k) {
    ui::Image* im = edges[k];
    const bool horizontal = k < 2;
    // Edges that do not run along X, and all edges when there is no placement, get the plain
    // picture.
    if (!placed || horizontal != across) {
      im->SetPicture(FEdgePictures[k]);
      continue;
    }
    rulers::Scale own = scale;
    // Moves the origin into the edge image's own coordinates.
    own.OriginPixel -= horizontal ? im->Bounds().Left : im->Bounds().Top;
    im->SetPicture(rulers::Draw(FEdgePictures[k], im->Width(), im->Height(), sides[k], own));
  }
}

void TMainFrm::Timer1Timer() {
  Timer1->SetEnabled(false);
  FlowImage->SetVisible(false);
}

void TMainFrm::PrintButtonClick() {
  TBusyScope busy(*this);
  // With the height check on and a port known, the selection and height query run again before the
  // cut.
  if (CheckHeightCB->Checked() && !FPortName.empty()) PrinterCBChange();
  // The window may have been closed while the query waited.
  if (FClosing) return;
  if (PrinterCB->ItemIndex() < 0) {
    ShowMessage(kSelectPrinterText);
    return;
  }
  if (FVersionIndex == -1) {
    for (size_t i = 0; i < FVersions.size(); ++i)
      if (FVersions[i]->Cut()) {
        FVersionIndex = int32_t(i);
        // On the first cut, the working version is remembered and the window stays open.
        return;
      }
    return;
  }
  // A later cut that succeeds with the chosen version closes the window.
  if (FVersions[FVersionIndex]->Cut()) Close();
}

void TMainFrm::dumpButtonClick() {
  if (FVersionIndex == -1) {
    ShowMessage("use preview first");
    return;
  }
  FVersions[FVersionIndex]->Dump();
}

// ---- origin corner

void TMainFrm::OriginRGClick() {
  const int i = OriginRG->ItemIndex();
  if (i < 0 || i > 3) return;
  const std::string hint = std::string("Set rotation in properties so origin target is in ") +
                           CornerNames[i] + " corner." + CornerAxes[i];
  for (ui::Image* im : {TopImage, BottomImage, LeftImage, RightImage}) im->SetHint(hint);
  // Corners "ll" and "ur" show the top and bottom edges; the other two show the left and right
  // edges.
  const bool topBottom = i == 1 || i == 2;
  TopImage->SetVisible(topBottom);
  BottomImage->SetVisible(topBottom);
  LeftImage->SetVisible(!topBottom);
  RightImage->SetVisible(!topBottom);
  Toption& o = Options();
  o.FOriginLocation = uint8_t(i);
  // When saving fails, the store's notices are shown.
  if (!o.SaveOptions()) ShowStoreNotices();
  PreviewButtonClick();
}

void TMainFrm::TRXOriginButtonClick() { OriginRG->SetItemIndex(2); }
void TMainFrm::CutterOriginButtonClick() { OriginRG->SetItemIndex(3); }

// ---- printer choice and driver properties

void TMainFrm::PrinterCBChange() {
  TBusyScope busy(*this);
  // Counts selections, so DeriveCutterPort can tell whether a newer selection ran while it waited.
  ++FSelections;
  FCutterHeight = 0;
  // Empty until a query is made: only a query that failed says so.
  CutterHeightLbl->SetText("");
  RefreshPortCandidates();
  if (PrinterCB->ItemIndex() < 0) return;
  Toption& o = Options();
  o.FPrinterName = PrinterCB->Text();
  if (!o.SaveOptions()) ShowStoreNotices();
  Printer().SelectDevice(PrinterCB->Text(), "", "");
  const std::string device = DeviceNameOf(Printer());
  // The candidate refresh may have let the window close meanwhile.
  if (FClosing) return;
  DeriveCutterPort(device);
}

void TMainFrm::SetCommandsEnabled(bool On) {
  for (ui::Control* c : std::initializer_list<ui::Control*>{
           PropertyButton, DefaultButton, PrintButton, PreviewButton, PrinterCB, OriginRG,
           TRXOriginButton, CutterOriginButton, dumpButton, AddQueueButton, OpenButton})
    c->SetEnabled(On);
}

void TMainFrm::PropertyButtonClick() {
  if (PrinterCB->ItemIndex() < 0) {
    ShowMessage(kSelectPrinterText);
    return;
  }
  std::exception_ptr failure;
  try {
    TBusyScope busy(*this);
    Toption& o = Options();
    Printer().SelectDevice(PrinterCB->Text(), "", "");
    const std::string device = DeviceNameOf(Printer());
    std::unique_ptr<platform::PrinterQueue> queue = Spooler().OpenQueue(device, false);
    int32_t result = 0;
    // A zeroed block of the cutter's size receives the edited properties.
    std::vector<uint8_t> block(cutter::kDevModeSize, 0);
    if (queue) {
      // With saved properties, the dialog starts from them; otherwise it starts from the driver's
      // defaults.
      if (o.FDevModePresent)
        result = Spooler().DocumentProperties(NativeHandle(), *queue, device, block.data(),
                                              block.size(), o.FDevMode.data(), o.FDevMode.size(),
                                              platform::kDmInBuffer | platform::kDmInPrompt |
                                                  platform::kDmOutBuffer);
      else
        result = Spooler().DocumentProperties(NativeHandle(), *queue, device, block.data(),
                                              block.size(), nullptr, 0,
                                              platform::kDmInPrompt | platform::kDmOutBuffer);
    }
    // Only a cutter driver's properties are kept, and they are copied only when the dialog
    // returned OK. For any other driver the saved flag is cleared.
    o.FDevModePresent = true;
    if (!IsCutterDriver(Printer(), device)) {
      o.FDevModePresent = false;
      ShowMessage("Cannot save properties of this driver.  Not Brask TrimLINE properties.");
    } else if (result == platform::kIdOk) {
      std::copy(block.begin(), block.end(), o.FDevMode.begin());
    }
    queue.reset();
    if (!o.SaveOptions()) ShowStoreNotices();
  } catch (...) {
    failure = std::current_exception();
  }
  // Also after a failure: the window shows the artwork with what was saved.
  PreviewButtonClick();
  if (failure) std::rethrow_exception(failure);
}

void TMainFrm::DefaultButtonClick() {
  // Clearing the flag makes the dialog below start from the driver's defaults.
  Options().FDevModePresent = false;
  PropertyButtonClick();
}

void TMainFrm::AddQueueButtonClick() {
  platform::Spooler& spooler = Spooler();
  QueueDialogRequest request;
  request.Ports = spooler.QueuePortCandidates();
  std::string added;
  // Returns error text for the dialog to show, or empty on success, and records the name that was
  // added.
  request.Add = [&](const std::string& Name, const std::string& Port) -> std::string {
    try {
      spooler.AddQueue(Name, Port);
    } catch (const std::exception& e) {
      return std::string("The queue was not added: ") + e.what();
    }
    added = Name;
    return {};
  };
  // The dialog is modal: the window's commands cannot start meanwhile.
  if (!FDeps.AddQueueDialog || !FDeps.AddQueueDialog(NativeHandle(), request) || added.empty()) return;
  // The printer list is forgotten so the new queue appears, and it is then selected.
  Printer().ForgetPrinterList();
  FillPrinterList(added);
  PrinterCBChange();
}

void TMainFrm::OpenButtonClick() {
  const std::string path =
      App().OpenFileDialog(NativeHandle(), "Open artwork",
                           {"Drawings and node files (*.svg *.dat)", "SVG drawings (*.svg)",
                            "Node files (*.dat)", "All files (*)"});
  if (path.empty()) return;
  Toption& o = Options();
  // The first open takes the drawing's node file from the stored path.
  if (FDrawingNodeFile.empty()) FDrawingNodeFile = o.FNodeFilePath;
  const bool drawing = EndsWithNoCase(path, ".svg");
  std::string note;
  try {
    // Only an SVG is imported; any other file is itself used as the node file.
    if (drawing) note = FDeps.ImportDrawing(path, FDrawingNodeFile);
  } catch (const std::exception& e) {
    // The artwork shown stays as it was.
    ShowMessage(std::string("The drawing was not opened: ") + e.what());
    return;
  }
  // A node file is read where it is, each time, as the export's is.
  o.FNodeFilePath = drawing ? FDrawingNodeFile : path;
  if (!note.empty()) ShowMessage("Opened " + path + ": " + note + ".");
  PreviewButtonClick();
}

// ---- the pipeline's window side

ui::Canvas& TMainFrm::ResetPreviewImage() {
  return Image1->ResetCanvas(Image1->Width(), Image1->Height());
}
ui::Canvas& TMainFrm::PreviewCanvas() { return Image1->GetCanvas(); }
void TMainFrm::SetSizeLabel(const std::string& Text) { Label1->SetText(Text); }
std::string TMainFrm::SizeLabel() const { return Label1->Text(); }
std::string TMainFrm::SelectedPrinter() const {
  return PrinterCB->ItemIndex() >= 0 ? PrinterCB->Text() : std::string();
}
bool TMainFrm::CheckHeightChecked() const { return CheckHeightCB->Checked(); }
int32_t TMainFrm::CutterHeight() const { return FCutterHeight; }
void TMainFrm::ShowProgress(const std::string& Caption, double Fraction) {
  TProgressFrm* p = FDeps.Progress;
  if (!p) return;
  p->SetCaption(Caption);
  p->Show();
  p->SetProgress(Fraction);
}
void TMainFrm::ShowJobStatus(const std::string& Text) {
  if (Text.empty()) {
    // An empty text restores the status bar text saved before the first job text; later job texts
    // keep that first saved text.
    if (FStatusBeforeJob) StatusBar1->SetText(*FStatusBeforeJob);
    FStatusBeforeJob.reset();
    return;
  }
  if (!FStatusBeforeJob) FStatusBeforeJob = StatusBar1->Text();
  StatusBar1->SetText(Text);
}
void TMainFrm::HideProgress() {
  if (TProgressFrm* p = FDeps.Progress) p->Hide();
}
// Once the window is closed nobody would see a box, and a modal one would keep
// the hidden process alive: the text goes to the log and a question is No.
void TMainFrm::ShowMessage(const std::string& Text) {
  // A preview without a node file is no error of the user's: the preview
  // area says where the artwork comes from. Other failures are shown.
  if (FPreviewing && !FContext.Platform.files->Exists(Options().FNodeFilePath)) {
    GetLogOutput()->Write("preview without a node file: " + Text, true, true);
    NoArtworkLbl->SetText(NoArtworkText());
    NoArtworkLbl->SetVisible(true);
    return;
  }
  if (FClosing) {
    GetLogOutput()->Write("not shown, the window is closed: " + Text, true, true);
    return;
  }
  App().ShowMessage(Text);
}
bool TMainFrm::AskYesNo(const std::string& Text) {
  if (FClosing) {
    GetLogOutput()->Write("not asked, the window is closed (No): " + Text, true, true);
    return false;
  }
  return App().AskYesNo(Text);
}
void TMainFrm::SetHourglass(bool On) {
  // The pipeline ends its passes with the default cursor; while the window's
  // own operation goes on (the rest of a preview, a cut after its query) the
  // hourglass stays until that ends.
  if (!On && Busy()) return;
  App().SetCursor(On ? ui::Cursor::HourGlass : ui::Cursor::Default);
}
void TMainFrm::ProcessMessages() { App().ProcessMessages(); }

std::string TMainFrm::NoArtworkText() {
  const std::string path =
      FContext.Platform.files->NativePath(Options().FNodeFilePath);
  std::string text =
      "No artwork yet. The node file is not there:\n" + path +
      "\nThe CorelDRAW export writes it (CorelTemp.dat in the temporary folder):"
      "\nexport the drawing from CorelDRAW, then press Preview.";
  // Where the program keeps its own queues, CorelDRAW does not run beside it.
  if (FDeps.ImportDrawing)
    text += "\nOr press Open\u2026 to import an SVG drawing, or in Inkscape use\n"
            "Extensions \u25b8 Export \u25b8 Cut with Trimline.";
  else if (Spooler().CanAddQueues())
    text += "\nOpening an SVG file here is not available yet: copy a node file\n"
            "exported elsewhere to that place instead.";
  return text;
}
