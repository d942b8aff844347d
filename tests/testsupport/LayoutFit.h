// The main window's texts against the room their controls give them, shared by
// the layout tests of the Qt and the Win32 window layers. This part knows which
// texts each control shows (now and later in the run) and judges the widths a
// backend measured; the backend measures with its own fonts.
#pragma once
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/HeightQuery.h"
#include "app/Mainform.h"
#include "app/ProgressForm.h"
#include "platform/DeviceScan.h"
#include "platform/Environment.h"
#include "platform/FileAccess.h"
#include "platform/FileSystem.h"
#include "platform/Network.h"
#include "platform/Platform.h"
#include "platform/SerialDevice.h"
#include "settings/Option.h"
#include "settings/ZephPrinters.h"
#include "testsupport/FakeRegistry.h"
#include "testsupport/FakeSpooler.h"
#include "testsupport/PipelineFakes.h"
#include "testsupport/PlatformScope.h"
#include "testsupport/TestContext.h"
#include "ui/Application.h"

namespace testsupport {

// One text in one control. Need is the text's width in the control's font,
// Room the width the control draws it in, after its frame or indicator.
struct Fit {
  std::string Where;
  std::string Text;
  int Need = 0;
  int Room = 0;
};

// One line for every text that does not fit; empty when all do.
inline std::string Misfits(const std::vector<Fit>& Fits) {
  std::ostringstream out;
  for (const Fit& f : Fits)
    if (f.Need > f.Room)
      out << f.Where << " \"" << f.Text << "\": text " << f.Need << " px wide, room " << f.Room
          << " px\n";
  return out.str();
}

// Where a control is drawn inside its parent.
struct Box {
  std::string Name;
  int Left = 0, Top = 0, Width = 0, Height = 0;
};

// One line for every two boxes that cover each other; empty when none do.
inline std::string Overlaps(const std::vector<Box>& Boxes) {
  std::ostringstream out;
  for (size_t i = 0; i < Boxes.size(); ++i)
    for (size_t j = i + 1; j < Boxes.size(); ++j) {
      const Box& a = Boxes[i];
      const Box& b = Boxes[j];
      const int w = std::min(a.Left + a.Width, b.Left + b.Width) - std::max(a.Left, b.Left);
      const int h = std::min(a.Top + a.Height, b.Top + b.Height) - std::max(a.Top, b.Top);
      if (w > 0 && h > 0)
        out << a.Name << " (" << a.Left << "," << a.Top << " " << a.Width << "x" << a.Height
            << ") and " << b.Name << " (" << b.Left << "," << b.Top << " " << b.Width << "x"
            << b.Height << ") overlap by " << w << "x" << h << "\n";
    }
  return out.str();
}

// Every text a label shows: the one it has now and the ones the program puts
// there later.
inline std::vector<std::string> LabelTexts(TMainFrm& Form, const ui::Control& Label) {
  std::vector<std::string> texts;
  // One entry a line; a label that says nothing needs no room.
  auto add = [&](const std::string& t) {
    std::istringstream lines(t);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty() && std::find(texts.begin(), texts.end(), line) == texts.end())
        texts.push_back(line);
  };
  add(Label.Text());
  if (&Label == Form.Label1) {
    add("Preview size (100.00,64.00) inches (254.00, 128.00) cm xxx segments");
    // A large job, as the preview writes it: four feet by ten, many segments.
    add("Preview size (48.00,120.00) inches  (121.92,304.80) cm   125000 segments");
  } else if (&Label == Form.CutterHeightLbl) {
    add(kNoHeightText);
    add(HeightLabelText(120 * 1016));
  } else if (&Label == Form.NoArtworkLbl) {
    add(Form.NoArtworkText());
  }
  return texts;
}

// How wide a text is in a control's font, as the backend measures it.
using TextWidth = std::function<int(const ui::Control&, const std::string&)>;
// The texts of one control other than a label, with their room, as the backend
// measures them.
using MeasureControl = std::function<void(const ui::Control&, std::vector<Fit>&)>;

// Texts the main window shows: 6 buttons, 2 list entries, the group's caption
// and 4 items, the check box, and the three labels with their later texts;
// then the lines of the notice of a missing node file, and "Add queue" where
// the program keeps its own queues.
inline constexpr size_t kMainWindowTexts = 6 + 2 + 5 + 1 + 2 + 1 + 2;
inline size_t MainWindowTexts(TMainFrm& Form) {
  return kMainWindowTexts + LabelTexts(Form, *Form.NoArtworkLbl).size() +
         (Form.AddQueueButton->Visible() ? 1 : 0) + (Form.OpenButton->Visible() ? 1 : 0);
}

// Every text of every showing control below Parent. A label grows to its text
// on every backend, so its own window says nothing: its room is what the
// layout gave it.
inline void MeasureTexts(TMainFrm& Form, const ui::Control& Parent, const TextWidth& Width,
                         const MeasureControl& Measure, std::vector<Fit>& Out) {
  for (const ui::Control* c : Parent.Children()) {
    // The notice shows only without a node file; its room is measured always.
    if (!c->Showing() && c != Form.NoArtworkLbl) continue;
    if (c->GetKind() == ui::Kind::Label) {
      for (const std::string& t : LabelTexts(Form, *c))
        Out.push_back({c->Name(), t, Width(*c, t), c->Width()});
    } else {
      Measure(*c, Out);
    }
    MeasureTexts(Form, *c, Width, Measure, Out);
  }
}

// Gives the labels whose text changes during the run their widest text.
inline void SetWidestLabelTexts(TMainFrm& Form, const TextWidth& Width) {
  for (ui::Label* l : {Form.Label1, Form.CutterHeightLbl}) {
    const auto texts = LabelTexts(Form, *l);
    l->SetText(*std::max_element(texts.begin(), texts.end(),
                                 [&](auto& a, auto& b) { return Width(*l, a) < Width(*l, b); }));
  }
}

// Printer queues as the two systems name them; the combo box shows them all.
inline const std::vector<std::string> kQueueNames = {"Trimline Cutter", "Trimline Cutter (Copy 1)"};

// The main window as the program makes it, on the installed window layer,
// with the printer queues above, fake settings and no cutter to talk to.
class MainWindowUnderTest {
 public:
  // OwnQueues: the program keeps its queues (the Linux build) and offers
  // "Add queue".
  explicit MainWindowUnderTest(ui::Application& App, bool OwnQueues = false) {
    ui::InstallApplication(&App);
    FakeRegistry* registry = nullptr;
    platform_.emplace(PlatformWithFakeStores(registry, spooler_));
    registry->SetString("PrinterName", kQueueNames.back());
    for (const auto& q : kQueueNames) spooler_->AddQueue(q, true);
    spooler_->canAdd = OwnQueues;
    progress_ = std::make_unique<TProgressFrm>();
    TMainFrmDeps d;
    d.Versions = {&version_};
    d.Progress = progress_.get();
    // Where the program keeps its own queues (Linux) it imports drawings too:
    // "Open\u2026" shows and is measured.
    if (OwnQueues) d.ImportDrawing = [](const std::string&, const std::string&) { return std::string(); };
    if (OwnQueues) d.AddQueueDialog = [](uintptr_t, const QueueDialogRequest&) { return false; };
    form_ = std::make_unique<TMainFrm>(context_.Get(), d);
    form_->Show();
  }
  ~MainWindowUnderTest() {
    form_.reset();
    progress_.reset();
    context_ = {};
    platform_.reset();
    ui::InstallApplication(nullptr);
  }
  TMainFrm& Form() { return *form_; }
  // Its queues; set hooks before the first activation runs.
  FakeSpooler& Spooler() { return *spooler_; }
  // The first activation has filled the printer list and drawn a preview.
  bool Started() const { return !form_->FFirstActivation; }

 private:
  std::optional<PlatformScope> platform_;
  TestContext context_;
  FakeSpooler* spooler_ = nullptr;
  FakeVersion version_;
  std::unique_ptr<TProgressFrm> progress_;
  std::unique_ptr<TMainFrm> form_;
};

}  // namespace testsupport
