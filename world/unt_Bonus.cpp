#include "world/unt_Bonus.h"

#include "enemies/unt_Ennemy.h"
#include "game/unt_DataFiles.h"
#include "game/unt_GameGlobals.h"
#include "world/unt_Explosions.h"
#include "world/unt_Player.h"

#include <cmath>

std::array<TBonusKind, BonusKindCount> BonusKinds;
std::vector<TBonus> Bonuses;

namespace {

constexpr float NukeRadius = 0.8f;
constexpr int32_t NukeExplosion = 2;

// Hurts every enemy within the radius, more the nearer it is. It bypasses
// the normal hit: no hit sound, no score per enemy, no hit reaction; an enemy
// pushed below zero dies in its own next update.
void Nuke() {
  const float PX = Player.Body.X, PY = Player.Body.Y;
  for (TEnemy& E : Enemies) {
    if (E.Dying)
      continue;
    const double DX = static_cast<double>(PX) - E.X, DY = static_cast<double>(PY) - E.Y;
    const double D = std::sqrt(DX * DX + DY * DY);
    const double Damage = std::nearbyint((1 - D / NukeRadius) * 200); // halves to even
    if (Damage <= 0)
      continue;
    E.Health -= static_cast<int32_t>(Damage);
    AddExplosion(true, EnemyKinds[E.KindIndex].HitExplosion, E.X, E.Y, E.Width, E.Angle);
  }
  AddExplosion(true, NukeExplosion, PX, PY, NukeRadius, 0);
  Player.Score += 100;
}

} // namespace

void LoadBonuses() {
  for (int32_t K = 0; K < BonusKindCount; ++K) {
    TBonusKind& Kind = BonusKinds[K];
    Kind = TBonusKind();
    AddFrame(BonusPictures[K], "", true, Kind.Frames);
    Kind.Lifetime = 15000;
    Kind.Size = 0.05f;
    // Every kind keeps copies of its own, so two drops can sound together.
    LoadSample(DataBonusSpawnSound, Kind.SpawnSound);
    if (*BonusPickupSounds[K])
      LoadSample(BonusPickupSounds[K], Kind.PickupSound);
  }
  Bonuses.clear();
}

void AddBonus(int32_t Kind, float X, float Y) {
  if (Kind < 0 || Kind >= BonusKindCount)
    return;
  const TBonusKind& K = BonusKinds[Kind];
  TBonus B;
  B.Frames = K.Frames.get();
  B.X = X;
  B.Y = Y;
  B.Angle = 0;
  B.Alpha = 1.0f;
  B.Width = B.Height = K.Size;
  B.Kind = Kind;
  B.SpawnClock = GameClock;
  Bonuses.push_back(B);
  PlaySample(K.SpawnSound, 0);
}

void UpdateBonuses() {
  UpdateAndRemove(Bonuses, [](size_t I) {
    TBonus& B = Bonuses[I];
    const TBonusKind& K = BonusKinds[B.Kind];
    const int32_t Age = ClockSince(B.SpawnClock);
    B.Frame = 0;
    B.Alpha = 1 - static_cast<float>(Age) / K.Lifetime;
    B.Width = B.Height = Age >= 1000 ? K.Size : Age * K.Size / 1000;
    // Dead or alive: a dying player can still pick one up.
    if (SpritesOverlap(Player.Body, B)) {
      ApplyBonus(B.Kind);
      // Spent: it expires below (wrapping as the clock does).
      B.SpawnClock = static_cast<int32_t>(static_cast<uint32_t>(GameClock) - static_cast<uint32_t>(K.Lifetime) - 1u);
    }
    return ClockSince(B.SpawnClock) < K.Lifetime;
  });
}

void DrawBonuses() {
  for (const TBonus& B : Bonuses)
    DrawSprite(B);
}

void ApplyBonus(int32_t Kind) {
  if (Kind < 0 || Kind >= BonusKindCount)
    return;
  if (BonusKinds[Kind].PickupSound)
    PlaySample(BonusKinds[Kind].PickupSound, 0);
  switch (Kind) {
  case bkNuke:
    Nuke();
    break;
  case bkHealth:
    GainHealthBonus();
    break;
  case bkShotPower:
    GainShotPowerBonus();
    break;
  case bkShotSpeed:
    GainShotSpeedBonus();
    break;
  case bkPlayerSpeed:
    GainPlayerSpeedBonus();
    break;
  case bkSlowTime:
    TimeScale = 0.3f; // the play frame brings it back
    break;
  default:
    break;
  }
}
