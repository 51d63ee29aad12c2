// unt_Explosions: the explosion kinds and the live explosions.
#pragma once

#include "platform/wrp_Audio.h"
#include "world/unt_GameData.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct TExplosionKind {
  std::shared_ptr<TFrameList> Frames;
  int32_t Duration = 0;          // ms of animation and movement
  float Speed = 0;               // top particle speed, per 10 s
  float SizeFactor = 0;          // on the size the caller asks for
  float SizeJitter = 0;          // range of the random size and speed cut, 0..1
  int32_t Count = 0;             // upper bound of the particles of a burst
  float Spread = 0;              // half-width of the direction spread, radians
  int32_t FadeTime = 0;          // ms of fade-out after Duration
  TSoundSample* Sound = nullptr; // once per burst; none for silent kinds
};

// 0 explo2, 1 splat, 2 nuke, 3 particle, 4 mudsplat, 5 large splat, 6 explo3.
// A negative kind asks for no explosion.
constexpr int32_t ExplosionKindCount = 7;
extern std::array<TExplosionKind, ExplosionKindCount> ExplosionKinds;

struct TExplosion : TAnimSprite {
  int32_t Kind = 0;
  int32_t SpawnClock = 0;
  bool Fading = false; // drawn by the early pass, under everything

  bool operator==(const TExplosion&) const = default;
};

// Live particles in creation order; a removed one is released.
extern std::vector<TExplosion> Explosions;

// Once at start-up: the kinds' frames, sounds and numbers; Explosions empty.
void LoadExplosions();
// Callers pass Burst true: a burst of random particles and the kind's sound.
// The particles share the point, the size asked for and the base angle.
void AddExplosion(bool Burst, int32_t Kind, float X, float Y, float Size, float Angle);
// One play frame: move and animate, then fade, then remove.
void UpdateExplosions();
// The fading particles (drawn right after the background).
void DrawFadingExplosions();
// The animating particles (drawn above the figures).
void DrawActiveExplosions();
