/*
 * Loads the queue's orientation flags, repeat settings and knife settings from Fields into a form
 * and runs it modally. Only when the user confirms does it write every control back into Fields;
 * on Cancel, Fields is left exactly as it came. Orientation bits other than rotation and mirroring
 * pass through unchanged. The repeat gap is converted between plotter steps and millimetres on the
 * way in and out, while the knife values stay in millimetres throughout.
 */
#include "gui/CutterDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QWidget>

#include <algorithm>

#include "settings/CutterDriver.h"

bool ShowCutterDialog(uintptr_t Owner, const std::string& Queue, CutterDialogFields& Fields) {
  QWidget* owner = reinterpret_cast<QWidget*>(Owner);
  QDialog dlg(owner);
  dlg.setWindowTitle(QString::fromLocal8Bit((Queue + " Properties").c_str()));
  auto* form = new QFormLayout(&dlg);
  auto* rotation = new QComboBox(&dlg);
  rotation->addItems({"0 degrees", "90 degrees", "180 degrees", "270 degrees"});
  const uint32_t f = Fields.OrientationFlags;
  // The combo's item order matches rot[] further down, so the index read back maps to the same
  // rotation flag.
  rotation->setCurrentIndex(cutter::QuarterTurns(f));
  auto* mirrorX = new QCheckBox("Mirror X", &dlg);
  mirrorX->setChecked(f & cutter::kMirrorX);
  auto* mirrorY = new QCheckBox("Mirror Y", &dlg);
  mirrorY->setChecked(f & cutter::kMirrorY);
  auto* count = new QSpinBox(&dlg);
  count->setRange(1, 999);
  // A stored count of 0 or less shows as 1, so confirming always writes at least 1.
  count->setValue(std::max(Fields.RepeatCount, 1));
  // The gap is kept in plotter steps, 40 to the millimetre.
  auto* gap = new QDoubleSpinBox(&dlg);
  gap->setRange(0, 10000);
  gap->setDecimals(1);
  gap->setSuffix(" mm");
  // For example, a stored gap of 400 steps shows as 10.0 mm.
  gap->setValue(Fields.RepeatGap / 40.0);
  form->addRow("Rotation", rotation);
  form->addRow("", mirrorX);
  form->addRow("", mirrorY);
  form->addRow("Repeat count", count);
  form->addRow("Repeat gap", gap);
  // Where the cut goes, so a user can find it.
  if (!Fields.Port.empty()) {
    auto* port = new QLabel(QString::fromLocal8Bit(Fields.Port.c_str()), &dlg);
    port->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow("Port", port);
  }
  if (!Fields.OutputFolder.empty()) {
    auto* folder = new QLabel(QString::fromLocal8Bit(Fields.OutputFolder.c_str()), &dlg);
    folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow("Cut files go to", folder);
  }

  // The knife's settings belong to the queue, whichever properties are edited.
  auto* knife = new QGroupBox("Knife (kept with the queue)", &dlg);
  auto* knifeForm = new QFormLayout(knife);
  // Each knife spin box runs from 0 to Max. When Off is given, that text replaces the display of
  // the minimum, so 0 reads as "Off" instead of "0 mm".
  auto mm = [&](const char* Name, double Max, int Decimals, double Step, double Value,
                const char* Off) {
    auto* box = new QDoubleSpinBox(knife);
    box->setObjectName(Name);
    box->setRange(0, Max);
    box->setDecimals(Decimals);
    box->setSingleStep(Step);
    box->setSuffix(" mm");
    if (Off) box->setSpecialValueText(Off);
    // setValue clamps a stored value into the range, so a value above Max is shown and written
    // back as Max.
    box->setValue(Value);
    return box;
  };
  const support::CutSettings& c = Fields.Cut;
  auto* overcut = mm("overcut", 5, 2, 0.1, c.OvercutMm, "Off");
  auto* offset = mm("bladeOffset", 2, 2, 0.05, c.BladeOffsetMm, "Off (tangential knife)");
  auto* corner = new QDoubleSpinBox(knife);
  corner->setObjectName("cornerAngle");
  corner->setRange(0, 180);
  corner->setDecimals(0);
  corner->setSuffix(QString::fromUtf8("\u00b0"));
  corner->setValue(c.CornerAngleDeg);
  auto* order = new QComboBox(knife);
  order->setObjectName("cutOrder");
  order->addItems({"Inner first, shortest travel", "As in the file"});
  // Only File selects the second item; any other ordering shows as the first.
  order->setCurrentIndex(c.Order == support::CutOrdering::File ? 1 : 0);
  auto* border = mm("weedBorder", 100, 1, 1, c.WeedBorderMm, "Off");
  auto* after = new QComboBox(knife);
  after->setObjectName("afterJob");
  after->addItems({"Feed past the work", "Return to the origin", "Stay where the cut ends"});
  // The enum value is used directly as the item index here and converted back on accept, so the
  // item order must follow AfterCut's values.
  after->setCurrentIndex(int(c.After));
  auto* feed = mm("feed", 1000, 0, 5, c.FeedMm, nullptr);
  knifeForm->addRow("Overcut", overcut);
  knifeForm->addRow("Blade offset", offset);
  knifeForm->addRow("Swivel at turns over", corner);
  knifeForm->addRow("Cut order", order);
  knifeForm->addRow("Weed border", border);
  knifeForm->addRow("After the job", after);
  knifeForm->addRow("Feed", feed);
  // Settings that do nothing as things stand are greyed out.
  auto follow = [=] {
    // A blade offset of 0, shown as "Off (tangential knife)", greys out the swivel angle.
    corner->setEnabled(offset->value() > 0);
    feed->setEnabled(after->currentIndex() == int(support::AfterCut::Feed));
  };
  follow();
  QObject::connect(offset, &QDoubleSpinBox::valueChanged, &dlg, follow);
  QObject::connect(after, &QComboBox::currentIndexChanged, &dlg, follow);
  form->addRow(knife);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
  form->addRow(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  // Cancel or closing the window returns here, before anything is written.
  if (dlg.exec() != QDialog::Accepted) return false;
  // Clears only the three rotation bits and the two mirror bits, keeping every other bit of the
  // original flags.
  uint32_t out = f & ~(cutter::kRotate90 | cutter::kRotate180 | cutter::kRotate270 |
                       cutter::kMirrorX | cutter::kMirrorY);
  const uint32_t rot[] = {0, cutter::kRotate90, cutter::kRotate180, cutter::kRotate270};
  out |= rot[rotation->currentIndex()];
  if (mirrorX->isChecked()) out |= cutter::kMirrorX;
  if (mirrorY->isChecked()) out |= cutter::kMirrorY;
  Fields.OrientationFlags = out;
  Fields.RepeatCount = count->value();
  // Rounds to the nearest step: 10.0 mm gives 400.5, which truncates to 400.
  Fields.RepeatGap = int32_t(gap->value() * 40 + 0.5);
  support::CutSettings& knifeOut = Fields.Cut;
  knifeOut.OvercutMm = overcut->value();
  knifeOut.BladeOffsetMm = offset->value();
  knifeOut.CornerAngleDeg = corner->value();
  // Only the second item means File; the first maps to InnerFirst.
  knifeOut.Order = order->currentIndex() == 1 ? support::CutOrdering::File : support::CutOrdering::InnerFirst;
  knifeOut.WeedBorderMm = border->value();
  knifeOut.After = support::AfterCut(after->currentIndex());
  knifeOut.FeedMm = feed->value();
  return true;
}
