// The sprite box test and the gameplay helpers: frame steps, headings, time
// text and the seeded random generator.
#include "game/unt_GameGlobals.h"
#include "world/unt_GameData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <vector>

namespace {

TAnimSprite Box(float X, float Y, float W, float H) {
  TAnimSprite S;
  S.X = X;
  S.Y = Y;
  S.HitWidth = W;
  S.HitHeight = H;
  return S;
}

struct TOverlapCase {
  const char* Name;
  TAnimSprite A, B;
  bool Overlap;
};

// Values exact in binary, so "touching" is exact.
const TOverlapCase OverlapCases[] = {
    {"Apart", Box(0.25f, 0.5f, 0.25f, 0.25f), Box(0.75f, 0.5f, 0.25f, 0.25f), false},
    {"Inside", Box(0.5f, 0.5f, 0.25f, 0.25f), Box(0.625f, 0.5f, 0.25f, 0.25f), true},
    {"TouchingOnX", Box(0.5f, 0.5f, 0.25f, 0.25f), Box(0.75f, 0.5f, 0.25f, 0.25f), false},
    {"TouchingOnY", Box(0.5f, 0.5f, 0.25f, 0.25f), Box(0.5f, 0.25f, 0.25f, 0.25f), false},
    {"OverlapOnXOnly", Box(0.5f, 0.5f, 0.25f, 0.25f), Box(0.5625f, 0.875f, 0.25f, 0.25f), false},
    // A zero box counts only strictly inside half the other's box.
    {"ZeroBoxInside", Box(0.5f, 0.5f, 0, 0), Box(0.5625f, 0.4375f, 0.25f, 0.25f), true},
    {"ZeroBoxOnTheEdge", Box(0.625f, 0.5f, 0, 0), Box(0.5f, 0.5f, 0.25f, 0.25f), false},
    {"TwoZeroBoxesOnOnePoint", Box(0.5f, 0.5f, 0, 0), Box(0.5f, 0.5f, 0, 0), false},
    // Y distances are raw field units, not stretched by 4/3.
    {"NoStretchOnY", Box(0.5f, 0.5f, 0.25f, 0.25f), Box(0.5f, 0.28125f, 0.25f, 0.25f), true},
};

void PrintTo(const TOverlapCase& C, std::ostream* Os) { *Os << C.Name; }

class Overlap : public ::testing::TestWithParam<TOverlapCase> {};

TEST_P(Overlap, StrictBoxTestBothWays) {
  const TOverlapCase& C = GetParam();
  EXPECT_EQ(SpritesOverlap(C.A, C.B), C.Overlap);
  EXPECT_EQ(SpritesOverlap(C.B, C.A), C.Overlap);
}

INSTANTIATE_TEST_SUITE_P(Boxes, Overlap, ::testing::ValuesIn(OverlapCases),
                         [](const ::testing::TestParamInfo<TOverlapCase>& I) { return I.param.Name; });

TEST(FrameStep, ClampsTheFrameTimeInPlace) {
  struct TCase {
    int32_t FrameMs;
    float TimeScale;
    float Rate;
    int32_t UsedMs;
    float Step;
  };
  const TCase Cases[] = {
      {0, 1.0f, 10000, 0, 0.0f},                                  // a turn under 1 ms moves as far as the clock
      {-7, 1.0f, 10000, 0, 0.0f},   {5000, 1.0f, 10, 1000, 1.0f}, // a stall moves one second's worth
      {1000, 1.0f, 10, 1000, 1.0f}, {16, 1.0f, 100, 16, 0.16f},   {16, 0.3f, 100, 16, 0.048f}, // slow motion
  };
  for (const TCase& C : Cases) {
    FrameMs = C.FrameMs;
    TimeScale = C.TimeScale;
    EXPECT_FLOAT_EQ(FrameStep(C.Rate), C.Step) << C.FrameMs;
    EXPECT_EQ(FrameMs, C.UsedMs);
  }
  TimeScale = 1.0f;
}

TEST(GameClock, CarriesWhatRoundingLeavesFromTurnToTurn) {
  struct TCase {
    const char* What;
    std::vector<int32_t> Turns; // FrameMs of each
    float TimeScale;
    std::vector<int32_t> Steps;
  };
  const TCase Cases[] = {
      {"one turn of 16 at 0.3", {16}, 0.3f, {5}},
      {"one turn of 5 at 0.3, half to even", {5}, 0.3f, {2}},
      {"one turn of 25 at 0.3, half to even", {25}, 0.3f, {8}},
      {"turns of 5 at 0.3", {5, 5, 5, 5}, 0.3f, {2, 1, 2, 1}},
      {"turns of 1 at 0.3", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 0.3f, {0, 1, 0, 0, 1, 0, 0, 0, 1, 0}},
      {"turns of 16 at 0.3", {16, 16, 16, 16, 16}, 0.3f, {5, 5, 4, 5, 5}},
      {"turns under 1 ms and of 1", {0, 1, 0, 1}, 1.0f, {0, 1, 0, 1}},
      {"a stall counts one second", {5000, -3}, 1.0f, {1000, 0}},
  };
  for (const TCase& C : Cases) {
    ResetShellGlobals();
    GameClock = 1000;
    TimeScale = C.TimeScale;
    std::vector<int32_t> Steps;
    double World = 0;
    for (int32_t Ms : C.Turns) {
      FrameMs = Ms;
      const int32_t Before = GameClock;
      AdvanceGameClock();
      World += FrameStep(10000);
      Steps.push_back(GameClock - Before);
      // The world's time and the clock's never part by more than the rounding.
      EXPECT_NEAR(World, GameClock - 1000, 0.5 + 1e-6) << C.What;
    }
    EXPECT_EQ(Steps, C.Steps) << C.What;
  }
  ResetShellGlobals();
}

// Every time a timer came round, at any frame length: the clocks it was due
// at, each read back from how long ago it was (ClockSince(Last) and the
// intervals after it), never a whole interval behind after a turn.
TEST(TimesDue, FiresEachTimeDueFromItsOwnMomentAndNeverBursts) {
  auto Every = [](int32_t From, int32_t Interval, int32_t Until) {
    std::vector<int32_t> Due;
    for (int32_t T = From; T <= Until; T += Interval)
      Due.push_back(T);
    return Due;
  };
  struct TCase {
    const char* What;
    int32_t Interval, Step, Last, Turns;
    std::vector<int32_t> Due;
  };
  const TCase Cases[] = {
      {"1 ms turns", 89, 1, 0, 200, {89, 178}},
      {"16 ms turns keep a 200 ms phase", 200, 16, 0, 60, Every(200, 200, 960)},
      {"33 ms turns", 200, 33, 0, 30, Every(200, 200, 990)},
      {"50 ms turns, twice due in some", 30, 50, 0, 4, Every(30, 30, 200)},
      {"100 ms turns", 200, 100, 0, 10, Every(200, 200, 1000)},
      {"333 ms turns: five a second", 200, 333, 0, 6, Every(200, 200, 1998)},
      {"333 ms turns and a fast weapon", 54, 333, 0, 3, Every(54, 54, 999)},
      {"a stall of a second: a 16 ms flow 62 times", 16, 1000, 0, 1, Every(16, 16, 1000)},
      // Nothing the rules time comes so often: the bound, then the beat from now.
      {"1 ms at a second's stall: at most 64", 1, 1000, 0, 1, Every(937, 1, 1000)},
      {"a stale timer fires at once and restarts from now", 200, 50, -5000, 10, {50, 250, 450}},
      {"a rest of two intervals: once, not a burst", 100, 16, -184, 2, {16}},
  };
  for (const TCase& C : Cases) {
    ResetShellGlobals();
    int32_t Last = C.Last;
    std::vector<int32_t> Due;
    for (int32_t T = 0; T < C.Turns; ++T) {
      FrameMs = C.Step;
      AdvanceGameClock();
      const int32_t N = TimesDue(Last, C.Interval);
      for (int32_t Left = N - 1; Left >= 0; --Left)
        Due.push_back(GameClock - (ClockSince(Last) + Left * C.Interval));
      EXPECT_LT(ClockSince(Last), C.Interval) << C.What << " at " << GameClock;
    }
    EXPECT_EQ(Due, C.Due) << C.What;
  }
  ResetShellGlobals();
}

// A moment that passed restarts a timer there when it fell in this turn's
// step, its start included; before the step, it restarts from now.
TEST(PhaseFrom, KeepsAMomentOfThisStepOnly) {
  ResetShellGlobals();
  FrameMs = 333;
  AdvanceGameClock();
  GameClock = 1000;
  for (const auto& [Due, Want] : {std::pair{1000, 1000}, {900, 900}, {667, 667}, {666, 1000}, {-5000, 1000}})
    EXPECT_EQ(PhaseFrom(Due), Want) << Due;
  ResetShellGlobals();
}

TEST(ChanceThisFrame, HappensAtItsRatePerGameTime) {
  struct TCase {
    int32_t FrameMs;
    float TimeScale, Rate;
    double Share; // of the tries that come true
  };
  const float OneIn500 = PerReferenceFrame(1.0f / 500);
  const TCase Cases[] = {
      {16, 1.0f, OneIn500, 1.0 / 500}, {2, 1.0f, OneIn500, 1.0 / 4000}, {50, 1.0f, OneIn500, 50.0 / 16 / 500},
      {16, 0.3f, OneIn500, 0.3 / 500}, {0, 1.0f, OneIn500, 0},           {1000, 1.0f, 20, 1},
  };
  SeedRandom(9);
  for (const TCase& C : Cases) {
    FrameMs = C.FrameMs;
    TimeScale = C.TimeScale;
    constexpr int32_t Tries = 400000;
    int32_t Hits = 0;
    for (int32_t I = 0; I < Tries; ++I)
      Hits += ChanceThisFrame(C.Rate);
    const double Want = C.Share * Tries;
    EXPECT_NEAR(Hits, Want, 5 * std::sqrt(Want) + 0.5) << C.FrameMs << " ms at " << C.TimeScale;
  }
  TimeScale = 1.0f;
}

TEST(HeadingAngle, PointsOfTheCompass) {
  constexpr float Pi = std::numbers::pi_v<float>;
  struct TCase {
    float ToX, ToY, Angle;
  };
  const TCase Cases[] = {
      {0.5f, 0.2f, 0},          // up the screen
      {0.8f, 0.5f, Pi / 2},     // right
      {0.5f, 0.9f, Pi},         // down
      {0.2f, 0.5f, 3 * Pi / 2}, // left
      {0.5005f, 0.9f, Pi},      // nearly straight down: no tiny division
      {0.5f, 0.5f, 0},          // the same point
      {0.8f, 0.2f, Pi / 4},     // up and right
      {0.2f, 0.8f, 5 * Pi / 4}, // down and left
  };
  for (const TCase& C : Cases)
    EXPECT_NEAR(HeadingAngle(0.5f, 0.5f, C.ToX, C.ToY), C.Angle, 1e-5) << C.ToX << "," << C.ToY;
}

TEST(FormatTime, MinutesSecondsHundredths) {
  EXPECT_EQ(FormatTime(0), "00:00:00");
  EXPECT_EQ(FormatTime(59999), "00:59:99");
  EXPECT_EQ(FormatTime(1050), "00:01:05");
  EXPECT_EQ(FormatTime(83456), "01:23:45");
  EXPECT_EQ(FormatTime(6000000), "100:00:00");
}

std::vector<int32_t> Draws(int32_t N, int32_t Count) {
  std::vector<int32_t> Out;
  for (int32_t I = 0; I < Count; ++I)
    Out.push_back(Random(N));
  return Out;
}

TEST(Random, RangeAndEmptyRange) {
  SeedRandom(7);
  for (int32_t N : {0, -1, 1}) {
    for (int32_t I = 0; I < 50; ++I)
      EXPECT_EQ(Random(N), 0) << N;
  }
  std::set<int32_t> Seen;
  for (int32_t V : Draws(7, 2000)) {
    ASSERT_GE(V, 0);
    ASSERT_LT(V, 7);
    Seen.insert(V);
  }
  EXPECT_EQ(Seen.size(), 7u);
  // Large ranges stay inside too.
  for (int32_t V : Draws(2147483647, 1000))
    ASSERT_GE(V, 0);
}

TEST(Random, SeedsRepeatAndDiffer) {
  SeedRandom(42);
  const std::vector<int32_t> First = Draws(1000, 64);
  SeedRandom(42);
  EXPECT_EQ(Draws(1000, 64), First);
  SeedRandom(43);
  EXPECT_NE(Draws(1000, 64), First);
}

TEST(Random, EveryRoundStartsFromItsOwnSeed) {
  SeedRandom(5);
  StartRoundRandom();
  const uint32_t Seed1 = RoundSeed;
  const std::vector<int32_t> Round1 = Draws(1000, 32);
  StartRoundRandom();
  EXPECT_NE(RoundSeed, Seed1);
  // A replay gives the round its recorded seed: the same numbers follow.
  SetNextRoundSeed(Seed1);
  StartRoundRandom();
  EXPECT_EQ(RoundSeed, Seed1);
  EXPECT_EQ(Draws(1000, 32), Round1);
  // The given seed serves one round only.
  StartRoundRandom();
  EXPECT_NE(RoundSeed, Seed1);
}

} // namespace
