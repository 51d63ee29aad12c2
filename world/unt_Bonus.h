// unt_Bonus: the bonus kinds and the bonuses on the field.
#pragma once

#include "platform/wrp_Audio.h"
#include "world/unt_GameData.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct TBonusKind {
  std::shared_ptr<TFrameList> Frames; // one picture
  int32_t Lifetime = 0;               // ms a dropped bonus stays
  float Size = 0;                     // drawn width and height
  TSoundSample* SpawnSound = nullptr;
  TSoundSample* PickupSound = nullptr; // none for the nuke
};

enum TBonusKindIndex : int32_t {
  bkNuke = 0,
  bkHealth = 1,
  bkShotPower = 2,
  bkShotSpeed = 3,
  bkPlayerSpeed = 4,
  bkSlowTime = 5,
};
constexpr int32_t BonusKindCount = 6;

// A bonus on the field: the sprite header (no hit box of its own), its kind
// and the game clock at its drop.
struct TBonus : TAnimSprite {
  int32_t Kind = 0;
  int32_t SpawnClock = 0;
};

extern std::array<TBonusKind, BonusKindCount> BonusKinds;
// Not emptied at a round start: bonuses left over run out their time.
extern std::vector<TBonus> Bonuses;

void LoadBonuses();
// Drops a bonus of Kind at the field point (X, Y) and plays its spawn sound.
void AddBonus(int32_t Kind, float X, float Y);
// Growing in, fading out, picked up by the player's body, removed when spent.
void UpdateBonuses();
void DrawBonuses();
// The effect of a picked-up bonus of Kind.
void ApplyBonus(int32_t Kind);
