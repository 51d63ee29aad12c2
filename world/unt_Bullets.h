// unt_Bullets: the bullet kinds and the live bullets.
#pragma once

#include "platform/wrp_Audio.h"
#include "platform/wrp_Graphics.h"
#include "world/unt_GameData.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct TBulletKind {
  std::shared_ptr<TFrameList> Frames;
  TGfxImage Icon;     // the HUD's weapon picture; empty for enemy kinds
  float Speed = 0;    // per 10 s
  float Lifetime = 0; // ms until the bullet bursts; 0 = no limit
  int32_t Damage = 0;
  int32_t Explosion = 0; // explosion kind on impact or burst
  float HitWidth = 0;
  float HitHeight = 0;
  float Width = 0;
  float Height = 0;
  int32_t FireInterval = 0; // base ms between player shots
  TSoundSample* Sound = nullptr;
};

// Kinds 0..5 are loaded (0, 3, 4, 5 the player's weapons; 1 mud and 2 the
// globual shot thrown by enemies); the rest stay empty and are never fired.
constexpr int32_t BulletKindCount = 33;
extern std::array<TBulletKind, BulletKindCount> BulletKinds;

struct TBullet : TAnimSprite {
  bool FromPlayer = false; // hits enemies; otherwise hits the player
  int32_t Damage = 0;
  int32_t Kind = 0;
  int32_t SpawnClock = 0;
  float DamageFactor = 0; // on an enemy hit
  // Ms of flight owed from before its first move: a shot that fell due
  // earlier in the update that fired it flies that much further in its first
  // step, swept like any other, so shots of one update never stack.
  int32_t Lead = 0;

  bool operator==(const TBullet&) const = default;
};

// In flight, in firing order; a removed bullet is released.
extern std::vector<TBullet> Bullets;

// Once at start-up: the kinds' frames, icons, sounds and numbers; Bullets empty.
void LoadBullets();
// One bullet, fired Age ms of game clock ago within this update; an enemy's
// sounds its kind's shot at once.
void AddBullet(int32_t Kind, bool FromPlayer, float X, float Y, float Angle, float DamageFactor, int32_t Age = 0);
// A fan of Count bullets from the muzzle of a figure at (X, Y) facing Angle,
// fired Age ms ago.
void FireWeapon(int32_t Kind, int32_t Count, bool FromPlayer, float X, float Y, float Angle, int32_t Age = 0);
// One play frame: move, animate, hit, burst, remove.
void UpdateBullets();
void DrawBullets();
