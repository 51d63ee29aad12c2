// Enemy kinds and enemy life, run through the world's turns on a fixed clock.
#include "tests/WorldTest.h"

#include "enemies/unt_Ennemy.h"
#include "game/unt_GameGlobals.h"
#include "world/unt_Bullets.h"
#include "world/unt_Explosions.h"
#include "world/unt_Player.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <set>

namespace {

constexpr float Pi = std::numbers::pi_v<float>;

class EnemyTest : public WorldTest {
protected:
  // A new enemy facing the player; its index.
  size_t Spawn(int32_t Kind, float X, float Y) {
    AddEnemy(Kind, X, Y, HeadingAngle(X, 1 - Y, Player.Body.X, 1 - Player.Body.Y));
    return Enemies.size() - 1;
  }
  const TEnemyKind& KindOf(size_t I) { return EnemyKinds[static_cast<size_t>(Enemies[I].KindIndex)]; }
};

TEST_F(EnemyTest, KindNumbers) {
  struct TCase {
    int32_t Kind, Health;
    float Speed, Size, Box;
  } Cases[] = {
      {0, 100, 0.6f, 0.06f, 0.042f},   {1, 50, 0.2f, 0.03f, 0.03f},     {2, 90, 0.4f, 0.08f, 0.056f},
      {3, 175, 0.4f, 0.08f, 0.056f},   {4, 150, 0.6f, 0.08f, 0.056f},   {5, 200, 0.3f, 0.08f, 0.056f},
      {6, 125, 2.5f, 0.08f, 0.056f},   {7, 80, 0.9f, 0.08f, 0.056f},    {8, 50, 0.25f, 0.08f, 0.056f},
      {9, 1000, 1.2f, 0.12f, 0.084f},  {10, 500, 0.4f, 0.06f, 0.042f},  {11, 900, 0.8f, 0.16f, 0.112f},
      {12, 1750, 0.8f, 0.16f, 0.112f}, {13, 1500, 1.2f, 0.16f, 0.112f}, {14, 2000, 0.6f, 0.16f, 0.112f},
      {15, 1000, 3.75f, 0.16f, 0.112f}, {16, 800, 1.35f, 0.16f, 0.112f}, {17, 500, 0.5f, 0.16f, 0.112f},
  };
  for (const TCase& C : Cases) {
    const TEnemyKind& K = EnemyKinds[static_cast<size_t>(C.Kind)];
    EXPECT_EQ(K.Health, C.Health) << C.Kind;
    EXPECT_NEAR(K.Speed, C.Speed, 1e-6) << C.Kind;
    EXPECT_NEAR(K.Width, C.Size, 1e-6) << C.Kind;
    EXPECT_EQ(K.Width, K.Height) << C.Kind;
    EXPECT_NEAR(K.HitWidth, C.Box, 1e-6) << C.Kind;
    EXPECT_EQ(K.HitWidth, K.HitHeight) << C.Kind;
  }
  // Frame groups: counted whether or not their files loaded.
  const TEnemyKind& Mud = EnemyKinds[3];
  EXPECT_EQ(FrameCount(Mud.Frames.get()), 172);
  EXPECT_EQ(Mud.WalkFrames + Mud.DeathFrames + Mud.HitFrames + Mud.AttackFrames, 102);
  EXPECT_EQ(Mud.SpawnFrames, 70);
  EXPECT_EQ(FrameCount(EnemyKinds[1].Frames.get()), 30);
  // A boss shares its kind's frames and sounds, and its numbers otherwise.
  for (int32_t K = 0; K < BossOffset; ++K) {
    const TEnemyKind& Kind = EnemyKinds[static_cast<size_t>(K)];
    const TEnemyKind& Boss = EnemyKinds[static_cast<size_t>(K + BossOffset)];
    EXPECT_EQ(Boss.Frames, Kind.Frames) << K;
    EXPECT_EQ(Boss.HitSound, Kind.HitSound) << K;
    EXPECT_EQ(Boss.CallSound, Kind.CallSound) << K;
    EXPECT_EQ(Boss.KillScore, Kind.KillScore) << K;
    EXPECT_EQ(Boss.SpawnDuration, Kind.SpawnDuration) << K;
  }
  // One sample per load, even of a shared file.
  EXPECT_NE(EnemyKinds[2].HitSound, EnemyKinds[5].HitSound);
  EXPECT_NE(EnemyKinds[2].HitSound, nullptr);
  EXPECT_EQ(EnemyKinds[3].HitSound, nullptr);
}

TEST_F(EnemyTest, AddEnemyOnlyForKnownKinds) {
  for (int32_t Kind : {-1, 18, 32, 1000})
    AddEnemy(Kind, 0.5f, 0.5f, 0);
  EXPECT_TRUE(Enemies.empty());
  AddEnemy(17, 0.2f, 0.3f, 1.0f);
  ASSERT_EQ(Enemies.size(), 1u);
  const TEnemy& E = Enemies[0];
  EXPECT_TRUE(E.Spawning);
  EXPECT_EQ(E.SpawnTime, GameClock);
  EXPECT_EQ(E.Health, 500);
  EXPECT_EQ(E.Frames, EnemyKinds[8].Frames.get());
  EXPECT_LT(E.WalkPhase, 3000);
}

TEST_F(EnemyTest, HitScoresAndSplashes) {
  struct TCase {
    int32_t Kind;
    std::vector<int32_t> Hits; // all in one frame
    int32_t Score;
    size_t Splashes;
    int32_t Health;
  } Cases[] = {
      {0, {99}, 10, 1, 1},
      {0, {100}, 60, 1, 0},         // exactly 0 pays the kill
      {0, {100, 5}, 70, 2, -5},     // not yet dying, but only the killing hit pays the kill
      {1, {50}, 10, 1, 0},          // the pumpkin pays no kill score
      {7, {80}, 120, 0, 0},         // the ghost leaves no splash
      {2, {2147483647, 2147483647}, 140, 2, std::numeric_limits<int32_t>::min()}, // no wrap back to health
  };
  for (const TCase& C : Cases) {
    ClearEnemies();
    Explosions.clear();
    ResetPlayer();
    ForgetSounds();
    const size_t I = Spawn(C.Kind, 0.2f, 0.2f);
    for (int32_t Damage : C.Hits)
      HitEnemy(static_cast<int32_t>(I), Damage, 0.3f);
    EXPECT_EQ(Player.Score, C.Score) << C.Kind;
    EXPECT_EQ(Enemies[I].Health, C.Health) << C.Kind;
    EXPECT_TRUE(Enemies[I].Hit);
    EXPECT_FALSE(Enemies[I].Dying) << "dying starts at the next update";
    EXPECT_GE(Explosions.size(), C.Splashes) << C.Kind;
    if (C.Splashes == 0) {
      EXPECT_TRUE(Explosions.empty());
    }
    if (KindOf(I).HitSound) {
      EXPECT_EQ(Played(KindOf(I).HitSound), static_cast<int32_t>(C.Hits.size()));
    }
  }
  HitEnemy(5, 10, 0); // no such enemy: nothing
  HitEnemy(-1, 10, 0);
}

TEST_F(EnemyTest, SkeletonWalksThroughItsFramesOncePerCycle) {
  const size_t I = Spawn(0, 0.5f, 0.95f);
  Turn(); // leaves the spawning state
  std::vector<bool> Seen(30, false);
  for (int32_t T = 0; T < 300; ++T) {
    Turn();
    const int32_t Want = (GameClock + Enemies[I].WalkPhase) % 3000 / 100;
    ASSERT_EQ(Enemies[I].Frame, Want);
    Seen[static_cast<size_t>(Want)] = true;
  }
  for (bool S : Seen)
    EXPECT_TRUE(S);
}

TEST_F(EnemyTest, HitReactions) {
  struct TCase {
    int32_t Kind;
    int32_t StillMs;    // how long a hit stops it
    int32_t FrameFirst; // frames shown meanwhile
    int32_t FrameLast;
  } Cases[] = {
      {0, 0, -1, -1},     // skeleton: no hit frames, one update without walking
      {2, 1000, 45, 59},  // zombie: its hit group
      {8, 1000, 40, 40},  // zombie stump: frozen on its last death frame
      {6, -1, -1, -1},    // witch: moves on regardless
  };
  for (const TCase& C : Cases) {
    ClearEnemies();
    const size_t I = Spawn(C.Kind, 0.5f, 0.9f);
    Turns(2);
    HitEnemy(static_cast<int32_t>(I), 1, 0);
    const int32_t HitAt = GameClock;
    const float X = Enemies[I].X, Y = Enemies[I].Y;
    const int32_t WalkFrame = Enemies[I].Frame;
    Turn();
    if (C.StillMs < 0) {
      EXPECT_FALSE(Enemies[I].Hit) << C.Kind;
      EXPECT_NE(Enemies[I].Y, Y) << C.Kind;
      continue;
    }
    if (C.StillMs == 0) {
      EXPECT_FALSE(Enemies[I].Hit) << C.Kind;
      EXPECT_EQ(Enemies[I].Frame, WalkFrame) << C.Kind;
      EXPECT_EQ(Enemies[I].Y, Y) << C.Kind;
    }
    while (GameClock - HitAt < C.StillMs) {
      ASSERT_TRUE(Enemies[I].Hit) << C.Kind;
      EXPECT_EQ(Enemies[I].X, X) << C.Kind;
      EXPECT_EQ(Enemies[I].Y, Y) << C.Kind;
      EXPECT_GE(Enemies[I].Frame, C.FrameFirst) << C.Kind;
      EXPECT_LE(Enemies[I].Frame, C.FrameLast) << C.Kind;
      Turn();
    }
    EXPECT_FALSE(Enemies[I].Hit) << C.Kind;
    Turn();
    EXPECT_NE(Enemies[I].Y, Y) << C.Kind << " walks again";
  }
}

TEST_F(EnemyTest, MudManClimbsOutThenThrowsMud) {
  const size_t I = Spawn(3, 0.5f, 0.8f);
  const int32_t Created = GameClock;
  int32_t Last = 0;
  while (GameClock - Created < 3000) {
    Turn();
    if (GameClock - Created >= 3000)
      break;
    ASSERT_TRUE(Enemies[I].Spawning);
    EXPECT_GE(Enemies[I].Frame, 102);
    EXPECT_LE(Enemies[I].Frame, 171);
    EXPECT_GE(Enemies[I].Frame, Last);
    Last = Enemies[I].Frame;
    EXPECT_EQ(Enemies[I].Y, 0.8f);
  }
  EXPECT_EQ(Last, 171);
  EXPECT_FALSE(Enemies[I].Spawning);
  // Its attack time is a small clock value: it throws at its first walking update.
  Turn();
  ASSERT_TRUE(Enemies[I].Attacking);
  const int32_t ThrowStart = Enemies[I].AttackTime;
  EXPECT_EQ(ThrowStart, GameClock);
  auto MudInFlight = [] {
    size_t N = 0;
    for (const TBullet& B : Bullets)
      N += !B.FromPlayer && B.Kind == 1;
    return N;
  };
  while (MudInFlight() == 0)
    Turn();
  EXPECT_EQ(GameClock - ThrowStart, 1300);
  while (Enemies[I].Attacking)
    Turn();
  EXPECT_EQ(GameClock - ThrowStart, 2000);
  const int32_t Ended = GameClock;
  while (!Enemies[I].Attacking)
    Turn();
  EXPECT_EQ(GameClock - Ended, 2000);
}

// Frame lengths from 1000 fps to a stalling machine's 3 fps.
constexpr uint32_t TurnLengths[] = {1, 10, 16, 33, 50, 100, 333};

// A mud man's attacks keep their beat, an attack and an interval, whatever
// the frame length, and each throw leaves at its own moment of the attack.
TEST_F(EnemyTest, AttacksKeepTheirBeatAtEveryFrameLength) {
  for (const uint32_t L : TurnLengths) {
    SCOPED_TRACE(L);
    ClearEnemies();
    Bullets.clear();
    SysSetScriptStep(L);
    // Corner to corner: the mud falls short of the player.
    Player.Body.X = Player.Body.Y = 0.02f;
    const size_t I = Spawn(3, 0.98f, 0.98f);
    std::vector<int32_t> Starts;
    std::set<int32_t> Throws;
    bool Was = false;
    const int32_t End = GameClock + 20000;
    while (GameClock < End) {
      Turn();
      const TEnemy& E = Enemies[I];
      if (E.Attacking && !Was)
        Starts.push_back(E.AttackTime);
      Was = E.Attacking;
      for (const TBullet& B : Bullets)
        Throws.insert(B.SpawnClock);
      ASSERT_FALSE(E.Hit || E.Dying);
    }
    ASSERT_GE(Starts.size(), 4u);
    for (size_t N = 1; N < Starts.size(); ++N)
      EXPECT_EQ(Starts[N] - Starts[N - 1], 4000) << "attack " << N;
    for (const int32_t S : Starts) {
      if (S + 1300 < GameClock - 1000) {
        EXPECT_EQ(Throws.count(S + 1300), 1u) << "the throw of the attack at " << S - Starts[0];
      }
    }
  }
}

// Ten goblins share one call timer: a gap of 2 s, then a one in 300 chance
// per 16 ms for each. The gap ends where it ends, not at the next turn, and
// the next gap runs from the moment the call came: calls a minute are those
// of the continuous rule, 60000 / (2000 + 4800 / 10), at every frame length.
TEST_F(EnemyTest, CallsKeepTheirRateAtEveryFrameLength) {
  const double Want = 60000.0 / (2000 + 16 * 300 / 10.0);
  for (const uint32_t L : {10u, 33u, 100u, 333u}) {
    SCOPED_TRACE(L);
    ClearEnemies();
    SysSetScriptStep(L);
    for (int32_t N = 0; N < 10; ++N)
      Spawn(4, 0.1f + 0.08f * static_cast<float>(N), 0.98f);
    int32_t Calls = 0, Last = EnemyKinds[4].LastCallTime;
    const int32_t Start = GameClock;
    while (GameClock - Start < 1200000) {
      Turn();
      for (TEnemy& E : Enemies) {
        E.X = std::clamp(E.X, 0.05f, 0.95f); // kept walking on the field, away from the player
        E.Y = 0.98f;
      }
      if (EnemyKinds[4].LastCallTime != Last) {
        EXPECT_GT(EnemyKinds[4].LastCallTime - Last, 2000);
        Last = EnemyKinds[4].LastCallTime;
        ++Calls;
      }
    }
    EXPECT_NEAR(Calls * 60000.0 / (GameClock - Start), Want, 0.03 * Want);
  }
}

TEST_F(EnemyTest, ContactHurtsOnlyWhileWalking) {
  const size_t Mud = Spawn(3, 0.5f, 0.5f); // on top of the player, climbing out
  RunFor(2000);
  EXPECT_EQ(Player.Health, 100.0f);
  ClearEnemies();
  const size_t I = Spawn(0, 0.5f, 0.5f);
  ASSERT_EQ(I, Mud);
  Turn(); // leaves the spawning state without touching
  EXPECT_EQ(Player.Health, 100.0f);
  // A fifth of the enemy's health (x 10 / 75 of the player's) per 16 ms of
  // game time, so 10 / 16 of that in a 10 ms turn.
  for (int32_t N = 1; N <= 3; ++N) {
    Turn();
    EXPECT_NEAR(Player.Health, 100.0f - N * 100.0f / 5 * StepMs / 16 / 75, 1e-4);
  }
  HitEnemy(static_cast<int32_t>(I), 1000, 0);
  const float Before = Player.Health;
  Turns(5);
  EXPECT_EQ(Player.Health, Before) << "hit and dying enemies never hurt by contact";
}

TEST_F(EnemyTest, CorpsesFadeAndGo) {
  struct TCase {
    int32_t Kind, DeathMs, GoneMs, LastDeathFrame;
  } Cases[] = {{0, 1000, 6000, 45}, {1, 500, 2500, 29}, {6, 2000, 7000, 67}, {7, 2000, 7000, 40}};
  for (const TCase& C : Cases) {
    ClearEnemies();
    Spawn(C.Kind, 0.5f, 0.9f);
    Turn();
    HitEnemy(0, 100000, 0);
    Turn();
    ASSERT_TRUE(Enemies[0].Dying);
    const int32_t Died = Enemies[0].DeathTime;
    EXPECT_EQ(Died, GameClock);
    float Alpha = 1;
    while (!Enemies.empty()) {
      const int32_t T = GameClock - Died;
      ASSERT_LE(T, C.GoneMs) << C.Kind;
      if (T >= C.DeathMs) {
        EXPECT_EQ(Enemies[0].Frame, C.LastDeathFrame) << C.Kind;
        EXPECT_LE(Enemies[0].Alpha, Alpha);
        Alpha = Enemies[0].Alpha;
      } else {
        EXPECT_EQ(Enemies[0].Alpha, 1.0f);
        EXPECT_LT(Enemies[0].Frame, C.LastDeathFrame + 1);
      }
      Turn();
    }
    EXPECT_EQ(GameClock - Died, C.GoneMs + static_cast<int32_t>(StepMs)) << C.Kind;
  }
}

TEST_F(EnemyTest, OneCallTimerPerKind) {
  for (int32_t N = 0; N < 10; ++N)
    Spawn(4, 0.1f + 0.08f * static_cast<float>(N), 0.98f);
  std::vector<int32_t> Calls;
  int32_t Last = EnemyKinds[4].LastCallTime;
  for (int32_t T = 0; T < 1500; ++T) {
    Turn();
    if (EnemyKinds[4].LastCallTime != Last) {
      Last = EnemyKinds[4].LastCallTime;
      Calls.push_back(Last);
    }
  }
  ASSERT_GE(Calls.size(), 2u);
  EXPECT_EQ(Played(EnemyKinds[4].CallSound), static_cast<int32_t>(Calls.size()));
  for (size_t I = 1; I < Calls.size(); ++I)
    EXPECT_GT(Calls[I] - Calls[I - 1], 2000);
  EXPECT_EQ(EnemyKinds[13].LastCallTime, 0) << "the boss goblin has its own timer";
}

TEST_F(EnemyTest, WitchesAndGhostsTurnAtTheirRate) {
  struct TCase {
    int32_t Kind;
    float PerTurn; // radians per 10 ms turn
  } Cases[] = {{6, 0.01f}, {15, 0.02f}, {7, 0.014f}, {16, 0.02f}};
  for (const TCase& C : Cases) {
    ClearEnemies();
    Spawn(C.Kind, 0.5f, 0.95f);
    for (int32_t T = 0; T < 20; ++T) {
      const float Before = Enemies[0].Angle;
      Turn();
      float D = std::fabs(Enemies[0].Angle - Before);
      D = std::min(D, 2 * Pi - D);
      EXPECT_NEAR(D, C.PerTurn, 1e-5) << C.Kind;
    }
  }
}

TEST_F(EnemyTest, WitchOvershootsAndSwingsBack) {
  Spawn(6, 0.5f, 0.9f);
  std::vector<float> Distance;
  for (int32_t T = 0; T < 1000; ++T) {
    Turn();
    Distance.push_back(std::hypot(Enemies[0].X - Player.Body.X, Enemies[0].Y - Player.Body.Y));
  }
  // Nearest pass, then away, then back again.
  size_t Near = 0;
  while (Near + 1 < Distance.size() && Distance[Near + 1] <= Distance[Near])
    ++Near;
  size_t Far = Near;
  while (Far + 1 < Distance.size() && Distance[Far + 1] >= Distance[Far])
    ++Far;
  EXPECT_LT(Near, Distance.size() - 1);
  EXPECT_GT(Distance[Far], Distance[Near] + 0.05f) << "it overshoots";
  EXPECT_LT(Far, Distance.size() - 1) << "and swings back";
}

TEST_F(EnemyTest, NoShotFromOffTheScreen) {
  // Far off the screen the whole attack: no shot at all.
  const size_t I = Spawn(7, 1.6f, 0.5f);
  Turns(2);
  ASSERT_TRUE(Enemies[I].Attacking);
  while (Enemies[I].Attacking) {
    Turn();
    EXPECT_TRUE(Bullets.empty());
  }
  // Just off the screen at the fire time: the shot leaves once it is on it.
  ClearEnemies();
  const size_t J = Spawn(7, 1.12f, 0.5f);
  Turns(2);
  ASSERT_TRUE(Enemies[J].Attacking);
  const int32_t Start = Enemies[J].AttackTime;
  while (Bullets.empty() && Enemies[J].Attacking) {
    if (GameClock - Start >= 1100) {
      EXPECT_GT(Enemies[J].X, 1.0f);
    }
    Turn();
  }
  ASSERT_FALSE(Bullets.empty());
  EXPECT_GT(GameClock - Start, 1100);
  EXPECT_LE(Enemies[J].X, 1.0f);
  EXPECT_EQ(Bullets[0].Kind, 2);
}

TEST_F(EnemyTest, EmptyListDoesNothing) {
  UpdateEnemies();
  DrawDeadEnemies();
  DrawLivingEnemies();
  ClearEnemies();
  EXPECT_TRUE(Enemies.empty());
}

// What one update pass did to a list of tagged records: the records that went
// must be exactly those whose time was up, each gone once, and the rest must
// keep their order. Tag, Due: a record's tag and whether its time is up now.
template <typename TRecord, typename TTag, typename TDue>
void ExpectExpiredRemoved(const std::vector<int32_t>& Before, const std::vector<bool>& DueBefore,
                          const std::vector<TRecord>& After, TTag Tag, TDue Due, int32_t& MostAtOnce,
                          const char* What) {
  size_t From = 0;
  int32_t Gone = 0;
  for (const TRecord& R : After) {
    const int32_t T = Tag(R);
    // Skip the records that went; a tag seen before must come next in order.
    while (From < Before.size() && Before[From] != T) {
      EXPECT_TRUE(DueBefore[From]) << What << " " << Before[From] << " went before its time";
      ++Gone;
      ++From;
    }
    ASSERT_LT(From, Before.size()) << What << " " << T << " out of order, or back after it went";
    EXPECT_FALSE(Due(R)) << What << " " << T << " stayed after its time";
    ++From;
  }
  for (; From < Before.size(); ++From, ++Gone)
    EXPECT_TRUE(DueBefore[From]) << What << " " << Before[From] << " went before its time";
  MostAtOnce = std::max(MostAtOnce, Gone);
}

// A nuke's aftermath: thousands of corpses and splats expire in the same
// update. Two kinds in turn, whose corpses last differently, and every tenth
// enemy spared, so each removal takes records from all along the lists.
TEST_F(EnemyTest, MassExpiryRemovesEachOnceAndKeepsOrder) {
  constexpr int32_t Count = 3000;
  ClearEnemies();
  Explosions.clear();
  for (int32_t I = 0; I < Count; ++I) {
    Spawn(I % 2, 0.1f + 0.8f * static_cast<float>(I) / Count, 1.6f);
    Enemies.back().WalkPhase = I; // the record's tag; it only shifts the walk's frames
  }
  for (int32_t I = 0; I < Count; ++I)
    if (I % 10 != 9)
      HitEnemy(I, 100000, 0);
  // Splats are tagged as they come, in list order: HitWidth is theirs to spare.
  int32_t NextSplat = 1;
  auto TagNewSplats = [&] {
    for (TExplosion& X : Explosions)
      if (X.HitWidth == 0)
        X.HitWidth = static_cast<float>(NextSplat++);
  };
  TagNewSplats();
  auto EnemyTag = [](const TEnemy& E) { return E.WalkPhase; };
  auto SplatTag = [](const TExplosion& X) { return static_cast<int32_t>(X.HitWidth); };
  // Due as the next update will judge it, at the clock it will run on.
  auto EnemyDue = [](const TEnemy& E) {
    const TEnemyKind& K = EnemyKinds[static_cast<size_t>(E.KindIndex)];
    return E.Dying && static_cast<int64_t>(GameClock - E.DeathTime) > int64_t{K.DeathDuration} + K.FadeDuration;
  };
  auto SplatDue = [](const TExplosion& X) {
    const TExplosionKind& K = ExplosionKinds[static_cast<size_t>(X.Kind)];
    return static_cast<int64_t>(GameClock - X.SpawnClock) >= int64_t{K.Duration} + K.FadeTime;
  };
  int32_t MostEnemies = 0, MostSplats = 0;
  for (int32_t N = 0; N < 2000; ++N) {
    std::vector<int32_t> Enemy, Splat;
    std::vector<bool> EnemyDueNow, SplatDueNow;
    GameClock += static_cast<int32_t>(StepMs); // the clock the next pass runs on
    for (const TEnemy& E : Enemies) {
      Enemy.push_back(E.WalkPhase);
      EnemyDueNow.push_back(EnemyDue(E));
    }
    for (const TExplosion& X : Explosions) {
      Splat.push_back(SplatTag(X));
      SplatDueNow.push_back(SplatDue(X));
    }
    GameClock -= static_cast<int32_t>(StepMs);
    Turn();
    ASSERT_NO_FATAL_FAILURE(
        ExpectExpiredRemoved(Enemy, EnemyDueNow, Enemies, EnemyTag, EnemyDue, MostEnemies, "enemy"));
    ASSERT_NO_FATAL_FAILURE(
        ExpectExpiredRemoved(Splat, SplatDueNow, Explosions, SplatTag, SplatDue, MostSplats, "splat"));
    TagNewSplats();
    if (std::none_of(Enemies.begin(), Enemies.end(), [](const TEnemy& E) { return E.Dying; }) && Explosions.empty())
      break;
  }
  // Only the spared enemies are left, in their order; the corpses went in two
  // great waves, one per kind, and the splats likewise.
  ASSERT_EQ(Enemies.size(), static_cast<size_t>(Count / 10));
  for (size_t I = 0; I < Enemies.size(); ++I)
    EXPECT_EQ(Enemies[I].WalkPhase, static_cast<int32_t>(I * 10 + 9));
  EXPECT_TRUE(Explosions.empty());
  EXPECT_GE(MostEnemies, Count * 9 / 20);
  EXPECT_GE(MostSplats, 1000);
}

} // namespace
