// unt_Player: the player's figure, its weapons and its effects.
#pragma once

#include "platform/wrp_Audio.h"
#include "world/unt_GameData.h"

#include <array>
#include <cstdint>
#include <memory>

// One per bullet kind: slot i fires bullet kind i.
struct TWeaponSlot {
  bool Available = false;
  int32_t Power = 1; // bullets per shot, 1..8
  int32_t Rate = 1;  // fire-rate level, 1..8

  bool operator==(const TWeaponSlot&) const = default;
};

constexpr int32_t WeaponSlotCount = 33;

struct TPlayer {
  std::shared_ptr<TFrameList> BodyFrames; // 0 standing, 1..10 moving
  std::shared_ptr<TFrameList> LegsFrames; // 0 standing, 1..19 walking
  TAnimSprite Body;                       // its X, Y are the player's position, its Angle the aim
  TAnimSprite Legs;
  float SpeedBonus = 1.0f; // 1..2
  float Acceleration = 0;  // per 10 s per key
  float MaxSpeed = 0;
  float VelX = 0; // per 10 s
  float VelY = 0;
  int32_t LastShotClock = 0;
  int32_t LastSwitchClock = 0;
  float Health = 0; // alive while above 0
  int32_t Score = 0;
  int32_t ElapsedMs = 0; // written by the round tick
  float BodyAnim = 0;
  float LegsAnim = 0;
  int32_t LegsFrameCount = 0;
  int32_t BodyFrameCount = 0;
  float AimX = 0; // screen fractions, top-down
  float AimY = 0;
  int32_t DeathClock = 0;
  int32_t LastHurtClock = 0;
  TSoundSample* HurtSound = nullptr;
  TSoundSample* DeathSound = nullptr;
  std::array<TWeaponSlot, WeaponSlotCount> Weapons{};
  int32_t CurrentWeapon = 0;
  TSoundSample* ReloadSound = nullptr;
  // This round's tallies, for the statistics of a recorded round.
  int32_t Kills = 0;      // enemies that started dying
  int32_t ShotsFired = 0; // trigger pulls that fired, whatever the fan

  bool operator==(const TPlayer&) const = default;
};

extern TPlayer Player;

// Once at start-up: sounds, frames and the fixed numbers.
void LoadPlayer();
// The round start: the player as loaded, whole (nothing of the last round
// stays), in the middle of the field with full health and the four weapons.
void ResetPlayer();
// One play frame: keys, firing, weapon change, movement, animation, aim,
// then the round tick.
void UpdatePlayer();
void DamagePlayer(float Amount);

// ---- Bonus effects ------------------------------------------------------------
// Health +50 up to 100 (it also revives a player in its death fade), and 100 points.
void GainHealthBonus();
// One more bullet per shot on the selected slot, at most 8.
void GainShotPowerBonus();
// A faster fire rate on the selected slot, at most 8.
void GainShotSpeedBonus();
// Movement 0.1 faster, at most twice the normal speed.
void GainPlayerSpeedBonus();
