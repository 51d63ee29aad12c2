/*
 * Draws the game's bullets, weapon icons, explosion frames and bonus pictures with cairo on
 * TCanvas pictures, and saves each under the file name taken from the BulletMedia, ExplosionMedia
 * and BonusPictures tables. GenerateBullets, GenerateExplosions and GenerateBonuses are the entry
 * points; each builds a canvas, calls a drawing routine, and saves the result in keyed, on-black
 * or masked form. The drawing routines share the global RimWidth: those that change it set it back
 * to 2.5 at the end, so later pictures start from that width. Random placement uses TRng seeded
 * with fixed numbers or a fixed name.
 */
#include "content/gen_Effects.h"

#include "content/gen_Figure.h"
#include "content/gen_Random.h"
#include "content/gen_Text.h"
#include "game/unt_DataFiles.h"

#include <algorithm>
#include <cmath>

namespace {

// Fills a disc of radius R with a radial gradient, from Inner at InnerAlpha in the centre to a
// fully transparent Outer at the rim. The pattern is destroyed once the fill has used it.
void RadialGlow(cairo_t* Cr, double X, double Y, double R, TColour Inner, double InnerAlpha, TColour Outer) {
  cairo_pattern_t* G = cairo_pattern_create_radial(X, Y, 0, X, Y, R);
  cairo_pattern_add_color_stop_rgba(G, 0, Inner.R, Inner.G, Inner.B, InnerAlpha);
  cairo_pattern_add_color_stop_rgba(G, 1, Outer.R, Outer.G, Outer.B, 0);
  cairo_set_source(Cr, G);
  cairo_arc(Cr, X, Y, R, 0, 2 * Pi);
  cairo_fill(Cr);
  cairo_pattern_destroy(G);
}

// ---- Bullets ------------------------------------------------------------------------

void EmberShot(TCanvas& C) { // kind 0: a hot tracer pointing up
  cairo_t* Cr = C.Cr;
  // A thinner rim suits the 32-pixel picture; the width is restored before returning.
  RimWidth = 1.5;
  Limb(Cr, 16, 12, 16, 27, 3.2, pal::Ember);
  Limb(Cr, 16, 7, 16, 20, 4.2, pal::Orange);
  Limb(Cr, 16, 6, 16, 15, 2.4, pal::Flame);
  RimWidth = 2.5;
}

void MudBall(TCanvas& C) {
  cairo_t* Cr = C.Cr;
  RimWidth = 1.5;
  Blob(Cr, 16, 17, 10, 11, pal::Mud);
  Blob(Cr, 9, 24, 3, 4, pal::MudDark);
  Blob(Cr, 22, 25, 2.5, 3.5, pal::MudDark);
  Blob(Cr, 13, 13, 4, 3, pal::MudLight);
  RimWidth = 2.5;
}

void Globual(TCanvas& C) { // its own mask: a blue-white plasma ball
  cairo_t* Cr = C.Cr;
  // A wide faint glow under a small bright one gives the soft edge. The picture is saved on black,
  // so no key colour is needed.
  RadialGlow(Cr, 32, 32, 30, pal::Plasma, 0.7, pal::Plasma);
  RadialGlow(Cr, 32, 32, 16, {0.92, 0.98, 1.0}, 1.0, pal::Plasma);
  SetColour(Cr, {0.85, 0.95, 1.0}, 0.9);
  cairo_set_line_width(Cr, 1.6);
  // Five curved arcs spaced 72° apart run from radius 8 out to radius 26.
  for (int32_t k = 0; k < 5; ++k) {
    const double A = k * 2 * Pi / 5;
    cairo_move_to(Cr, 32 + std::cos(A) * 8, 32 + std::sin(A) * 8);
    cairo_curve_to(Cr, 32 + std::cos(A + 0.5) * 16, 32 + std::sin(A + 0.5) * 16, 32 + std::cos(A - 0.3) * 20,
                   32 + std::sin(A - 0.3) * 20, 32 + std::cos(A) * 26, 32 + std::sin(A) * 26);
    cairo_stroke(Cr);
  }
}

void HexFire(TCanvas& C) { // kind 3: a heavy fireball with a flame tail
  cairo_t* Cr = C.Cr;
  // Six glows, with T going from 0 to 1 in steps of 0.2, move down from y = 30 to 56. They shrink
  // from radius 14 to 6 and fade from alpha 0.8 to 0.3, giving the tail below the head drawn next.
  for (int32_t k = 0; k < 6; ++k) {
    const double T = k / 5.0;
    RadialGlow(Cr, 32 + 3 * std::sin(k * 1.7), 30 + T * 26, 14 - T * 8, pal::Orange, 0.8 - T * 0.5, pal::Ember);
  }
  RadialGlow(Cr, 32, 26, 22, pal::Amber, 0.9, pal::Ember);
  RadialGlow(Cr, 32, 24, 12, {1, 1, 0.85}, 1.0, pal::Flame);
}

void Spark(TCanvas& C) { // kind 4: small violet-white spark
  cairo_t* Cr = C.Cr;
  RimWidth = 1.2;
  // An eight-point star with long points up, down, left and right.
  Polygon(Cr, {{16, 3}, {20, 14}, {28, 16}, {20, 19}, {16, 29}, {12, 19}, {4, 16}, {12, 14}});
  FillRimmed(Cr, Hex(0xc9a8ff));
  Blob(Cr, 16, 15, 3.5, 4.5, Hex(0xf6efff));
  RimWidth = 2.5;
}

void SoulBomb(TCanvas& C, int32_t Frame) { // kind 5: a rune-lit bomb, its fuse flickering
  cairo_t* Cr = C.Cr;
  RimWidth = 1.5;
  Blob(Cr, 16, 18, 10.5, 10.5, Hex(0x27304a));
  Sheen(Cr, 16, 18, 9, 9, 0.4);
  // Frame 0 and frame 1 differ in rune colour, arc start (turned 0.8 rad per frame) and spark size
  // (3.5 against 5), which gives the flicker.
  SetColour(Cr, Frame == 0 ? pal::Plasma : Hex(0xe8f4ff));
  cairo_set_line_width(Cr, 1.8);
  cairo_arc(Cr, 16, 18, 6, Frame * 0.8, Frame * 0.8 + 4.2);
  cairo_stroke(Cr);
  Limb(Cr, 16, 8, 18, 3, 1.5, pal::Wood);
  const double R = Frame == 0 ? 3.5 : 5.0;
  Blob(Cr, 19, 3 + (Frame == 0 ? 0 : 0.5), R, R, Frame == 0 ? pal::Amber : pal::Flame);
  RimWidth = 2.5;
}

// ---- Weapon icons (drawn 0.2 x 0.2 of the screen from 0.85 down, so the
// lowest quarter is off the screen) -----------------------------------------------------

void IconFrame(cairo_t* Cr, const std::string& Name, TColour Accent) {
  // The name is drawn at x 64, y 70 of the 128×96 icon, with Accent as fill and Ink as outline.
  DrawOutlinedText(Cr, SansFace(), 15, Name, 64, 70, Accent, pal::Ink, 2.2);
}

void PistolIcon(TCanvas& C) {
  cairo_t* Cr = C.Cr;
  Limb(Cr, 30, 24, 84, 24, 5, Hex(0x8d97ab));
  Limb(Cr, 36, 30, 70, 30, 3, Hex(0x5a6275));
  Polygon(Cr, {{34, 22}, {46, 22}, {40, 50}, {26, 50}});
  FillRimmed(Cr, pal::Wood);
  Blob(Cr, 94, 24, 8, 5, pal::Flame);
  Blob(Cr, 92, 24, 4, 3, Hex(0xfffbe8));
  IconFrame(Cr, "EMBER GUN", pal::Amber);
}

void CannonIcon(TCanvas& C) {
  cairo_t* Cr = C.Cr;
  Polygon(Cr, {{24, 22}, {76, 18}, {90, 10}, {90, 40}, {76, 32}, {24, 32}});
  FillRimmed(Cr, Hex(0x9a6a3a));
  Limb(Cr, 30, 30, 22, 52, 5, pal::Wood);
  Blob(Cr, 104, 25, 12, 12, pal::Orange);
  Blob(Cr, 104, 25, 6, 6, pal::Flame);
  IconFrame(Cr, "HEX CANNON", pal::Orange);
}

void SparkIcon(TCanvas& C) {
  cairo_t* Cr = C.Cr;
  Limb(Cr, 18, 36, 88, 18, 3.5, Hex(0x3a2d52));
  Limb(Cr, 40, 32, 40, 48, 4, pal::Wood);
  for (int32_t k = 0; k < 4; ++k)
    Blob(Cr, 96 + k * 7, 16 - k * 2 + (k % 2) * 5, 3 - k * 0.4, 3 - k * 0.4, Hex(0xd8c2ff));
  Blob(Cr, 90, 17, 5, 5, Hex(0xf3ebff));
  IconFrame(Cr, "SPARK STAFF", Hex(0xd8c2ff));
}

void BombIcon(TCanvas& C) {
  cairo_t* Cr = C.Cr;
  Blob(Cr, 52, 32, 20, 20, Hex(0x27304a));
  Sheen(Cr, 52, 32, 18, 18, 0.4);
  SetColour(Cr, pal::Plasma);
  cairo_set_line_width(Cr, 3);
  cairo_arc(Cr, 52, 32, 11, 0.3, 4.8);
  cairo_stroke(Cr);
  Limb(Cr, 60, 14, 70, 6, 2.5, pal::Wood);
  Blob(Cr, 73, 6, 6, 5, pal::Flame);
  Blob(Cr, 90, 34, 7, 7, Hex(0x27304a));
  Blob(Cr, 104, 36, 5, 5, Hex(0x27304a));
  IconFrame(Cr, "SOUL BOMB", pal::Plasma);
}

// ---- Explosions ------------------------------------------------------------------------

// A fiery burst: a flash that swells into a ragged ring of flame and smoke.
void FireBurst(TCanvas& C, double T, uint32_t Seed, bool Sparks) {
  cairo_t* Cr = C.Cr;
  // Max is 46% of the width, so the outermost puffs, at up to 1.05 × 0.85 × Max plus their size,
  // stay near the picture's edge.
  const double Cx = C.W / 2.0, Cy = C.H / 2.0, Max = C.W * 0.46;
  TRng Rng{Seed};
  RimWidth = 1.2;
  const int32_t Puffs = 10;
  // T runs from 0 to 1 across the run: the ring of puffs widens while each puff shrinks from 0.3
  // to 0.08 of Max.
  const double Ring = Max * Lerp(0.25, 0.85, Ease(0, 1, T));
  for (int32_t p = 0; p < Puffs; ++p) {
    // Ten puffs sit evenly around the ring, each jittered by up to ±0.2 rad and ±20% in distance.
    const double A = p * 2 * Pi / Puffs + Uniform(Rng, -0.2, 0.2);
    const double R = Ring * Uniform(Rng, 0.8, 1.05), Size = Max * Lerp(0.3, 0.08, T) * Uniform(Rng, 0.7, 1.2);
    // Without sparks, the puffs darken from orange toward smoke grey as T grows.
    const TColour Colour = Sparks ? Mix(pal::Flame, Hex(0xfffbe6), 0.5) : Mix(pal::Orange, Hex(0x4a4052), Ease(0.3, 0.9, T));
    Blob(Cr, Cx + std::cos(A) * R, Cy + std::sin(A) * R, Size, Size, Colour);
  }
  const double Core = Max * Lerp(0.55, 0.0, Ease(0, 0.7, T));
  // The core shrinks to nothing by T = 0.7 and is left out once its radius is no more than a
  // pixel.
  if (Core > 1) {
    Blob(Cr, Cx, Cy, Core, Core, Sparks ? Hex(0xfff3b0) : pal::Amber);
    Blob(Cr, Cx, Cy, Core * 0.55, Core * 0.55, Hex(0xfffbe6));
  }
  if (Sparks)
    for (int32_t r = 0; r < 8; ++r) {
      // Eight rays, 45° apart and offset by 0.4 rad, move outward and shorten as T grows.
      const double A = r * Pi / 4 + 0.4, R0 = Max * Lerp(0.2, 0.7, T), R1 = R0 + Max * Lerp(0.35, 0.1, T);
      Limb(Cr, Cx + std::cos(A) * R0, Cy + std::sin(A) * R0, Cx + std::cos(A) * R1, Cy + std::sin(A) * R1, 1.6,
           pal::Flame);
    }
  RimWidth = 2.5;
}

// A splash flying up its frame and landing as a stain: a tight blob, then
// drops, then a spread, then the stain that lies on the ground.
void Splash(TCanvas& C, int32_t Frame, uint32_t Seed, TColour Main, TColour Dark) {
  cairo_t* Cr = C.Cr;
  const double Cx = C.W / 2.0, Cy = C.H / 2.0;
  TRng Rng{Seed};
  RimWidth = 1.0;
  // Spread grows with the frame (0.35, 0.57, 0.79), so the drops fly farther out in each of frames
  // 0 to 2.
  const double Spread = 0.35 + 0.22 * Frame;
  // Frame 3 is the stain lying on the ground; frames 0 to 2 are the splash in flight.
  if (Frame == 3) {
    std::vector<std::array<double, 3>> Drops;
    Blob(Cr, Cx, Cy, 15, 19, Dark, 0.1);
    Blob(Cr, Cx + 1, Cy - 2, 11, 14, Main, 0.1);
    for (int32_t d = 0; d < 14; ++d) {
      const double A = Uniform(Rng, 0, 2 * Pi), D = Uniform(Rng, 14, 29);
      const double R = Uniform(Rng, 1.5, 4.5);
      // Stain drops lie all around at distances of 14 to 29, stretched 10% vertically. Every third
      // drop (d = 0, 3, …) uses the dark colour.
      Blob(Cr, Cx + std::cos(A) * D, Cy + std::sin(A) * D * 1.1, R, R * 1.2, d % 3 ? Main : Dark, A);
    }
  } else {
    // The main blob rises 4 pixels and narrows by 2 per frame, while 8, 12 and then 16 drops fan
    // around straight up (-π/2 ± 1.3 rad).
    Blob(Cr, Cx, Cy + 6 - Frame * 4, 12 - Frame * 2, 12 - Frame, Main);
    for (int32_t d = 0; d < 8 + Frame * 4; ++d) {
      const double A = -Pi / 2 + Uniform(Rng, -1.3, 1.3), D = Uniform(Rng, 8, 30) * Spread;
      const double R = Uniform(Rng, 2, 5) * (1.2 - Frame * 0.15);
      Blob(Cr, Cx + std::cos(A) * D, Cy + std::sin(A) * D, R, R * 1.4, d % 3 ? Main : Dark, A + Pi / 2);
    }
  }
  RimWidth = 2.5;
}

void BoneChip(TCanvas& C, int32_t Frame) {
  cairo_t* Cr = C.Cr;
  // Drawing happens about the centre of the 32-pixel picture, turned 60° more for each frame.
  cairo_translate(Cr, 16, 16);
  cairo_rotate(Cr, Frame * Pi / 3);
  RimWidth = 1.2;
  Limb(Cr, -7, 0, 7, 0, 2.4, pal::Bone);
  Blob(Cr, -8, -1.5, 2.3, 2.3, pal::Bone);
  Blob(Cr, -8, 1.5, 2.3, 2.3, pal::Bone);
  Blob(Cr, 8, 0, 2.6, 2.6, pal::BoneShade);
  RimWidth = 2.5;
}

// The nuke's blast, its own mask: a blue-white shock ring racing outward.
void NukeBlast(TCanvas& C, double T) {
  cairo_t* Cr = C.Cr;
  const double Cx = C.W / 2.0, Cy = C.H / 2.0, Max = C.W * 0.49;
  // Fade stays 1 early on and drops toward 0.1 near the end, dimming both the glow and the ring.
  const double Fade = 1 - 0.9 * Ease(0.45, 1.0, T);
  const double R = Max * Lerp(0.08, 0.97, Ease(0, 0.85, T));
  // Inner glow, brightest at the start.
  RadialGlow(Cr, Cx, Cy, R, {0.75, 0.88, 1.0}, 0.9 * (1 - Ease(0, 0.6, T)) + 0.15 * Fade, pal::Plasma);
  // The ring.
  const double W = Max * Lerp(0.2, 0.05, T);
  // The ring's gradient runs from R - W to R + W × 0.3. It is transparent at both ends and
  // brightest at the 0.7 stop, giving a band just inside the radius R.
  cairo_pattern_t* G = cairo_pattern_create_radial(Cx, Cy, std::max(0.0, R - W), Cx, Cy, R + W * 0.3);
  cairo_pattern_add_color_stop_rgba(G, 0, 0.55, 0.75, 1.0, 0);
  cairo_pattern_add_color_stop_rgba(G, 0.7, 0.9, 0.97, 1.0, 0.95 * Fade);
  cairo_pattern_add_color_stop_rgba(G, 1, 0.55, 0.75, 1.0, 0);
  cairo_set_source(Cr, G);
  cairo_arc(Cr, Cx, Cy, R + W * 0.3, 0, 2 * Pi);
  cairo_fill(Cr);
  cairo_pattern_destroy(G);
  // Streaks of energy along the ring.
  TRng Rng = SeedRng("nuke");
  SetColour(Cr, {0.85, 0.95, 1.0}, 0.7 * Fade);
  cairo_set_line_width(Cr, 2.5);
  for (int32_t s = 0; s < 24; ++s) {
    const double A = Uniform(Rng, 0, 2 * Pi), L = Uniform(Rng, 0.05, 0.18) * Max;
    cairo_move_to(Cr, Cx + std::cos(A) * (R - L), Cy + std::sin(A) * (R - L));
    cairo_line_to(Cr, Cx + std::cos(A) * R, Cy + std::sin(A) * R);
    cairo_stroke(Cr);
  }
}

// ---- Bonuses -----------------------------------------------------------------------------

void Medallion(cairo_t* Cr, TColour Face) {
  // Sets the rim width used by the medallion and the emblem drawn over it.
  RimWidth = 2.5;
  Blob(Cr, 32, 32, 28, 28, pal::BoneShade);
  Blob(Cr, 32, 32, 23, 23, Face);
  Sheen(Cr, 32, 32, 22, 22, 0.3);
}

void BonusPicture(TCanvas& C, int32_t Kind) {
  cairo_t* Cr = C.Cr;
  switch (Kind) {
  case 0: // nuke: a blue star burst
    Medallion(Cr, Hex(0x1d2a55));
    // The star starts at radius 20 straight up (32, 12). The 16 steps of π/8 alternate between
    // radii 8 and 20 and end back at the start.
    cairo_move_to(Cr, 32, 12);
    for (int32_t k = 1; k <= 16; ++k) {
      const double A = -Pi / 2 + k * Pi / 8, R = (k % 2) ? 8 : 20;
      cairo_line_to(Cr, 32 + std::cos(A) * R, 32 + std::sin(A) * R);
    }
    cairo_close_path(Cr);
    FillRimmed(Cr, pal::Plasma);
    Blob(Cr, 32, 32, 5, 5, Hex(0xeef7ff));
    break;
  case 1: // health: a heart
    Medallion(Cr, Hex(0x3a1420));
    cairo_move_to(Cr, 32, 46);
    cairo_curve_to(Cr, 12, 32, 14, 14, 32, 22);
    cairo_curve_to(Cr, 50, 14, 52, 32, 32, 46);
    cairo_close_path(Cr);
    FillRimmed(Cr, Hex(0xe0303a));
    Sheen(Cr, 26, 26, 6, 5, 0.6);
    break;
  case 2: // shot power: three shots fanned out
    Medallion(Cr, pal::Violet);
    for (int32_t s = -1; s <= 1; ++s) {
      const double A = s * 0.45;
      Limb(Cr, 32 + std::sin(A) * 6, 46 - std::cos(A) * 6, 32 + std::sin(A) * 22, 46 - std::cos(A) * 22, 3.5,
           pal::Orange);
      Blob(Cr, 32 + std::sin(A) * 22, 46 - std::cos(A) * 22, 3, 3, pal::Flame);
    }
    break;
  case 3: // shot speed: a lightning bolt
    Medallion(Cr, Hex(0x2b2d52));
    Polygon(Cr, {{36, 10}, {20, 35}, {31, 35}, {26, 54}, {45, 27}, {34, 27}});
    FillRimmed(Cr, pal::Flame);
    break;
  case 4: // player speed: a winged boot
    Medallion(Cr, Hex(0x1f3a3a));
    Polygon(Cr, {{26, 16}, {36, 16}, {36, 38}, {48, 42}, {48, 48}, {24, 48}});
    FillRimmed(Cr, pal::Leather);
    for (int32_t f = 0; f < 3; ++f) {
      cairo_move_to(Cr, 24, 22 + f * 5);
      cairo_curve_to(Cr, 18, 18 + f * 5, 12, 18 + f * 6, 8 + f * 2, 24 + f * 5);
      cairo_curve_to(Cr, 14, 26 + f * 5, 20, 28 + f * 5, 24, 28 + f * 5);
      cairo_close_path(Cr);
      FillRimmed(Cr, Hex(0xe8f0ff));
    }
    break;
  // Any Kind from 5 up draws the hourglass.
  default: // slow time: an hourglass
    Medallion(Cr, pal::Violet);
    Polygon(Cr, {{20, 14}, {44, 14}, {34, 32}, {44, 50}, {20, 50}, {30, 32}});
    FillRimmed(Cr, Hex(0xc8d6f0));
    // Two sand triangles, one in the top bulb and one in the bottom, are filled in amber without a
    // rim.
    cairo_move_to(Cr, 24, 18);
    cairo_line_to(Cr, 40, 18);
    cairo_line_to(Cr, 32, 28);
    cairo_close_path(Cr);
    cairo_move_to(Cr, 32, 40);
    cairo_line_to(Cr, 40, 47);
    cairo_line_to(Cr, 24, 47);
    cairo_close_path(Cr);
    SetColour(Cr, pal::Amber);
    cairo_fill(Cr);
    Limb(Cr, 16, 13, 48, 13, 2.5, pal::Wood);
    Limb(Cr, 16, 51, 48, 51, 2.5, pal::Wood);
    break;
  }
}

} // namespace

void GenerateBullets() {
  // Draws a 32×32 picture and saves it with the key colour.
  const auto Keyed = [](const char* Name, void (*Draw)(TCanvas&)) {
    TCanvas C(32, 32);
    Draw(C);
    SaveKeyed(C, Name);
  };
  Keyed(BulletMedia[0].Frames[0], EmberShot);
  Keyed(BulletMedia[1].Frames[0], MudBall);
  {
    // The plasma ball is saved on black at 64×64; the fireball below gets a separate mask file
    // keyed to Ember.
    TCanvas C(64, 64);
    Globual(C);
    SaveOnBlack(C, BulletMedia[2].Frames[0]);
  }
  {
    TCanvas C(64, 64);
    HexFire(C);
    SaveWithMask(C, BulletMedia[3].Frames[0], BulletMedia[3].MaskFile, pal::Ember);
  }
  Keyed(BulletMedia[4].Frames[0], Spark);
  for (int32_t f = 0; f < 2; ++f) {
    TCanvas C(32, 32);
    SoulBomb(C, f);
    SaveKeyed(C, BulletMedia[5].Frames[static_cast<size_t>(f)]);
  }
  // Only kinds 0, 3, 4 and 5 have weapon icons, each 128×96.
  const std::pair<int32_t, void (*)(TCanvas&)> Icons[] = {
      {0, PistolIcon}, {3, CannonIcon}, {4, SparkIcon}, {5, BombIcon}};
  for (const auto& [Kind, Draw] : Icons) {
    TCanvas C(128, 96);
    Draw(C);
    SaveKeyed(C, BulletMedia[static_cast<size_t>(Kind)].Icon);
  }
}

void GenerateExplosions() {
  EmitRun(ExplosionMedia[0].Frames, 64, fsKeyed, "explo2",
          [](TCanvas& C, int32_t i, int32_t n) { FireBurst(C, static_cast<double>(i) / (n - 1), 7, false); });
  EmitRun(ExplosionMedia[6].Frames, 64, fsKeyed, "explo3",
          [](TCanvas& C, int32_t i, int32_t n) { FireBurst(C, static_cast<double>(i) / (n - 1), 11, true); });
  EmitRun(ExplosionMedia[1].Frames, 64, fsKeyed, "splat",
          [](TCanvas& C, int32_t i, int32_t) { Splash(C, i, 21, pal::Blood, pal::BloodDark); });
  EmitRun(ExplosionMedia[4].Frames, 64, fsKeyed, "mudsplat",
          [](TCanvas& C, int32_t i, int32_t) { Splash(C, i, 33, pal::Mud, pal::MudDark); });
  EmitRun(ExplosionMedia[3].Frames, 32, fsKeyed, "particle", [](TCanvas& C, int32_t i, int32_t) { BoneChip(C, i); });
  // The nuke blast is drawn at 256 pixels and saved on black.
  EmitRun(ExplosionMedia[2].Frames, 256, fsOnBlack, "nuke",
          [](TCanvas& C, int32_t i, int32_t n) { NukeBlast(C, static_cast<double>(i) / (n - 1)); });
}

void GenerateBonuses() {
  TSheet Sheet("bonuses");
  for (int32_t Kind = 0; Kind < BonusMediaCount; ++Kind) {
    TCanvas C(64, 64);
    BonusPicture(C, Kind);
    // Each picture is saved on its own and also added to the sheet, which is written once after
    // the last one.
    SaveKeyed(C, BonusPictures[static_cast<size_t>(Kind)]);
    AddToSheet(Sheet, C);
  }
  WriteSheet(Sheet);
}
