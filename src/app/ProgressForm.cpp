/*
 * Builds the transmit progress window and keeps a process-wide pointer to the first one made,
 * which its destructor clears. SetProgress maps a fraction onto the bar's 0 to 1000 range and
 * pumps the message loop so the bar repaints before returning.
 */
#include "app/ProgressForm.h"

#include <cmath>

#include "ui/Application.h"

namespace {
TProgressFrm* g_progress = nullptr;
}

TProgressFrm* GetProgressForm() { return g_progress; }

TProgressFrm::TProgressFrm() : ui::Form("ProgressFrm") {
  SetBounds(33, 116, 586, 67);
  SetCaption("Transmit Progress");
  SetStayOnTop(true);
  SetFontHeight(-11);
  ProgressBar = Make<ui::ProgressBar>(this, "ProgressBar");
  ProgressBar->SetAlign(ui::Align::Client);
  ProgressBar->SetRange(0, 1000);
  ProgressBar->SetPosition(500);
  // Only the first window registers, so later instances never replace it in GetProgressForm.
  if (!g_progress) g_progress = this;
}

TProgressFrm::~TProgressFrm() {
  if (g_progress == this) g_progress = nullptr;
}

void TProgressFrm::SetProgress(double Fraction) {
  FFraction = Fraction;
  ProgressBar->SetMax(1000);
  // A fraction out of range (or not a number) pins the bar at an end.
  const double scaled = std::floor(Fraction * 1000);
  int position = 0;
  if (scaled >= 1000)
    position = 1000;
  else if (scaled > 0)
    position = int(scaled);
  ProgressBar->SetPosition(position);
  if (auto* app = ui::GetApplication()) app->ProcessMessages();
}
