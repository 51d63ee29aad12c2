/*
 * Builds the parts of figures seen from above, using a shared pattern: lay a Cairo path, paint it
 * wide in ink, then paint it narrower in its colour, so a dark rim of RimWidth shows around each
 * part. Parts drawn later cover earlier ones. RimWidth is read at the moment each part is painted,
 * so changing it affects only the parts drawn after the change. Ease and Lerp time the animation,
 * and EmitRun draws each frame of a run on a fresh canvas, saves it and adds it to a contact
 * sheet.
 */
#include "content/gen_Figure.h"

#include "game/unt_DataFiles.h"

#include <algorithm>
#include <cmath>

// The unit circle is drawn under a rotate and scale, and the path keeps that shape after
// cairo_restore. Radii are held at 0.01 or more because a zero scale would make Cairo's matrix
// singular.
void BlobPath(cairo_t* Cr, double X, double Y, double Rx, double Ry, double Angle) {
  cairo_save(Cr);
  cairo_translate(Cr, X, Y);
  cairo_rotate(Cr, Angle);
  cairo_scale(Cr, std::max(Rx, 0.01), std::max(Ry, 0.01));
  cairo_new_sub_path(Cr);
  cairo_arc(Cr, 0, 0, 1, 0, 2 * Pi);
  cairo_restore(Cr);
}

// The stroke is twice RimWidth wide and centred on the edge; the fill then covers its inner half.
// With RimWidth 2.5 the stroke is 5 wide and 2.5 pixels of ink stay visible outside.
void FillRimmed(cairo_t* Cr, TColour C) {
  SetColour(Cr, pal::Ink);
  cairo_set_line_width(Cr, RimWidth * 2);
  cairo_set_line_join(Cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke_preserve(Cr);
  SetColour(Cr, C);
  cairo_fill(Cr);
}

void Blob(cairo_t* Cr, double X, double Y, double Rx, double Ry, TColour C, double Angle) {
  BlobPath(Cr, X, Y, Rx, Ry, Angle);
  FillRimmed(Cr, C);
}

namespace {

// The path drawn as a round stroke of colour C with an ink rim.
void StrokeInked(cairo_t* Cr, double Radius, TColour C) {
  // The ink pass is 2 × RimWidth wider than the colour pass, so RimWidth of ink shows on each
  // side. For example, Radius 3 and rim 2.5 give an 11-wide ink stroke under a 6-wide colour
  // stroke.
  cairo_set_line_cap(Cr, CAIRO_LINE_CAP_ROUND);
  SetColour(Cr, pal::Ink);
  cairo_set_line_width(Cr, Radius * 2 + RimWidth * 2);
  cairo_stroke_preserve(Cr);
  SetColour(Cr, C);
  cairo_set_line_width(Cr, Radius * 2);
  cairo_stroke(Cr);
}

} // namespace

void Limb(cairo_t* Cr, double X0, double Y0, double X1, double Y1, double Radius, TColour C) {
  cairo_move_to(Cr, X0, Y0);
  cairo_line_to(Cr, X1, Y1);
  StrokeInked(Cr, Radius, C);
}

void Limb2(cairo_t* Cr, double X0, double Y0, double X1, double Y1, double X2, double Y2, double Radius, TColour C) {
  // A round join keeps the elbow from showing a mitred point.
  cairo_set_line_join(Cr, CAIRO_LINE_JOIN_ROUND);
  cairo_move_to(Cr, X0, Y0);
  cairo_line_to(Cr, X1, Y1);
  cairo_line_to(Cr, X2, Y2);
  StrokeInked(Cr, Radius, C);
}

void Sheen(cairo_t* Cr, double X, double Y, double Rx, double Ry, double Alpha) {
  cairo_save(Cr);
  // The centre moves up and left by 30% of each radius. The gradient is laid out in unit space, so
  // it fades to clear at 0.8 of Rx and Ry.
  cairo_translate(Cr, X - Rx * 0.3, Y - Ry * 0.3);
  cairo_scale(Cr, std::max(Rx, 0.01), std::max(Ry, 0.01));
  cairo_pattern_t* G = cairo_pattern_create_radial(0, 0, 0, 0, 0, 0.8);
  cairo_pattern_add_color_stop_rgba(G, 0, 1, 1, 0.95, Alpha);
  cairo_pattern_add_color_stop_rgba(G, 1, 1, 1, 0.95, 0);
  cairo_set_source(Cr, G);
  cairo_arc(Cr, 0, 0, 0.8, 0, 2 * Pi);
  cairo_fill(Cr);
  cairo_pattern_destroy(G);
  cairo_restore(Cr);
}

// When A equals B the result is a hard step, which avoids a division by zero. Otherwise the
// position is clamped to 0..1 and smoothed, so A=0, B=10, T=5 gives 0.5, and T=2.5 gives 0.15625.
double Ease(double A, double B, double T) {
  if (B == A)
    return T >= B ? 1.0 : 0.0;
  const double U = std::clamp((T - A) / (B - A), 0.0, 1.0);
  return U * U * (3 - 2 * U);
}

double Lerp(double A, double B, double T) { return A + (B - A) * T; }

// Each frame gets a new, clear canvas. fsWithMask passes an empty mask name, so only the colour
// picture is written. The sheet is written once, after the last frame.
void EmitRun(const TFrameRun& Run, int32_t Size, TFrameStyle Style, const std::string& SheetName,
             const std::function<void(TCanvas&, int32_t, int32_t)>& Draw) {
  TSheet Sheet(SheetName);
  for (int32_t i = 0; i < Run.Count; ++i) {
    TCanvas C(Size, Size);
    Draw(C, i, Run.Count);
    const std::string Name = FrameFileName(Run, i);
    if (Style == fsKeyed)
      SaveKeyed(C, Name);
    else if (Style == fsOnBlack)
      SaveOnBlack(C, Name);
    else
      SaveWithMask(C, Name, "");
    AddToSheet(Sheet, C);
  }
  WriteSheet(Sheet);
}
