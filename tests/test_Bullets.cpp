// Bullets: the kinds' numbers, the fan, flight, bursts, hits on the player
// and removal far from the player.
#include "enemies/unt_Ennemy.h"
#include "game/unt_GameGlobals.h"
#include "tests/WorldTest.h"
#include "world/unt_Bullets.h"
#include "world/unt_Explosions.h"
#include "world/unt_Player.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double Pi = std::numbers::pi;

using BulletTest = WorldTest;

// Each of the six kinds is checked field by field against Rows, whose columns follow TRow's order;
// the failure message carries the kind number K.
TEST_F(BulletTest, KindsHoldTheirTable) {
  struct TRow {
    float Speed, Lifetime;
    int32_t Damage, Explosion;
    float Width;
    int32_t FireInterval, Frames;
  };
  // Two rows tie to later tests: kind 1 lives 600 ms, which the mud burst test waits out, and kind
  // 5 has two frames, which the frame test cycles through.
  const TRow Rows[] = {
      {20, 0, 10, 6, 0.03f, 100, 1}, {5, 600, 10, 4, 0.03f, 300, 1}, {5, 0, 10, 0, 0.05f, 100, 1},
      {8, 0, 100, 0, 0.05f, 500, 1}, {10, 0, 14, 0, 0.02f, 60, 1},   {3, 0, 160, 2, 0.03f, 900, 2},
  };
  for (int32_t K = 0; K < 6; ++K) {
    const TBulletKind& Kind = BulletKinds[K];
    EXPECT_EQ(Kind.Speed, Rows[K].Speed) << K;
    EXPECT_EQ(Kind.Lifetime, Rows[K].Lifetime) << K;
    EXPECT_EQ(Kind.Damage, Rows[K].Damage) << K;
    EXPECT_EQ(Kind.Explosion, Rows[K].Explosion) << K;
    EXPECT_EQ(Kind.Width, Rows[K].Width) << K;
    EXPECT_EQ(Kind.FireInterval, Rows[K].FireInterval) << K;
    EXPECT_EQ(FrameCount(Kind.Frames.get()), Rows[K].Frames) << K;
  }
  // Empty kinds are never fired.
  FireWeapon(6, 1, true, 0.5f, 0.5f, 0);
  // Kinds past the table's end and negative kinds add nothing either, so Bullets must still be
  // empty after all three calls.
  AddBullet(32, false, 0.5f, 0.5f, 0, 1);
  AddBullet(-1, false, 0.5f, 0.5f, 0, 1);
  EXPECT_TRUE(Bullets.empty());
}

// FireWeapon's Count bullets spread from the aim angle A, leaning toward larger angles rather than
// centred: three bullets sit at A - Pi/48, A + Pi/48 and A + Pi/16. The factors in Cases equal 2 /
// (Count + 1), so eight bullets each carry 2/9 of the kind's damage.
TEST_F(BulletTest, FanLeansTowardGrowingAngles) {
  struct TCase {
    int32_t Count;
    std::vector<double> Offsets;
    float Factor;
  };
  const TCase Cases[] = {
      {1, {0}, 1.0f}, {2, {0, Pi / 32}, 2.0f / 3}, {3, {-Pi / 48, Pi / 48, Pi / 16}, 0.5f},
      {7, {}, 0.25f}, {8, {}, 2.0f / 9},
  };
  const float A = 0.7f;
  for (const TCase& C : Cases) {
    // Bullets and the sound counts are cleared per case so each fan is counted alone.
    Bullets.clear();
    ForgetSounds();
    FireWeapon(0, C.Count, true, 0.5f, 0.5f, A);
    ASSERT_EQ(Bullets.size(), static_cast<size_t>(C.Count));
    for (size_t I = 0; I < C.Offsets.size(); ++I)
      EXPECT_NEAR(Bullets[I].Angle, A + C.Offsets[I], 1e-6) << C.Count << " #" << I;
    for (const TBullet& B : Bullets) {
      EXPECT_FLOAT_EQ(B.DamageFactor, C.Factor) << C.Count;
      EXPECT_TRUE(B.FromPlayer);
      EXPECT_EQ(B.SpawnClock, GameClock);
      // The muzzle: 0.022 ahead and 0.011 to the left, the Y part stretched.
      EXPECT_NEAR(B.X, 0.5 - 0.011 * std::cos(A) + 0.022 * std::sin(A), 1e-6);
      // With A = 0.7 (sin 0.6442, cos 0.7648) the muzzle lands near X 0.5058 and Y 0.5 + 0.0239 x
      // 4/3, about 0.5319.
      EXPECT_NEAR(B.Y, 0.5 + (0.011 * std::sin(A) + 0.022 * std::cos(A)) * 4 / 3, 1e-6);
    }
    // One shot sound for the whole fan.
    EXPECT_EQ(Played(BulletKinds[0].Sound), 1) << C.Count;
  }
}

// Three enemy shots of kind 2, one per turn, play the kind's sound three times, while a single
// player shot of kind 3 plays it once.
TEST_F(BulletTest, EveryEnemyShotSounds) {
  for (int32_t I = 0; I < 3; ++I) {
    AddBullet(2, false, 0.1f, 0.9f, Pi, 1);
    Turn();
  }
  EXPECT_EQ(Bullets.size(), 3u);
  EXPECT_EQ(Played(BulletKinds[2].Sound), 3);
  FireWeapon(3, 1, true, 0.5f, 0.5f, 0);
  EXPECT_EQ(Played(BulletKinds[3].Sound), 1);
}

// Kind 5 is fired at Pi/2, which moves it along +X; its Frame follows the game clock, two frames
// over each 300 ms, so at clock 450 it shows frame 150 x 2 / 300 = 1.
TEST_F(BulletTest, FliesAtItsSpeedAndCyclesFramesWithTheClock) {
  AddBullet(5, true, 0.2f, 0.5f, static_cast<float>(Pi / 2), 1);
  std::vector<int32_t> Frames;
  // A turn lasts 10 ms here, so 100 turns are one second: 0.3 added to the start X of 0.2 gives
  // 0.5.
  for (int32_t I = 0; I < 100; ++I) {
    Turn();
    Frames.push_back(Bullets[0].Frame);
    EXPECT_EQ(Bullets[0].Frame, (GameClock % 300) * 2 / 300);
  }
  // Speed 3 per 10 s to the right for one second.
  EXPECT_NEAR(Bullets[0].X, 0.5, 1e-4);
  EXPECT_NEAR(Bullets[0].Y, 0.5, 1e-5);
}

// Kind 1 has a 600 ms lifetime: through the turn at which 600 ms have passed the ball still flies
// and no explosion exists; the next turn removes it and spawns only kind 4 explosions, its table
// entry, with one burst sound.
TEST_F(BulletTest, MudBurstsIntoASplatAfter600Ms) {
  // Thrown away from the player: it hits nothing.
  AddBullet(1, false, 0.1f, 0.1f, static_cast<float>(Pi), 1);
  const int32_t Thrown = GameClock;
  // Sounds are forgotten after the throw so only the burst is counted.
  ForgetSounds();
  while (GameClock - Thrown < 600) {
    Turn();
    ASSERT_EQ(Bullets.size(), 1u) << GameClock - Thrown;
  }
  EXPECT_TRUE(Explosions.empty());
  Turn();
  EXPECT_TRUE(Bullets.empty());
  ASSERT_FALSE(Explosions.empty());
  for (const TExplosion& E : Explosions)
    EXPECT_EQ(E.Kind, 4);
  EXPECT_EQ(Played(ExplosionKinds[4].Sound), 1);
}

TEST_F(BulletTest, EnemyShotHitsThePlayer) {
  Player.LastHurtClock = GameClock - 5000;
  // Placed 0.2 to the right and flying at 3Pi/2, toward -X; kind 2 moves 0.5 per second, so 500 ms
  // covers 0.25 and passes the player.
  AddBullet(2, false, Player.Body.X + 0.2f, Player.Body.Y, static_cast<float>(3 * Pi / 2), 1);
  RunFor(500);
  EXPECT_TRUE(Bullets.empty());
  // The loss works out as Damage x 10 / 75: kind 2's damage of 10 costs 100/75, about 1.33.
  EXPECT_FLOAT_EQ(Player.Health, 100 - 100.0f / 75);
  ASSERT_EQ(Explosions.size(), 1u); // explo2: one particle
  EXPECT_EQ(Explosions[0].Kind, 0);
  EXPECT_EQ(Played(Player.HurtSound), 1);
}

// Kind 1's table entry makes explosion 4 both for a hit and for a burst, so a ball that hits the
// player in the very turn its 600 ms run out plays that sound twice.
TEST_F(BulletTest, HitAndBurstInOneUpdateMakeTwoExplosions) {
  // A mud ball that reaches the player just as its time runs out.
  Player.LastHurtClock = GameClock - 5000;
  AddBullet(1, false, Player.Body.X, Player.Body.Y, 0, 1);
  // Spawned 1000 ms ago, already past its 600 ms lifetime.
  Bullets[0].SpawnClock = GameClock - 1000;
  ForgetSounds();
  Turn();
  EXPECT_TRUE(Bullets.empty());
  EXPECT_EQ(Played(ExplosionKinds[4].Sound), 2);
  EXPECT_LT(Player.Health, 100.0f);
}

// A skeleton standing at (X, Y) that no hit of these tests can kill.
TEnemy& PlaceEnemy(float X, float Y, float Box) {
  AddEnemy(0, X, Y, 0);
  TEnemy& E = Enemies.back();
  E.Health = 100000;
  E.HitWidth = E.HitHeight = Box;
  return E;
}

// Three enemies share one spot; the first is dying, so the kind 0 shot passes it and takes its
// damage of 10 from the second only, leaving the third untouched and raising the score.
TEST_F(BulletTest, ShotHitsOnlyTheFirstLivingEnemyInTheList) {
  const float X = 0.5f, Y = 0.8f;
  PlaceEnemy(X, Y, 0.1f);
  PlaceEnemy(X, Y, 0.1f);
  PlaceEnemy(X, Y, 0.1f);
  Enemies[0].Dying = true; // in front, but lets the shot through
  Enemies[0].DeathTime = GameClock;
  const int32_t Score = Player.Score;
  AddBullet(0, true, X, Y, 0, 1);
  Turn();
  EXPECT_TRUE(Bullets.empty());
  EXPECT_EQ(Enemies[0].Health, 100000);
  EXPECT_EQ(Enemies[1].Health, 100000 - 10);
  EXPECT_EQ(Enemies[2].Health, 100000);
  EXPECT_GT(Player.Score, Score);
  // The bullet's own burst: explo3 for kind 0.
  bool Burst = false;
  for (const TExplosion& E : Explosions)
    Burst = Burst || E.Kind == 6;
  EXPECT_TRUE(Burst);
}

// An enemy shot inside an enemy's box neither damages it nor is removed.
TEST_F(BulletTest, EnemyShotsNeverHitEnemies) {
  PlaceEnemy(0.5f, 0.8f, 0.1f);
  AddBullet(2, false, 0.5f, 0.8f, 0, 1);
  Turn();
  EXPECT_EQ(Enemies[0].Health, 100000);
  EXPECT_EQ(Bullets.size(), 1u);
}

// The whole fan lands on one enemy in one turn, so the total loss is Power times the per-bullet
// damage, the kind's damage times the fan factor rounded half to even; kind 3 at power 3 gives 100
// x 0.5 = 50 each.
TEST_F(BulletTest, FanDamageRoundsHalvesToEven) {
  struct TCase {
    int32_t Kind, Power, PerBullet;
  };
  const TCase Cases[] = {
      {0, 1, 10}, {0, 8, 2}, // 10 x 2/9 = 2.22
      {0, 7, 2},             // 10 x 0.25 = 2.5
      {4, 7, 4},             // 14 x 0.25 = 3.5
      {3, 3, 50},
  };
  for (const TCase& C : Cases) {
    Enemies.clear();
    Bullets.clear();
    // One big enemy right at the muzzle takes the whole fan.
    PlaceEnemy(0.5f, 0.6f, 1.0f);
    // Fired from 0.55, just below the enemy at 0.6 whose box of 1.0 takes every bullet of the fan.
    FireWeapon(C.Kind, C.Power, true, 0.5f, 0.55f, 0);
    Turn();
    EXPECT_TRUE(Bullets.empty()) << C.Kind << " x" << C.Power;
    EXPECT_EQ(100000 - Enemies[0].Health, C.Power * C.PerBullet) << C.Kind << " x" << C.Power;
  }
}

// A player shot at the player's own body leaves health at 100 and keeps flying.
TEST_F(BulletTest, PlayerShotsNeverHitThePlayer) {
  AddBullet(1, true, Player.Body.X, Player.Body.Y, 0, 1);
  Turn();
  EXPECT_EQ(Player.Health, 100.0f);
  EXPECT_EQ(Bullets.size(), 1u);
}

// The player is moved to X 0 and aimed, one turn applies that, then a kind 0 shot flies along +X;
// LastX holds its position in the turn before it disappears.
TEST_F(BulletTest, RemovedOnlyWhenMoreThan1Point5FromThePlayer) {
  Player.Body.X = 0;
  Aim(1.0f, 0.5f);
  Turn();
  AddBullet(0, true, 0.0f, 0.5f, static_cast<float>(Pi / 2), 1);
  float LastX = 0;
  while (!Bullets.empty()) {
    LastX = Bullets[0].X;
    Turn();
  }
  // Kind 0 covers 0.02 per 10 ms turn.
  EXPECT_LE(LastX, 1.5f);
  // Kind 0's speed of 20 gives 0.02 per turn, so the last X lies within one step below 1.5; the
  // extra 0.0001 covers float error.
  EXPECT_GT(LastX + 0.0201f, 1.5f);
}

TEST_F(BulletTest, MudHitsThePlayerItPassesAtAnyFrameLength) {
  // Thrown down at the player from 0.15 above; at 1000 ms a step carries it
  // 0.5, well past the body.
  for (uint32_t Ms : {10u, 100u, 400u, 1000u}) {
    Bullets.clear();
    Explosions.clear();
    // ResetPlayer brings health back to 100 for each frame length.
    ResetPlayer();
    // Each pass runs turns of Ms milliseconds, in the script and in FrameMs alike, so at 1000 ms a
    // single turn also outlasts the 600 ms lifetime and still must count the hit.
    SysUseScript(Ms, nullptr);
    FrameMs = static_cast<int32_t>(Ms);
    AddBullet(1, false, Player.Body.X, Player.Body.Y + 0.15f, static_cast<float>(Pi), 1);
    for (int32_t T = 0; T < 100 && !Bullets.empty(); ++T)
      Turn();
    // Kind 1's damage of 10 costs 10 x 10 / 75, about 1.333, at every frame length.
    EXPECT_NEAR(Player.Health, 100.0f - 10 * 10 / 75.0f, 1e-4) << Ms << " ms";
    EXPECT_TRUE(Bullets.empty()) << Ms << " ms";
  }
}

} // namespace
