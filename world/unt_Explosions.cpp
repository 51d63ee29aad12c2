/*
 * Keeps the explosion kinds and the live particles. LoadExplosions fills each kind from the table
 * below. AddExplosion spawns a burst of randomly sized and aimed particles. UpdateExplosions moves
 * and animates them for Duration ms, fades them for FadeTime ms, then removes them. The two draw
 * calls split the list by Fading into two layers. Loading must come first, since each particle
 * points at its kind's frame list.
 */
#include "world/unt_Explosions.h"

#include "game/unt_DataFiles.h"
#include "game/unt_GameGlobals.h"

#include <algorithm>
#include <cmath>

std::array<TExplosionKind, ExplosionKindCount> ExplosionKinds;
std::vector<TExplosion> Explosions;

namespace {

struct TExplosionNumbers {
  int32_t Duration;
  float Speed, SizeFactor, SizeJitter;
  int32_t Count;
  float Spread;
  int32_t FadeTime;
};
constexpr float HalfPi = 1.5707964f;
constexpr float Pi = 3.1415927f;
// Rows are in kind order and must match the numbering in the header.
constexpr std::array<TExplosionNumbers, ExplosionKindCount> KindNumbers = {{
    {500, 0, 1.0f, 1.0f, 1, 0, 0},            // explo2
    {500, 2.0f, 0.5f, 1.0f, 5, HalfPi, 7000}, // splat
    {500, 0, 1.0f, 0, 0, 0, 0},               // nuke: exactly the size asked for
    {500, 1.0f, 0.1f, 1.0f, 9, Pi, 70},       // particle
    {500, 1.0f, 0.5f, 1.0f, 5, HalfPi, 7000}, // mudsplat
    {900, 1.5f, 0.8f, 1.0f, 6, HalfPi, 9000}, // large splat
    {500, 0, 1.0f, 1.0f, 1, 0, 0},            // explo3
}};

bool ValidKind(int32_t Kind) { return Kind >= 0 && Kind < ExplosionKindCount; }

void DrawExplosions(bool Fading) {
  for (const TExplosion& E : Explosions)
    if (E.Fading == Fading)
      DrawSprite(E);
}

} // namespace

void LoadExplosions() {
  // AddFrame appends to an existing list, so without this reset a second load would double every
  // kind's frames.
  ExplosionKinds = {};
  Explosions.clear();
  for (int32_t K = 0; K < ExplosionKindCount; ++K) {
    const TExplosionMedia& Media = ExplosionMedia[static_cast<size_t>(K)];
    TExplosionKind& Kind = ExplosionKinds[static_cast<size_t>(K)];
    // The large splat reads the splat files again into a list of its own.
    for (int32_t F = 0; F < Media.Frames.Count; ++F) {
      const std::string File = FrameFileName(Media.Frames, F);
      AddFrame(File, Media.Mask == mrSelf ? File : "", Media.ColourKey, Kind.Frames);
    }
    const char* Sound = ExplosionSounds[static_cast<size_t>(K)];
    // An empty name leaves Sound null, which AddExplosion checks before playing.
    if (Sound[0] != '\0')
      LoadSample(Sound, Kind.Sound);
    const TExplosionNumbers& N = KindNumbers[static_cast<size_t>(K)];
    Kind.Duration = N.Duration;
    Kind.Speed = N.Speed;
    Kind.SizeFactor = N.SizeFactor;
    Kind.SizeJitter = N.SizeJitter;
    Kind.Count = N.Count;
    Kind.Spread = N.Spread;
    Kind.FadeTime = N.FadeTime;
  }
}

void AddExplosion(bool Burst, int32_t Kind, float X, float Y, float Size, float Angle) {
  if (!ValidKind(Kind))
    return;
  const TExplosionKind& K = ExplosionKinds[static_cast<size_t>(Kind)];
  if (Burst) {
    // The extra particles draw their numbers before this one does.
    const int32_t Extra = Random(K.Count) - 1;
    for (int32_t I = 0; I < Extra; ++I)
      AddExplosion(false, Kind, X, Y, Size, Angle);
  }
  const double R1 = Random(static_cast<int32_t>(K.SizeJitter * 10000.0)) / 10000.0;
  const double R2 = Random(static_cast<int32_t>(K.Spread * 10000.0)) * 2 / 10000.0;
  // R2 runs from 0 up to 2 x Spread, so A sweeps from Angle + Spread down to Angle - Spread.
  const double A = Angle + (K.Spread - R2);
  // Small particles are slow ones.
  const double F = std::fabs(1 - R1);
  const float ParticleSize = static_cast<float>(F * Size * K.SizeFactor);
  const double Speed = F * K.Speed;

  TExplosion E;
  E.X = X;
  E.Y = Y;
  E.Angle = static_cast<float>(A);
  E.Alpha = 1.0f;
  E.Width = E.Height = ParticleSize;
  E.HitWidth = E.HitHeight = 0;
  // Angle 0 points up the screen, so the cosine drives Y and the sine drives X.
  E.VY = static_cast<float>(std::cos(static_cast<double>(E.Angle)) * Speed);
  E.VX = static_cast<float>(std::sin(static_cast<double>(E.Angle)) * Speed);
  E.Frame = 0;
  E.Frames = K.Frames.get();
  E.Kind = Kind;
  E.SpawnClock = GameClock;
  E.Fading = false;
  Explosions.push_back(E);
  // Only the outer burst call plays the sound, once, after its extra particles are added.
  if (Burst && K.Sound)
    PlaySample(K.Sound, 0);
}

void UpdateExplosions() {
  UpdateAndRemove(Explosions, [](size_t I) {
    TExplosion& E = Explosions[I];
    const TExplosionKind& K = ExplosionKinds[static_cast<size_t>(E.Kind)];
    const int32_t Age = ClockSince(E.SpawnClock);
    const int32_t Last = FrameCount(E.Frames) - 1;
    // The 64-bit sum cannot overflow. Removal here also means a zero FadeTime never reaches the
    // division below.
    if (static_cast<int64_t>(Age) >= static_cast<int64_t>(K.Duration) + K.FadeTime) {
      // A kind without fade time goes in the first update after its animation,
      // never drawn fading.
      return false;
    }
    if (Age < K.Duration) {
      E.X += FrameStep(E.VX);
      E.Y += FrameStep(E.VY);
      // For example, 5 frames (Last 4), Duration 500 and Age 250 give frame 2.
      E.Frame = static_cast<int32_t>(static_cast<int64_t>(Last) * std::max(Age, 0) / K.Duration);
      E.Alpha = 1.0f;
      E.Fading = false;
    } else {
      // Lying still on the last frame while it fades.
      E.Alpha = static_cast<float>(1.0 - static_cast<double>(Age - K.Duration) / K.FadeTime);
      E.Frame = Last;
      E.Fading = true;
    }
    return true;
  });
}

void DrawFadingExplosions() { DrawExplosions(true); }

void DrawActiveExplosions() { DrawExplosions(false); }
