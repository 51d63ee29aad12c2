// The player driven by scripted keys and mouse: movement, edges, aim, legs,
// firing, weapon changes, damage and death.
#include "game/unt_GameGlobals.h"
#include "tests/WorldTest.h"
#include "world/unt_Bullets.h"
#include "world/unt_Explosions.h"
#include "world/unt_Player.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr float Pi = std::numbers::pi_v<float>;

using PlayerTest = WorldTest;

// The loaded counts are 19 leg frames and 10 body frames, while each frame list holds one more;
// later tests see frames numbered from 1 up to the count. The body's hit width is 0.7 of the legs'
// width.
TEST_F(PlayerTest, LoadsItsFramesAndNumbers) {
  EXPECT_EQ(Player.LegsFrameCount, 19);
  EXPECT_EQ(Player.BodyFrameCount, 10);
  EXPECT_EQ(FrameCount(Player.Legs.Frames), 20);
  EXPECT_EQ(FrameCount(Player.Body.Frames), 11);
  EXPECT_FLOAT_EQ(Player.Body.HitWidth, 0.066f * 0.7f);
  EXPECT_FLOAT_EQ(Player.Legs.HitWidth, 0.066f);
}

// A round starts with the player as loaded, whatever the last round left:
// its speed, buffs, timers, aim and tallies.
TEST_F(PlayerTest, ResetStartsTheRoundWithThePlayerWhole) {
  // Copied before any field is disturbed, so the comparison after ResetPlayer checks every field
  // that operator== covers against the state as loaded.
  const TPlayer Fresh = Player;
  EXPECT_EQ(Fresh.Body.X, 0.5f);
  EXPECT_EQ(Fresh.Health, 100.0f);
  Player.VelX = 0.5f;
  Player.VelY = -1.0f;
  Player.SpeedBonus = 2.0f;
  Player.LastShotClock = 1234;
  Player.LastSwitchClock = 99;
  Player.DeathClock = 5000;
  Player.LastHurtClock = 4000;
  Player.Weapons[3].Power = 6;
  Player.Weapons[0].Rate = 8;
  Player.Weapons[7].Available = true;
  Player.CurrentWeapon = 4;
  Player.Health = 0;
  Player.Score = 777;
  Player.Kills = 3;
  Player.ShotsFired = 40;
  Player.BodyAnim = Player.LegsAnim = 5;
  Player.AimX = Player.AimY = 0.1f;
  Player.Body.Angle = Player.Legs.Angle = 2;
  Player.Legs.X = 0.9f;
  ResetPlayer();
  EXPECT_EQ(Player, Fresh);
  EXPECT_EQ(Player.Acceleration, 100.0f) << "the loaded numbers stay";
  // After the reset only slots 0, 3, 4 and 5 are available, so slot 7, switched on above, must be
  // off again.
  for (int32_t W = 0; W < WeaponSlotCount; ++W)
    EXPECT_EQ(Player.Weapons[W].Available, W == 0 || W == 3 || W == 4 || W == 5) << W;
}

// With the key held for 500 ms, velocity reaches its limit of 1.0. After release it is still
// positive at 240 ms and exactly zero at 250 ms. The body keeps moving while it slows, then stays
// put.
TEST_F(PlayerTest, StopsWithin250MsAfterTopSpeed) {
  Hold(KeyRight);
  RunFor(500);
  ASSERT_EQ(Player.VelX, 1.0f);
  Hold(KeyRight, false);
  const float X = Player.Body.X;
  RunFor(240);
  EXPECT_GT(Player.VelX, 0.0f);
  RunFor(10);
  EXPECT_EQ(Player.VelX, 0.0f);
  const float Stopped = Player.Body.X;
  EXPECT_GT(Stopped, X);
  Turns(5);
  EXPECT_EQ(Player.Body.X, Stopped);
}

// Left and right together leave X exactly at its start of 0.5, while up, held alone, moves Y.
TEST_F(PlayerTest, OppositeKeysCancel) {
  Hold(KeyLeft);
  Hold(KeyRight);
  Hold(KeyUp);
  RunFor(300);
  EXPECT_EQ(Player.VelX, 0.0f);
  EXPECT_EQ(Player.Body.X, 0.5f);
  EXPECT_GT(Player.Body.Y, 0.5f); // up grows Y
}

TEST_F(PlayerTest, EdgesHoldThePositionNotTheVelocity) {
  struct TCase {
    int32_t Key;
    float X, Y, VelX, VelY;
  };
  // Each case gives the edge position the body should end on and the velocity it should keep
  // there. For KeyRight that is X 1.0 and VelX still 1.0: the position is clamped but the velocity
  // is not.
  const TCase Cases[] = {
      {KeyRight, 1.0f, 0.5f, 1.0f, 0},
      {KeyLeft, 0.0f, 0.5f, -1.0f, 0},
      {KeyUp, 0.5f, 1.0f, 0, 1.0f},
      {KeyDown, 0.5f, 0.0f, 0, -1.0f},
  };
  for (const TCase& C : Cases) {
    ResetPlayer();
    Player.VelX = Player.VelY = 0;
    // Start 0.1 from the edge: top speed covers 0.1 in a second.
    Player.Body.X = C.X == 0.5f ? 0.5f : C.X == 1.0f ? 0.9f : 0.1f;
    // Only the axis the key moves along starts 0.1 from its edge. KeyUp, for example, starts at Y
    // 0.9 and ends at 1.0 well within the 2000 ms. The other axis stays at 0.5.
    Player.Body.Y = C.Y == 0.5f ? 0.5f : C.Y == 1.0f ? 0.9f : 0.1f;
    Hold(C.Key);
    RunFor(2000);
    Hold(C.Key, false);
    EXPECT_EQ(Player.Body.X, C.X) << C.Key;
    EXPECT_EQ(Player.Body.Y, C.Y) << C.Key;
    EXPECT_EQ(Player.VelX, C.VelX) << C.Key;
    EXPECT_EQ(Player.VelY, C.VelY) << C.Key;
  }
}

// A bonus of 1.5 scales the velocity limit, so one second of holding left ends at -1.5 rather than
// -1.0.
TEST_F(PlayerTest, SpeedBonusRaisesTheLimit) {
  Player.SpeedBonus = 1.5f;
  Hold(KeyLeft);
  RunFor(1000);
  EXPECT_EQ(Player.VelX, -1.5f);
}

TEST_F(PlayerTest, BodyFacesTheMouseAndLegsNeverFaceAway) {
  struct TCase {
    float AimX, AimY;
    int32_t Key;
    float Body, Legs;
  };
  // The body's angle follows the aim: (0.9, 0.5) gives Pi/2, (0.5, 0.1) gives 0, (0.5, 0.9) gives
  // Pi and (0.1, 0.5) gives 3Pi/2. The legs point along the line of travel whether the body walks
  // forwards or backwards.
  const TCase Cases[] = {
      {0.9f, 0.5f, 0, Pi / 2, Pi}, // standing: legs 0 or pi, here toward the body
      {0.5f, 0.1f, KeyUp, 0, 0},   // walking forwards
      {0.5f, 0.1f, KeyDown, 0, 0}, // walking backwards: legs turned round
      {0.5f, 0.9f, KeyDown, Pi, Pi}, {0.1f, 0.5f, KeyRight, 3 * Pi / 2, 3 * Pi / 2},
  };
  for (const TCase& C : Cases) {
    ResetPlayer();
    Player.VelX = Player.VelY = 0;
    Aim(C.AimX, C.AimY);
    if (C.Key)
      Hold(C.Key);
    Turns(3);
    if (C.Key)
      Hold(C.Key, false);
    EXPECT_NEAR(Player.Body.Angle, C.Body, 0.02) << C.AimX << "," << C.AimY;
    // The leg angle may lie outside one turn of the circle, so it is reduced mod 2 Pi before
    // comparing.
    EXPECT_NEAR(std::fmod(Player.Legs.Angle, 2 * Pi), C.Legs, 0.02) << C.AimX << "," << C.AimY << " key " << C.Key;
    EXPECT_EQ(Player.Legs.X, Player.Body.X);
    EXPECT_EQ(Player.Legs.Y, Player.Body.Y);
  }
}

TEST_F(PlayerTest, WalkingCyclesTheFramesStandingKeepsFrameOne) {
  Turn();
  EXPECT_EQ(Player.Legs.Frame, 1);
  EXPECT_EQ(Player.Body.Frame, 1);
  Hold(KeyRight);
  std::vector<int32_t> Frames;
  for (int32_t I = 0; I < 200; ++I) {
    Turn();
    ASSERT_GE(Player.Legs.Frame, 1);
    ASSERT_LE(Player.Legs.Frame, 19);
    ASSERT_GE(Player.Body.Frame, 1);
    ASSERT_LE(Player.Body.Frame, 10);
    Frames.push_back(Player.Legs.Frame);
  }
  // At full speed the legs run 200 frames per 10 s: all 19 in about a second,
  // then round again.
  const auto Top = std::find(Frames.begin(), Frames.end(), 19);
  ASSERT_NE(Top, Frames.end());
  EXPECT_NE(std::find(Top, Frames.end(), 1), Frames.end());
}

// Shots of one weapon held down for a while at 1 ms turns: the clocks they left.
std::vector<int32_t> ShotClocks(WorldTest& T, int32_t Ms) {
  // A turn counts as a shot when LastShotClock equals the clock after that turn, and such a turn
  // must have added bullets. The caller sets FrameMs to 1, so the loop runs Ms turns.
  std::vector<int32_t> Clocks;
  const int32_t Start = GameClock;
  while (GameClock - Start < Ms) {
    const size_t Before = Bullets.size();
    T.Turn();
    if (Player.LastShotClock == GameClock) {
      EXPECT_GT(Bullets.size(), Before);
      Clocks.push_back(GameClock);
    }
  }
  return Clocks;
}

struct TRateCase {
  int32_t Weapon, Rate, Gap;
};

// The implied base intervals are 100 ms for weapon 0, 60 ms for weapon 4 and 900 ms for weapon 5.
// Rate 1 on weapon 0 gives 100 / 1.125 = 88.9, rounded up to 89.
TEST_F(PlayerTest, FireIntervalFollowsTheRate) {
  // Interval / (Rate / 8 + 1), rounded up to a whole ms.
  const TRateCase Cases[] = {
      {0, 1, 89},  // 100 / 1.125 = 88.9
      {0, 8, 50},  // 100 / 2: half the interval
      {4, 8, 30},  // 60 / 2
      {5, 4, 600}, // 900 / 1.5
  };
  for (const TRateCase& C : Cases) {
    ResetPlayer();
    Bullets.clear();
    Player.CurrentWeapon = C.Weapon;
    Player.Weapons[C.Weapon].Rate = C.Rate;
    // A last shot at clock 0 lies far enough back that the first shot fires on the first turn, at
    // Start + 1.
    Player.LastShotClock = 0;
    SysUseScript(1, nullptr);
    Aim(0.5f, 0.0f); // fire up the screen: the bullets stay in play
    Buttons(true, false);
    FrameMs = 1;
    const int32_t Start = GameClock;
    // A window of three gaps is enough for at least three shots: Start + 1, then one and two gaps
    // later.
    const std::vector<int32_t> Clocks = ShotClocks(*this, 3 * C.Gap);
    ASSERT_GE(Clocks.size(), 3u) << C.Weapon;
    // The first shot fires at once when the last lies far enough back.
    EXPECT_EQ(Clocks[0], Start + 1) << C.Weapon;
    for (size_t I = 1; I < Clocks.size(); ++I)
      EXPECT_EQ(Clocks[I] - Clocks[I - 1], C.Gap) << C.Weapon << " rate " << C.Rate;
  }
}

TEST_F(PlayerTest, ShotsComeFromTheBodyTowardTheMouse) {
  // One turn before pressing the button lets the body face the mouse. The shot then leaves at the
  // body's angle of Pi/2, in front of the body.
  Aim(0.9f, 0.5f);
  Turn();
  Buttons(true, false);
  ForgetSounds();
  Turn();
  ASSERT_EQ(Bullets.size(), 1u);
  EXPECT_NEAR(Bullets[0].Angle, Pi / 2, 1e-3);
  EXPECT_TRUE(Bullets[0].FromPlayer);
  EXPECT_EQ(Bullets[0].Kind, 0);
  EXPECT_GT(Bullets[0].X, Player.Body.X);
  EXPECT_EQ(Played(BulletKinds[0].Sound), 1);
}

// Power 5 on weapon 3 puts five bullets out in a single turn.
TEST_F(PlayerTest, PowerFiresThatManyBullets) {
  Player.CurrentWeapon = 3;
  Player.Weapons[3].Power = 5;
  Buttons(true, false);
  Turn();
  EXPECT_EQ(Bullets.size(), 5u);
}

TEST_F(PlayerTest, HoldingTheRightButtonCyclesAtMostEvery200Ms) {
  Buttons(false, true);
  std::vector<int32_t> Order, Clocks;
  int32_t Last = Player.CurrentWeapon;
  const int32_t Start = GameClock;
  while (GameClock - Start < 1000) {
    Turn();
    if (Player.CurrentWeapon != Last) {
      Last = Player.CurrentWeapon;
      Order.push_back(Last);
      Clocks.push_back(GameClock);
    }
  }
  // Starting from slot 0, the cycle visits only the available slots 3, 4 and 5, then wraps to 0.
  // Each switch more than 200 ms after the last allows five switches in 1000 ms, each with the
  // reload sound.
  EXPECT_EQ(Order, (std::vector<int32_t>{3, 4, 5, 0, 3}));
  for (size_t I = 1; I < Clocks.size(); ++I)
    EXPECT_GT(Clocks[I] - Clocks[I - 1], 200);
  EXPECT_EQ(Played(Player.ReloadSound), 5);
}

// Slot 31 is reached but slot 32 never is: after 31 the cycle wraps to 0. Each RunFor of 210 ms
// passes the 200 ms limit once.
TEST_F(PlayerTest, CyclingWrapsBeforeTheLastSlot) {
  Player.Weapons[31].Available = true;
  Player.Weapons[32].Available = true; // never reached
  Player.CurrentWeapon = 5;
  Buttons(false, true);
  std::vector<int32_t> Order;
  for (int32_t I = 0; I < 3; ++I) {
    RunFor(210);
    Order.push_back(Player.CurrentWeapon);
  }
  EXPECT_EQ(Order, (std::vector<int32_t>{31, 0, 3}));
}

// After a huge blow, neither button and no key has any effect: no bullets appear, the weapon stays
// 0 and both velocities read zero. Yet X still grows from the speed the body had.
TEST_F(PlayerTest, DeadPlayerNeitherFiresNorSwitchesButSlides) {
  Hold(KeyRight);
  RunFor(300);
  Hold(KeyRight, false);
  DamagePlayer(1e6f);
  const float X = Player.Body.X;
  Buttons(true, true);
  Hold(KeyUp);
  RunFor(300);
  EXPECT_TRUE(Bullets.empty());
  EXPECT_EQ(Player.CurrentWeapon, 0);
  EXPECT_GT(Player.Body.X, X);
  EXPECT_EQ(Player.VelX, 0.0f);
  EXPECT_EQ(Player.VelY, 0.0f);
}

// Key 27 kills outright. LastHurtClock is set 5000 ms back so the once-per-second limit does not
// hold back the hurt sound. Holding the key for a further 2000 ms neither moves DeathClock nor
// plays either sound again.
TEST_F(PlayerTest, EscapeKillsOnceAndDoesNothingWhenDead) {
  Player.LastHurtClock = GameClock - 5000;
  Hold(27);
  Turn();
  EXPECT_EQ(Player.Health, 0.0f);
  EXPECT_EQ(Player.DeathClock, GameClock);
  EXPECT_EQ(Played(Player.HurtSound), 1);
  EXPECT_EQ(Played(Player.DeathSound), 1);
  const int32_t Died = Player.DeathClock;
  RunFor(2000);
  EXPECT_EQ(Player.DeathClock, Died);
  EXPECT_EQ(Played(Player.HurtSound), 1);
  EXPECT_EQ(Played(Player.DeathSound), 1);
}

// Each blow of 100 takes 100 / 75 = 1.33 health, even when no sound plays. The blow at 500 ms is
// silent, and the one at 1010 ms plays the second hurt sound.
TEST_F(PlayerTest, HurtSoundAtMostOncePerSecond) {
  Player.LastHurtClock = GameClock - 5000;
  DamagePlayer(100);
  EXPECT_FLOAT_EQ(Player.Health, 100 - 100.0f / 75);
  RunFor(500);
  DamagePlayer(100);
  EXPECT_EQ(Played(Player.HurtSound), 1);
  RunFor(510);
  DamagePlayer(100);
  EXPECT_EQ(Played(Player.HurtSound), 2);
  EXPECT_FLOAT_EQ(Player.Health, 100 - 3 * 100.0f / 75);
  EXPECT_EQ(Played(Player.DeathSound), 0);
}

} // namespace

namespace {

// A snapshot of the player, bullets and explosions after one turn; the defaulted == compares all
// three.
struct TWorldRecords {
  TPlayer P;
  std::vector<TBullet> B;
  std::vector<TExplosion> E;
  bool operator==(const TWorldRecords&) const = default;
};

// A busy scripted round: walking about, aiming round in a circle, firing
// and switching, with mud thrown at the player now and then.
std::vector<TWorldRecords> PlayScriptedRound(WorldTest& T, uint32_t Seed) {
  // The seed is set before StartRoundRandom, so the round's random draws repeat for the same seed.
  SetNextRoundSeed(Seed);
  StartRoundRandom();
  // Left and right alternate every 40 turns and up and down every 70. The mouse circles round
  // (400, 300). The 1 bit is set on two turns of every three, and the 4 bit on every 90th turn,
  // starting at turn 0.
  SysUseScript(WorldTest::StepMs, [](int32_t Turn, TScriptedInput& In) {
    In.Keys.fill(0);
    In.Keys[static_cast<size_t>(Turn / 40 % 2 ? KeyLeft : KeyRight)] = 1;
    In.Keys[static_cast<size_t>(Turn / 70 % 2 ? KeyUp : KeyDown)] = 1;
    In.MouseX = static_cast<int32_t>(400 + 300 * std::sin(Turn * 0.05));
    In.MouseY = static_cast<int32_t>(300 + 250 * std::cos(Turn * 0.05));
    In.MouseButtons = (Turn % 3 ? 1 : 0) | (Turn % 90 == 0 ? 4 : 0);
  });
  std::vector<TWorldRecords> Trace;
  for (int32_t I = 0; I < 400; ++I) {
    // Every 25 turns a bullet that is not from the player starts 0.1 to the right of the body,
    // headed at the body. Y is flipped as 1 - Y for HeadingAngle.
    if (I % 25 == 0)
      AddBullet(1, false, Player.Body.X + 0.1f, Player.Body.Y,
                HeadingAngle(Player.Body.X + 0.1f, 1 - Player.Body.Y, Player.Body.X, 1 - Player.Body.Y), 1);
    T.Turn();
    Trace.push_back({Player, Bullets, Explosions});
  }
  return Trace;
}

} // namespace

TEST_F(PlayerTest, SameRoundSeedAndScriptGiveTheSameRecords) {
  const TPlayer Start = Player;
  const int32_t StartClock = GameClock;
  // Player, lists, clock and frame length are restored before each replay, so runs differ only in
  // their seed.
  auto Replay = [&](uint32_t Seed) {
    Player = Start;
    Bullets.clear();
    Explosions.clear();
    GameClock = StartClock;
    FrameMs = StepMs;
    return PlayScriptedRound(*this, Seed);
  };
  const std::vector<TWorldRecords> First = Replay(99);
  // The round did something worth comparing: shots, bursts and damage.
  EXPECT_LT(First.back().P.Health, 100.0f);
  EXPECT_FALSE(First.back().B.empty());
  EXPECT_FALSE(First.back().E.empty());
  EXPECT_TRUE(Replay(99) == First);
  // Another seed scatters the particles differently.
  EXPECT_FALSE(Replay(100) == First);
}
