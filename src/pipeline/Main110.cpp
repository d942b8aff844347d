#include "pipeline/Main110.h"

#include <cmath>

#include "base/Canvas.h"
#include "pipeline/PipelineHost.h"
#include "pipeline/PreviewMargin.h"
#include "support/Exceptions.h"

namespace {

// trunc toward zero into 32 bits; a value that does not fit is an invalid
// operation rather than a wrapped coordinate. The conversion goes through
// double (fast) and is corrected where rounding to double crossed a whole
// number, so the result is that of the extended value.
inline int32_t TruncPixel(long double v) {
  if (!(v > -2147483649.0L && v < 2147483648.0L)) throw support::EInvalidOp();
  int64_t t = static_cast<int64_t>(static_cast<double>(v));
  if (v >= 0) {
    if (static_cast<long double>(t) > v) --t;
  } else if (static_cast<long double>(t) < v) {
    ++t;
  }
  return static_cast<int32_t>(t);
}

// The system's overflow and invalid-operation errors for a result that is
// not finite (the check itself stays inline: it runs for every point).
inline long double Finite(long double v) {
  if (!std::isfinite(v)) support::Checked(v);
  return v;
}

inline bool SamePoint(const TRealPoint& a, const TRealPoint& b) { return a.X == b.X && a.Y == b.Y; }

// Outline colours too pale for the white preview are drawn grey.
inline uint32_t PreviewPenColor(int32_t Color) {
  uint32_t c = static_cast<uint32_t>(Color);
  if ((c & 0xFF) > 200 && ((c >> 8) & 0xFF) > 200 && ((c >> 16) & 0xFF) > 200) return 0xC8C8C8;
  return c;
}

}  // namespace

Tmain110form::Tmain110form(Toption& Options, TPrinter& Printer) : FOptions(Options), FPrinter(Printer) {}
Tmain110form::~Tmain110form() = default;

void Tmain110form::ReadNodeFile(const std::string& Path) { pipeline::ReadNodeFileInto(Path, FNodes); }

void Tmain110form::DrawAllNodes() {
  // The extents pass works out each curve's handle directions once; the
  // drawing pass that follows takes them from there.
  const bool extents = FMode == 0 || FMode == 1;
  if (extents) FDirections.resize(FNodes.size());
  // By index: a handler run from the message pump may read the file again.
  for (size_t i = 0; i < FNodes.size(); ++i) {
    TFastList& r = FNodes[i];
    pipeline::THandleDirections d;
    if (r.Typ == 0) {
      r.Next = r.Anch;
    } else if (extents || i >= FDirections.size()) {
      d = pipeline::HandleDirections(r);
      if (i < FDirections.size()) FDirections[i] = d;
    } else {
      d = FDirections[i];
    }
    DrawRecord(r, d);
  }
}

void Tmain110form::TurnQuarter(TRealPoint& P) {
  long double x = P.X;
  P.X = P.Y;
  P.Y = -x;
}

void Tmain110form::GrowExtents(const TRealPoint& Raw, const TRealPoint& View) {
  if (FMode == 0) {
    FRawMin = FRawMax = Raw;
    FViewMin = FViewMax = View;
    FMode = 1;
    return;
  }
  if (Raw.X > FRawMax.X) FRawMax.X = Raw.X;
  if (Raw.X < FRawMin.X) FRawMin.X = Raw.X;
  if (Raw.Y > FRawMax.Y) FRawMax.Y = Raw.Y;
  if (Raw.Y < FRawMin.Y) FRawMin.Y = Raw.Y;
  if (View.X > FViewMax.X) FViewMax.X = View.X;
  if (View.X < FViewMin.X) FViewMin.X = View.X;
  if (View.Y > FViewMax.Y) FViewMax.Y = View.Y;
  if (View.Y < FViewMin.Y) FViewMin.Y = View.Y;
}

void Tmain110form::DrawNode(int32_t VNum, int32_t Typ, TRealPoint Anch, TRealPoint Left,
                            TRealPoint Right, TRealPoint& Next, int32_t Color) {
  TFastList r;
  r.Anch = Anch;
  r.Left = Left;
  r.Right = Right;
  r.Next = Typ != 0 ? Next : Anch;
  Next = r.Next;
  r.VNum = VNum;
  r.Typ = Typ;
  r.Color = Color;
  DrawRecord(r, Typ != 0 ? pipeline::HandleDirections(r) : pipeline::THandleDirections{});
}

// R by value: drawing pumps window messages, which may read the node list anew.
void Tmain110form::DrawRecord(TFastList R, const pipeline::THandleDirections& D) {
  TRealPoint c1 = R.Anch, c2 = R.Anch;
  const TRealPoint& Anch = R.Anch;
  const TRealPoint& Next = R.Next;
  if (R.Typ != 0) {
    // The handles' ends in extended precision: a quarter turn's exact zero
    // leaves the coordinate exactly as it was, as pixel positions rely on.
    pipeline::ControlPoints(R, D, c1, c2);
    c1 = {Finite(c1.X), Finite(c1.Y)};
    c2 = {Finite(c2.X), Finite(c2.Y)};
  }
  const TRealPoint* src[4] = {&Anch, &c1, &c2, &Next};
  for (int k = 0; k < 4; ++k) {
    FRawPts[k].X = Finite(src[k]->X);
    FRawPts[k].Y = -Finite(src[k]->Y);
    TRealPoint v = FRawPts[k];
    if (FMirrorX) v.X = -v.X;
    if (FMirrorY) v.Y = -v.Y;
    if (FRotation >= 90) TurnQuarter(v);
    if (FRotation >= 180) TurnQuarter(v);
    if (FRotation >= 270) TurnQuarter(v);
    FViewPts[k] = v;
  }
  if (FMode == 0 || FMode == 1) {
    for (int k = 0; k < 4; ++k) GrowExtents(FRawPts[k], FViewPts[k]);
  } else if (FMode == 2 || FMode == 3) {
    if (FMode == 3 && FPrinterCanvas) FPrinterCanvas->SetPenColor(static_cast<uint32_t>(R.Color));
    if (FPreviewCanvas) FPreviewCanvas->SetPenColor(PreviewPenColor(R.Color));
    DrawStage(R.VNum);
  }
  ++FNodeCount;
}

void Tmain110form::DrawStage(int32_t VNum) {
  for (int k = 0; k < 4; ++k) {
    long double dx = FRawPts[k].X - FRawMin.X;
    long double dy = FRawPts[k].Y - FRawMin.Y;
    if (FLargePlot) {
      dx /= 2;
      dy /= 2;
    }
    FDevPix[k].X = TruncPixel(dx * FDpi) + 1;
    FDevPix[k].Y = TruncPixel(dy * FDpi) + 1;
    FViewPix[k].X = TruncPixel((FViewPts[k].X - FViewMin.X) * FScale.X) + pipeline::kPreviewMargin;
    FViewPix[k].Y = TruncPixel((FViewPts[k].Y - FViewMin.Y) * FScale.Y) + pipeline::kPreviewMargin;
  }
  ui::Canvas* canvases[2] = {FMode == 3 ? FPrinterCanvas : nullptr, FPreviewCanvas};
  const std::array<TPixelPoint, 4>* pix[2] = {&FDevPix, &FViewPix};
  bool straight = SamePoint(FRawPts[0], FRawPts[1]) && SamePoint(FRawPts[2], FRawPts[3]);
  for (int i = 0; i < 2; ++i) {
    ui::Canvas* c = canvases[i];
    if (!c) continue;
    const auto& p = *pix[i];
    if (straight) {
      if (VNum == 1)
        c->MoveTo(p[0].X, p[0].Y);
      else
        c->LineTo(p[3].X, p[3].Y);
    } else {
      if (VNum != 1) c->LineTo(p[0].X, p[0].Y);
      c->PolyBezier(p.data());
      c->MoveTo(p[3].X, p[3].Y);
    }
  }
  if (FPaintCounter < 0 || FPaintCounter > 30) {
    if (FPreviewCanvas) FPreviewCanvas->Repaint();
    if (FHost) {
      FHost->ProcessMessages();
      if (FHost->CancelRequested()) throw support::Exception("the window was closed during the drawing");
    }
    FPaintCounter = 0;
  } else {
    ++FPaintCounter;
  }
}
