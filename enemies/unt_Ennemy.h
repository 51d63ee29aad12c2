// unt_Ennemy: the enemy kinds and the live enemies.
#pragma once

#include "platform/wrp_Audio.h"
#include "world/unt_GameData.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr int32_t EnemyKindCount = 18; // nine kinds, then the boss of kind k at k + 9
constexpr int32_t BossOffset = 9;

// Everything known about a kind before any enemy of it exists. Times in ms
// of game clock, sizes in screen widths, speeds per 10 s.
struct TEnemyKind {
  // Five groups back to back: walk, death, hit, attack, spawn. A boss shares
  // its ordinary kind's list.
  std::shared_ptr<TFrameList> Frames;
  int32_t Health = 0;
  float Width = 0;
  float Height = 0;
  float Speed = 0;
  float HitWidth = 0;
  float HitHeight = 0;
  bool HurtsOnContact = false;
  int32_t AttackDuration = 0;
  int32_t HitDuration = 0;
  int32_t WalkCycle = 0;
  int32_t DeathDuration = 0;
  int32_t FadeDuration = 0;
  int32_t WalkFrames = 0;
  int32_t DeathFrames = 0;
  int32_t HitFrames = 0;
  int32_t AttackFrames = 0;
  int32_t HitExplosion = -1; // explosion kind on a bullet hit; -1 none
  int32_t HitScore = 0;
  int32_t KillScore = 0;    // on top of HitScore for the killing hit
  float HitPlayerDamage = 0; // a hit also hurts the player by this x 10 when above 0
  int32_t AttackInterval = 0; // from the end of one attack to the next; 0 never attacks
  int32_t AttackBullet = -1;
  int32_t AttackFireTime = 0; // into the attack
  int32_t SpawnFrames = 0;
  int32_t SpawnDuration = 0;  // climbing out of the ground; 0 none
  float SpawnDistance = 0.8f; // least distance from the screen centre at which it appears
  bool MovesAlways = false;   // moves while spawning, hit, attacking and dying too
  TSoundSample* HitSound = nullptr;
  TSoundSample* CallSound = nullptr;
  int32_t LastCallTime = 0; // one call timer for all enemies of the kind; 0 at a round start
};

extern std::array<TEnemyKind, EnemyKindCount> EnemyKinds;

struct TEnemy : TAnimSprite {
  int32_t Health = 0; // may go below 0
  float Speed = 0;
  int32_t KindIndex = 0;
  bool Hit = false;
  int32_t HitTime = 0;
  bool Dying = false;
  int32_t DeathTime = 0;
  int32_t WalkPhase = 0; // ms, so enemies of a kind do not walk in step
  bool Spawning = false;
  int32_t SpawnTime = 0;
  bool Attacking = false;
  bool Fired = false;
  int32_t AttackTime = 0; // start of the attack, or end of the last one

  bool operator==(const TEnemy&) const = default;
};

// The enemies on the field, in creation order; a removed one is released.
extern std::vector<TEnemy> Enemies;

// Once at start-up: Enemies empty, then every kind's frames, sounds and numbers.
void LoadEnemyKinds();
// Every enemy keyword in Text becomes its kind number, longest keywords
// first; case-sensitive, also inside longer words.
void ReplaceEnemyKeywords(std::string& Text);

// A new enemy of Kind (0..17; any other kind makes none) at (X, Y) heading Angle.
void AddEnemy(int32_t Kind, float X, float Y, float Angle);
// One bullet hit on Enemies[Index]: sound, damage, splash, score; the kill
// score only when it takes the health from above 0 to 0 or below. The enemy
// starts dying at its next update.
void HitEnemy(int32_t Index, int32_t Damage, float Angle);
// Steering toward the player, the step and the walk frame.
void MoveEnemy(TEnemy& Enemy);
// One play frame of every enemy.
void UpdateEnemies();
// The dying enemies (under the player) and the others (over it).
void DrawDeadEnemies();
void DrawLivingEnemies();
// The round start: no enemies, and every kind's call timer long run out.
void ClearEnemies();
