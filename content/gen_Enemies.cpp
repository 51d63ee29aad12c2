/*
 * Paints the enemy animation frames with cairo, one drawing routine per enemy kind. Each routine
 * takes pose parameters such as walk phase, death, flinch, throw, cast or fade, and draws a
 * 128-pixel frame around its centre. GenerateEnemyKind looks up the kind's media entry. For each
 * frame group the kind supports, it hands EmitRun a lambda that turns frame index i of n into pose
 * values through LoopPhase, OneShot or Slice. Each routine reseeds its generator from a constant
 * string on every call and draws from it in a fixed order, so every frame of a run gets the same
 * scatter. Shared helpers build bodies from overlapping circles with one outline under all fills.
 */
#include "content/gen_Enemies.h"

#include "content/gen_Figure.h"
#include "content/gen_Random.h"
#include "game/unt_DataFiles.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Width and height of every enemy frame in pixels; Centre uses half of it as the drawing origin.
constexpr int32_t FrameSize = 128;

// Phase of frame i in a looping run, and progress through a one-shot run
// (the last frame of a death run is the corpse, t = 1).
double LoopPhase(int32_t i, int32_t n) { return static_cast<double>(i) / n; }
// A single-frame run is guarded so it shows the final pose without dividing by zero; with n = 5
// the frames get 0, 0.25, 0.5, 0.75 and 1. LoopPhase above stops one step short of 1 (n = 8 gives
// 0 to 0.875), so a looping run does not repeat its first frame.
double OneShot(int32_t i, int32_t n) { return n <= 1 ? 1.0 : static_cast<double>(i) / (n - 1); }
// Hit and attack frames are sampled at the middle of their time slice.
double Slice(int32_t i, int32_t n) { return (i + 0.5) / n; }

// Moves the origin to (64, 64), so each figure below works in coordinates of about -64..64 around
// the frame middle. Every figure calls it before its own transforms.
void Centre(TCanvas& C) { cairo_translate(C.Cr, FrameSize / 2.0, FrameSize / 2.0); }

// A circle given by its centre and radius in the current user space; it is the unit LumpyBody and
// Puddle build bodies from.
struct TCircle {
  double X, Y, R;
};

// Several overlapping circles as one body: all rims first, then all fills,
// so no rim shows inside the body.
void LumpyBody(cairo_t* Cr, const std::vector<TCircle>& Lumps, TColour C) {
  // Each rim is the same circle grown by RimWidth and painted in ink. An empty list paints
  // nothing.
  SetColour(Cr, pal::Ink);
  for (const TCircle& L : Lumps) {
    cairo_arc(Cr, L.X, L.Y, L.R + RimWidth, 0, 2 * Pi);
    cairo_fill(Cr);
  }
  SetColour(Cr, C);
  for (const TCircle& L : Lumps) {
    cairo_arc(Cr, L.X, L.Y, L.R, 0, 2 * Pi);
    cairo_fill(Cr);
  }
}

// Builds a puddle from one central circle of radius R and Drops splashes at random angles, 0.6 to
// 1.1 R out, with their vertical offset squashed by 0.8 and radii of 0.25 to 0.5 R. For example, R
// = 20 puts each drop 12 to 22 units from the centre with a radius of 5 to 10.
void Puddle(cairo_t* Cr, TRng Rng, double X, double Y, double R, TColour C, int32_t Drops) {
  std::vector<TCircle> Lumps;
  Lumps.push_back({X, Y, R});
  for (int32_t d = 0; d < Drops; ++d) {
    const double A = Uniform(Rng, 0, 2 * Pi), Dist = R * Uniform(Rng, 0.6, 1.1);
    Lumps.push_back({X + std::cos(A) * Dist, Y + std::sin(A) * Dist * 0.8, R * Uniform(Rng, 0.25, 0.5)});
  }
  LumpyBody(Cr, Lumps, C);
}

// ---- 0 Skeleton: ribs and skull ------------------------------------------------------

void Bone(cairo_t* Cr, double X0, double Y0, double X1, double Y1, double R) {
  // A limb capped with a knob 1.35 times its radius, at the far end only, so a chain of Bone calls
  // shows a joint at each endpoint.
  Limb(Cr, X0, Y0, X1, Y1, R, pal::Bone);
  Blob(Cr, X1, Y1, R * 1.35, R * 1.35, pal::Bone);
}

// Draws inside a saved state, so the translation, the rotation Angle and the scale K do not leak
// to the caller. Both eye sockets are added to one path and filled once; the nose triangle and the
// crack stroke follow.
void Skull(cairo_t* Cr, double X, double Y, double Angle, double K = 1.0) {
  cairo_save(Cr);
  cairo_translate(Cr, X, Y);
  cairo_rotate(Cr, Angle);
  cairo_scale(Cr, K, K);
  Blob(Cr, 0, 0, 11, 12.5, pal::Bone);
  Sheen(Cr, 0, 0, 10, 11, 0.5);
  SetColour(Cr, pal::Ink);
  BlobPath(Cr, -4.6, -5.5, 3.4, 4.2, 0.3);
  BlobPath(Cr, 4.6, -5.5, 3.4, 4.2, -0.3);
  cairo_fill(Cr);
  cairo_move_to(Cr, 0, -1.5);
  cairo_line_to(Cr, -1.8, 1.8);
  cairo_line_to(Cr, 1.8, 1.8);
  cairo_close_path(Cr);
  cairo_fill(Cr);
  SetColour(Cr, pal::BoneDark);
  cairo_set_line_width(Cr, 1.2);
  cairo_move_to(Cr, -1, 4);
  cairo_line_to(Cr, 3, 9);
  cairo_stroke(Cr);
  cairo_restore(Cr);
}

// An ink oval backs four ribs that step down 5 units and narrow as they go. Rib 0 sits at Y0 = -8
// with a half-width of 15.5; rib 3 sits at Y0 = 7 with a half-width of 10.7. Flat squashes the
// whole cage vertically, and the spine is drawn last, across the ribs.
void Ribcage(cairo_t* Cr, double X, double Y, double Angle, double Flat) {
  cairo_save(Cr);
  cairo_translate(Cr, X, Y);
  cairo_rotate(Cr, Angle);
  cairo_scale(Cr, 1.0, Flat);
  Blob(Cr, 0, 0, 16, 12, pal::Ink);
  cairo_set_line_cap(Cr, CAIRO_LINE_CAP_ROUND);
  for (int32_t k = 0; k < 4; ++k) {
    const double Y0 = -8 + k * 5.0, W = 15.5 - k * 1.6;
    cairo_move_to(Cr, -W, Y0 + 2.5);
    cairo_curve_to(Cr, -W * 0.5, Y0 - 2.5, W * 0.5, Y0 - 2.5, W, Y0 + 2.5);
    SetColour(Cr, pal::Bone);
    cairo_set_line_width(Cr, 3.0);
    cairo_stroke(Cr);
  }
  Limb(Cr, 0, -10, 0, 11, 2.2, pal::BoneShade);
  cairo_restore(Cr);
}

// Walk is a loop phase and Death a 0..1 progress. Every joint is a Lerp from its standing position
// to a random resting spot, weighted by T. At T = 0 the random values have no effect; the swing
// terms are all multiplied by 1 - T, so they vanish once the bones lie still.
void Skeleton(TCanvas& C, double Walk, double Death) {
  cairo_t* Cr = C.Cr;
  Centre(C);
  const double S = std::sin(2 * Pi * Walk);
  // The collapse is timed over the first 0.75 of Death, which leaves the end of the run for the
  // pile.
  const double T = Ease(0.0, 0.75, Death);
  // The draws below happen in the same order every frame, so each bone heads for the same spot
  // throughout the death run. The walk run draws them too, but with T = 0 they are weighted out.
  TRng Rng = SeedRng("skeleton-pile");
  // The whole skeleton is enlarged by 1.35 and tilts by up to 0.06 radians at the stride peaks.
  cairo_scale(Cr, 1.35, 1.35);
  cairo_rotate(Cr, 0.06 * S * (1 - T));
  // Legs (hip to knee to foot), falling apart into loose bones.
  for (int32_t Side = -1; Side <= 1; Side += 2) {
    // Side flips the sign of the swing, so the legs stride against each other; with Sw = 1 the
    // foot rises from y = 10 to y = -14.
    const double Sw = S * Side * (1 - T);
    const double Hx = Side * 7, Hy = 8;
    const double Fx = Lerp(Side * 9, Side * Uniform(Rng, 14, 30), T), Fy = Lerp(10 - 24 * Sw, Uniform(Rng, 10, 36), T);
    Bone(Cr, Lerp(Hx, Side * Uniform(Rng, 4, 12), T), Lerp(Hy, Uniform(Rng, 14, 22), T), Fx, Fy, 2.6);
  }
  // The pelvis tilts by up to 0.6 radians as it drops.
  Blob(Cr, Lerp(0, 3, T), Lerp(9, 16, T), 10, 5, pal::Bone, T * 0.6);
  Ribcage(Cr, Lerp(0, 2, T), Lerp(-2, 4, T), T * 0.5, Lerp(1.0, 0.85, T));
  // Arms swing against the legs.
  for (int32_t Side = -1; Side <= 1; Side += 2) {
    const double Sw = -S * Side * (1 - T);
    const double Sx = Side * 17, Sy = -8;
    const double Ex = Lerp(Side * 22, Side * Uniform(Rng, 26, 40), T), Ey = Lerp(-6 - 10 * Sw, Uniform(Rng, -20, 6), T);
    const double Hx = Lerp(Side * 20, Ex + Side * Uniform(Rng, 2, 10), T), Hy = Lerp(-8 - 20 * Sw, Ey - 12, T);
    Limb(Cr, Lerp(Sx, Ex - Side * 10, T), Lerp(Sy, Ey + 4, T), Ex, Ey, 2.3, pal::Bone);
    Bone(Cr, Ex, Ey, Hx, Hy, 2.2);
  }
  // The collarbone's ends at x = ±17 shrink toward x = 0 as T rises, so at T = 1 it is a dot at
  // (0, -4) under the fallen ribcage.
  Limb(Cr, -17 * (1 - T), -8 + 4 * T, 17 * (1 - T), -8 + 4 * T, 2.2, pal::Bone);
  // The skull rolls off forward and aside.
  Skull(Cr, Lerp(0, -17, T), Lerp(-19, -26, T), T * 2.2, 0.85);
}

// ---- 1 Pumpkin: the lit face -------------------------------------------------------

void PumpkinBody(cairo_t* Cr, double Glow, double Crack) {
  // Indexed by L + 2: dark outer lobes, a mixed middle pair and a plain orange centre lobe.
  const TColour Lobes[5] = {pal::PumpkinDark, Mix(pal::Orange, pal::Ember, 0.35), pal::Orange,
                            Mix(pal::Orange, pal::Ember, 0.35), pal::PumpkinDark};
  std::vector<TCircle> Outline;
  SetColour(Cr, pal::Ink);
  // All five outlines are stroked at width RimWidth*2+1 before any fill. The fills then cover the
  // inner half of each stroke and every internal seam, so only the outer rim remains.
  for (int32_t L = -2; L <= 2; ++L) {
    BlobPath(Cr, L * 15.0, 2, 27 - std::abs(L) * 3.0, 44, 0);
    cairo_set_line_width(Cr, RimWidth * 2 + 1);
    cairo_stroke(Cr);
  }
  // Fills go from the outer pair inward, so the centre lobe lies on top; each lobe gets a thin
  // half-transparent seam.
  for (int32_t L : {-2, 2, -1, 1, 0}) {
    BlobPath(Cr, L * 15.0, 2, 27 - std::abs(L) * 3.0, 44, 0);
    SetColour(Cr, Lobes[L + 2]);
    cairo_fill_preserve(Cr);
    SetColour(Cr, pal::Ink, 0.6);
    cairo_set_line_width(Cr, 1.5);
    cairo_stroke(Cr);
  }
  Sheen(Cr, -8, -8, 30, 30, 0.3);
  // Stem on the top edge.
  Limb(Cr, 0, -38, 3, -50, 4.5, pal::Stem);
  // Carved face, lit from inside: triangle eyes and a jagged grin.
  const TColour Lit = Mix(pal::Ember, pal::Flame, Glow);
  // Both eyes, the nose and the mouth build one path. It is stroked in ink and then filled with
  // Lit, which covers the inner half of the stroke.
  cairo_set_line_join(Cr, CAIRO_LINE_JOIN_ROUND);
  for (int32_t Side = -1; Side <= 1; Side += 2) {
    cairo_move_to(Cr, Side * 27, -6);
    cairo_line_to(Cr, Side * 7, -6);
    cairo_line_to(Cr, Side * 16, -26);
    cairo_close_path(Cr);
  }
  cairo_move_to(Cr, -4, 6);
  cairo_line_to(Cr, 4, 6);
  cairo_line_to(Cr, 0, -1);
  cairo_close_path(Cr);
  cairo_move_to(Cr, -30, 12);
  // Nine tooth heights run from x = -30 to x = 30 in steps of 7.5 (-30 + 8 × 7.5 = 30). The curve
  // that follows closes the lower lip back to the start point.
  const double Teeth[] = {12, 20, 14, 22, 15, 22, 14, 20, 12};
  for (int32_t t = 0; t < 9; ++t)
    cairo_line_to(Cr, -30 + t * 7.5, Teeth[t]);
  cairo_curve_to(Cr, 24, 36, -24, 36, -30, 12);
  cairo_close_path(Cr);
  SetColour(Cr, pal::Ink);
  cairo_set_line_width(Cr, 3);
  cairo_stroke_preserve(Cr);
  SetColour(Cr, Lit);
  cairo_fill(Cr);
  // Each crack starts at a fixed point, and its later points move from there toward full length as
  // Crack goes from 0 to 1. At 0 nothing is drawn.
  if (Crack > 0) {
    SetColour(Cr, pal::Ink);
    cairo_set_line_width(Cr, 2.5);
    cairo_move_to(Cr, -6, -44);
    cairo_line_to(Cr, Lerp(-6, -10, Crack), Lerp(-44, -20, Crack));
    cairo_line_to(Cr, Lerp(-10, 4, Crack), Lerp(-20, 10, Crack));
    cairo_move_to(Cr, 30, -20);
    cairo_line_to(Cr, Lerp(30, 14, Crack), Lerp(-20, 0, Crack));
    cairo_stroke(Cr);
  }
}

// Death 0..0.25 cracks and dims the face with the figure intact. Above that, the pumpkin bursts
// into shards, seeds and pulp.
void Pumpkin(TCanvas& C, double Walk, double Death) {
  cairo_t* Cr = C.Cr;
  Centre(C);
  // This branch serves both the walk (Death = 0) and the cracking stage, then returns.
  if (Death <= 0.25) {
    // Two hops per loop. The body widens by up to 5% while shrinking the same amount in height, a
    // squash and stretch.
    const double Hop = std::cos(4 * Pi * Walk);
    // Vine feet scuttle at the sides.
    for (int32_t Side = -1; Side <= 1; Side += 2)
      for (int32_t k = 0; k < 2; ++k) {
        // The two feet on a side are half a cycle apart, and the right side runs a quarter cycle
        // ahead of the left.
        const double Ph = std::sin(2 * Pi * Walk + k * Pi + (Side > 0 ? Pi / 2 : 0));
        Limb(Cr, Side * 40, k * 22 - 8, Side * 56, k * 22 - 14 + Ph * 9, 2.5, pal::Stem);
      }
    cairo_scale(Cr, 1 + 0.05 * Hop, 1 - 0.05 * Hop);
    // While walking, the glow flickers between 0.6 and 1.0 three times per loop. In death it dims
    // as 1 - 3·Death: 0.1 gives 0.7 and 0.25 gives 0.25. The clamp keeps the Mix factor inside
    // 0..1.
    const double Glow = Death > 0 ? 1 - Death * 3 : 0.8 + 0.2 * std::sin(6 * Pi * Walk);
    // Crack grows from 0 to 1 as Death reaches 0.25, so the last cracking frame joins the burst.
    PumpkinBody(Cr, std::clamp(Glow, 0.0, 1.0), Death / 0.25);
    return;
  }
  // Burst: the lobes fly apart and lie smashed among seeds and pulp.
  const double T = Ease(0.25, 0.85, Death);
  TRng Rng = SeedRng("pumpkin-burst");
  Puddle(Cr, Rng, 0, 4, Lerp(10, 30, T), Mix(pal::Amber, pal::Orange, 0.5), 7);
  for (int32_t s = 0; s < 14; ++s) {
    // Seed distances are scaled by T, so seeds start at the centre and spread out to their drawn
    // 8..40.
    const double A = Uniform(Rng, 0, 2 * Pi), D = Uniform(Rng, 8, 40) * T;
    Blob(Cr, std::cos(A) * D, std::sin(A) * D, 3.2, 2, pal::Bone, A);
  }
  // The direction of each of the five shards. Their distance grows from 6 to 34 with T, so at T =
  // 1 shard 0 lies at (-34, -23.8).
  const double Spots[5][2] = {{-1, -0.7}, {1, -0.8}, {-1.1, 0.6}, {1.0, 0.7}, {0.1, 1.1}};
  for (int32_t p = 0; p < 5; ++p) {
    const double Dx = Spots[p][0] * Lerp(6, 34, T), Dy = Spots[p][1] * Lerp(6, 34, T);
    cairo_save(Cr);
    cairo_translate(Cr, Dx, Dy);
    cairo_rotate(Cr, (p - 2) * 0.7 * T);
    cairo_move_to(Cr, -18, -4);
    cairo_curve_to(Cr, -16, -20, 16, -20, 18, -4);
    cairo_line_to(Cr, 10, 2);
    cairo_line_to(Cr, 4, -3);
    cairo_line_to(Cr, -3, 4);
    cairo_line_to(Cr, -10, -2);
    cairo_close_path(Cr);
    // Odd and even shards alternate between two shades.
    FillRimmed(Cr, p % 2 ? pal::Orange : Mix(pal::Orange, pal::Ember, 0.4));
    cairo_restore(Cr);
  }
  // The stem is thrown up and to the right by up to 20 units.
  Limb(Cr, 20 * T, -30 - 10 * T, 24 * T + 3, -42 - 10 * T, 4, pal::Stem);
}

// ---- 2 Zombie: green reaching arms ---------------------------------------------------

struct TFallPose {
  double Fall = 0;  // 0 standing .. 1 lying on its back
  // Hit recoil strength, shared by Zombie, Goblin and FatZombie. They shift down and throw their
  // limbs out by it.
  double Flinch = 0;
};

// Parts are placed by nested Lerps: the inner one blends walk into flinch by K, and the outer one
// blends that into the lying pose by F, so the fall overrides the flinch. Once down, the feet end
// at y = -42 and the head at y = 38, and the body lies along the frame's vertical axis.
void Zombie(TCanvas& C, double Walk, TFallPose P, bool Legless = false) {
  cairo_t* Cr = C.Cr;
  Centre(C);
  const double S = std::sin(2 * Pi * Walk), Co = std::cos(2 * Pi * Walk);
  const double F = Ease(0, 0.75, P.Fall), K = P.Flinch;
  TRng Rng = SeedRng("zombie-fall");
  // The puddle appears only in the second half of the fall and grows with the raw Fall value.
  if (F > 0.5)
    Puddle(Cr, Rng, 2, 34, 18 * Ease(0.5, 1.0, P.Fall), pal::RotDark, 5);
  // A flinch shifts the whole figure down by up to 7 units.
  cairo_translate(Cr, 0, 7 * K);
  cairo_rotate(Cr, 0.05 * S * (1 - F));
  if (!Legless) {
    for (int32_t Side = -1; Side <= 1; Side += 2) {
      // The stride is zeroed both by a fall and by a flinch.
      const double Sw = S * Side * (1 - F) * (1 - K);
      const double Fx = Lerp(Side * 10, Side * 11, F), Fy = Lerp(10 - 16 * Sw, -42, F);
      Limb(Cr, Side * 8, Lerp(8, -8, F), Fx, Fy, 5, pal::ClothDark);
      Blob(Cr, Fx, Fy - 2, 4.5, 6, pal::Rot);
    }
  }
  const double TorsoY = Lerp(-1, 8, F);
  Blob(Cr, 0, TorsoY, 21, Lerp(12, 20, F), pal::Cloth);
  SetColour(Cr, pal::ClothDark);
  BlobPath(Cr, -8, TorsoY + 3, 6, 4, 0.5);
  BlobPath(Cr, 9, TorsoY - 3, 5, 3, -0.3);
  cairo_fill(Cr);
  // Arms reach forward; a flinch throws them out, a fall splays them.
  for (int32_t Side = -1; Side <= 1; Side += 2) {
    // Hands reach toward y = -40 and bob by ±5 against each other, through Side times the cosine.
    const double Reach = -40 + 5 * Side * Co * (1 - F);
    double Hx = Lerp(Side * 12, Side * 30, K), Hy = Lerp(Reach, -22, K);
    Hx = Lerp(Hx, Side * 38, F);
    Hy = Lerp(Hy, 26, F);
    const double Sy = Lerp(-5, TorsoY - 8, F);
    Limb2(Cr, Side * 18, Sy, Lerp(Side * 17, Side * 30, F), Lerp(-22, 8, F) + 8 * K, Hx, Hy, 4.5, pal::Rot);
    Blob(Cr, Hx, Hy, 5.5, 6, pal::RotLight);
    cairo_set_line_cap(Cr, CAIRO_LINE_CAP_ROUND);
    SetColour(Cr, pal::RotLight);
    cairo_set_line_width(Cr, 2.2);
    for (int32_t f = -1; f <= 1; ++f) {
      // Fingers point up while standing and flip downward once F > 0.5, following the splayed arms
      // that end at y = 26.
      const double Dir = F > 0.5 ? 1 : -1;
      cairo_move_to(Cr, Hx + f * 3, Hy + Dir * 3);
      cairo_line_to(Cr, Hx + f * 3.5, Hy + Dir * 9);
    }
    cairo_stroke(Cr);
  }
  // Head: lolling forward, snapping back on a flinch, behind the body once down.
  const double HeadY = Lerp(Lerp(-8, 2, K), 38, F);
  const double HeadX = 2 * Co * (1 - F);
  Blob(Cr, HeadX, HeadY, 10.5, 11.5, pal::Rot);
  SetColour(Cr, pal::RotDark);
  BlobPath(Cr, HeadX - 4, HeadY + 2, 4, 3, 0.4);
  BlobPath(Cr, HeadX + 5, HeadY - 1, 3, 2.5, 0);
  cairo_fill(Cr);
  Sheen(Cr, HeadX, HeadY, 9, 10, 0.35);
  // The glowing eyes go out once the zombie is past half its fall.
  if (F < 0.5) {
    SetColour(Cr, pal::Bile);
    cairo_arc(Cr, HeadX - 4.5, HeadY - 9, 1.8, 0, 2 * Pi);
    cairo_arc(Cr, HeadX + 4.5, HeadY - 9, 1.8, 0, 2 * Pi);
    cairo_fill(Cr);
  }
  if (Legless) {
    // The torn end drags behind: rags, a spine stub and what hangs from it.
    Limb(Cr, 0, TorsoY + 14, 0, TorsoY + 30, 2.5, pal::Bone);
    Blob(Cr, -6, TorsoY + 19, 5, 4, pal::BloodDark);
    Blob(Cr, 7, TorsoY + 20, 4, 3.5, pal::Blood);
    Blob(Cr, 1, TorsoY + 25, 3.5, 3, pal::BloodDark);
  }
}

// ---- 3 Mud man: brown dripping bulk ----------------------------------------------------

struct TMudPose {
  // Walk is the loop phase. Callers fill this struct with positional brace lists, so field order
  // matters: a death pose must still pass -1 for Throw to reach Melt, as {0, 0, -1, t}.
  double Walk = 0;
  double Squash = 0;     // hit
  double Throw = -1;     // attack progress, -1 none
  double Melt = 0;       // death
  double Emerge = 1;     // spawn: 0 puddle .. 1 standing
};

// The stages follow from ramps over Emerge: the puddle spreads first, then the head rises
// (0.12..0.4), then the body (0.35..0.8) and the arms (0.45..0.75). Melt shrinks all of them and
// widens the puddle.
void MudMan(TCanvas& C, const TMudPose& P) {
  cairo_t* Cr = C.Cr;
  Centre(C);
  const double S = std::sin(2 * Pi * P.Walk);
  const double Melt = Ease(0, 0.9, P.Melt);
  const double E = P.Emerge;
  TRng Rng = SeedRng("mudman");
  // The ground puddle: while climbing out and while melting.
  const double PuddleR = std::max(Lerp(6, 40, Ease(0.0, 0.15, E)) * (1 - Ease(0.8, 1.0, E)), 44 * Melt);
  // Below a radius of 1 no puddle is drawn.
  if (PuddleR > 1)
    Puddle(Cr, SeedRng("mud-puddle"), 0, 4, PuddleR, Scale(pal::MudDark, 0.8), 8);
  // Scales the body lumps and the shoulder anchors, so the body swells out of the ground and sinks
  // back as it melts.
  const double Body = Ease(0.35, 0.8, E) * (1 - Melt);
  double Turn = 0.08 * S;
  double HandX = 38, HandY = -10 + 10 * S, Ball = 0;
  // Throw timeline: wind-up over 0..0.5, the swing over 0.55..0.66 and the return over 0.72..1.
  // With each ramp at its start or end, the hand sits at (38, -10). Attack frames pass Walk = 0,
  // so this matches the walking hand at S = 0 and no frame jumps.
  if (P.Throw >= 0) {
    const double T = P.Throw;
    const double Wind = Ease(0.0, 0.5, T), Swing = Ease(0.55, 0.66, T), Back = Ease(0.72, 1.0, T);
    Turn = -0.35 * Wind + 0.6 * Swing - 0.25 * Back;
    HandX = Lerp(Lerp(38, 40, Wind), 16, Swing);
    HandY = Lerp(Lerp(-10, 26, Wind), -46, Swing);
    HandX = Lerp(HandX, 38, Back);
    HandY = Lerp(HandY, -10, Back);
    // The mud ball grows from 3 to 9 during the wind-up and vanishes at T = 0.64, mid-swing.
    Ball = T < 0.64 ? Lerp(3, 9, Ease(0.05, 0.45, T)) : 0;
  }
  cairo_rotate(Cr, Turn);
  const double Sq = P.Squash;
  // A positive squash widens by 14% per unit and flattens by 12%. A negative value does the
  // reverse.
  cairo_scale(Cr, 1 + 0.14 * Sq, 1 - 0.12 * Sq);
  if (Body > 0.02) {
    // Arms: thick, lumpy; the right one throws.
    const double Arm = Ease(0.45, 0.75, E) * (1 - Melt);
    // Tiny factors are skipped, so a half-formed or melted body draws no specks.
    if (Arm > 0.02) {
      const double Lx = -38, Ly = -10 - 10 * S;
      // Shoulders, elbows and hands are all scaled by Arm or Body, so the arms grow out of the
      // body instead of appearing at full length.
      Limb2(Cr, -24 * Body, -2, -34 * Arm, -8, Lx * Arm, Ly * Arm, 7.5 * Arm, pal::Mud);
      Blob(Cr, Lx * Arm, Ly * Arm, 9 * Arm, 9 * Arm, pal::MudLight);
      Limb2(Cr, 24 * Body, -2, 34 * Arm, -6, HandX * Arm, HandY * Arm, 7.5 * Arm, pal::Mud);
      Blob(Cr, HandX * Arm, HandY * Arm, 9 * Arm, 9 * Arm, pal::MudLight);
      if (Ball > 0)
        Blob(Cr, HandX, HandY - 6, Ball, Ball, pal::MudDark);
    }
    std::vector<TCircle> Lumps = {{0, 4, 30 * Body},
                                  {-18 * Body, -4, 17 * Body},
                                  {18 * Body, -4, 17 * Body},
                                  {-10, 18 * Body, 15 * Body},
                                  {12, 17 * Body, 14 * Body}};
    for (TCircle& L : Lumps)
      L.R *= 1 + 0.04 * std::sin(2 * Pi * P.Walk + L.X);
    LumpyBody(Cr, Lumps, pal::Mud);
    // Drips running down the sides.
    for (int32_t d = 0; d < 7; ++d) {
      const double A = Uniform(Rng, 0, 2 * Pi);
      // Each drip runs its own 0..1 cycle, offset by 0.37 per drip, and wraps. As it runs it moves
      // 6 units outward and lengthens.
      const double Slide = std::fmod(P.Walk + d * 0.37, 1.0);
      const double R = 28 * Body + 6 * Slide;
      Blob(Cr, std::cos(A) * R, 4 + std::sin(A) * R, 3.2 * Body, (3 + 3 * Slide) * Body, pal::MudDark, A + Pi / 2);
    }
    Sheen(Cr, -4, 0, 22 * Body, 20 * Body, 0.22);
  }
  // The head mound with glowing eyes: the first thing out of the ground.
  const double Head = Ease(0.12, 0.4, E) * (1 - Melt);
  if (Head > 0.02) {
    const double Hy = Lerp(-6, -16, Body);
    Blob(Cr, 0, Hy, 12 * Head, 11 * Head, pal::MudLight);
    // The eyes light over E 0.3..0.4 and go out over the first 0.6 of Melt, before the head has
    // sunk.
    const double Eye = Ease(0.3, 0.4, E) * (1 - Ease(0.0, 0.6, P.Melt));
    if (Eye > 0.05) {
      SetColour(Cr, pal::Ink);
      cairo_arc(Cr, -5.5 * Head, Hy - 6 * Head, 3.8 * Head, 0, 2 * Pi);
      cairo_arc(Cr, 5.5 * Head, Hy - 6 * Head, 3.8 * Head, 0, 2 * Pi);
      cairo_fill(Cr);
      SetColour(Cr, Mix(pal::Ember, pal::Flame, Eye));
      cairo_arc(Cr, -5.5 * Head, Hy - 6 * Head, 2.6 * Head * Eye, 0, 2 * Pi);
      cairo_arc(Cr, 5.5 * Head, Hy - 6 * Head, 2.6 * Head * Eye, 0, 2 * Pi);
      cairo_fill(Cr);
    }
  }
  // Mud thrown off by a hit, flying out and falling back.
  if (Sq > 0.05)
    for (int32_t k = 0; k < 6; ++k) {
      // Six blobs sit 60° apart, rotated by 0.3 radians. Their distance grows from 36 with the
      // squash, and they are only drawn above 0.05.
      const double A = k * Pi / 3 + 0.3, D = 36 + 14 * Sq;
      Blob(Cr, std::cos(A) * D, std::sin(A) * D, 4 * Sq, 4 * Sq, pal::MudDark);
    }
  // Bubbles on the puddle while it is alive.
  if ((E < 0.8 || P.Melt > 0) && PuddleR > 10)
    for (int32_t b = 0; b < 4; ++b) {
      const double Ph = std::fmod((E + P.Melt) * 5 + b * 0.27, 1.0);
      Blob(Cr, Uniform(Rng, -PuddleR, PuddleR) * 0.7, Uniform(Rng, -PuddleR, PuddleR) * 0.6, 2 + 3 * Ph, 2 + 3 * Ph,
           pal::MudLight);
    }
}

// ---- 4 Goblin: the ears -----------------------------------------------------------------

void Goblin(TCanvas& C, double Walk, TFallPose P) {
  cairo_t* Cr = C.Cr;
  Centre(C);
  const double S = std::sin(2 * Pi * Walk);
  const double F = Ease(0, 0.75, P.Fall), K = P.Flinch;
  TRng Rng = SeedRng("goblin-fall");
  // As with the zombie, the blood pool appears only after half the fall.
  if (F > 0.5)
    Puddle(Cr, Rng, 0, 22, 14 * Ease(0.5, 1.0, P.Fall), pal::BloodDark, 4);
  cairo_translate(Cr, 0, 8 * K);
  cairo_rotate(Cr, 0.1 * S * (1 - F));
  for (int32_t Side = -1; Side <= 1; Side += 2) {
    const double Sw = S * Side * (1 - F) * (1 - K);
    const double Fx = Side * Lerp(8, 10, F), Fy = Lerp(8 - 18 * Sw, -30, F);
    Limb(Cr, Side * 6, Lerp(6, -4, F), Fx, Fy, 4, pal::Leather);
    Blob(Cr, Fx, Fy - 2, 4, 5, pal::GoblinDark);
  }
  const double TorsoY = Lerp(0, 6, F);
  Blob(Cr, 0, TorsoY, 15, Lerp(10, 15, F), pal::Leather);
  // Left arm pumps; the right one holds the knife forward.
  {
    // The left hand pumps by ±12 with the walk, is thrown out to x = -26 by a flinch and lies at
    // (-30, 18) once down.
    const double Hx = Lerp(Lerp(-18, -26, K), -30, F), Hy = Lerp(Lerp(-14 + 12 * S, -4, K), 18, F);
    Limb(Cr, -13, TorsoY - 4, Hx, Hy, 3.5, pal::Goblin);
    Blob(Cr, Hx, Hy, 4.5, 4.5, pal::Goblin);
    const double Rx = Lerp(Lerp(14, 24, K), 34, F), Ry = Lerp(Lerp(-22 - 12 * S, -8, K), 4, F);
    // A dropped knife lies apart from the hand.
    const double Kx = Lerp(Rx, 40, F), Ky = Lerp(Ry - 6, -14, F);
    // The blade is drawn before the right arm, so the arm lies over its hilt. Once fallen, the
    // knife tilts by up to 4 units.
    Limb(Cr, Kx, Ky + 6, Kx + Lerp(0, 4, F), Ky - 12, 2.2, pal::StoneLight);
    Limb(Cr, 13, TorsoY - 4, Rx, Ry, 3.5, pal::Goblin);
    Blob(Cr, Rx, Ry, 4.5, 4.5, pal::Goblin);
  }
  // Head with the great ears, swept back by a flinch, limp in death.
  const double Hy = Lerp(Lerp(-9, -3, K), 28, F);
  for (int32_t Side = -1; Side <= 1; Side += 2) {
    // The ears flap at twice the walk rate, with a phase offset of ±1 radian by Side so they do
    // not flap in unison. Flapping stops once the goblin is down.
    const double Flap = 3 * std::sin(2 * Pi * Walk * 2 + Side) * (1 - F);
    // Whichever is larger, flinch or fall, pulls each ear tip in from x = ±34 to ±26. A flinch
    // drops the tip by 14 units, and lying down drops it 12 more.
    const double Tx = Side * Lerp(34, 26, std::max(K, F)), Ty = Hy + 2 + Flap + 14 * K + Lerp(0, 12, F);
    cairo_move_to(Cr, Side * 6, Hy - 5);
    cairo_curve_to(Cr, Side * 20, Hy - 14, Tx - Side * 8, Ty - 4, Tx, Ty);
    cairo_curve_to(Cr, Tx - Side * 10, Ty + 6, Side * 18, Hy + 6, Side * 7, Hy + 4);
    cairo_close_path(Cr);
    FillRimmed(Cr, pal::Goblin);
    // The inner ear is a smaller copy of the same curve, filled without a rim.
    SetColour(Cr, Mix(pal::GoblinDark, pal::Blood, 0.3));
    cairo_move_to(Cr, Side * 10, Hy - 3);
    cairo_curve_to(Cr, Side * 20, Hy - 9, Tx - Side * 10, Ty - 1, Tx - Side * 4, Ty);
    cairo_curve_to(Cr, Tx - Side * 12, Ty + 3, Side * 18, Hy + 3, Side * 10, Hy + 1);
    cairo_fill(Cr);
  }
  Blob(Cr, 0, Hy, 12, 12.5, pal::Goblin);
  SetColour(Cr, pal::GoblinDark);
  BlobPath(Cr, 0, Hy + 3, 7, 5);
  cairo_fill(Cr);
  Sheen(Cr, 0, Hy, 10, 10, 0.35);
  Blob(Cr, 0, Hy - 13, 3.5, 4.5, pal::Goblin);
  // The red eyes show while F < 0.6.
  if (F < 0.6) {
    SetColour(Cr, Hex(0xff3b2a));
    cairo_arc(Cr, -5, Hy - 7.5, 2.5, 0, 2 * Pi);
    cairo_arc(Cr, 5, Hy - 7.5, 2.5, 0, 2 * Pi);
    cairo_fill(Cr);
  }
}

// ---- 5 Fat zombie: the belly ------------------------------------------------------------

void FatZombie(TCanvas& C, double Walk, TFallPose P, double Jiggle) {
  cairo_t* Cr = C.Cr;
  Centre(C);
  const double S = std::sin(2 * Pi * Walk);
  const double F = Ease(0, 0.75, P.Fall), K = P.Flinch;
  // Both skin tones are derived from the rot palette, lightened toward bone.
  const TColour Skin = Mix(pal::Rot, pal::Bone, 0.3), SkinDark = Mix(pal::RotDark, pal::Rot, 0.4);
  TRng Rng = SeedRng("fat-fall");
  if (F > 0.5)
    Puddle(Cr, Rng, 0, 40, 20 * Ease(0.5, 1.0, P.Fall), pal::RotDark, 6);
  cairo_translate(Cr, 0, 6 * K);
  cairo_rotate(Cr, 0.12 * S * (1 - F));
  for (int32_t Side = -1; Side <= 1; Side += 2) {
    const double Sw = S * Side * (1 - F);
    // The feet are plain blobs under the belly, moving from y = 28 to y = -44 as the zombie falls.
    const double Fx = Side * Lerp(16, 18, F), Fy = Lerp(28 - 8 * Sw, -44, F);
    Blob(Cr, Fx, Fy, 7, 8, pal::ClothDark);
  }
  // Arms: short and stubby at the sides.
  for (int32_t Side = -1; Side <= 1; Side += 2) {
    // The hands swing against each other by ±8 with the walk, move out to ±50 on a flinch and drop
    // by 10 per unit of flinch.
    const double Hx = Side * Lerp(Lerp(42, 50, K), 48, F), Hy = Lerp(-22 - 8 * S * Side, 12, F) + 10 * K;
    Limb(Cr, Side * 30, -8, Hx, Hy, 7, Skin);
    Blob(Cr, Hx, Hy, 7, 7, SkinDark);
  }
  const double J = Jiggle;
  // A jiggle widens the belly by 16% and flattens it by 14% per unit. The walk adds up to 4% width
  // at stride peaks. For example, J = 1 and S = 0 give Bx = 41.76 and By = 26.66.
  const double Bx = 36 * (1 + 0.16 * J + 0.04 * std::abs(S) * (1 - F)), By = 31 * (1 - 0.14 * J);
  Blob(Cr, 0, 4, Bx, By, Skin);
  // Torn shirt over the shoulders, the belly bursting out below it.
  cairo_save(Cr);
  BlobPath(Cr, 0, 4, Bx, By);
  // The shirt is clipped to the belly ellipse; cairo_restore drops the clip before the sheen.
  cairo_clip(Cr);
  SetColour(Cr, pal::Cloth);
  cairo_move_to(Cr, -40, -30);
  cairo_line_to(Cr, 40, -30);
  cairo_line_to(Cr, 40, -8);
  // The hem zigzags across nine points from x = 40 to x = -40, alternating between y = -2 and y =
  // -10. Closing the path returns along the top edge at y = -30.
  for (int32_t t = 0; t <= 8; ++t)
    cairo_line_to(Cr, 40 - t * 10, (t % 2) ? -10 : -2);
  cairo_close_path(Cr);
  cairo_fill(Cr);
  cairo_restore(Cr);
  Sheen(Cr, 0, 8, Bx * 0.8, By * 0.7, 0.3);
  SetColour(Cr, SkinDark);
  // The belly button drops by 2 units per unit of jiggle.
  BlobPath(Cr, 0, 12 + 2 * J, 3, 2.4);
  cairo_fill(Cr);
  SetColour(Cr, SkinDark, 0.8);
  cairo_set_line_width(Cr, 1.5);
  cairo_move_to(Cr, -20, 20);
  cairo_curve_to(Cr, -8, 26, 8, 26, 20, 20);
  cairo_stroke(Cr);
  // Small head at the front, lying behind the belly when down.
  const double Hy = Lerp(-26 + 6 * K, 42, F);
  Blob(Cr, 0, Hy, 11, 10, Skin);
  Sheen(Cr, 0, Hy, 9, 8, 0.3);
  if (F < 0.5) {
    SetColour(Cr, pal::Bile);
    cairo_arc(Cr, -4, Hy - 7, 1.8, 0, 2 * Pi);
    cairo_arc(Cr, 4, Hy - 7, 1.8, 0, 2 * Pi);
    cairo_fill(Cr);
  }
}

// ---- 6 Witch: hat brim and broom --------------------------------------------------------

void Hat(cairo_t* Cr, double X, double Y, double Angle, double Crumple) {
  // Draws a hat seen from above inside a saved state: brim, band ring, crown, buckle and the
  // crooked tip. Crumple 0..1 squashes the brim and the band ring to 75% height and moves the tip
  // from (4, -5) to (14, 4).
  cairo_save(Cr);
  cairo_translate(Cr, X, Y);
  cairo_rotate(Cr, Angle);
  const TColour Felt = Hex(0x2a1d3d);
  Blob(Cr, 0, 0, 26, 26 * (1 - 0.25 * Crumple), Felt);
  SetColour(Cr, pal::VioletLight);
  cairo_set_line_width(Cr, 2.2);
  BlobPath(Cr, 0, 0, 22.5, 22.5 * (1 - 0.25 * Crumple));
  cairo_stroke(Cr);
  Blob(Cr, 0, 0, 13, 13, pal::Violet);
  SetColour(Cr, pal::Ember);
  cairo_set_line_width(Cr, 3.5);
  BlobPath(Cr, 0, 0, 13, 13);
  cairo_stroke(Cr);
  Blob(Cr, 0, -12, 3.5, 3, pal::Amber);
  // The cone's crooked tip.
  const double Tx = Lerp(4, 14, Crumple), Ty = Lerp(-5, 4, Crumple);
  cairo_move_to(Cr, -8, 2);
  cairo_curve_to(Cr, -4, -4, Tx - 4, Ty, Tx, Ty);
  cairo_curve_to(Cr, Tx - 2, Ty + 5, 2, 8, 6, 6);
  cairo_close_path(Cr);
  FillRimmed(Cr, Mix(pal::Violet, pal::VioletLight, 0.5));
  cairo_restore(Cr);
}

void Broom(cairo_t* Cr, double Sway) {
  // Nine bristles fan from the binding at y = 22 to tips near y = 52 - 1.5|k|. Sway shifts every
  // tip by 8 per unit. For negative k, k % 2 gives -1 or 0, so the two shades still alternate. The
  // handle is drawn last, across the binding.
  for (int32_t k = -4; k <= 4; ++k) {
    const double End = k * 3.2 + Sway * 8;
    Limb(Cr, k * 1.2, 22, End, 52 - std::abs(k) * 1.5, 1.8, k % 2 ? pal::Amber : Mix(pal::Amber, pal::Wood, 0.5));
  }
  Blob(Cr, 0, 22, 7, 4, pal::Ember);
  Limb(Cr, 0, -50, 0, 24, 2.8, pal::Wood);
}

void Witch(TCanvas& C, double Walk, double Cast, double Death) {
  cairo_t* Cr = C.Cr;
  Centre(C);
  const double S = std::sin(2 * Pi * Walk);
  TRng Rng = SeedRng("witch");
  // Any Death above 0 takes this branch and returns, which is why the death run lifts its first
  // frame to 0.001.
  if (Death > 0) {
    // The spin (0..0.45) and the fall (0.35..0.8) overlap, so around 0.4 the spinning witch and
    // the remains on the ground are both drawn.
    const double Spin = Ease(0, 0.45, Death), Fall = Ease(0.35, 0.8, Death);
    if (Fall > 0) {
      Puddle(Cr, Rng, -4, 8, 24 * Fall, pal::RotDark, 6);
      cairo_save(Cr);
      // The grounded broom lies rotated 0.9 to 1.2 radians and is pushed down by the fall.
      cairo_rotate(Cr, 0.9 + 0.3 * Fall);
      cairo_translate(Cr, 0, 8 * Fall);
      Broom(Cr, 0);
      cairo_restore(Cr);
      Blob(Cr, 6, 14, 22 * Fall + 4, 14 * Fall + 3, pal::ClothDark, 0.4);
      Hat(Cr, Lerp(0, -20, Fall), Lerp(0, -14, Fall), 1.5 * Spin + 0.8 * Fall, Fall);
    }
    if (Fall < 1) {
      cairo_save(Cr);
      // The airborne figure turns by 6·Spin radians, almost one full turn, and shrinks to half
      // size as Fall reaches 1.
      cairo_rotate(Cr, 6 * Spin);
      cairo_scale(Cr, 1 - 0.5 * Fall, 1 - 0.5 * Fall);
      Broom(Cr, 0);
      Hat(Cr, 0, -2, 0, 0);
      cairo_restore(Cr);
    }
    // Green smoke as she spins out of the air.
    const double Puff = std::sin(Pi * Ease(0.1, 0.75, Death));
    if (Puff > 0.05)
      for (int32_t p = 0; p < 7; ++p) {
        const double A = p * 0.9 + Death * 3, D = 20 + 14 * Puff;
        Blob(Cr, std::cos(A) * D, std::sin(A) * D, 9 * Puff, 9 * Puff, Mix(pal::Bile, pal::Rot, 0.5));
      }
    return;
  }
  cairo_rotate(Cr, 0.1 * S);
  // Cape streaming back behind her.
  cairo_move_to(Cr, -22, -4);
  cairo_curve_to(Cr, -32, 12, -34 + 6 * S, 30, -30 + 8 * S, 46);
  for (int32_t w = 0; w <= 8; ++w) {
    const double X = -30 + w * (60.0 / 8) + 8 * S;
    cairo_line_to(Cr, X, 46 + 7 * std::sin(2 * Pi * Walk * 2 + w * 1.1) + ((w % 2) ? 5 : 0));
  }
  cairo_curve_to(Cr, 34 + 6 * S, 30, 32, 12, 22, -4);
  cairo_close_path(Cr);
  FillRimmed(Cr, pal::ClothDark);
  Broom(Cr, 0.6 * std::sin(2 * Pi * Walk + 1));
  // Hands on the handle, or raised to cast.
  const double Raise = Ease(0.0, 0.3, Cast) * (1 - Ease(0.8, 1.0, Cast));
  for (int32_t Side = -1; Side <= 1; Side += 2) {
    const double Hx = Lerp(Side * 3.5, Side * 11, Raise), Hy = Lerp(-26 + 2 * Side, -40, Raise);
    Limb(Cr, Side * 14, -8, Hx, Hy, 4, pal::ClothDark);
    Blob(Cr, Hx, Hy, 4.2, 4.2, pal::Rot);
  }
  // The spell: gathers between the hands, bursts when the shot leaves.
  if (Cast > 0) {
    // The orb grows over Cast 0.1..0.68 and is cut off at 0.76, just after the burst peaks.
    const double Orb = Ease(0.1, 0.68, Cast) * (Cast < 0.76 ? 1.0 : 0.0);
    // A triangular pulse that peaks at Cast 0.74: 0.71 gives 0.5, and it is zero outside
    // 0.68..0.80. At the peak the radius gains 10.
    const double Burst = std::max(0.0, 1 - std::abs(Cast - 0.74) / 0.06);
    const double R = 4 + 9 * Orb + 10 * Burst;
    if (Orb > 0 || Burst > 0) {
      // Eight rays, 45° apart, turn with Cast and reach from 0.6 R to 1.5 R around the spell's
      // centre at (0, -46).
      for (int32_t r = 0; r < 8; ++r) {
        const double A = r * Pi / 4 + Cast * 6;
        Limb(Cr, std::cos(A) * R * 0.6, -46 + std::sin(A) * R * 0.6, std::cos(A) * R * 1.5, -46 + std::sin(A) * R * 1.5,
             1.2, pal::Bile);
      }
      // The orb's colour shifts toward a pale tint as Burst rises.
      Blob(Cr, 0, -46, R, R, Mix(pal::Bile, Hex(0xf4ffd8), Burst));
    }
  }
  // The hat nods twice per walk cycle.
  Hat(Cr, 0, -2, 0.15 * std::sin(2 * Pi * Walk * 2), 0);
}

// ---- 7 Ghost: the trailing sheet (its own mask: blue is opacity) ---------------------------

void Ghost(TCanvas& C, double Walk, double Shoot, double Fade) {
  cairo_t* Cr = C.Cr;
  Centre(C);
  const double Ph = 2 * Pi * Walk;
  // Over the fade the ghost grows to 1.5 times its size while its opacity drops to 0.15.
  const double Grow = 1 + 0.5 * Ease(0, 1, Fade);
  const double Alpha = 1 - 0.85 * Ease(0, 1, Fade);
  const double Lean = 4 * Ease(0.1, 0.65, Shoot) * (Shoot < 0.75 ? 1 : Ease(1.0, 0.75, Shoot));
  cairo_translate(Cr, 0, Lean);
  cairo_scale(Cr, Grow, Grow);
  // Sheet: head, flapping arms and a waving tail trailing behind.
  auto Sheet = [&](double Inset) {
    // The path is cleared first so the outline does not join a leftover path. Inset -3 gives the
    // larger glow outline, and 0 gives the sheet itself.
    cairo_new_path(Cr);
    cairo_move_to(Cr, 0, -36 + Inset);
    cairo_curve_to(Cr, 18 - Inset, -36 + Inset, 22 - Inset, -22, 22 - Inset, -12);
    const double Flap = 6 * std::sin(Ph * 2);
    cairo_curve_to(Cr, 30 - Inset, -10 + Flap, 36 - Inset, -2 + Flap, 32 - Inset, 4 + Flap);
    cairo_curve_to(Cr, 26 - Inset, 6, 22 - Inset, 6, 20 - Inset, 8);
    // The tail descends the right side in eleven points, tapering to 15% width at the bottom, with
    // a wave that grows toward the tip. The left side climbs back with the same Wave added rather
    // than mirrored, so the whole tail bends as one piece.
    for (int32_t k = 0; k <= 10; ++k) {
      const double T = k / 10.0;
      const double W = (20 - Inset) * (1 - T * 0.85);
      const double Wave = 9 * std::sin(Ph + T * 3.5) * T;
      cairo_line_to(Cr, W + Wave, 8 + T * (48 - Inset));
    }
    for (int32_t k = 10; k >= 0; --k) {
      const double T = k / 10.0;
      const double W = (20 - Inset) * (1 - T * 0.85);
      const double Wave = 9 * std::sin(Ph + T * 3.5) * T;
      cairo_line_to(Cr, -W + Wave, 8 + T * (48 - Inset));
    }
    cairo_curve_to(Cr, -22 + Inset, 6, -26 + Inset, 6, -32 + Inset, 4 - Flap);
    cairo_curve_to(Cr, -36 + Inset, -2 - Flap, -30 + Inset, -10 - Flap, -22 + Inset, -12);
    cairo_curve_to(Cr, -22 + Inset, -22, -18 + Inset, -36 + Inset, 0, -36 + Inset);
    cairo_close_path(Cr);
  };
  // The sheet's opacity falls from 0.95 at the head to 0.1 at the tail, all scaled by Alpha. The
  // pattern is freed right after its fill.
  cairo_pattern_t* G = cairo_pattern_create_linear(0, -36, 0, 56);
  cairo_pattern_add_color_stop_rgba(G, 0.0, pal::Spirit.R, pal::Spirit.G, pal::Spirit.B, 0.95 * Alpha);
  cairo_pattern_add_color_stop_rgba(G, 0.45, pal::Spirit.R, pal::Spirit.G, pal::Spirit.B, 0.85 * Alpha);
  cairo_pattern_add_color_stop_rgba(G, 1.0, pal::Spirit.R, pal::Spirit.G, pal::Spirit.B, 0.1 * Alpha);
  // A soft glow around the sheet, then the sheet itself.
  Sheet(-3);
  SetColour(Cr, pal::Plasma, 0.35 * Alpha);
  cairo_fill(Cr);
  Sheet(0);
  cairo_set_source(Cr, G);
  cairo_fill(Cr);
  cairo_pattern_destroy(G);
  // Folds.
  SetColour(Cr, Hex(0x8ea6d8), 0.5 * Alpha);
  cairo_set_line_width(Cr, 2);
  for (int32_t Side = -1; Side <= 1; Side += 2) {
    cairo_move_to(Cr, Side * 10, 4);
    cairo_curve_to(Cr, Side * 12, 16, Side * 6 + 4 * std::sin(Ph), 28, Side * 4 + 6 * std::sin(Ph + 1), 38);
    cairo_stroke(Cr);
  }
  // Eyes and mouth are holes; the mouth opens and glows to spit.
  const double Open = Ease(0.05, 0.6, Shoot) * (Shoot < 0.78 ? 1 : 1 - Ease(0.78, 1.0, Shoot));
  // The CLEAR operator erases everything under the eye and mouth paths, glow included, leaving
  // transparent holes. The operator must go back to OVER before anything else is painted.
  cairo_set_operator(Cr, CAIRO_OPERATOR_CLEAR);
  BlobPath(Cr, -7.5, -22, 4.2 * (1 + 0.3 * Fade), 5.8, 0.2);
  BlobPath(Cr, 7.5, -22, 4.2 * (1 + 0.3 * Fade), 5.8, -0.2);
  BlobPath(Cr, 0, -9, 3.5 + 3.5 * Open, 3 + 6 * Open);
  cairo_fill(Cr);
  cairo_set_operator(Cr, CAIRO_OPERATOR_OVER);
  if (Open > 0.1) {
    // Only a visibly open mouth gets the glow, which fades from the centre of the hole to nothing
    // at its edge.
    cairo_pattern_t* M = cairo_pattern_create_radial(0, -9, 0, 0, -9, 7 * Open);
    cairo_pattern_add_color_stop_rgba(M, 0, 0.9, 1, 1, 1);
    cairo_pattern_add_color_stop_rgba(M, 1, 0.4, 0.7, 1, 0);
    cairo_set_source(Cr, M);
    cairo_arc(Cr, 0, -9, 7 * Open, 0, 2 * Pi);
    cairo_fill(Cr);
    cairo_pattern_destroy(M);
  }
  // A pulse that peaks at Shoot 0.74 and is zero outside 0.65..0.83. At its peak the flash above
  // the head reaches a radius of 24.
  const double Spit = std::max(0.0, 1 - std::abs(Shoot - 0.74) / 0.09);
  if (Spit > 0) {
    cairo_pattern_t* B = cairo_pattern_create_radial(0, -40, 0, 0, -40, 22 * Spit + 2);
    cairo_pattern_add_color_stop_rgba(B, 0, 0.9, 1, 1, 1);
    cairo_pattern_add_color_stop_rgba(B, 1, 0.5, 0.75, 1, 0);
    cairo_set_source(Cr, B);
    cairo_arc(Cr, 0, -40, 22 * Spit + 2, 0, 2 * Pi);
    cairo_fill(Cr);
    cairo_pattern_destroy(B);
  }
  // Fading out: the sheet frays into wisps.
  if (Fade > 0)
    for (int32_t w = 0; w < 6; ++w) {
      // Six wisps, 60° apart, turn and drift outward from 20 to 40 units as Fade goes from 0 to 1.
      const double A = w * Pi / 3 + Fade * 2, D = 20 + 20 * Fade;
      SetColour(Cr, pal::Spirit, 0.5 * Alpha);
      BlobPath(Cr, std::cos(A) * D, std::sin(A) * D, 8, 3, A);
      cairo_fill(Cr);
    }
}

// ---- 8 Zombie stump: the crawling torso --------------------------------------------------

void Stump(TCanvas& C, double Crawl, double Death) {
  cairo_t* Cr = C.Cr;
  Centre(C);
  const double F = Ease(0, 0.8, Death);
  TRng Rng = SeedRng("stump");
  // The blood pool appears once F passes 0.4 and grows with Death.
  if (F > 0.4)
    Puddle(Cr, Rng, 0, 22, 20 * Ease(0.4, 1, Death), pal::BloodDark, 6);
  // The body lurches twice per crawl cycle, once for each arm's pull, and settles as it dies.
  const double Lurch = -4 * std::sin(4 * Pi * Crawl) * (1 - F);
  cairo_translate(Cr, 0, 10 + Lurch);
  // Trailing torn end.
  Limb(Cr, 0, 8, 2 * std::sin(2 * Pi * Crawl), 30, 2.5, pal::Bone);
  Blob(Cr, -7, 14, 6, 5, pal::BloodDark);
  Blob(Cr, 6, 16, 5, 4, pal::Blood);
  Blob(Cr, 1, 22 + 2 * std::sin(2 * Pi * Crawl), 4, 3.5, pal::BloodDark);
  Blob(Cr, 0, -2, 20, Lerp(13, 15, F), pal::Cloth);
  SetColour(Cr, pal::ClothDark);
  cairo_move_to(Cr, -20, 4);
  for (int32_t t = 0; t <= 8; ++t)
    cairo_line_to(Cr, -20 + t * 5, (t % 2) ? 12 : 7);
  cairo_line_to(Cr, 20, 4);
  cairo_close_path(Cr);
  cairo_fill(Cr);
  // Arms pull in turn: one reaches far ahead while the other drags back.
  for (int32_t Side = -1; Side <= 1; Side += 2) {
    // The arms run half a cycle apart. At Crawl = 0 the left hand reaches to y = -46 while the
    // right drags at y = -2, and at Crawl = 0.5 they swap.
    const double Ph = Crawl + (Side > 0 ? 0.5 : 0.0);
    const double Reach = 0.5 + 0.5 * std::cos(2 * Pi * Ph);
    double Hx = Side * Lerp(24, 12, Reach), Hy = Lerp(-2, -46, Reach);
    double Ex = Side * Lerp(30, 26, Reach), Ey = Lerp(-12, -26, Reach);
    // Dying spreads both arms outward to ±44, whatever their reach was.
    Hx = Lerp(Hx, Side * 44, F);
    Hy = Lerp(Hy, -20, F);
    Ex = Lerp(Ex, Side * 32, F);
    Ey = Lerp(Ey, -12, F);
    Limb2(Cr, Side * 16, -8, Ex, Ey, Hx, Hy, 4.5, pal::Rot);
    Blob(Cr, Hx, Hy, 5.5, 6, pal::RotLight);
  }
  const double Hy = Lerp(-16, -20, F);
  Blob(Cr, 0, Hy, 10.5, 11, pal::Rot);
  SetColour(Cr, pal::RotDark);
  BlobPath(Cr, -3, Hy + 3, 4, 3, 0.4);
  cairo_fill(Cr);
  Sheen(Cr, 0, Hy, 9, 9, 0.35);
  // The glowing eyes go out once F reaches 0.5.
  if (F < 0.5) {
    SetColour(Cr, pal::Bile);
    cairo_arc(Cr, -4.5, Hy - 8, 1.8, 0, 2 * Pi);
    cairo_arc(Cr, 4.5, Hy - 8, 1.8, 0, 2 * Pi);
    cairo_fill(Cr);
  }
}

// Hit reaction: a sharp flinch that eases back over the hit's duration.
double Flinch(double T) { return std::exp(-4.0 * T) * Ease(0.0, 0.08, T + 0.04); }

} // namespace

// Kind indexes EnemyMedia directly. Each case emits only the groups listed for it, and the default
// case emits nothing.
void GenerateEnemyKind(int32_t Kind) {
  const TEnemyMedia& M = EnemyMedia[static_cast<size_t>(Kind)];
  const std::string Folder = M.Folder;
  // Kinds whose mask is mrSelf are drawn in the fsOnBlack style; all other kinds use fsKeyed.
  const TFrameStyle Style = M.Mask == mrSelf ? fsOnBlack : fsKeyed;
  auto Run = [&](TEnemyGroup G, const std::function<void(TCanvas&, int32_t, int32_t)>& Draw) {
    const TFrameRun& R = M.Groups[static_cast<size_t>(G)];
    // A group with no frames in the media table is skipped, so listing a run here does not force
    // it to exist.
    if (R.Count > 0) {
      // Indexed by the group's enum value, so this array must list the groups in the enum's order.
      static const char* Names[] = {"walk", "death", "hit", "attack", "spawn"};
      // Each run is named after the kind's folder plus a dash and the group name, for example
      // Folder + "-death".
      EmitRun(R, FrameSize, Style, Folder + "-" + Names[G], Draw);
    }
  };
  switch (Kind) {
  case 0:
    Run(egWalk, [](TCanvas& C, int32_t i, int32_t n) { Skeleton(C, LoopPhase(i, n), 0); });
    Run(egDeath, [](TCanvas& C, int32_t i, int32_t n) { Skeleton(C, 0, OneShot(i, n)); });
    break;
  case 1:
    Run(egWalk, [](TCanvas& C, int32_t i, int32_t n) { Pumpkin(C, LoopPhase(i, n), 0); });
    Run(egDeath, [](TCanvas& C, int32_t i, int32_t n) { Pumpkin(C, 0, OneShot(i, n)); });
    break;
  case 2:
    Run(egWalk, [](TCanvas& C, int32_t i, int32_t n) { Zombie(C, LoopPhase(i, n), {}); });
    Run(egDeath, [](TCanvas& C, int32_t i, int32_t n) { Zombie(C, 0, {OneShot(i, n), 0}); });
    // Hit frames sample Flinch at mid-slice, so with n = 4 they use T = 0.125, 0.375, 0.625 and
    // 0.875. Flinch's exponential decay is exp(-4T), about 0.61 at T = 0.125, and its ramp makes
    // the recoil start sharply.
    Run(egHit, [](TCanvas& C, int32_t i, int32_t n) { Zombie(C, 0, {0, Flinch(Slice(i, n))}); });
    break;
  case 3:
    Run(egWalk, [](TCanvas& C, int32_t i, int32_t n) { MudMan(C, {LoopPhase(i, n)}); });
    // Positional list: Walk, Squash, Throw = -1 (no attack) and Melt.
    Run(egDeath, [](TCanvas& C, int32_t i, int32_t n) { MudMan(C, {0, 0, -1, OneShot(i, n)}); });
    Run(egHit, [](TCanvas& C, int32_t i, int32_t n) {
      const double T = Slice(i, n);
      // The squash oscillates and decays: T = 1/6 gives sin(π/2)·e^-0.5 ≈ 0.61. Negative swings
      // stretch the body taller instead.
      MudMan(C, {0, std::sin(T * 3 * Pi) * std::exp(-3 * T)});
    });
    Run(egAttack, [](TCanvas& C, int32_t i, int32_t n) { MudMan(C, {0, 0, Slice(i, n)}); });
    // The spawn run passes Emerge as the fifth field, with Throw still -1 and Melt 0.
    Run(egSpawn, [](TCanvas& C, int32_t i, int32_t n) { MudMan(C, {0, 0, -1, 0, OneShot(i, n)}); });
    break;
  case 4:
    Run(egWalk, [](TCanvas& C, int32_t i, int32_t n) { Goblin(C, LoopPhase(i, n), {}); });
    Run(egDeath, [](TCanvas& C, int32_t i, int32_t n) { Goblin(C, 0, {OneShot(i, n), 0}); });
    Run(egHit, [](TCanvas& C, int32_t i, int32_t n) { Goblin(C, 0, {0, Flinch(Slice(i, n))}); });
    break;
  case 5:
    Run(egWalk, [](TCanvas& C, int32_t i, int32_t n) { FatZombie(C, LoopPhase(i, n), {}, 0); });
    Run(egDeath, [](TCanvas& C, int32_t i, int32_t n) { FatZombie(C, 0, {OneShot(i, n), 0}, 0); });
    Run(egHit, [](TCanvas& C, int32_t i, int32_t n) {
      const double T = Slice(i, n);
      // The belly jiggles three full cycles across the hit while the flinch decays. T = 1/12 gives
      // a jiggle of about 0.78.
      FatZombie(C, 0, {0, Flinch(T)}, std::sin(T * 6 * Pi) * std::exp(-3 * T));
    });
    break;
  case 6:
    Run(egWalk, [](TCanvas& C, int32_t i, int32_t n) { Witch(C, LoopPhase(i, n), 0, 0); });
    // The 0.001 floor keeps the first death frame in Witch's death branch, which tests Death > 0.
    Run(egDeath, [](TCanvas& C, int32_t i, int32_t n) { Witch(C, 0, 0, std::max(0.001, OneShot(i, n))); });
    // The walk phase runs twice as fast as the cast, so the cape and broom move through two cycles
    // during one attack.
    Run(egAttack, [](TCanvas& C, int32_t i, int32_t n) { Witch(C, Slice(i, n) * 2, Slice(i, n), 0); });
    break;
  case 7:
    Run(egWalk, [](TCanvas& C, int32_t i, int32_t n) { Ghost(C, LoopPhase(i, n), 0, 0); });
    // The sheet waves through half a cycle while it fades.
    Run(egDeath, [](TCanvas& C, int32_t i, int32_t n) { Ghost(C, OneShot(i, n) * 0.5, 0, OneShot(i, n)); });
    Run(egAttack, [](TCanvas& C, int32_t i, int32_t n) { Ghost(C, Slice(i, n), Slice(i, n), 0); });
    break;
  case 8:
    Run(egWalk, [](TCanvas& C, int32_t i, int32_t n) { Stump(C, LoopPhase(i, n), 0); });
    Run(egDeath, [](TCanvas& C, int32_t i, int32_t n) { Stump(C, 0, OneShot(i, n)); });
    break;
  default:
    break;
  }
}
