/*
 * Draws the player's two sprite layers, legs and body, on 96-pixel canvases with the origin moved
 * to the centre, and saves a standing frame of each plus a looping run. Both drawers turn Phase
 * into S = sin(2π·Phase), so legs and body swing on the same beat, and Standing forces S to 0.
 */
#include "content/gen_Player.h"

#include "content/gen_Figure.h"
#include "game/unt_DataFiles.h"

#include <cmath>

namespace {

constexpr int32_t FrameSize = 96;
// The hunter's blue coat sets the player apart from every enemy colour.
constexpr TColour Coat = Hex(0x4a6cc0), CoatDark = Hex(0x2c4383), Scarf = Hex(0xffa630), Hair = Hex(0x6b3a1f);
constexpr TColour Boot = Hex(0x3a2616), Steel = Hex(0xb9c3d6);

void Legs(TCanvas& C, double Phase, bool Standing) {
  cairo_t* Cr = C.Cr;
  cairo_translate(Cr, FrameSize / 2.0, FrameSize / 2.0);
  const double S = Standing ? 0.0 : std::sin(2 * Pi * Phase);
  for (int32_t Side = -1; Side <= 1; Side += 2) {
    const double Stride = S * Side;
    // Side -1 and 1 take opposite strides: at Phase 0.25, S = 1 puts the right foot at y = -20 and
    // the left at y = 24.
    const double Fx = Side * 8.5, Fy = 2 - 22 * Stride;
    Limb(Cr, Side * 7, 2, Fx, Fy, 5.5, CoatDark);
    // The boot sits 3 pixels up the frame on the forward foot and 0.9 on the trailing one.
    Blob(Cr, Fx, Fy - 3 * (Stride > 0 ? 1 : 0.3), 5.5, 8, Boot);
    Sheen(Cr, Fx, Fy - 3, 4, 6, 0.25);
  }
}

void Body(TCanvas& C, double Phase, bool Standing) {
  cairo_t* Cr = C.Cr;
  cairo_translate(Cr, FrameSize / 2.0, FrameSize / 2.0);
  const double S = Standing ? 0.0 : std::sin(2 * Pi * Phase);
  // The body sways up to 0.07 radians with the stride, and everything drawn after turns with it.
  cairo_rotate(Cr, 0.07 * S);
  // Coat tails behind the shoulders.
  cairo_move_to(Cr, -17, 2);
  cairo_curve_to(Cr, -19, 14, -12 + 2 * S, 22, -4, 22 + 2 * S);
  cairo_line_to(Cr, 4, 22 - 2 * S);
  cairo_curve_to(Cr, 12 + 2 * S, 22, 19, 14, 17, 2);
  cairo_close_path(Cr);
  FillRimmed(Cr, CoatDark);
  // Both hands on the gun, pointing up the frame.
  const double Bob = 1.5 * S;
  // Bob moves gun, arms and hands together by up to 1.5 pixels; shoulders and head come later so
  // they cover the arm roots.
  Limb(Cr, -2, -24 + Bob, -2, -44 + Bob, 3.2, Steel);
  Limb(Cr, 2, -22 + Bob, 2, -40 + Bob, 2.6, Hex(0x6d7689));
  Blob(Cr, 0, -44 + Bob, 2.6, 2, pal::Amber);
  Limb(Cr, 0, -12 + Bob, 0, -25 + Bob, 4, pal::Wood);
  Limb2(Cr, -16, -4, -12, -14 + Bob, -3, -22 + Bob, 4.5, Coat);
  Limb2(Cr, 16, -4, 11, -12 + Bob, 3, -16 + Bob, 4.5, Coat);
  Blob(Cr, -3, -22 + Bob, 4, 4, pal::Skin);
  Blob(Cr, 3, -16 + Bob, 4, 4, pal::Skin);
  // Shoulders and the scarf.
  Blob(Cr, 0, 0, 19, 11, Coat);
  Sheen(Cr, 0, 0, 17, 9, 0.3);
  Blob(Cr, 0, -3, 10, 6, Scarf);
  Limb(Cr, 6, -1, 10 - 2 * S, 14, 2.6, Scarf);
  // Head: hair seen from above, a bit of face toward the front.
  Blob(Cr, 0, -4, 9, 9.5, Hair);
  SetColour(Cr, pal::Skin);
  BlobPath(Cr, 0, -11, 5.5, 2.5);
  cairo_fill(Cr);
  Sheen(Cr, 0, -4, 8, 8, 0.35);
}

} // namespace

void GeneratePlayer() {
  {
    TCanvas C(FrameSize, FrameSize);
    Legs(C, 0, true);
    SaveKeyed(C, DataPlayerLegsStand);
  }
  {
    TCanvas C(FrameSize, FrameSize);
    Body(C, 0, true);
    SaveKeyed(C, DataPlayerBodyStand);
  }
  // Frame i of n gets Phase i / n, so the run covers one stride cycle without repeating its first
  // frame at the end.
  EmitRun(PlayerLegsRun, FrameSize, fsKeyed, "player-legs",
          [](TCanvas& C, int32_t i, int32_t n) { Legs(C, static_cast<double>(i) / n, false); });
  EmitRun(PlayerBodyRun, FrameSize, fsKeyed, "player-body",
          [](TCanvas& C, int32_t i, int32_t n) { Body(C, static_cast<double>(i) / n, false); });
}
