// The bullet test through the grid against the plain walk of the enemy list:
// random crowds, boxes that only touch or overlap by a hair, dying enemies in
// front, boxes spanning many cells, boxes far away or not numbers at all; and
// the same for a bullet's whole step, where the first enemy reached wins.
#include "enemies/unt_Ennemy.h"
#include "world/unt_HitGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// The rule itself: the first living enemy in list order that overlaps.
int32_t PlainWalk(const TAnimSprite& Bullet) {
  for (size_t I = 0; I < Enemies.size(); ++I)
    if (!Enemies[I].Dying && SpritesOverlap(Enemies[I], Bullet))
      return static_cast<int32_t>(I);
  return -1;
}

TEnemy Enemy(float X, float Y, float HitSide, bool Dying = false) {
  TEnemy E;
  E.X = X;
  E.Y = Y;
  E.HitWidth = E.HitHeight = HitSide;
  E.Dying = Dying;
  E.Health = 1;
  return E;
}

TAnimSprite Shot(float X, float Y, float HitSide = 0.03f) {
  TAnimSprite B;
  B.X = X;
  B.Y = Y;
  B.HitWidth = B.HitHeight = HitSide;
  return B;
}

struct TTally {
  int32_t Hits = 0, Misses = 0;
};

// Every bullet against a grid built over the current Enemies.
void ExpectSameAsPlainWalk(const std::vector<TAnimSprite>& Shots, TTally& Tally, const char* Case) {
  BuildHitGrid();
  for (size_t I = 0; I < Shots.size(); ++I) {
    const int32_t Want = PlainWalk(Shots[I]);
    ASSERT_EQ(FirstEnemyHit(Shots[I]), Want) << Case << ", shot " << I << " at " << Shots[I].X << ", " << Shots[I].Y;
    (Want >= 0 ? Tally.Hits : Tally.Misses)++;
  }
}

class HitGridTest : public ::testing::Test {
protected:
  void TearDown() override { Enemies.clear(); }
};

TEST_F(HitGridTest, RandomCrowdsHitWhatThePlainWalkHits) {
  struct TCase {
    uint32_t Seed;
    int32_t Enemies;
    float Spread; // enemies and shots lie within this of the centre
    float DyingShare;
  };
  const TCase Cases[] = {
      {1, 1, 0.5f, 0},       {2, 7, 0.5f, 0.5f}, {3, 100, 0.5f, 0.1f},  {4, 1000, 0.5f, 0.3f},
      {5, 3000, 1.3f, 0.1f}, {6, 500, 0.05f, 0}, {7, 2000, 3.0f, 0.2f}, {8, 300, 1.3f, 1.0f},
  };
  // The kinds' hit sides: pumpkin, skeleton, the others, their bosses.
  const float Sides[] = {0.03f, 0.042f, 0.056f, 0.06f, 0.084f, 0.112f};
  TTally Tally;
  for (const TCase& C : Cases) {
    std::mt19937 Rng(C.Seed);
    std::uniform_real_distribution<float> At(0.5f - C.Spread, 0.5f + C.Spread), Share(0, 1);
    std::uniform_int_distribution<int> Side(0, 5);
    Enemies.clear();
    for (int32_t I = 0; I < C.Enemies; ++I)
      Enemies.push_back(Enemy(At(Rng), At(Rng), Sides[Side(Rng)], Share(Rng) < C.DyingShare));
    std::vector<TAnimSprite> Shots;
    for (int32_t I = 0; I < 400; ++I)
      Shots.push_back(Shot(At(Rng), At(Rng), I % 2 ? 0.02f : 0.03f));
    ExpectSameAsPlainWalk(Shots, Tally, ("seed " + std::to_string(C.Seed)).c_str());
  }
  // Both outcomes happen, so neither is compared only on misses.
  EXPECT_GT(Tally.Hits, 500);
  EXPECT_GT(Tally.Misses, 500);
}

// Enemies on a lattice whose boxes just touch, so box edges fall on shared
// lines; shots placed where the strict test flips, one float step either side.
TEST_F(HitGridTest, BoxesThatTouchOrOverlapByAHair) {
  const float Side = 0.05f;
  for (int32_t Y = 0; Y < 20; ++Y)
    for (int32_t X = 0; X < 20; ++X)
      Enemies.push_back(Enemy(X * Side, Y * Side, Side, (X + Y) % 7 == 0));
  std::vector<TAnimSprite> Shots;
  const float Reach = (Side + 0.03f) / 2;
  for (size_t I = 0; I < Enemies.size(); I += 13) {
    const TEnemy& E = Enemies[I];
    for (float Edge : {E.X + Reach, E.X - Reach})
      for (float Towards : {-1.0f, 1.0f}) {
        Shots.push_back(Shot(Edge, E.Y));
        Shots.push_back(Shot(std::nextafter(Edge, Edge + Towards), E.Y));
        Shots.push_back(Shot(E.X, std::nextafter(E.Y + Reach, E.Y + Reach + Towards)));
      }
    // Exactly on a corner shared by four boxes, and on a shared edge.
    Shots.push_back(Shot(E.X + Side / 2, E.Y + Side / 2, 0));
    Shots.push_back(Shot(E.X + Side / 2, E.Y, 0));
  }
  TTally Tally;
  ExpectSameAsPlainWalk(Shots, Tally, "lattice");
  EXPECT_GT(Tally.Hits, 0);
  EXPECT_GT(Tally.Misses, 0);
}

TEST_F(HitGridTest, OddCrowds) {
  const float Inf = std::numeric_limits<float>::infinity(), NaN = std::numeric_limits<float>::quiet_NaN();
  struct TCase {
    const char* Name;
    std::vector<TEnemy> Crowd;
    std::vector<TAnimSprite> Shots;
    std::vector<int32_t> Want; // checked besides the plain walk, so the case means what it says
  };
  const std::vector<TCase> Cases = {
      {"no enemies", {}, {Shot(0.5f, 0.5f)}, {-1}},
      {"all dying", {Enemy(0.5f, 0.5f, 0.1f, true), Enemy(0.5f, 0.5f, 0.1f, true)}, {Shot(0.5f, 0.5f)}, {-1}},
      {"a dying enemy in front lets the shot through",
       {Enemy(0.5f, 0.5f, 0.1f, true), Enemy(0.52f, 0.5f, 0.1f), Enemy(0.5f, 0.5f, 0.1f)},
       {Shot(0.5f, 0.5f)},
       {1}},
      {"the earlier of two wins, wherever they stand",
       {Enemy(0.9f, 0.9f, 0.05f), Enemy(0.53f, 0.5f, 0.05f), Enemy(0.5f, 0.5f, 0.05f)},
       {Shot(0.51f, 0.5f), Shot(0.48f, 0.5f)},
       {1, 2}},
      {"a boss spanning many cells behind a small one and in front of another",
       {Enemy(0.1f, 0.1f, 0.02f), Enemy(0.3f, 0.3f, 0.02f), Enemy(0.5f, 0.5f, 0.8f), Enemy(0.6f, 0.6f, 0.02f),
        Enemy(0.2f, 0.8f, 0.02f), Enemy(0.8f, 0.2f, 0.02f)},
       {Shot(0.3f, 0.3f), Shot(0.6f, 0.6f), Shot(0.2f, 0.8f), Shot(0.05f, 0.05f)},
       {1, 2, 2, -1}},
      {"an enemy larger than the field",
       {Enemy(0.4f, 0.4f, 0.02f), Enemy(0, 0, 500), Enemy(0.7f, 0.7f, 0.02f)},
       {Shot(0.4f, 0.4f), Shot(0.7f, 0.7f), Shot(-100, 200)},
       {0, 1, 1}},
      {"far away and not a number",
       {Enemy(NaN, 0.5f, 0.05f), Enemy(0.5f, NaN, 0.05f), Enemy(2e6f, 2e6f, 0.05f), Enemy(0.5f, 0.5f, Inf),
        Enemy(0.3f, 0.3f, 0.05f)},
       {Shot(0.3f, 0.3f), Shot(2e6f, 2e6f), Shot(NaN, 0.3f), Shot(0.3f, 0.3f, Inf)},
       {3, 2, -1, 2}},
      {"negative sides shrink the overlap",
       {Enemy(0.5f, 0.5f, -0.02f), Enemy(0.6f, 0.5f, 0.02f)},
       {Shot(0.5f, 0.5f, 0.03f), Shot(0.51f, 0.5f, 0.03f), Shot(0.5f, 0.5f, 0.01f)},
       {0, -1, -1}},
      {"a shot beside the crowd, outside the grid's bounds",
       {Enemy(0.5f, 0.5f, 0.05f), Enemy(0.55f, 0.55f, 0.05f)},
       {Shot(-0.5f, 0.5f), Shot(0.5f, 1.5f), Shot(0.5f + 0.04f - 1e-4f, 0.5f)},
       {-1, -1, 0}},
  };
  TTally Tally;
  for (const TCase& C : Cases) {
    Enemies = C.Crowd;
    ExpectSameAsPlainWalk(C.Shots, Tally, C.Name);
    for (size_t I = 0; I < C.Shots.size(); ++I)
      EXPECT_EQ(FirstEnemyHit(C.Shots[I]), C.Want[I]) << C.Name << ", shot " << I;
  }
}

// The step's rule itself: the earliest meeting along the step, list order on
// a tie, past the dying and those already at 0 health.
int32_t PlainSweep(const TAnimSprite& Bullet, float FromX, float FromY) {
  int32_t Best = -1;
  double When = 2;
  for (size_t I = 0; I < Enemies.size(); ++I) {
    if (Enemies[I].Dying || Enemies[I].Health <= 0)
      continue;
    const double T = SweptOverlap(Enemies[I], Bullet, FromX, FromY);
    if (T >= 0 && T < When) {
      When = T;
      Best = static_cast<int32_t>(I);
    }
  }
  return Best;
}

TEST_F(HitGridTest, AStepHitsTheFirstEnemyItReaches) {
  const float NaN = std::numeric_limits<float>::quiet_NaN();
  struct TCase {
    const char* Name;
    std::vector<TEnemy> Crowd;
    float FromX, FromY, ToX, ToY;
    int32_t Want;
    double When;
  };
  std::vector<TCase> Cases = {
      {"passes right through one", {Enemy(0.5f, 0.5f, 0.03f)}, 0.5f, 0.1f, 0.5f, 0.9f, 0, 0.4625},
      {"the nearer on the path though later in the list",
       {Enemy(0.5f, 0.8f, 0.05f), Enemy(0.5f, 0.3f, 0.05f)}, 0.5f, 0.1f, 0.5f, 0.9f, 1, 0.2},
      {"backwards along the path",
       {Enemy(0.5f, 0.8f, 0.05f), Enemy(0.5f, 0.3f, 0.05f)}, 0.5f, 0.9f, 0.5f, 0.1f, 0, 0.075},
      {"two met at once: list order",
       {Enemy(0.6f, 0.5f, 0.05f), Enemy(0.6f, 0.5f, 0.05f)}, 0.1f, 0.5f, 0.9f, 0.5f, 0, 0.575},
      {"a diagonal passing above it", {Enemy(0.5f, 0.5f, 0.05f)}, 0.4f, 0.6f, 0.6f, 0.8f, -1, -1},
      {"overlapping from the start",
       {Enemy(0.9f, 0.9f, 0.05f), Enemy(0.5f, 0.5f, 0.05f)}, 0.5f, 0.5f, 0.9f, 0.9f, 1, 0},
      {"stops short of it", {Enemy(0.5f, 0.5f, 0.03f)}, 0.5f, 0.1f, 0.5f, 0.46f, -1, -1},
      {"ends just inside it", {Enemy(0.5f, 0.5f, 0.03f)}, 0.5f, 0.1f, 0.5f, 0.471f, 0, 0.9973},
      {"a step that does not move", {Enemy(0.5f, 0.5f, 0.03f)}, 0.51f, 0.5f, 0.51f, 0.5f, 0, 0},
      {"at 0 health it lets the shot on to the next",
       {Enemy(0.5f, 0.3f, 0.05f), Enemy(0.5f, 0.6f, 0.05f), Enemy(0.5f, 0.4f, 0.05f, true)}, 0.5f, 0.1f, 0.5f, 0.9f, 1,
       0.575},
      {"two screens in one step past a crowd to a boss",
       {Enemy(0.1f, 0.1f, 0.03f), Enemy(0.5f, -0.8f, 0.02f), Enemy(0.3f, 1.5f, 0.9f)}, 0.5f, 0.5f, 0.5f, 2.5f, 2,
       (1.05 - 0.5 - 0.015) / 2},
      {"a start that is not a number: the end decides", {Enemy(0.5f, 0.5f, 0.05f)}, NaN, 0.5f, 0.5f, 0.5f, 0, 1},
      {"an end that is not a number", {Enemy(0.5f, 0.5f, 0.05f)}, 0.5f, 0.1f, 0.5f, NaN, -1, -1},
  };
  Cases[9].Crowd[0].Health = 0;
  for (const TCase& C : Cases) {
    Enemies = C.Crowd;
    BuildHitGrid();
    const TAnimSprite B = Shot(C.ToX, C.ToY);
    double When = -5;
    EXPECT_EQ(FirstEnemyCrossed(B, C.FromX, C.FromY, When), C.Want) << C.Name;
    EXPECT_EQ(PlainSweep(B, C.FromX, C.FromY), C.Want) << C.Name;
    if (C.Want >= 0) {
      EXPECT_NEAR(When, C.When, 1e-4) << C.Name;
    }
  }
}

TEST_F(HitGridTest, RandomStepsReachWhatThePlainSweepReaches) {
  struct TCase {
    uint32_t Seed;
    int32_t Enemies;
    float Step; // longest step along each axis
  };
  const TCase Cases[] = {{11, 50, 0.01f}, {12, 500, 0.05f}, {13, 2000, 0.3f}, {14, 300, 2.0f}};
  const float Sides[] = {0.03f, 0.042f, 0.056f, 0.112f};
  TTally Tally;
  for (const TCase& C : Cases) {
    std::mt19937 Rng(C.Seed);
    std::uniform_real_distribution<float> At(0, 1), Move(-C.Step, C.Step), Share(0, 1);
    std::uniform_int_distribution<int> Side(0, 3);
    Enemies.clear();
    for (int32_t I = 0; I < C.Enemies; ++I) {
      Enemies.push_back(Enemy(At(Rng), At(Rng), Sides[Side(Rng)], Share(Rng) < 0.1f));
      Enemies.back().Health = Share(Rng) < 0.1f ? 0 : 10;
    }
    BuildHitGrid();
    for (int32_t I = 0; I < 400; ++I) {
      const float FromX = At(Rng), FromY = At(Rng);
      const TAnimSprite B = Shot(FromX + Move(Rng), FromY + Move(Rng));
      const int32_t Want = PlainSweep(B, FromX, FromY);
      double When = 0;
      ASSERT_EQ(FirstEnemyCrossed(B, FromX, FromY, When), Want) << "seed " << C.Seed << ", step " << I;
      // A step that ends in a living enemy always hits one.
      const bool EndsIn = std::any_of(Enemies.begin(), Enemies.end(), [&](const TEnemy& E) {
        return !E.Dying && E.Health > 0 && SpritesOverlap(E, B);
      });
      if (EndsIn) {
        EXPECT_GE(Want, 0) << "seed " << C.Seed << ", step " << I;
      }
      (Want >= 0 ? Tally.Hits : Tally.Misses)++;
    }
  }
  EXPECT_GT(Tally.Hits, 200);
  EXPECT_GT(Tally.Misses, 200);
}

// Crowds stacked on one spot, which no cell size parts: the grid orders such
// a cell by the sides of its boxes and tries only the enemies that reach the
// shot. Shots graze every side of the stack one float step either way of the
// strict test, and stand inside it; dying enemies lie on top.
TEST_F(HitGridTest, StackedCrowdsHitWhatThePlainWalkHits) {
  struct TCase {
    const char* Name;
    int32_t Count;
    float Jitter; // enemies stand within this of the stack's centre
    bool Ring;    // on a ring round the centre instead, the shot in the hole
    int32_t DyingEvery;
  };
  const TCase Cases[] = {
      {"one spot", 4000, 0, false, 3},
      {"a tight heap", 3000, 0.01f, false, 5},
      {"a wider heap", 2000, 0.05f, false, 0},
      {"a ring with a hole", 600, 0.02f, true, 4},
      {"just over a crowded cell", 40, 0, false, 0},
  };
  const float Sides[] = {0.03f, 0.042f, 0.056f, 0.112f};
  TTally Tally;
  for (const TCase& C : Cases) {
    std::mt19937 Rng(static_cast<uint32_t>(C.Count));
    std::uniform_real_distribution<float> Off(-C.Jitter, C.Jitter), Turn(0, 6.2831853f);
    Enemies.clear();
    for (int32_t I = 0; I < C.Count; ++I) {
      const float A = Turn(Rng);
      const float X = C.Ring ? 0.5f + 0.06f * std::cos(A) : 0.5f + Off(Rng);
      const float Y = C.Ring ? 0.5f + 0.06f * std::sin(A) : 0.5f + Off(Rng);
      Enemies.push_back(Enemy(X, Y, C.Jitter == 0 ? 0.056f : Sides[I % 4], C.DyingEvery && I % C.DyingEvery == 0));
    }
    std::vector<TAnimSprite> Shots;
    const float Reach = (0.056f + 0.03f) / 2 + (C.Ring ? 0.06f : C.Jitter);
    for (float Along : {-0.02f, 0.0f, 0.013f})
      for (float Edge : {0.5f + Reach, 0.5f - Reach})
        for (float Towards : {-1.0f, 1.0f}) {
          const float Hair = std::nextafter(Edge, Edge + Towards);
          Shots.push_back(Shot(Hair, 0.5f + Along));
          Shots.push_back(Shot(0.5f + Along, Hair));
          Shots.push_back(Shot(Edge + Towards * 0.004f, 0.5f + Along));
          Shots.push_back(Shot(0.5f + Along, Edge + Towards * 0.004f));
        }
    Shots.push_back(Shot(0.5f, 0.5f));
    Shots.push_back(Shot(0.5f, 0.5f, 0));
    Shots.push_back(Shot(0.5f + Reach, 0.5f + Reach, 0.001f));
    ExpectSameAsPlainWalk(Shots, Tally, C.Name);
    // The same shots as steps, short ones grazing the stack and long ones
    // from outside it, reach what the plain sweep reaches.
    for (const TAnimSprite& S : Shots)
      for (const auto& [DX, DY] : {std::pair{0.004f, -0.003f}, std::pair{-0.02f, 0.0f}, std::pair{0.3f, 0.1f}}) {
        double When = -5;
        const int32_t Want = PlainSweep(S, S.X - DX, S.Y - DY);
        ASSERT_EQ(FirstEnemyCrossed(S, S.X - DX, S.Y - DY, When), Want) << C.Name << " from " << S.X - DX << ", "
                                                                          << S.Y - DY << " to " << S.X << ", " << S.Y;
        (Want >= 0 ? Tally.Hits : Tally.Misses)++;
      }
  }
  EXPECT_GT(Tally.Hits, 50);
  EXPECT_GT(Tally.Misses, 50);
}

} // namespace
