#include "world/unt_Bullets.h"

#include "enemies/unt_Ennemy.h"
#include "game/unt_DataFiles.h"
#include "game/unt_GameGlobals.h"
#include "world/unt_Explosions.h"
#include "world/unt_HitGrid.h"
#include "world/unt_Player.h"

#include <algorithm>
#include <cmath>
#include <numbers>

std::array<TBulletKind, BulletKindCount> BulletKinds;
std::vector<TBullet> Bullets;

namespace {

// The numbers of kinds 0..5: speed, lifetime, damage, explosion, hit box,
// size, fire interval.
struct TBulletNumbers {
  float Speed, Lifetime;
  int32_t Damage, Explosion;
  float HitWidth, HitHeight, Width, Height;
  int32_t FireInterval;
};
constexpr std::array<TBulletNumbers, BulletMediaCount> KindNumbers = {{
    {20, 0, 10, 6, 0.03f, 0.03f, 0.03f, 0.03f, 100},  // bullet: explo3
    {5, 600, 10, 4, 0.03f, 0.03f, 0.03f, 0.03f, 300}, // mud: mudsplat
    {5, 0, 10, 0, 0.03f, 0.03f, 0.05f, 0.05f, 100},   // globual: explo2
    {8, 0, 100, 0, 0.03f, 0.03f, 0.05f, 0.05f, 500},  // bullet2: explo2
    {10, 0, 14, 0, 0.02f, 0.02f, 0.02f, 0.02f, 60},   // bullet3: explo2
    {3, 0, 160, 2, 0.03f, 0.03f, 0.03f, 0.03f, 900},  // bullet4: nuke
}};

bool Fireable(int32_t Kind) {
  return Kind >= 0 && Kind < BulletKindCount && FrameCount(BulletKinds[static_cast<size_t>(Kind)].Frames.get()) > 0;
}

void Burst(const TBullet& B) {
  AddExplosion(true, BulletKinds[static_cast<size_t>(B.Kind)].Explosion, B.X, B.Y, B.Width * 2, B.Angle);
}

} // namespace

void LoadBullets() {
  BulletKinds = {};
  Bullets.clear();
  for (int32_t K = 0; K < BulletMediaCount; ++K) {
    const TBulletMedia& Media = BulletMedia[static_cast<size_t>(K)];
    TBulletKind& Kind = BulletKinds[static_cast<size_t>(K)];
    for (int32_t F = 0; F < Media.FrameCount; ++F) {
      const std::string File = Media.Frames[static_cast<size_t>(F)];
      const std::string Mask = Media.Mask == mrSelf ? File : Media.Mask == mrFile ? Media.MaskFile : "";
      AddFrame(File, Mask, Media.ColourKey, Kind.Frames);
    }
    if (Media.Icon[0] != '\0' && LoadImage(Media.Icon, "", Kind.Icon))
      ApplyColourKey(Kind.Icon);
    LoadSample(BulletSounds[static_cast<size_t>(K)], Kind.Sound);
    const TBulletNumbers& N = KindNumbers[static_cast<size_t>(K)];
    Kind.Speed = N.Speed;
    Kind.Lifetime = N.Lifetime;
    Kind.Damage = N.Damage;
    Kind.Explosion = N.Explosion;
    Kind.HitWidth = N.HitWidth;
    Kind.HitHeight = N.HitHeight;
    Kind.Width = N.Width;
    Kind.Height = N.Height;
    Kind.FireInterval = N.FireInterval;
  }
}

void AddBullet(int32_t Kind, bool FromPlayer, float X, float Y, float Angle, float DamageFactor, int32_t Age) {
  if (!Fireable(Kind))
    return;
  const TBulletKind& K = BulletKinds[static_cast<size_t>(Kind)];
  TBullet B;
  B.X = X;
  B.Y = Y;
  B.Angle = Angle;
  B.Alpha = 1.0f;
  B.Width = K.Width;
  B.Height = K.Height;
  B.HitWidth = K.HitWidth;
  B.HitHeight = K.HitHeight;
  B.VX = static_cast<float>(std::sin(static_cast<double>(Angle)) * K.Speed);
  B.VY = static_cast<float>(std::cos(static_cast<double>(Angle)) * K.Speed);
  B.Frame = 0;
  B.Frames = K.Frames.get();
  B.FromPlayer = FromPlayer;
  B.Damage = K.Damage;
  B.Kind = Kind;
  Age = std::max(Age, 0);
  B.SpawnClock = static_cast<int32_t>(static_cast<uint32_t>(GameClock) - static_cast<uint32_t>(Age));
  B.DamageFactor = DamageFactor;
  B.Lead = Age;
  Bullets.push_back(B);
  // Every enemy shot sounds; the player's fan sounds once in FireWeapon.
  if (!FromPlayer)
    PlaySample(K.Sound, 0);
}

void FireWeapon(int32_t Kind, int32_t Count, bool FromPlayer, float X, float Y, float Angle, int32_t Age) {
  if (!Fireable(Kind))
    return;
  const double C = std::cos(static_cast<double>(Angle)), S = std::sin(static_cast<double>(Angle));
  const double Spread = (Count - 1) * std::numbers::pi / 16;
  // The muzzle: 0.022 ahead of the centre and 0.011 to its left.
  const float MX = static_cast<float>(X - 0.011 * C + 0.022 * S);
  const float MY = static_cast<float>(Y + (0.011 * S + 0.022 * C) * 4 / 3);
  const float Factor = static_cast<float>(1.0 / (Count / 2.0 + 0.5));
  for (int32_t I = 1; I <= Count; ++I) {
    // Deliberately centred on Count / 2 rather than (Count + 1) / 2: the fan
    // leans toward growing angles, as players know it.
    const double A = Angle + Spread * (I - Count / 2.0) / Count;
    AddBullet(Kind, FromPlayer, MX, MY, static_cast<float>(A), Factor, Age);
  }
  if (FromPlayer)
    PlaySample(BulletKinds[static_cast<size_t>(Kind)].Sound, 0);
}

void UpdateBullets() {
  // Nothing below moves an enemy, starts its death or changes the list
  // (a hit only lowers its health and starts its hit reaction), so one grid
  // serves the whole pass.
  if (std::any_of(Bullets.begin(), Bullets.end(), [](const TBullet& B) { return B.FromPlayer; }))
    BuildHitGrid();
  // By index, working on a copy of the bullet once it has moved: the calls
  // out below may add to the lists.
  UpdateAndRemove(Bullets, [](size_t I) {
    float FromX, FromY;
    {
      TBullet& B = Bullets[I];
      FromX = B.X;
      FromY = B.Y;
      B.X += FrameStep(B.VX) + B.VX * static_cast<float>(B.Lead) / 10000.0f;
      B.Y += FrameStep(B.VY) + B.VY * static_cast<float>(B.Lead) / 10000.0f;
      B.Lead = 0;
      // All bullets of a kind cycle their frames together, once every 300 ms.
      const int32_t Phase = ((GameClock % 300) + 300) % 300;
      B.Frame = Phase * FrameCount(B.Frames) / 300;
    }
    const TBullet B = Bullets[I];
    // A hit is found along the whole step, so no frame is long enough for a
    // bullet to pass through what stood in its path; it bursts where it met it.
    auto AtContact = [&](double When) {
      TBullet At = B;
      At.X = static_cast<float>(FromX + When * (static_cast<double>(B.X) - FromX));
      At.Y = static_cast<float>(FromY + When * (static_cast<double>(B.Y) - FromY));
      return At;
    };
    bool Hit = false;
    if (B.FromPlayer) {
      // The enemy the step reaches first takes the hit; dying ones let it pass.
      double When = 0;
      const int32_t E = FirstEnemyCrossed(B, FromX, FromY, When);
      if (E >= 0) {
        Hit = true;
        Burst(AtContact(When));
        // Nearest, halves to even: 2.5 deals 2 and 3.5 deals 4.
        const double Damage = std::nearbyint(static_cast<double>(B.Damage) * B.DamageFactor);
        HitEnemy(E, static_cast<int32_t>(Damage), B.Angle);
      }
    }
    if (!B.FromPlayer) {
      const double When = SweptOverlap(Player.Body, B, FromX, FromY);
      if (When >= 0) {
        Hit = true;
        Burst(AtContact(When));
        DamagePlayer(static_cast<float>(B.Damage) * 10);
      }
    }
    const float Lifetime = BulletKinds[static_cast<size_t>(B.Kind)].Lifetime;
    const bool Spent = Lifetime > 0 && ClockSince(B.SpawnClock) > Lifetime;
    if (Spent)
      Burst(B);
    const float PX = Player.Body.X, PY = Player.Body.Y;
    // Far past the screen edge: bullets fly on out of sight before they go.
    const bool Far = PX - 1.5f > B.X || PX + 1.5f < B.X || PY - 1.5f > B.Y || PY + 1.5f < B.Y;
    return !(Hit || Spent || Far);
  });
}

void DrawBullets() {
  for (const TBullet& B : Bullets)
    DrawSprite(B);
}
