#include "world/unt_Player.h"

#include "game/unt_DataFiles.h"
#include "game/unt_Game.h"
#include "game/unt_GameGlobals.h"
#include "game/unt_Pad.h"
#include "platform/unt_Globals.h"
#include "world/unt_Actions.h"
#include "world/unt_Bullets.h"

#include <algorithm>
#include <cmath>
#include <numbers>

TPlayer Player;

namespace {

// The player as loaded: its frames, sounds and fixed numbers, and every
// other field at its start value. Each round starts from it whole.
TPlayer Loaded;

constexpr int32_t SwitchDelayMs = 200;
constexpr float Friction = 40.0f;  // per 10 s: stops top speed within 250 ms
constexpr float AnimRate = 200.0f; // frames per 10 s at full speed

// The pad's push on one axis: the keys' acceleration, up to the stick's
// part of the top speed, so a partial tilt walks at a partial speed.
void PadPush(float& Vel, float Tilt, float Push, float Limit) {
  if (Tilt > 0 && Vel < Tilt * Limit)
    Vel += Push;
  if (Tilt < 0 && Vel > Tilt * Limit)
    Vel -= Push;
}

// Friction, then the speed limit, for one axis.
void SlowDown(float& Vel, float Limit) {
  float D = FrameStep(Friction);
  if (Vel <= 0)
    D = -D;
  if (std::fabs(Vel) >= std::fabs(D))
    Vel -= D;
  else
    Vel = 0;
  if (Vel < -Limit)
    Vel = -Limit;
  if (Vel > Limit)
    Vel = Limit;
}

// Moves an animation position on and keeps it within 1..Count.
int32_t Animate(float& Anim, int32_t Count, float Speed) {
  Anim += FrameStep(Speed * AnimRate);
  if (Anim > static_cast<float>(Count))
    Anim = 1.0f;
  if (Anim < 1.0f)
    Anim = 1.0f;
  return static_cast<int32_t>(Anim);
}

void NextWeapon() {
  int32_t W = Player.CurrentWeapon;
  // Slot 32 is never reached: the count wraps from 32 to 0. At most one round
  // of the slots, in case none is available.
  for (int32_t Tries = 0; Tries < WeaponSlotCount - 1; ++Tries) {
    W = W + 1 >= WeaponSlotCount - 1 ? 0 : W + 1;
    if (Player.Weapons[static_cast<size_t>(W)].Available) {
      Player.CurrentWeapon = W;
      Player.LastSwitchClock = GameClock;
      PlaySample(Player.ReloadSound, 0);
      return;
    }
  }
}

bool SlotValid(int32_t W) { return W >= 0 && W < WeaponSlotCount; }

} // namespace

void LoadPlayer() {
  Player = TPlayer();
  LoadSample(DataReloadSound, Player.ReloadSound);
  LoadSample(DataHurtSound, Player.HurtSound);
  LoadSample(DataDeathSound, Player.DeathSound);
  AddFrame(DataPlayerBodyStand, "", true, Player.BodyFrames);
  AddFrame(DataPlayerLegsStand, "", true, Player.LegsFrames);
  for (int32_t I = 0; I < PlayerLegsRun.Count; ++I) {
    AddFrame(FrameFileName(PlayerLegsRun, I), "", true, Player.LegsFrames);
    ++Player.LegsFrameCount;
  }
  for (int32_t I = 0; I < PlayerBodyRun.Count; ++I) {
    AddFrame(FrameFileName(PlayerBodyRun, I), "", true, Player.BodyFrames);
    ++Player.BodyFrameCount;
  }
  Player.Acceleration = 100.0f;
  Player.MaxSpeed = 1.0f;
  TAnimSprite& Body = Player.Body;
  Body.Frames = Player.BodyFrames.get();
  Body.Alpha = 1.0f;
  Body.Width = Body.Height = 0.066f;
  Body.HitWidth = Body.HitHeight = 0.066f * 0.7f;
  TAnimSprite& Legs = Player.Legs;
  Legs.Frames = Player.LegsFrames.get();
  Legs.Alpha = 1.0f;
  Legs.Width = Legs.Height = Legs.HitWidth = Legs.HitHeight = 0.066f;
  Loaded = Player;
}

void ResetPlayer() {
  Player = Loaded;
  Player.Body.X = Player.Body.Y = 0.5f;
  Player.Legs.X = Player.Legs.Y = 0.5f;
  Player.Health = 100.0f;
  for (int32_t W : {0, 3, 4, 5})
    Player.Weapons[static_cast<size_t>(W)].Available = true;
  ResetPadAim();
}

void UpdatePlayer() {
  TPlayer& P = Player;
  P.Body.Frame = 0;
  const TActions& A = Actions;
  if (A.GiveUp)
    DamagePlayer(P.Health * 1000); // always kills a living player

  if (P.Health > 0) {
    const float Push = FrameStep(P.Acceleration * P.SpeedBonus);
    // Opposite directions cancel: each acts on its own.
    if (A.Left)
      P.VelX -= Push;
    if (A.Right)
      P.VelX += Push;
    if (A.Up)
      P.VelY += Push;
    if (A.Down)
      P.VelY -= Push;
    const float WalkX = static_cast<float>(A.StickX) / ActionStickFull;
    const float WalkY = static_cast<float>(A.StickY) / ActionStickFull;
    const float Limit = P.MaxSpeed * P.SpeedBonus;
    PadPush(P.VelX, WalkX, Push, Limit);
    PadPush(P.VelY, -WalkY, Push, Limit);

    if (SlotValid(P.CurrentWeapon)) {
      const TWeaponSlot& Slot = P.Weapons[static_cast<size_t>(P.CurrentWeapon)];
      // Whole milliseconds, rounded up: the clock counts no finer.
      const int32_t Interval = static_cast<int32_t>(
          std::ceil(BulletKinds[static_cast<size_t>(P.CurrentWeapon)].FireInterval / (Slot.Rate / 8.0 + 1)));
      if (A.Fire && Slot.Available) {
        // Every shot that fell due in the update, each from its own moment:
        // the same fire rate at any frame length.
        const int32_t Every = std::max(Interval, 1);
        const int32_t Shots = TimesDue(P.LastShotClock, Every);
        for (int32_t Left = Shots - 1; Left >= 0; --Left) {
          ++P.ShotsFired;
          FireWeapon(P.CurrentWeapon, Slot.Power, true, P.Body.X, P.Body.Y, P.Body.Angle,
                     ClockSince(P.LastShotClock) + Left * Every);
        }
      }
    }
    if (A.NextWeapon && ClockSince(P.LastSwitchClock) > SwitchDelayMs)
      NextWeapon();
  }

  // Friction and limit run while dead too: the body slides to a stop.
  const float Limit = P.MaxSpeed * P.SpeedBonus;
  SlowDown(P.VelX, Limit);
  SlowDown(P.VelY, Limit);

  float Speed = std::fabs(P.VelX * P.SpeedBonus) + std::fabs(P.VelY * P.SpeedBonus);
  if (Speed > 1.0f * P.SpeedBonus)
    Speed = 1.0f * P.SpeedBonus;
  P.Legs.Frame = Animate(P.LegsAnim, P.LegsFrameCount, Speed);
  P.Body.Frame = Animate(P.BodyAnim, P.BodyFrameCount, Speed);

  // The velocity is kept at the edge: pressing on stays pressed.
  P.Body.X += FrameStep(P.VelX);
  P.Body.Y += FrameStep(P.VelY);
  if (P.Body.Y < 0)
    P.Body.Y = 0;
  if (P.Body.X < 0)
    P.Body.X = 0;
  if (P.Body.X > 1)
    P.Body.X = 1;
  if (P.Body.Y > 1)
    P.Body.Y = 1;

  // As fractions of the picture, as the pointer's always were.
  P.AimX = static_cast<float>(static_cast<double>(A.AimX) / Settings.ScreenWidth);
  P.AimY = static_cast<float>(static_cast<double>(A.AimY) / Settings.ScreenHeight);
  P.Body.Angle = HeadingAngle(P.Body.X, 1 - P.Body.Y, P.AimX, P.AimY);

  // Legs never face away from the body: walking backwards turns them round.
  P.Legs.Angle = HeadingAngle(0, 0, P.VelX, -P.VelY);
  if (std::cos(static_cast<double>(P.Body.Angle) - P.Legs.Angle) < 0)
    P.Legs.Angle = static_cast<float>(P.Legs.Angle + std::numbers::pi);
  P.Legs.X = P.Body.X;
  P.Legs.Y = P.Body.Y;

  RoundTick();
}

void DamagePlayer(float Amount) {
  TPlayer& P = Player;
  if (P.Health <= 0)
    return;
  if (ClockSince(P.LastHurtClock) > 1000) {
    P.LastHurtClock = GameClock;
    PlaySample(P.HurtSound, 0);
  }
  P.Health -= Amount / 75;
  if (P.Health <= 0) {
    P.Health = 0;
    P.DeathClock = GameClock;
    PlaySample(P.DeathSound, 0);
  }
}

// ---- Bonus effects ------------------------------------------------------------

void GainHealthBonus() {
  Player.Score += 100;
  Player.Health = std::min(Player.Health + 50, 100.0f);
}

// Only the slot selected now gains: a later weapon change does not carry it over.
void GainShotPowerBonus() {
  TWeaponSlot& Slot = Player.Weapons[static_cast<size_t>(Player.CurrentWeapon)];
  Slot.Power = std::min(Slot.Power + 1, 8);
}

void GainShotSpeedBonus() {
  TWeaponSlot& Slot = Player.Weapons[static_cast<size_t>(Player.CurrentWeapon)];
  Slot.Rate = std::min(Slot.Rate + 1, 8);
}

void GainPlayerSpeedBonus() { Player.SpeedBonus = std::min(Player.SpeedBonus + 0.1f, 2.0f); }
