// The transmit progress window: one smooth bar, always on top.
#pragma once
#include "ui/Controls.h"

class TProgressFrm : public ui::Form {
 public:
  TProgressFrm();
  ~TProgressFrm() override;

  ui::ProgressBar* ProgressBar;
  double FFraction = 0;

  // Shows Fraction (0 to 1) at once: the bar repaints before this returns.
  void SetProgress(double Fraction);
};

// The progress window made at start, none before.
TProgressFrm* GetProgressForm();
