// Level scripts and spawning in rounds on fixture catalogues, through the
// world's turns (the round tick runs at the end of the player's update).
#include "tests/WorldTest.h"

#include "enemies/unt_Ennemy.h"
#include "enemies/unt_Level.h"
#include "game/unt_Game.h"
#include "game/unt_GameGlobals.h"
#include "world/unt_Player.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <utility>

namespace {

class LevelRoundTest : public WorldTest {
protected:
  // A catalogue of levels whose script lines are given, named "L0", "L1" ...
  void Catalogue(const std::vector<std::vector<std::string>>& Scripts, const std::string& Extra = "") {
    std::string Text = "[Definition]\nNumberOfLevels = " + std::to_string(Scripts.size()) + "\n";
    for (size_t N = 0; N < Scripts.size(); ++N) {
      Text += "[Level " + std::to_string(N) + "]\nName = L" + std::to_string(N) + "\n" + Extra;
      for (size_t I = 0; I < Scripts[N].size(); ++I)
        Text += "Action_" + std::to_string(I) + " = " + Scripts[N][I] + "\n";
    }
    std::filesystem::create_directories("data/level");
    WriteFile("data/level/levels.txt", Text);
    LoadLevels();
  }
  void Start(int32_t Level, TGameMode Mode = gmArcade) {
    LevelIndex = Level;
    GameMode = Mode;
    StartRound();
    RoundStart = GameClock;
  }
  // Turns for Ms of game clock; the round times at which enemies appeared, by kind.
  std::map<int32_t, std::vector<int32_t>> Run(int32_t Ms) {
    std::map<int32_t, std::vector<int32_t>> Born;
    const int32_t End = GameClock + Ms;
    while (GameClock < End) {
      Turn();
      for (const TEnemy& E : Enemies)
        if (E.SpawnTime == GameClock)
          Born[E.KindIndex].push_back(GameClock - RoundStart);
    }
    return Born;
  }
  int32_t RoundStart = 0;
};

TEST_F(LevelRoundTest, FlowsStartOneIntervalAfterTheirLine) {
  Catalogue({{"TIME 0: SETENEMYFLOW ZOMBIE, 3000", "TIME 500: SETENEMYFLOW SKELETON, 1000",
              "TIME 1000: SETENEMYFLOW SKELETON, -1", "TIME 0: SETENEMYFLOW GOBLIN, 100",
              "TIME 250: SETENEMYFLOW GOBLIN,"}});
  Start(0);
  auto Born = Run(10000);
  // The time-0 line is read in the first tick (round time 10); the first
  // zombie comes 3000 ms after the line's time, then one every 3000 ms, on
  // the flow's own phase.
  EXPECT_EQ(Born[2], (std::vector<int32_t>{3000, 6000, 9000}));
  EXPECT_TRUE(Born[0].empty()) << "switched off before its first enemy was due";
  EXPECT_EQ(Born[4], (std::vector<int32_t>{100, 200})) << "an empty interval switches the flow off";
  EXPECT_EQ(Enemies.size(), 5u);
}

// A flow releases one enemy each time its interval comes round, counted
// from its line's time, however many fall in one turn; an interval under
// the reference frame counts as 16 ms.
TEST_F(LevelRoundTest, FlowsKeepTheirRateAtEveryFrameLength) {
  Catalogue({{"TIME 0: SETENEMYFLOW PUMPKIN, 150", "TIME 0: SETENEMYFLOW SKELETON, 0",
              "TIME 700: SETENEMYFLOW ZOMBIE, 250"}});
  for (const uint32_t L : {1u, 10u, 16u, 33u, 50u, 100u, 333u}) {
    SCOPED_TRACE(L);
    SysSetScriptStep(L);
    Turn(); // the next turns last L
    Start(0);
    std::map<int32_t, int32_t> Count;
    while (GameClock - RoundStart < 3000)
      Turn();
    for (const TEnemy& E : Enemies)
      ++Count[E.KindIndex];
    const int32_t Ran = GameClock - RoundStart;
    EXPECT_EQ(Count[1], Ran / 150);
    EXPECT_EQ(Count[0], Ran / 16);
    EXPECT_EQ(Count[2], (Ran - 700) / 250);
  }
}

TEST_F(LevelRoundTest, ScriptRestartsWithEveryRound) {
  Catalogue({{"TIME 0: SETENEMYFLOW PUMPKIN, 400"}});
  Start(0);
  EXPECT_EQ(Run(1000)[1].size(), 2u);
  Start(0);
  EXPECT_TRUE(Enemies.empty());
  EXPECT_EQ(Run(1000)[1], (std::vector<int32_t>{400, 800}));
}

TEST_F(LevelRoundTest, SurvivalIgnoresTheScript) {
  Catalogue({{"TIME 0: SETENEMYFLOW ZOMBIE, 0", "TIME 0: NEXTLEVELAPPEAR"}, {}}, "SurvivalEnemy = boss_goblin\n");
  Start(0, gmSurvival);
  auto Born = Run(1000);
  ASSERT_EQ(Born.size(), 1u);
  EXPECT_EQ(Born[13], (std::vector<int32_t>{200, 400, 600, 800, 1000}));
  EXPECT_EQ(UnlockedLevels[1], 0);
  EXPECT_FALSE(BannerShown);
}

TEST_F(LevelRoundTest, NextLevelAppears) {
  Catalogue({{"TIME 100: NEXTLEVELAPPEAR", "TIME 2000: NEXTLEVELAPPEAR"}, {"TIME 0: NEXTLEVELAPPEAR"}});
  ASSERT_EQ(UnlockedLevels[1], 0);
  Start(0);
  Run(200);
  EXPECT_EQ(UnlockedLevels[1], 1);
  EXPECT_TRUE(BannerShown);
  EXPECT_EQ(BannerText, "L1 NOW AVAILABLE");
  const int32_t First = BannerClock;
  Run(2000);
  EXPECT_GT(BannerClock, First) << "a second line shows the message again";
  // On the last level there is no next one.
  BannerShown = false;
  Start(1);
  Run(100);
  EXPECT_FALSE(BannerShown);
  EXPECT_EQ(UnlockedLevels[2], 0);
}

TEST_F(LevelRoundTest, KindsOutsideTheCatalogueSpawnNothing) {
  Catalogue({{"TIME 0: SETENEMYFLOW 18, 0", "TIME 0: SETENEMYFLOW 32, 0", "TIME 0: SETENEMYFLOW -1, 0",
              "TIME 0: SETENEMYFLOW 5000, 0", "TIME 0: SETENEMYFLOW VAMPIRE, 0"}},
            "SurvivalEnemy = 99\n");
  Start(0);
  Run(500);
  EXPECT_TRUE(Enemies.empty());
  Start(0, gmSurvival);
  Run(500);
  EXPECT_TRUE(Enemies.empty());
}

TEST_F(LevelRoundTest, EnemiesAppearOnTheRingOrOutOfTheGround) {
  Catalogue({{"TIME 0: SETENEMYFLOW SKELETON, 0", "TIME 0: SETENEMYFLOW MUDMAN, 0"}});
  Start(0);
  float Least = 1, Most = 0;
  int32_t Skeletons = 0, MudMen = 0;
  // An interval of 0 releases one every 16 ms: some fifty in 800 ms.
  for (int32_t T = 0; T < 80; ++T) {
    Turn();
    for (const TEnemy& E : Enemies) {
      if (E.SpawnTime != GameClock)
        continue; // only where they appeared: neither has moved yet
      const float D = std::hypot(E.X - 0.5f, E.Y - 0.5f);
      if (E.KindIndex == 0) {
        ++Skeletons;
        EXPECT_NEAR(D, 0.8f, 1e-5);
      } else {
        ++MudMen;
        Least = std::min(Least, D);
        Most = std::max(Most, D);
        EXPECT_GE(D, 0.3f - 1e-5);
        EXPECT_LT(D, 0.799f);
      }
    }
  }
  EXPECT_GE(Skeletons, 40);
  EXPECT_GE(MudMen, 40);
  EXPECT_LT(Least, 0.4f);
  EXPECT_GT(Most, 0.7f);
}

// A ten-second round as a player would have it: the script brings in
// skeletons, mud men and zombies; the figure turns to the nearest and fires.
TEST_F(LevelRoundTest, TenSecondRound) {
  Catalogue({{"TIME 0: SETENEMYFLOW SKELETON, 1500", "TIME 0: SETENEMYFLOW MUDMAN, 4000",
              "TIME 2000: SETENEMYFLOW ZOMBIE, 2500"}});
  Start(0);
  std::map<int32_t, int32_t> Born;
  std::set<std::pair<int32_t, int32_t>> Dead;
  int32_t Climbing = 0, LastScore = 0, ScoreRises = 0;
  while (GameClock - RoundStart < 10000) {
    // Aim a little way toward the nearest enemy still standing, so the
    // pointer stays on the screen.
    const TEnemy* Target = nullptr;
    float Best = 1e9f;
    for (const TEnemy& E : Enemies) {
      const float D = std::hypot(E.X - Player.Body.X, E.Y - Player.Body.Y);
      if (!E.Dying && D < Best) {
        Best = D;
        Target = &E;
      }
    }
    if (Target) {
      const float K = 0.3f / Best;
      Aim(Player.Body.X + (Target->X - Player.Body.X) * K, 1 - (Player.Body.Y + (Target->Y - Player.Body.Y) * K));
    }
    Buttons(Target != nullptr, false);
    Turn();
    for (const TEnemy& E : Enemies) {
      if (E.SpawnTime == GameClock) {
        ++Born[E.KindIndex];
        if (E.KindIndex != 3) {
          EXPECT_NEAR(std::hypot(E.X - 0.5f, E.Y - 0.5f), 0.8f, 1e-5) << "walks in from the ring";
        }
      }
      // Out of the ground: the climb frames (a hit shows its hit frames meanwhile).
      Climbing += E.KindIndex == 3 && E.Spawning && E.Frame >= 102 && E.Frame <= 171;
    }
    for (const TEnemy& E : Enemies)
      if (E.Dying)
        Dead.insert({E.KindIndex, E.SpawnTime}); // one flow makes at most one enemy a turn
    ScoreRises += Player.Score > LastScore;
    LastScore = Player.Score;
  }
  EXPECT_GE(Born[0], 6);
  EXPECT_GE(Born[3], 2);
  EXPECT_GE(Born[2], 3);
  EXPECT_EQ(Born.size(), 3u) << "only the kinds the script names";
  EXPECT_GT(Climbing, 0) << "a mud man climbs out of the ground";
  EXPECT_GE(Dead.size(), 3u) << "the figure's shots kill";
  EXPECT_GT(ScoreRises, 1);
  EXPECT_GT(Player.Score, 0);
}

} // namespace
