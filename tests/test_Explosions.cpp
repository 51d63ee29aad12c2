// Explosions: bursts and their random particles, animation, fading, the two
// draw passes' flag and removal.
#include "game/unt_GameGlobals.h"
#include "tests/WorldTest.h"
#include "world/unt_Explosions.h"

#include <cmath>
#include <set>

namespace {

using ExplosionTest = WorldTest;

// Kinds below zero and past 6 must add no particle and play neither of the two sounds checked
// here.
TEST_F(ExplosionTest, NegativeOrUnknownKindMakesNothing) {
  for (int32_t Kind : {-1, -100, 7, 1000})
    AddExplosion(true, Kind, 0.5f, 0.5f, 0.1f, 0);
  EXPECT_TRUE(Explosions.empty());
  EXPECT_EQ(Played(ExplosionKinds[1].Sound) + Played(ExplosionKinds[2].Sound), 0);
}

TEST_F(ExplosionTest, BurstSizesStayWithinTheKindsBounds) {
  struct TCase {
    int32_t Kind, MinCount, MaxCount;
    float MaxSize;
  };
  // Count - 1 particles at most, one at least; sizes f x asked x SizeFactor
  // with f in (0, 1].
  const TCase Cases[] = {
      {0, 1, 1, 0.06f}, {1, 1, 4, 0.03f}, {3, 1, 8, 0.006f}, {4, 1, 4, 0.03f}, {5, 1, 5, 0.048f}, {6, 1, 1, 0.06f},
  };
  for (const TCase& C : Cases) {
    std::set<size_t> Counts;
    // Two hundred seeds are drawn so that both the smallest and the largest burst count turn up,
    // which the checks after the loop require.
    for (uint32_t Seed = 0; Seed < 200; ++Seed) {
      SeedRandom(Seed);
      Explosions.clear();
      ForgetSounds();
      AddExplosion(true, C.Kind, 0.5f, 0.5f, 0.06f, 0);
      Counts.insert(Explosions.size());
      for (const TExplosion& E : Explosions) {
        // The floor is asked size times SizeFactor times 0.0001, the smallest f allowed, with 0.1%
        // slack for float rounding.
        ASSERT_GE(E.Width, 0.06f * ExplosionKinds[C.Kind].SizeFactor * 0.0001f * 0.999f) << C.Kind;
        ASSERT_LE(E.Width, C.MaxSize) << C.Kind;
        ASSERT_EQ(E.Width, E.Height);
        ASSERT_EQ(E.HitWidth, 0.0f);
        // Each particle's angle stays within plus or minus the kind's Spread, with 1e-6 of slack.
        ASSERT_LE(std::abs(E.Angle), ExplosionKinds[C.Kind].Spread + 1e-6f);
      }
      // One sound per burst; silent kinds ask for none at all.
      ASSERT_EQ(Played(ExplosionKinds[C.Kind].Sound), ExplosionKinds[C.Kind].Sound ? 1 : 0) << C.Kind;
    }
    EXPECT_EQ(*Counts.begin(), static_cast<size_t>(C.MinCount)) << C.Kind;
    EXPECT_EQ(*Counts.rbegin(), static_cast<size_t>(C.MaxCount)) << C.Kind;
  }
}

TEST_F(ExplosionTest, NukeIsExactlyTheSizeAskedForAndGoesWithoutFading) {
  AddExplosion(true, 2, 0.3f, 0.4f, 0.5f, 1.0f);
  ASSERT_EQ(Explosions.size(), 1u);
  EXPECT_EQ(Explosions[0].Width, 0.5f);
  EXPECT_EQ(Played(ExplosionKinds[2].Sound), 1);
  const int32_t Start = GameClock;
  std::set<int32_t> Frames;
  // Turn advances GameClock, so the loop stops once at least 490 ms have passed.
  while (GameClock - Start < 490) {
    Turn();
    ASSERT_EQ(Explosions.size(), 1u);
    EXPECT_FALSE(Explosions[0].Fading);
    EXPECT_EQ(Explosions[0].X, 0.3f);
    EXPECT_EQ(Explosions[0].Y, 0.4f);
    Frames.insert(Explosions[0].Frame);
  }
  EXPECT_EQ(*Frames.begin(), 0);
  EXPECT_EQ(*Frames.rbegin(), 13); // the last frame shows only as it ends
  // Ten more ms end the burst, and it is removed at once without a fading phase.
  RunFor(10);
  EXPECT_TRUE(Explosions.empty());
}

// Kind 1 moves until age 500, then lies still with its frame held at 3 and fades linearly over
// 7000 ms.
TEST_F(ExplosionTest, SplatFliesThenLiesFading) {
  SeedRandom(3);
  AddExplosion(true, 1, 0.5f, 0.5f, 0.1f, 0);
  const int32_t Spawned = GameClock;
  const TExplosion First = Explosions[0];
  RunFor(490);
  EXPECT_FALSE(Explosions[0].Fading);
  EXPECT_EQ(Explosions[0].Alpha, 1.0f);
  EXPECT_NE(Explosions[0].X, First.X);

  RunFor(10); // age exactly 500: fading, still at full opacity
  ASSERT_EQ(GameClock - Spawned, 500);
  EXPECT_TRUE(Explosions[0].Fading);
  EXPECT_EQ(Explosions[0].Alpha, 1.0f);
  EXPECT_EQ(Explosions[0].Frame, 3);
  const float X = Explosions[0].X, Y = Explosions[0].Y;

  RunFor(100); // age 600
  // At 100 ms into the fade, alpha is 1 - 100/7000, about 0.9857.
  EXPECT_FLOAT_EQ(Explosions[0].Alpha, 1 - 100.0f / 7000);
  EXPECT_EQ(Explosions[0].Frame, 3);
  EXPECT_EQ(Explosions[0].X, X);
  EXPECT_EQ(Explosions[0].Y, Y);

  // Stopping 10 ms short shows that removal happens exactly at age 7500 and not earlier.
  RunFor(7500 - 600 - 10);
  EXPECT_FALSE(Explosions.empty());
  RunFor(10); // age 7500 = Duration + FadeTime
  EXPECT_TRUE(Explosions.empty());
}

// Both bursts are expired, so one turn must remove both. Erasing the first must not step past the
// one that moves into its slot.
TEST_F(ExplosionTest, RemovalDoesNotSkipTheNext) {
  AddExplosion(true, 0, 0.5f, 0.5f, 0.1f, 0);
  AddExplosion(true, 0, 0.5f, 0.5f, 0.1f, 0);
  Explosions[0].SpawnClock = GameClock - 1000;
  Explosions[1].SpawnClock = GameClock - 1000;
  Turn();
  EXPECT_TRUE(Explosions.empty());
}

} // namespace
