// gen_Figure: the parts that figures seen from above are built from (cut-out
// animation): outlined blobs and limbs, drawn back to front, each with a dark
// rim so the silhouette reads on any ground.
#pragma once

#include "content/gen_Image.h"

#include <functional>
#include <string>

constexpr double Pi = 3.14159265358979323846;

// Rim width of every part, in canvas pixels. Drawings change it as they go;
// the job runner puts it back to the default before each job, so a picture
// never depends on which job ran before it on the same thread.
constexpr double DefaultRimWidth = 2.5;
inline thread_local double RimWidth = DefaultRimWidth;

void BlobPath(cairo_t* Cr, double X, double Y, double Rx, double Ry, double Angle = 0.0);
// Fills the current path with C inside a dark rim.
void FillRimmed(cairo_t* Cr, TColour C);
void Blob(cairo_t* Cr, double X, double Y, double Rx, double Ry, TColour C, double Angle = 0.0);
// A limb from (X0, Y0) to (X1, Y1), Radius thick, with round ends.
void Limb(cairo_t* Cr, double X0, double Y0, double X1, double Y1, double Radius, TColour C);
// Two segments: shoulder to elbow to hand.
void Limb2(cairo_t* Cr, double X0, double Y0, double X1, double Y1, double X2, double Y2, double Radius, TColour C);
// A soft highlight of moonlight on a round part, from the top-left.
void Sheen(cairo_t* Cr, double X, double Y, double Rx, double Ry, double Alpha = 0.35);

// Smooth step from 0 at A to 1 at B.
double Ease(double A, double B, double T);
double Lerp(double A, double B, double T);

// Draws Count frames of one run with Draw(canvas, frame, count) and writes
// them under the run's names, colour-keyed or on black, adding each to a
// contact sheet called SheetName.
enum TFrameStyle { fsKeyed, fsOnBlack, fsWithMask };
struct TFrameRun;
void EmitRun(const TFrameRun& Run, int32_t Size, TFrameStyle Style, const std::string& SheetName,
             const std::function<void(TCanvas&, int32_t, int32_t)>& Draw);
