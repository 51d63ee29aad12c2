/*
 * Paints the game's ten level backgrounds and its two mist masks as cairo images. Each place
 * starts from a ground function that gives a colour for any pixel, and PaintGround writes that
 * colour straight into the surface. The place's painter then draws props on top from a random
 * stream made by SeedRng from a fixed string, and ends with a vignette. GenerateLevelBackground
 * picks the painter by place index and saves the picture under that place's name, while
 * GenerateMist writes noise straight into pixels for each mist layer. All helpers draw through the
 * canvas's one cairo context, whose source, line width and line cap stay set after each call; the
 * shared RimWidth also keeps whatever value was last assigned.
 */
#include "content/gen_Levels.h"

#include "content/gen_Figure.h"
#include "content/gen_Random.h"
#include "game/unt_DataFiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Background size in pixels. EdgePoint, Vignette and several grounds measure positions from the
// middle (512, 384) and divide by these sizes, so a distance of 0.5 means half the width across or
// half the height down.
constexpr int32_t W = 1024, H = 768;

// A function of the pixel giving its ground colour.
using TGroundFn = TColour (*)(double X, double Y);

// Calls Ground once per pixel, row by row. Any component outside 0..1 is clamped here, so ground
// functions may overshoot freely.
void PaintGround(TCanvas& C, TGroundFn Ground) {
  // Cairo needs a flush before its pixel memory is touched directly, and the mark_dirty at the end
  // so later drawing on this surface sees the new pixels.
  cairo_surface_flush(C.Surface);
  unsigned char* Data = cairo_image_surface_get_data(C.Surface);
  // Rows can be longer than W * 4 bytes, so each row is found by stride, not by width.
  const int32_t Stride = cairo_image_surface_get_stride(C.Surface);
  for (int32_t y = 0; y < C.H; ++y)
    for (int32_t x = 0; x < C.W; ++x) {
      const TColour Col = Ground(x, y);
      // Rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128, and 1.3 is clamped to 1 and gives
      // 255.
      const uint32_t R = static_cast<uint32_t>(std::clamp(Col.R, 0.0, 1.0) * 255.0 + 0.5);
      const uint32_t G = static_cast<uint32_t>(std::clamp(Col.G, 0.0, 1.0) * 255.0 + 0.5);
      const uint32_t B = static_cast<uint32_t>(std::clamp(Col.B, 0.0, 1.0) * 255.0 + 0.5);
      // Builds cairo's 32-bit pixel as one native-order word with alpha fixed at 0xFF, so the
      // ground is fully opaque; memcpy writes it without casting the byte pointer.
      const uint32_t V = 0xFF000000u | (R << 16) | (G << 8) | B;
      std::memcpy(Data + y * Stride + x * 4, &V, 4);
    }
  cairo_surface_mark_dirty(C.Surface);
}

// Fine grain over a two-colour mottling.
TColour Mottle(double X, double Y, TColour A, TColour B, double Scale, uint32_t Seed) {
  // Coarse five-octave noise at the given scale picks the blend of A and B. A second noise at a
  // 2.5-pixel scale adds grain.
  const double N = FractalNoise(X / Scale, Y / Scale, Seed, 5);
  const double Grain = ValueNoise(X / 2.5, Y / 2.5, Seed + 7) - 0.5;
  // The blend starts at A for N up to 0.3 and reaches B by N = 0.3 + 1/2.2 ≈ 0.75; N = 0.5 gives
  // 0.44 of the way to B.
  const TColour C = Mix(A, B, std::clamp((N - 0.3) * 2.2, 0.0, 1.0));
  // The same grain offset goes on all three channels, so grain changes brightness only; results
  // past 0..1 are clamped later by PaintGround.
  return {C.R + Grain * 0.05, C.G + Grain * 0.05, C.B + Grain * 0.05};
}

// Darkens the edges over the whole picture with a near-black, slightly blue tint. It is
// transparent inside 230.4 px of the middle (H * 0.3) and reaches Strength at 737.28 px (W *
// 0.72).
void Vignette(cairo_t* Cr, double Strength) {
  // The corners are 640 px from the middle, short of the outer circle, so they get only (640 −
  // 230.4) / (737.28 − 230.4) ≈ 0.81 of Strength.
  cairo_pattern_t* G = cairo_pattern_create_radial(W / 2.0, H / 2.0, H * 0.3, W / 2.0, H / 2.0, W * 0.72);
  cairo_pattern_add_color_stop_rgba(G, 0, 0, 0, 0.05, 0);
  cairo_pattern_add_color_stop_rgba(G, 1, 0, 0, 0.05, Strength);
  cairo_set_source(Cr, G);
  cairo_paint(Cr);
  // The pattern is freed after painting, but the context keeps it as its source until the next
  // SetColour or set_source call.
  cairo_pattern_destroy(G);
}

// Drops a translucent dark blob down and to the right of a prop: it is offset by a quarter of Rx
// and 0.3 of Ry. Callers draw it before the prop so the prop covers its near side.
void Shadow(cairo_t* Cr, double X, double Y, double Rx, double Ry, double Angle = 0) {
  BlobPath(Cr, X + Rx * 0.25, Y + Ry * 0.3, Rx, Ry, Angle);
  SetColour(Cr, {0, 0, 0.03}, 0.4);
  cairo_fill(Cr);
}

// Random point away from the middle of the field, where the fight is.
void EdgePoint(TRng& Rng, double& X, double& Y, double Keep = 0.22) {
  // Makes up to 50 tries. Each try keeps a 20-pixel margin from the canvas border and tests the
  // distance from the middle in width and height units against Keep. If every try falls inside,
  // the 50th point is kept anyway. Example: with Keep 0.22, (700, 384) gives Dx ≈ 0.18 and is
  // rejected, while (760, 384) gives 0.24 and is accepted.
  for (int32_t t = 0; t < 50; ++t) {
    X = Uniform(Rng, 20, W - 20);
    Y = Uniform(Rng, 20, H - 20);
    const double Dx = (X - W / 2.0) / W, Dy = (Y - H / 2.0) / H;
    if (Dx * Dx + Dy * Dy > Keep * Keep)
      return;
  }
}

// Draws in a local frame moved to (X, Y), turned and scaled, so every size below is in stone
// units. The save/restore pair undoes the frame for the caller.
void Gravestone(cairo_t* Cr, double X, double Y, double Scale, double Angle, TRng& Rng) {
  cairo_save(Cr);
  cairo_translate(Cr, X, Y);
  cairo_rotate(Cr, Angle);
  cairo_scale(Cr, Scale, Scale);
  // The grave plot in front, then the stone with its cast shadow.
  SetColour(Cr, Mix(pal::MudDark, pal::Grass, 0.3), 0.85);
  cairo_rectangle(Cr, -14, 4, 28, 46);
  cairo_fill(Cr);
  SetColour(Cr, {0, 0, 0.03}, 0.45);
  cairo_rectangle(Cr, -16, -6, 40, 16);
  cairo_fill(Cr);
  // RimWidth is shared by every later rimmed fill until something assigns it again, so each prop
  // sets its own.
  RimWidth = 2.0;
  // Shape 1 draws a cross, made of two rectangles filled together; any other value draws a slab,
  // plain stone for 0 and half-light stone otherwise, with a light band along its top.
  const int32_t Shape = RandomInt(Rng, 3);
  if (Shape == 1) {
    cairo_rectangle(Cr, -4, -12, 8, 22);
    cairo_rectangle(Cr, -12, -6, 24, 7);
    FillRimmed(Cr, pal::StoneLight);
  } else {
    cairo_rectangle(Cr, -18, -8, 36, 13);
    FillRimmed(Cr, Shape == 0 ? pal::Stone : Mix(pal::Stone, pal::StoneLight, 0.5));
    SetColour(Cr, pal::StoneLight, 0.5);
    cairo_rectangle(Cr, -16, -7, 32, 3);
    cairo_fill(Cr);
  }
  // Three rot spots are drawn at random on the stone, so each gravestone takes extra draws from
  // Rng and shifts every later random choice in the place.
  for (int32_t m = 0; m < 3; ++m) {
    SetColour(Cr, pal::RotDark, 0.6);
    cairo_arc(Cr, Uniform(Rng, -15, 15), Uniform(Rng, -6, 4), Uniform(Rng, 1.5, 3.5), 0, 2 * Pi);
    cairo_fill(Cr);
  }
  cairo_restore(Cr);
}

// Seven branches each fork at their midpoint. A 7-wide ink stroke covers both prongs, then a
// 3.5-wide wood stroke repeats only the main prong, so the side twig stays dark. The round line
// cap set here stays on the context for every later stroke.
void DeadTreeTop(cairo_t* Cr, double X, double Y, double R, TRng& Rng) {
  Shadow(Cr, X + 10, Y + 12, R * 0.5, R * 0.35);
  cairo_set_line_cap(Cr, CAIRO_LINE_CAP_ROUND);
  for (int32_t b = 0; b < 7; ++b) {
    const double A = Uniform(Rng, 0, 2 * Pi), L = R * Uniform(Rng, 0.6, 1.0);
    const double Mx = X + std::cos(A) * L * 0.5, My = Y + std::sin(A) * L * 0.5;
    SetColour(Cr, pal::Ink);
    cairo_set_line_width(Cr, 7);
    cairo_move_to(Cr, X, Y);
    cairo_line_to(Cr, Mx, My);
    cairo_line_to(Cr, X + std::cos(A + 0.3) * L, Y + std::sin(A + 0.3) * L);
    cairo_move_to(Cr, Mx, My);
    cairo_line_to(Cr, X + std::cos(A - 0.4) * L * 0.8, Y + std::sin(A - 0.4) * L * 0.8);
    cairo_stroke(Cr);
    SetColour(Cr, Mix(pal::Wood, pal::Ink, 0.5));
    cairo_set_line_width(Cr, 3.5);
    cairo_move_to(Cr, X, Y);
    cairo_line_to(Cr, Mx, My);
    cairo_line_to(Cr, X + std::cos(A + 0.3) * L, Y + std::sin(A + 0.3) * L);
    cairo_stroke(Cr);
  }
  Blob(Cr, X, Y, R * 0.14, R * 0.14, pal::Wood);
}

// Nine leaf blobs are scattered 0.1R to 0.55R from the centre, with radii 0.4R to 0.6R. Each is
// darkened toward ink by up to 35%, then one sheen sits over the clump.
void Canopy(cairo_t* Cr, double X, double Y, double R, TRng& Rng, TColour Leaf) {
  Shadow(Cr, X + R * 0.25, Y + R * 0.3, R, R * 0.9);
  for (int32_t k = 0; k < 9; ++k) {
    const double A = Uniform(Rng, 0, 2 * Pi), D = R * Uniform(Rng, 0.1, 0.55);
    Blob(Cr, X + std::cos(A) * D, Y + std::sin(A) * D, R * Uniform(Rng, 0.4, 0.6), R * Uniform(Rng, 0.4, 0.6),
         Mix(Leaf, pal::Ink, Uniform(Rng, 0.0, 0.35)));
  }
  Sheen(Cr, X, Y, R * 0.7, R * 0.7, 0.12);
}

// The body is R wide and 0.92R tall. Six ribs 60 degrees apart run from 0.2R out to 0.92R across
// and 0.85R down, and all six are stroked as one path.
void PumpkinTop(cairo_t* Cr, double X, double Y, double R, bool Lit) {
  Shadow(Cr, X + 3, Y + 4, R, R * 0.9);
  RimWidth = 2.0;
  Blob(Cr, X, Y, R, R * 0.92, pal::Orange);
  SetColour(Cr, pal::PumpkinDark, 0.8);
  cairo_set_line_width(Cr, 1.8);
  for (int32_t r = 0; r < 6; ++r) {
    const double A = r * Pi / 3;
    cairo_move_to(Cr, X + std::cos(A) * R * 0.2, Y + std::sin(A) * R * 0.2);
    cairo_line_to(Cr, X + std::cos(A) * R * 0.92, Y + std::sin(A) * R * 0.85);
  }
  cairo_stroke(Cr);
  Sheen(Cr, X, Y, R * 0.8, R * 0.8, 0.35);
  Blob(Cr, X, Y, R * 0.18, R * 0.18, pal::Stem);
  // A lit pumpkin gets an amber glow of radius 3R, fading from 0.25 alpha to none. It is drawn
  // after the stem, so it tints the pumpkin itself too.
  if (Lit) {
    cairo_pattern_t* G = cairo_pattern_create_radial(X, Y, 0, X, Y, R * 3);
    cairo_pattern_add_color_stop_rgba(G, 0, pal::Amber.R, pal::Amber.G, pal::Amber.B, 0.25);
    cairo_pattern_add_color_stop_rgba(G, 1, pal::Amber.R, pal::Amber.G, pal::Amber.B, 0);
    cairo_set_source(Cr, G);
    cairo_arc(Cr, X, Y, R * 3, 0, 2 * Pi);
    cairo_fill(Cr);
    cairo_pattern_destroy(G);
  }
}

// A rock's flatness (0.6 to 0.9 of R), its darkness and its turn are all drawn from Rng.
void Rock(cairo_t* Cr, double X, double Y, double R, TRng& Rng) {
  Shadow(Cr, X + 3, Y + 4, R, R * 0.8);
  RimWidth = 1.5;
  Blob(Cr, X, Y, R, R * Uniform(Rng, 0.6, 0.9), Mix(pal::Stone, pal::StoneDark, Uniform(Rng, 0, 0.6)),
       Uniform(Rng, 0, Pi));
  Sheen(Cr, X, Y, R * 0.8, R * 0.6, 0.25);
}

// The angle only needs 0 to π, because a bone looks the same end to end. The shaft runs 9S each
// way from (X, Y), with a knob of radius 2.4S at each end.
void BoneBits(cairo_t* Cr, double X, double Y, double S, TRng& Rng) {
  RimWidth = 1.2;
  const double A = Uniform(Rng, 0, Pi);
  const double Dx = std::cos(A) * 9 * S, Dy = std::sin(A) * 9 * S;
  Limb(Cr, X - Dx, Y - Dy, X + Dx, Y + Dy, 1.8 * S, pal::BoneShade);
  Blob(Cr, X - Dx, Y - Dy, 2.4 * S, 2.4 * S, pal::BoneShade);
  Blob(Cr, X + Dx, Y + Dy, 2.4 * S, 2.4 * S, pal::BoneShade);
}

// The shadow is drawn inside the local frame, so its offset turns and scales with the skull. Both
// eye sockets are added to one path and filled once.
void SkullTop(cairo_t* Cr, double X, double Y, double S, double Angle) {
  cairo_save(Cr);
  cairo_translate(Cr, X, Y);
  cairo_rotate(Cr, Angle);
  cairo_scale(Cr, S, S);
  Shadow(Cr, 2, 3, 9, 10);
  RimWidth = 1.5;
  Blob(Cr, 0, 0, 8, 9.5, pal::BoneShade);
  SetColour(Cr, pal::Ink);
  BlobPath(Cr, -3.2, -3.5, 2.4, 3);
  BlobPath(Cr, 3.2, -3.5, 2.4, 3);
  cairo_fill(Cr);
  cairo_restore(Cr);
}

// A 60-pixel amber glow, fading from 0.35 alpha to none, goes under a small bone-coloured candle
// with a flame dot in its middle.
void Candle(cairo_t* Cr, double X, double Y) {
  cairo_pattern_t* G = cairo_pattern_create_radial(X, Y, 0, X, Y, 60);
  cairo_pattern_add_color_stop_rgba(G, 0, pal::Amber.R, pal::Amber.G, pal::Amber.B, 0.35);
  cairo_pattern_add_color_stop_rgba(G, 1, pal::Amber.R, pal::Amber.G, pal::Amber.B, 0);
  cairo_set_source(Cr, G);
  cairo_arc(Cr, X, Y, 60, 0, 2 * Pi);
  cairo_fill(Cr);
  cairo_pattern_destroy(G);
  RimWidth = 1.2;
  Blob(Cr, X, Y, 4, 4, pal::Bone);
  Blob(Cr, X, Y, 2, 2, pal::Flame);
}

// ---- Grounds -----------------------------------------------------------------------------

TColour GrassGround(double X, double Y) { return Mottle(X, Y, pal::Grass, Hex(0x34452a), 90, 11); }
TColour SoilGround(double X, double Y) {
  const TColour Base = Mottle(X, Y, Hex(0x3a2a1c), Hex(0x4d3826), 70, 12);
  // sin(X / 1024 · 2π · 9) makes nine furrows across the 1024-pixel width. Noise bends them by up
  // to 2 radians so they wander.
  const double Furrow = 0.5 + 0.5 * std::sin(X / 1024.0 * 2 * Pi * 9 + ValueNoise(X / 80, Y / 80, 5) * 2);
  // A furrow's bottom (Furrow = 1) is mixed 60% toward Scale(Base, 0.65); a ridge (Furrow = 0)
  // keeps Base.
  return Mix(Base, Scale(Base, 0.65), Furrow * 0.6);
}
TColour SwampGround(double X, double Y) {
  // Swamp repeats this exact noise call (scale 160, seed 13, five octaves) to place lily pads and
  // reeds. Changing one without the other moves the props off the water.
  const double N = FractalNoise(X / 160, Y / 160, 13, 5);
  const double Dx = (X - W / 2.0) / W, Dy = (Y - H / 2.0) / H;
  // Subtracts a bump of 0.12 at the middle that fades with distance (exp(−14 d²)), so the fighting
  // area is pushed toward bank. At d = 0.3 the bump has fallen to about 0.034.
  const double Water = N - 0.12 * std::exp(-(Dx * Dx + Dy * Dy) * 14);
  // Above 0.53 is open water, 0.5 to 0.53 is a muddy shore band, and below that is plain bank.
  if (Water > 0.53) {
    const double Ripple = 0.5 + 0.5 * std::sin(X * 0.05 + ValueNoise(X / 30, Y / 30, 14) * 6);
    return Mix(Hex(0x13251f), Hex(0x1d3a2e), Ripple * 0.5);
  }
  const TColour Bank = Mottle(X, Y, Hex(0x2e3320), Hex(0x3b3a22), 50, 15);
  return Water > 0.5 ? Mix(Bank, pal::MudDark, 0.6) : Bank;
}
TColour CryptGround(double X, double Y) {
  // Tiles are 96 px. Odd columns are pushed down half a tile (48 px), so the flags are staggered
  // like brickwork. Example: X = 100 gives column 1, so Y = 10 becomes 58, which is row 0 at 58 px
  // into the tile.
  const double Tile = 96, Tx = std::floor(X / Tile), Ty = std::floor((Y + (static_cast<int>(Tx) % 2) * 48) / Tile);
  const double Fx = X - Tx * Tile, Fy = Y + (static_cast<int>(Tx) % 2) * 48 - Ty * Tile;
  // Noise is sampled at the tile indices, not at the pixel, so a whole flag shares one shade.
  // Finer noise then mottles it.
  const double Shade = ValueNoise(Tx * 3.1, Ty * 2.7, 16);
  TColour Base = Mix(Hex(0x34343f), Hex(0x474654), Shade);
  Base = Mix(Base, Hex(0x2b2b33), FractalNoise(X / 40, Y / 40, 17, 4) * 0.5);
  // The first 3 px of each tile in either direction is dark grout, and it overrides the shading.
  if (Fx < 3 || Fy < 3)
    return Hex(0x17161d);
  return Base;
}
TColour ClearingGround(double X, double Y) {
  const double Dx = (X - W / 2.0) / W, Dy = (Y - H / 2.0) / H;
  // Edge is the distance from the middle in width and height units, about 0.7 at the corners.
  const double Edge = std::sqrt(Dx * Dx + Dy * Dy);
  const TColour Grass = Mottle(X, Y, Hex(0x2a3d22), Hex(0x3a4f2a), 60, 18);
  // The grass darkens toward near-black as Edge runs from 0.38 to 0.6 through Ease. Noise minus
  // 0.5, times 0.15, makes the rim of the clearing ragged.
  return Mix(Grass, Hex(0x14180f), Ease(0.38, 0.6, Edge + (FractalNoise(X / 60, Y / 60, 19, 3) - 0.5) * 0.15));
}
TColour WoodGround(double X, double Y) {
  const TColour Floor = Mottle(X, Y, Hex(0x2c2418), Hex(0x3f2f1a), 40, 20);
  // A fine 6-pixel noise scatters leaf flecks, and only values above 0.78 are tinted 35% toward
  // ember.
  const double Leaves = ValueNoise(X / 6, Y / 6, 21);
  return Leaves > 0.78 ? Mix(Floor, pal::Ember, 0.35) : Floor;
}
TColour BoneGround(double X, double Y) {
  TColour Base = Mottle(X, Y, Hex(0x4a4033), Hex(0x5c4f3c), 110, 22);
  // Cracks are the thin contour lines where the noise passes within 0.012 of 0.5; those pixels are
  // darkened through Scale(Base, 0.55).
  const double Crack = std::abs(FractalNoise(X / 70, Y / 70, 23, 3) - 0.5);
  if (Crack < 0.012)
    Base = Scale(Base, 0.55);
  return Base;
}
TColour ChapelGround(double X, double Y) {
  const double Tile = 64;
  // The checkerboard uses 64-pixel tiles. Tile parity picks dark or light, and the first 2 px of
  // each tile is grout.
  const double Fx = std::fmod(X, Tile), Fy = std::fmod(Y, Tile);
  const double Tx = std::floor(X / Tile), Ty = std::floor(Y / Tile);
  const bool Dark = (static_cast<int>(Tx + Ty) % 2) == 0;
  TColour Base = Dark ? Hex(0x3a3540) : Hex(0x4e4852);
  const double Broken = FractalNoise(X / 120, Y / 120, 24, 4);
  // Where the broad noise is above 0.62, grass replaces the floor outright, grout included, so
  // those patches read as broken-up paving.
  if (Broken > 0.62)
    return Mottle(X, Y, pal::Grass, Hex(0x2f3a22), 30, 25);
  if (Fx < 2 || Fy < 2)
    Base = Hex(0x1d1a22);
  // Every remaining floor pixel, grout included, is darkened by up to 40% with a 25-pixel noise
  // for grime.
  return Mix(Base, Hex(0x2a2630), FractalNoise(X / 25, Y / 25, 26, 3) * 0.4);
}
TColour IceGround(double X, double Y) {
  // The pond is an ellipse with half-axes 0.42W ≈ 430 px and 0.4H ≈ 307 px. D is 1 on its rim,
  // before noise wobbles the rim by up to ±0.125 times the noise's distance from 0.5.
  const double Dx = (X - W / 2.0) / (W * 0.42), Dy = (Y - H / 2.0) / (H * 0.4);
  const double D = std::sqrt(Dx * Dx + Dy * Dy) + (FractalNoise(X / 80, Y / 80, 27, 3) - 0.5) * 0.25;
  // Inside is ice streaked along a slanted direction. The ring from 1.0 to 1.06 is a pale rim, and
  // everything beyond is snowy bank.
  if (D < 1.0) {
    const double Streak = ValueNoise(X / 200 + Y / 300, Y / 40, 28);
    return Mix(Hex(0x2f4a6e), Hex(0x46668e), Streak * 0.7 + FractalNoise(X / 50, Y / 50, 29, 3) * 0.3);
  }
  if (D < 1.06)
    return Hex(0x8c9ab4);
  return Mottle(X, Y, Hex(0x8b93a8), Hex(0xa7b0c4), 60, 30);
}
TColour BonfireGround(double X, double Y) {
  const double Dx = X - W / 2.0, Dy = Y - H / 2.0;
  const double D = std::sqrt(Dx * Dx + Dy * Dy);
  // Within 170 px of the middle, a fine ash mottle is blended in, fading out through Ease between
  // 140 and 170 px.
  TColour Base = Mottle(X, Y, Hex(0x2a2a1e), Hex(0x3a3322), 60, 31);
  if (D < 170)
    Base = Mix(Mottle(X, Y, Hex(0x2b2016), Hex(0x3b2b1b), 20, 32), Base, Ease(140, 170, D));
  // Firelight warms the ground near the fire.
  const double Light = std::exp(-D / 230.0);
  // The warm light falls off as exp(−D / 230): the middle gains 0.28 red, 0.13 green and 0.02
  // blue, and 230 px out gains about 0.37 of that. Totals past 1 are clamped by PaintGround.
  return {Base.R + Light * 0.28, Base.G + Light * 0.13, Base.B + Light * 0.02};
}

// ---- Places -------------------------------------------------------------------------------

void Graveyard(TCanvas& C) {
  cairo_t* Cr = C.Cr;
  PaintGround(C, GrassGround);
  // Every helper below draws from this one Rng in call order. Adding, removing or reordering a
  // draw changes every placement after it in this place.
  TRng Rng = SeedRng("graveyard");
  // A dirt path crossing the yard.
  SetColour(Cr, Hex(0x3e3224), 0.8);
  // A 60-pixel dirt path is stroked on a curve from off the left edge at y 600 to past the right
  // edge at y 200.
  cairo_set_line_width(Cr, 60);
  cairo_move_to(Cr, -20, 600);
  cairo_curve_to(Cr, 300, 520, 700, 300, 1050, 200);
  cairo_stroke(Cr);
  for (int32_t Row = 0; Row < 4; ++Row)
    for (int32_t Col = 0; Col < 9; ++Col) {
      // The grid is 4 rows by 9 columns, 110 px apart across and 185 px down, each jittered by
      // about a dozen pixels.
      double X = 70 + Col * 110 + Uniform(Rng, -12, 12), Y = 90 + Row * 185 + Uniform(Rng, -10, 10);
      const double Dx = (X - W / 2.0) / W, Dy = (Y - H / 2.0) / H;
      // Skips spots near the middle (d² < 0.045, d ≈ 0.21) and a random quarter of the rest. The
      // random draw happens only when the spot is outside the middle. Example: row 1, column 4
      // lands near (510, 275), where d² ≈ 0.02, so it is skipped.
      if (Dx * Dx + Dy * Dy < 0.045 || Uniform(Rng) < 0.25)
        continue;
      Gravestone(Cr, X, Y, Uniform(Rng, 0.9, 1.2), Uniform(Rng, -0.15, 0.15), Rng);
    }
  DeadTreeTop(Cr, 90, 690, 90, Rng);
  DeadTreeTop(Cr, 950, 90, 100, Rng);
  for (int32_t l = 0; l < 120; ++l) {
    double X, Y;
    // Keep 0 means the first try is nearly always taken, so the 120 fallen leaves spread over the
    // whole yard, the middle included.
    EdgePoint(Rng, X, Y, 0.0);
    SetColour(Cr, Mix(pal::Ember, pal::MudDark, Uniform(Rng)), 0.7);
    BlobPath(Cr, X, Y, 3, 1.6, Uniform(Rng, 0, Pi));
    cairo_fill(Cr);
  }
  Vignette(Cr, 0.55);
}

// Forty vines each get a curved stroke from a point near the edge, three leaves within 40 px, and
// a pumpkin of radius 12 to 24. About 15% of the pumpkins are lit.
void PumpkinPatch(TCanvas& C) {
  cairo_t* Cr = C.Cr;
  PaintGround(C, SoilGround);
  TRng Rng = SeedRng("pumpkinpatch");
  for (int32_t v = 0; v < 40; ++v) {
    double X, Y;
    EdgePoint(Rng, X, Y, 0.18);
    SetColour(Cr, pal::Stem, 0.9);
    cairo_set_line_width(Cr, 3);
    cairo_move_to(Cr, X, Y);
    cairo_curve_to(Cr, X + Uniform(Rng, -60, 60), Y + Uniform(Rng, -60, 60), X + Uniform(Rng, -80, 80),
                   Y + Uniform(Rng, -80, 80), X + Uniform(Rng, -100, 100), Y + Uniform(Rng, -100, 100));
    cairo_stroke(Cr);
    for (int32_t l = 0; l < 3; ++l) {
      RimWidth = 1.2;
      Blob(Cr, X + Uniform(Rng, -40, 40), Y + Uniform(Rng, -40, 40), 9, 7, pal::GrassLight, Uniform(Rng, 0, Pi));
    }
    PumpkinTop(Cr, X, Y, Uniform(Rng, 12, 24), Uniform(Rng) < 0.15);
  }
  // A scarecrow's cross and hat at one side.
  Shadow(Cr, 880, 640, 60, 14);
  // The scarecrow's arm and post cross at (880, 630), and the hat is two blobs laid over that
  // crossing.
  Limb(Cr, 820, 630, 940, 630, 6, pal::Wood);
  Limb(Cr, 880, 590, 880, 700, 6, pal::Wood);
  RimWidth = 2.0;
  Blob(Cr, 880, 628, 22, 22, Hex(0x6b5a2e));
  Blob(Cr, 880, 628, 11, 11, Hex(0x4d3f1f));
  Vignette(Cr, 0.5);
}

void Swamp(TCanvas& C) {
  cairo_t* Cr = C.Cr;
  PaintGround(C, SwampGround);
  TRng Rng = SeedRng("swamp");
  // Each spot reads the water noise without the middle bump. Values above 0.56 get a lily pad,
  // values below 0.5 get a reed tuft, and the band between stays empty.
  for (int32_t p = 0; p < 60; ++p) {
    double X, Y;
    EdgePoint(Rng, X, Y, 0.15);
    const double N = FractalNoise(X / 160, Y / 160, 13, 5);
    if (N > 0.56) {
      RimWidth = 1.2;
      const double R = Uniform(Rng, 6, 13);
      Blob(Cr, X, Y, R, R * 0.9, Hex(0x3f5a2a));
      SetColour(Cr, Hex(0x13251f));
      cairo_move_to(Cr, X, Y);
      // Filling from the centre along an arc of 0 to 0.6 radians cuts a dark wedge into the pad.
      cairo_arc(Cr, X, Y, R, 0, 0.6);
      cairo_close_path(Cr);
      cairo_fill(Cr);
    } else if (N < 0.5) {
      SetColour(Cr, Hex(0x6b7040), 0.9);
      cairo_set_line_width(Cr, 2);
      for (int32_t r = 0; r < 6; ++r) {
        cairo_move_to(Cr, X, Y);
        cairo_line_to(Cr, X + Uniform(Rng, -14, 14), Y + Uniform(Rng, -14, 14));
      }
      cairo_stroke(Cr);
    }
  }
  // Fallen, rotting trunks.
  Limb(Cr, 60, 120, 260, 60, 16, Hex(0x3a2c1e));
  Limb(Cr, 760, 700, 980, 620, 18, Hex(0x3a2c1e));
  // Eight small bile specks are scattered anywhere, the middle included.
  for (int32_t k = 0; k < 8; ++k) {
    SetColour(Cr, pal::Bile, 0.6);
    cairo_arc(Cr, Uniform(Rng, 0, W), Uniform(Rng, 0, H), 1.5, 0, 2 * Pi);
    cairo_fill(Cr);
  }
  Vignette(Cr, 0.6);
}

void Crypt(TCanvas& C) {
  cairo_t* Cr = C.Cr;
  PaintGround(C, CryptGround);
  TRng Rng = SeedRng("crypt");
  // Cracks across the flags.
  SetColour(Cr, Hex(0x121117), 0.9);
  cairo_set_line_width(Cr, 1.5);
  // Each crack is a random walk of five steps of up to 25 px each way, starting anywhere on the
  // floor.
  for (int32_t c = 0; c < 25; ++c) {
    double X = Uniform(Rng, 0, W), Y = Uniform(Rng, 0, H);
    cairo_move_to(Cr, X, Y);
    for (int32_t s = 0; s < 5; ++s) {
      X += Uniform(Rng, -25, 25);
      Y += Uniform(Rng, -25, 25);
      cairo_line_to(Cr, X, Y);
    }
    cairo_stroke(Cr);
  }
  // Sarcophagi along the walls and pillars in the corners.
  const double Tombs[4][3] = {{150, 150, 0.1}, {870, 170, -0.05}, {160, 620, 0.0}, {880, 610, 0.08}};
  for (const auto& T : Tombs) {
    cairo_save(Cr);
    cairo_translate(Cr, T[0], T[1]);
    cairo_rotate(Cr, T[2]);
    Shadow(Cr, 6, 8, 70, 34);
    RimWidth = 2.5;
    cairo_rectangle(Cr, -70, -32, 140, 64);
    FillRimmed(Cr, Hex(0x5b5866));
    cairo_rectangle(Cr, -60, -24, 120, 48);
    FillRimmed(Cr, Hex(0x6d6a78));
    Limb(Cr, -40, 0, 40, 0, 4, Hex(0x8a8798));
    Limb(Cr, -10, -14, -10, 14, 4, Hex(0x8a8798));
    cairo_restore(Cr);
  }
  for (int32_t p = 0; p < 4; ++p) {
    // p % 2 picks the right side and p / 2 the bottom, so the four pillars sit 50 px in from each
    // corner.
    const double X = p % 2 ? W - 50 : 50, Y = p / 2 ? H - 50 : 50;
    Shadow(Cr, X + 8, Y + 8, 38, 38);
    RimWidth = 2.5;
    Blob(Cr, X, Y, 36, 36, Hex(0x54525e));
    Blob(Cr, X, Y, 26, 26, Hex(0x636170));
  }
  const double Lights[6][2] = {{330, 110}, {700, 100}, {320, 660}, {700, 670}, {60, 384}, {964, 384}};
  for (const auto& L : Lights)
    Candle(Cr, L[0], L[1]);
  for (int32_t b = 0; b < 10; ++b) {
    double X, Y;
    // Bones use EdgePoint's default Keep of 0.22.
    EdgePoint(Rng, X, Y);
    BoneBits(Cr, X, Y, 1.0, Rng);
  }
  Vignette(Cr, 0.7);
}

void WitchClearing(TCanvas& C) {
  cairo_t* Cr = C.Cr;
  PaintGround(C, ClearingGround);
  TRng Rng = SeedRng("witchclearing");
  // A ring of toadstools and a rune circle scorched into the grass.
  SetColour(Cr, pal::Bile, 0.18);
  cairo_set_line_width(Cr, 3);
  // A faint ring of radius 230 is drawn around the middle. Twelve rune marks are placed on it 30
  // degrees apart, each a slash plus a shorter stroke.
  cairo_arc(Cr, W / 2.0, H / 2.0, 230, 0, 2 * Pi);
  cairo_stroke(Cr);
  for (int32_t r = 0; r < 12; ++r) {
    const double A = r * Pi / 6;
    const double X = W / 2.0 + std::cos(A) * 230, Y = H / 2.0 + std::sin(A) * 230;
    SetColour(Cr, pal::Bile, 0.3);
    cairo_set_line_width(Cr, 2);
    cairo_move_to(Cr, X - 8, Y - 8);
    cairo_line_to(Cr, X + 8, Y + 8);
    cairo_move_to(Cr, X + 8, Y - 8);
    cairo_line_to(Cr, X, Y + 4);
    cairo_stroke(Cr);
  }
  for (int32_t m = 0; m < 26; ++m) {
    // Toadstools lie on an oval band: D between 300 and 330 is stretched by 1.2 across (360 to 396
    // px) and by 0.95 down (285 to 313.5 px).
    const double A = Uniform(Rng, 0, 2 * Pi), D = Uniform(Rng, 300, 330);
    const double X = W / 2.0 + std::cos(A) * D * 1.2, Y = H / 2.0 + std::sin(A) * D * 0.95;
    RimWidth = 1.2;
    Blob(Cr, X, Y, 7, 7, Hex(0xb23a2c));
    SetColour(Cr, pal::Bone);
    cairo_arc(Cr, X - 2, Y - 2, 1.5, 0, 2 * Pi);
    cairo_arc(Cr, X + 2.5, Y + 1, 1.2, 0, 2 * Pi);
    cairo_fill(Cr);
  }
  // The cauldron off to one side, glowing green.
  {
    const double X = 800, Y = 200;
    // The green glow is drawn first so the cauldron and its bubbles sit on top of it.
    cairo_pattern_t* G = cairo_pattern_create_radial(X, Y, 0, X, Y, 120);
    cairo_pattern_add_color_stop_rgba(G, 0, pal::Bile.R, pal::Bile.G, pal::Bile.B, 0.3);
    cairo_pattern_add_color_stop_rgba(G, 1, pal::Bile.R, pal::Bile.G, pal::Bile.B, 0);
    cairo_set_source(Cr, G);
    cairo_arc(Cr, X, Y, 120, 0, 2 * Pi);
    cairo_fill(Cr);
    cairo_pattern_destroy(G);
    RimWidth = 3;
    Blob(Cr, X, Y, 40, 40, Hex(0x23232b));
    Blob(Cr, X, Y, 30, 30, Hex(0x7fbf3a));
    Blob(Cr, X - 8, Y - 6, 6, 6, pal::Bile);
    Blob(Cr, X + 10, Y + 5, 4, 4, pal::Bile);
  }
  for (int32_t t = 0; t < 16; ++t) {
    // Sixteen crowns sit on an oval of 590 by 450 px around the middle, jittered by ±0.1 radian.
    // At angle 0 the centre is at X = 1102, off the canvas, so only part of those crowns shows
    // along the border.
    const double A = t * 2 * Pi / 16 + Uniform(Rng, -0.1, 0.1);
    Canopy(Cr, W / 2.0 + std::cos(A) * 590, H / 2.0 + std::sin(A) * 450, Uniform(Rng, 80, 120), Rng, Hex(0x1d2a1a));
  }
  Vignette(Cr, 0.5);
}

void HauntedWood(TCanvas& C) {
  cairo_t* Cr = C.Cr;
  PaintGround(C, WoodGround);
  TRng Rng = SeedRng("hauntedwood");
  // Roots snaking over the floor.
  for (int32_t r = 0; r < 22; ++r) {
    double X, Y;
    EdgePoint(Rng, X, Y, 0.2);
    SetColour(Cr, Hex(0x2a1d12));
    cairo_set_line_width(Cr, Uniform(Rng, 4, 9));
    cairo_set_line_cap(Cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(Cr, X, Y);
    cairo_curve_to(Cr, X + Uniform(Rng, -90, 90), Y + Uniform(Rng, -90, 90), X + Uniform(Rng, -120, 120),
                   Y + Uniform(Rng, -120, 120), X + Uniform(Rng, -160, 160), Y + Uniform(Rng, -160, 160));
    cairo_stroke(Cr);
  }
  for (int32_t t = 0; t < 14; ++t) {
    double X, Y;
    // Trees keep farther from the middle (Keep 0.33) than the roots do (0.2), which leaves the
    // floor open where play happens.
    EdgePoint(Rng, X, Y, 0.33);
    Canopy(Cr, X, Y, Uniform(Rng, 60, 100), Rng, Hex(0x1e2618));
  }
  for (int32_t t = 0; t < 4; ++t) {
    double X, Y;
    EdgePoint(Rng, X, Y, 0.3);
    DeadTreeTop(Cr, X, Y, 70, Rng);
  }
  Vignette(Cr, 0.65);
}

void BoneField(TCanvas& C) {
  cairo_t* Cr = C.Cr;
  PaintGround(C, BoneGround);
  TRng Rng = SeedRng("bonefield");
  // Bones use a small Keep of 0.1 and skulls use 0.18, so loose bones reach closer to the middle.
  for (int32_t b = 0; b < 90; ++b) {
    double X, Y;
    EdgePoint(Rng, X, Y, 0.1);
    BoneBits(Cr, X, Y, Uniform(Rng, 0.8, 1.4), Rng);
  }
  for (int32_t s = 0; s < 16; ++s) {
    double X, Y;
    EdgePoint(Rng, X, Y, 0.18);
    SkullTop(Cr, X, Y, Uniform(Rng, 1.0, 1.6), Uniform(Rng, 0, 2 * Pi));
  }
  // The ribcage of some great beast.
  cairo_save(Cr);
  // The ribcage is drawn in a frame at (820, 560) turned by −0.5 radian. The spine runs 240 px
  // along the frame's x axis.
  cairo_translate(Cr, 820, 560);
  cairo_rotate(Cr, -0.5);
  RimWidth = 2;
  Limb(Cr, -120, 0, 120, 0, 7, pal::BoneShade);
  for (int32_t r = 0; r < 8; ++r) {
    // Eight ribs are spaced 26 px apart, from −90 to 92 along the spine, and each is curved out to
    // both sides (Side −1 and +1).
    const double X = -90 + r * 26;
    for (int32_t Side = -1; Side <= 1; Side += 2) {
      cairo_move_to(Cr, X, 0);
      cairo_curve_to(Cr, X + 10, Side * 40, X - 10, Side * 70, X - 20, Side * 80);
      SetColour(Cr, pal::Ink);
      cairo_set_line_width(Cr, 9);
      // stroke_preserve keeps the path so the same curve is stroked again narrower in bone. That
      // leaves a 2 px ink outline on each side.
      cairo_stroke_preserve(Cr);
      SetColour(Cr, pal::BoneShade);
      cairo_set_line_width(Cr, 5);
      cairo_stroke(Cr);
    }
  }
  cairo_restore(Cr);
  for (int32_t r = 0; r < 12; ++r) {
    double X, Y;
    EdgePoint(Rng, X, Y, 0.25);
    Rock(Cr, X, Y, Uniform(Rng, 8, 18), Rng);
  }
  Vignette(Cr, 0.55);
}

void ChapelRuin(TCanvas& C) {
  cairo_t* Cr = C.Cr;
  PaintGround(C, ChapelGround);
  TRng Rng = SeedRng("chapelruin");
  // Broken walls: the outline of the nave with gaps.
  cairo_set_line_cap(Cr, CAIRO_LINE_CAP_BUTT);
  // The eight segments leave gaps in each side: 420 to 600 along the top, 300 to 470 on the left,
  // 260 to 420 on the right, and 360 to 640 along the bottom.
  const double Walls[][4] = {{40, 40, 420, 40},    {600, 40, 984, 40},  {40, 40, 40, 300},    {40, 470, 40, 728},
                             {984, 40, 984, 260},  {984, 420, 984, 728}, {40, 728, 360, 728}, {640, 728, 984, 728}};
  // Each wall is stroked three times: a 34-pixel shadow offset by (8, 10), a 30-pixel ink band,
  // then 24-pixel stone. That leaves 3 px of ink along each side.
  for (const auto& Wl : Walls) {
    SetColour(Cr, {0, 0, 0.03}, 0.45);
    cairo_set_line_width(Cr, 34);
    cairo_move_to(Cr, Wl[0] + 8, Wl[1] + 10);
    cairo_line_to(Cr, Wl[2] + 8, Wl[3] + 10);
    cairo_stroke(Cr);
    SetColour(Cr, pal::Ink);
    cairo_set_line_width(Cr, 30);
    cairo_move_to(Cr, Wl[0], Wl[1]);
    cairo_line_to(Cr, Wl[2], Wl[3]);
    cairo_stroke(Cr);
    SetColour(Cr, Hex(0x6a6472));
    cairo_set_line_width(Cr, 24);
    cairo_move_to(Cr, Wl[0], Wl[1]);
    cairo_line_to(Cr, Wl[2], Wl[3]);
    cairo_stroke(Cr);
  }
  for (int32_t r = 0; r < 30; ++r) {
    double X, Y;
    EdgePoint(Rng, X, Y, 0.2);
    Rock(Cr, X, Y, Uniform(Rng, 6, 16), Rng);
  }
  // Broken pews.
  for (int32_t p = 0; p < 6; ++p) {
    // The pews stand in two columns at x 250 and 700 and three rows at y 200, 360 and 520.
    const double X = p % 2 ? 700 : 250, Y = 200 + (p / 2) * 160;
    cairo_save(Cr);
    cairo_translate(Cr, X + Uniform(Rng, -20, 20), Y);
    cairo_rotate(Cr, Uniform(Rng, -0.2, 0.2));
    Shadow(Cr, 4, 6, 80, 12);
    RimWidth = 2;
    // The length is random from 90 to 160 px, starting at −80, so pews look broken off. The shadow
    // keeps a fixed 80-pixel half-length.
    cairo_rectangle(Cr, -80, -10, Uniform(Rng, 90, 160), 20);
    FillRimmed(Cr, pal::Wood);
    cairo_restore(Cr);
  }
  // Coloured glass fallen from the rose window.
  for (int32_t g = 0; g < 40; ++g) {
    // Shards fall within 60 px across and 30 px down of (512, 90). Their colours cycle through the
    // four glass colours in order.
    const double A = Uniform(Rng, 0, 2 * Pi), D = Uniform(Rng, 0, 60);
    const TColour Glass[4] = {pal::Blood, pal::NightBlue, pal::Amber, pal::Rot};
    SetColour(Cr, Glass[g % 4], 0.8);
    cairo_move_to(Cr, 512 + std::cos(A) * D, 90 + std::sin(A) * D * 0.5);
    cairo_rel_line_to(Cr, Uniform(Rng, -6, 6), Uniform(Rng, -6, 6));
    cairo_rel_line_to(Cr, Uniform(Rng, -6, 6), Uniform(Rng, -6, 6));
    cairo_close_path(Cr);
    cairo_fill(Cr);
  }
  Vignette(Cr, 0.55);
}

void FrozenPond(TCanvas& C) {
  cairo_t* Cr = C.Cr;
  PaintGround(C, IceGround);
  TRng Rng = SeedRng("frozenpond");
  // Cracks in the ice.
  cairo_set_line_width(Cr, 1.4);
  for (int32_t c = 0; c < 14; ++c) {
    // Cracks start within 300 px across and 220 px down of the middle, then wander six steps, so
    // most stay on the ice.
    double X = W / 2.0 + Uniform(Rng, -300, 300), Y = H / 2.0 + Uniform(Rng, -220, 220);
    SetColour(Cr, Hex(0xc8d8f0), 0.55);
    cairo_move_to(Cr, X, Y);
    for (int32_t s = 0; s < 6; ++s) {
      X += Uniform(Rng, -40, 40);
      Y += Uniform(Rng, -30, 30);
      cairo_line_to(Cr, X, Y);
    }
    cairo_stroke(Cr);
  }
  // Snowy bank: frozen reeds, rocks and bare trees.
  for (int32_t r = 0; r < 40; ++r) {
    double X, Y;
    // Keep 0.5 puts the reeds outside the pond, whose rim lies at 0.42 across and 0.4 down in the
    // same width and height units. The margin covers the pale ring and the noise wobble.
    EdgePoint(Rng, X, Y, 0.5);
    SetColour(Cr, Hex(0x4b4a3a));
    cairo_set_line_width(Cr, 2);
    for (int32_t k = 0; k < 5; ++k) {
      cairo_move_to(Cr, X, Y);
      cairo_line_to(Cr, X + Uniform(Rng, -10, 10), Y + Uniform(Rng, -12, 4));
    }
    cairo_stroke(Cr);
  }
  for (int32_t r = 0; r < 10; ++r) {
    double X, Y;
    EdgePoint(Rng, X, Y, 0.5);
    Rock(Cr, X, Y, Uniform(Rng, 10, 20), Rng);
  }
  // The three bare trees have fixed places and sizes, but their branches still draw from Rng.
  DeadTreeTop(Cr, 80, 80, 80, Rng);
  DeadTreeTop(Cr, 960, 700, 90, Rng);
  DeadTreeTop(Cr, 950, 110, 70, Rng);
  Vignette(Cr, 0.6);
}

void Bonfire(TCanvas& C) {
  cairo_t* Cr = C.Cr;
  PaintGround(C, BonfireGround);
  TRng Rng = SeedRng("bonfire");
  const double Cx = W / 2.0, Cy = H / 2.0;
  // Log benches round the fire and a ring of stones.
  for (int32_t b = 0; b < 5; ++b) {
    // Five benches are spaced 72 degrees apart, starting at 0.3 radian, on an oval of 230 by 190
    // px.
    const double A = b * 2 * Pi / 5 + 0.3;
    const double X = Cx + std::cos(A) * 230, Y = Cy + std::sin(A) * 190;
    Shadow(Cr, X + 5, Y + 6, 50, 14, A + Pi / 2);
    // Each log runs along (−sin A, cos A), at right angles to the line from the fire, and is 100
    // px long. Its shadow is turned by A + π/2 to lie the same way.
    Limb(Cr, X - std::sin(A) * 50, Y + std::cos(A) * 50, X + std::sin(A) * 50, Y - std::cos(A) * 50, 12, pal::Wood);
  }
  for (int32_t s = 0; s < 16; ++s) {
    const double A = s * 2 * Pi / 16;
    // Sixteen stones of radius 11 ring the fire on a 72 by 62 px oval. Six charred logs point
    // outward inside that ring.
    Rock(Cr, Cx + std::cos(A) * 72, Cy + std::sin(A) * 62, 11, Rng);
  }
  for (int32_t l = 0; l < 6; ++l) {
    const double A = l * Pi / 3 + 0.2;
    Limb(Cr, Cx + std::cos(A) * 10, Cy + std::sin(A) * 10, Cx + std::cos(A) * 56, Cy + std::sin(A) * 48, 7,
         Hex(0x2d1b10));
  }
  // The fire itself: seen from above, a tangle of flame tongues.
  for (int32_t f = 0; f < 18; ++f) {
    // Flame centres fall within 34 px of the middle. Each flame is a radial gradient that fades
    // from a near-white core, through amber at half radius, to clear ember at its edge.
    const double A = Uniform(Rng, 0, 2 * Pi), D = Uniform(Rng, 0, 34);
    const double R = Uniform(Rng, 10, 20);
    cairo_pattern_t* G = cairo_pattern_create_radial(Cx + std::cos(A) * D, Cy + std::sin(A) * D, 0,
                                                     Cx + std::cos(A) * D, Cy + std::sin(A) * D, R);
    cairo_pattern_add_color_stop_rgba(G, 0, 1, 0.95, 0.7, 0.95);
    cairo_pattern_add_color_stop_rgba(G, 0.5, pal::Amber.R, pal::Amber.G, pal::Amber.B, 0.8);
    cairo_pattern_add_color_stop_rgba(G, 1, pal::Ember.R, pal::Ember.G, pal::Ember.B, 0);
    cairo_set_source(Cr, G);
    cairo_arc(Cr, Cx + std::cos(A) * D, Cy + std::sin(A) * D, R, 0, 2 * Pi);
    cairo_fill(Cr);
    cairo_pattern_destroy(G);
  }
  for (int32_t t = 0; t < 12; ++t) {
    double X, Y;
    // Keep 0.42 keeps the trees well out of the firelit middle.
    EdgePoint(Rng, X, Y, 0.42);
    Canopy(Cr, X, Y, Uniform(Rng, 60, 90), Rng, Hex(0x1b2416));
  }
  Vignette(Cr, 0.6);
}

} // namespace

// Place must be at least 0 and less than LevelPlaceCount; it is used as an index with no check.
void GenerateLevelBackground(int32_t Place) {
  TCanvas C(W, H);
  using TPainter = void (*)(TCanvas&);
  // Entry i paints the place saved under LevelPlaces[i], so this list and LevelPlaces must keep
  // the same order.
  static const TPainter Painters[LevelPlaceCount] = {Graveyard, PumpkinPatch, Swamp,      Crypt,      WitchClearing,
                                                     HauntedWood, BoneField,  ChapelRuin, FrozenPond, Bonfire};
  Painters[Place](C);
  SaveOpaque(C, LevelBackgroundFile(LevelPlaces[static_cast<size_t>(Place)]));
}

void GenerateMist() {
  // Each layer is its own mask (only blue counts; the game paints it white)
  // and is drawn at two offsets side by side, so it repeats across.
  constexpr int32_t Mw = 512, Mh = 384;
  // Two layers are made. Layer 0 uses 128-pixel noise cells and a peak density of 0.42; layer 1
  // uses 64-pixel cells squeezed 1.6 times vertically and a peak of 0.34.
  for (int32_t Layer = 0; Layer < 2; ++Layer) {
    TCanvas C(Mw, Mh);
    cairo_surface_flush(C.Surface);
    unsigned char* Data = cairo_image_surface_get_data(C.Surface);
    const int32_t Stride = cairo_image_surface_get_stride(C.Surface);
    const double Cell = Layer == 0 ? 128.0 : 64.0;
    // Period is the mask width counted in cells: 512 / 128 = 4 for layer 0 and 8 for layer 1.
    const int32_t Period = static_cast<int32_t>(Mw / Cell);
    for (int32_t y = 0; y < Mh; ++y)
      for (int32_t x = 0; x < Mw; ++x) {
        const double N = FractalNoise(x / Cell, y / Cell * (Layer == 0 ? 1.0 : 1.6), 40 + Layer, 4, Period);
        // Noise below 0.42 gives no mist. Ease ramps it up to full at 0.8, and the result is
        // scaled by the layer's peak density.
        const double D = Ease(0.42, 0.8, N) * (Layer == 0 ? 0.42 : 0.34);
        // Example: at full density on layer 0, 0.42 × 255 + 0.5 = 107.6, which truncates to 107.
        const uint32_t V = static_cast<uint32_t>(D * 255.0 + 0.5);
        // The value is written to all three channels as opaque grey, so the blue channel read by
        // the game holds it too.
        const uint32_t Px = 0xFF000000u | (V << 16) | (V << 8) | V;
        std::memcpy(Data + y * Stride + x * 4, &Px, 4);
      }
    cairo_surface_mark_dirty(C.Surface);
    SaveOpaque(C, DataMist[static_cast<size_t>(Layer)]);
  }
}
