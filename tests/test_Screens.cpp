// The menu screens driven headless through the real main loop, with a
// scripted clock, mouse and keyboard on the software renderer.
#include "tests/TestSupport.h"

#include "enemies/unt_Level.h"
#include "game/unt_Game.h"
#include "log/Logger.h"
#include "platform/wrp_Graphics.h"
#include "platform/wrp_Input.h"
#include "platform/wrp_System.h"
#include "scores/unt_Hiscore.h"
#include "world/unt_Player.h"

#include <filesystem>
#include <map>
#include <set>

namespace {

// What the game shows at the start of a turn, left by the turn before.
struct TSeen {
  TGameState State;
  bool Leaving;
  int32_t Clock;
  int32_t Level;
};

// Left button; SDL's key codes of the keys the tests press.
constexpr uint8_t LeftButton = 1;
constexpr int32_t KReturn = 13, KBackspace = 8, KTab = 9, KSpace = 32, KDelete = 127, KF1 = 282;
// Mouse heights, in pixels of the 320 x 240 window, inside each mode line.
constexpr int32_t ArcadeY = 100, SurvivalY = 130, TimeAttackY = 158, BetweenLinesY = 115;

void HoldCheatChord(TScriptedInput& In) { In.Keys[304] = In.Keys[312] = In.Keys[279] = 1; }

std::string Catalogue(int32_t Count) {
  std::string T = "[Definition]\r\nNumberOfLevels = " + std::to_string(Count) + "\r\n";
  for (int32_t I = 0; I < Count; ++I)
    T += "[Level " + std::to_string(I) + "]\r\nName = PLACE " + std::to_string(I) + "\r\n";
  return T;
}

std::string Progress(std::initializer_list<uint8_t> Open) {
  std::string P(32, '\0');
  size_t I = 0;
  for (uint8_t B : Open)
    P[I++] = static_cast<char>(B);
  return P;
}

class ScreensTest : public TempDirTest {
protected:
  void SetUp() override {
    TempDirTest::SetUp();
    CatchProgramEnd();
    WriteFile("Wyrd.cfg", WindowedCfg("SFT"));
    std::filesystem::create_directories("data/level");
    WriteFile("data/level/levels.txt", Catalogue(3));
  }
  void TearDown() override {
    SetFrameObserver(nullptr);
    EndSession();
    SysUseRealInput();
    SysQuit();
    TempDirTest::TearDown();
  }
  void EndSession() {
    ShutdownVideo();
    StopLog();
  }
  // Starts the game as its main block does, then enters First (the state the
  // test is about) as the screens before it would, and runs the main loop
  // until the script's quit event or the title's Quit. Seen holds one record
  // per turn; true when the program ended through Shutdown.
  bool Run(TGameState First, TInputScript Script, std::function<void()> BeforeEntry = {}) {
    Seen.clear();
    SysUseScript(100, [this, Script](int32_t Turn, TScriptedInput& In) {
      Seen.push_back({GameState, Leaving, GameClock, LevelIndex});
      Script(Turn, In);
    });
    StartModules((Dir / "wyrdhollow").string());
    Initialise();
    if (BeforeEntry)
      BeforeEntry();
    SetGameState(First);
    try {
      MainLoop();
    } catch (const TProgramEnded& E) {
      EXPECT_EQ(E.Code, 0);
      return true;
    }
    return false;
  }
  // The first turn that starts in State, or -1.
  int32_t FirstTurnIn(TGameState State) const {
    for (size_t T = 0; T < Seen.size(); ++T)
      if (Seen[T].State == State)
        return static_cast<int32_t>(T);
    return -1;
  }
  std::vector<TSeen> Seen;
};

TEST_F(ScreensTest, OpeningScreenLeavesAt8500AndOnAClick) {
  struct TCase {
    int32_t ClickTurn; // -1: untouched
    int32_t LeaveClock;
  } Cases[] = {{-1, 8500}, {5, 500}};
  for (const TCase& C : Cases) {
    Run(gsTeam, [&](int32_t Turn, TScriptedInput& In) {
      In.MouseButtons = Turn == C.ClickTurn ? LeftButton : 0;
      In.Quit = Turn == 120;
    });
    EndSession();
    const int32_t Left = [&] {
      for (const TSeen& S : Seen)
        if (S.Leaving)
          return S.Clock;
      return -1;
    }();
    EXPECT_EQ(Left, C.LeaveClock);
    const int32_t Title = FirstTurnIn(gsTitle);
    ASSERT_GE(Title, 0);
    EXPECT_EQ(Seen[Title].Clock, C.LeaveClock + 2000) << "the title after the 2000 ms fade";
  }
}

TEST_F(ScreensTest, TitleButtonsReactToTheHeldButtonOnlyOverThem) {
  // Held outside both buttons for a second, then moved onto Start still held.
  Run(gsTitle, [](int32_t Turn, TScriptedInput& In) {
    In.MouseButtons = LeftButton;
    In.MouseX = 160;
    In.MouseY = Turn < 10 ? 40 : 128;
    In.Quit = Turn == 40;
  });
  EndSession();
  for (int32_t T = 1; T <= 10; ++T)
    EXPECT_FALSE(Seen[T].Leaving) << T;
  EXPECT_TRUE(Seen[11].Leaving) << "leaves in the turn it reaches the button";
  EXPECT_EQ(FirstTurnIn(gsModeSelect), 31);
  EXPECT_TRUE(MenuMusicRestart);

  // Quit ends the program after the fade.
  EXPECT_TRUE(Run(gsTitle, [](int32_t Turn, TScriptedInput& In) {
    In.MouseButtons = LeftButton;
    In.MouseX = 160;
    In.MouseY = 150;
    In.Quit = Turn == 40;
  }));
  EXPECT_EQ(Seen.size(), 21u) << "ends in the turn the fade is over, 2000 ms after turn 0";
}

TEST_F(ScreensTest, ModeLinesOfferedAndChosenByHeightAlone) {
  struct TCase {
    const char* What;
    std::string Progress;
    bool Cheat;
    int32_t MouseX, MouseY;
    int32_t Mode; // -1: nothing chosen
  } Cases[] = {
      {"locked: arcade", Progress({1}), false, 160, ArcadeY, gmArcade},
      {"locked: below arcade", Progress({1}), false, 160, SurvivalY, -1},
      {"locked: time attack line", Progress({1, 1}), false, 160, TimeAttackY, -1},
      {"all open: survival at the far left", Progress({1, 1, 1}), false, 0, SurvivalY, gmSurvival},
      {"all open: time attack", Progress({1, 1, 1}), false, 319, TimeAttackY, gmTimeAttack},
      {"all open: between two lines", Progress({1, 1, 1}), false, 160, BetweenLinesY, -1},
      {"cheat: time attack", Progress({1}), true, 160, TimeAttackY, gmTimeAttack},
  };
  for (const TCase& C : Cases) {
    WriteFile("status.dat", C.Progress);
    Run(gsModeSelect, [&](int32_t Turn, TScriptedInput& In) {
      if (C.Cheat && Turn == 0)
        HoldCheatChord(In);
      In.MouseX = C.MouseX;
      In.MouseY = C.MouseY;
      In.MouseButtons = Turn >= 1 ? LeftButton : 0;
      In.Quit = Turn == 30;
    });
    EndSession();
    if (C.Mode < 0) {
      EXPECT_EQ(GameState, gsModeSelect) << C.What;
      EXPECT_EQ(ModeHover, -1) << C.What;
    } else {
      EXPECT_EQ(GameState, gsLevelSelect) << C.What;
      EXPECT_EQ(GameMode, C.Mode) << C.What;
    }
  }
}

TEST_F(ScreensTest, LevelKeysStepToTheNextOpenLevelEveryTurn) {
  struct TCase {
    const char* What;
    std::string Progress;
    bool Cheat;
    int32_t Key;
    std::vector<int32_t> Levels; // LevelIndex after each of four turns held
  } Cases[] = {
      {"only level 0 open", Progress({1}), false, 275, {0, 0, 0, 0}},
      {"cheat runs through every level", Progress({1}), true, 275, {1, 2, 0, 1}},
      {"left skips the closed level", Progress({1, 0, 1}), false, 276, {2, 0, 2, 0}},
      {"right skips it too", Progress({1, 0, 1}), false, 275, {2, 0, 2, 0}},
      {"no level open at all", Progress({0, 0, 0}), false, 275, {0, 0, 0, 0}},
  };
  for (const TCase& C : Cases) {
    WriteFile("status.dat", C.Progress);
    std::vector<std::string> Names;
    Run(gsLevelSelect, [&](int32_t Turn, TScriptedInput& In) {
      if (Turn >= 2 && Turn <= 5)
        Names.push_back(CurrentLevel.Name);
      if (C.Cheat)
        HoldCheatChord(In);
      In.Keys[C.Key] = Turn >= 1 && Turn <= 4;
      In.Quit = Turn == 6;
    });
    EndSession();
    std::vector<int32_t> Got;
    for (int32_t T = 2; T <= 5; ++T)
      Got.push_back(Seen[T].Level);
    EXPECT_EQ(Got, C.Levels) << C.What;
    for (size_t I = 0; I < Got.size() && I < Names.size(); ++I)
      EXPECT_EQ(Names[I], "PLACE " + std::to_string(Got[I])) << C.What << ": the preview follows";
    EXPECT_EQ(Seen.back().Level, C.Levels.back()) << "released: stays";
  }
}

TEST_F(ScreensTest, LevelScreenClickStartsTheRound) {
  Run(gsLevelSelect, [](int32_t Turn, TScriptedInput& In) {
    In.MouseButtons = Turn == 3 ? LeftButton : 0;
    In.Quit = Turn == 30;
  });
  EXPECT_EQ(FirstTurnIn(gsPlay), 24);
}

TEST_F(ScreensTest, EmptyCatalogueLeadsBackToTheTitle) {
  std::filesystem::remove("data/level/levels.txt");
  // One click held on: the mode screen leads on, and the held button leaves
  // the level screen at once, back to the title.
  Run(gsModeSelect, [](int32_t Turn, TScriptedInput& In) {
    In.MouseX = 160;
    In.MouseY = ArcadeY;
    In.MouseButtons = LeftButton;
    In.Keys[275] = In.Keys[276] = 1;
    In.Quit = Turn == 60;
  });
  EXPECT_TRUE(Levels.empty());
  const int32_t LevelScreen = FirstTurnIn(gsLevelSelect);
  ASSERT_GE(LevelScreen, 0);
  EXPECT_TRUE(Seen[LevelScreen + 1].Leaving) << "the held button acts on the next screen too";
  EXPECT_EQ(FirstTurnIn(gsTitle), LevelScreen + 21);
  EXPECT_EQ(FirstTurnIn(gsPlay), -1);
  EXPECT_EQ(LevelIndex, 0);
}

TEST_F(ScreensTest, NameEntryTypesLatchedKeys) {
  struct TCase {
    const char* What;
    std::string Before; // PlayerName when the screen is entered
    std::vector<std::set<int32_t>> Turns;
    std::string Name;
  } Cases[] = {
      {"a b 1", "", {{'a'}, {}, {'b'}, {}, {'1'}, {}, {KReturn}}, "AB1"},
      {"held letter types once", "", {{'a'}, {'a'}, {'a'}, {}, {'a'}, {KReturn}}, "AA"},
      {"ten characters at most",
       "",
       {{'a'}, {}, {'b'}, {}, {'c'}, {}, {'d'}, {}, {'e'}, {}, {'f'}, {}, {'g'}, {}, {'h'}, {}, {'i'}, {}, {'j'},
        {}, {'k'}, {}, {KReturn}},
       "ABCDEFGHIJ"},
      {"backspace on an empty name", "", {{KBackspace}, {}, {KReturn}}, ""},
      {"keys that type nothing and keys that erase",
       "XY",
       {{KDelete}, {}, {KSpace}, {}, {KF1}, {}, {'z'}, {}, {KTab}, {}, {KReturn}},
       "X"},
      {"two keys in one turn", "", {{'q', 'w'}, {KReturn}}, "QW"},
  };
  for (const TCase& C : Cases) {
    std::filesystem::remove("scores.dat");
    Run(
        gsNameEntry,
        [&](int32_t Turn, TScriptedInput& In) {
          In.Keys.fill(0);
          if (Turn >= 1 && Turn <= static_cast<int32_t>(C.Turns.size()))
            for (int32_t K : C.Turns[Turn - 1])
              In.Keys[K] = 1;
          In.Quit = Turn == static_cast<int32_t>(C.Turns.size()) + 25;
        },
        [&] {
          PlayerName = C.Before;
          Player.Score = 700; // what the round left
        });
    EndSession();
    EXPECT_EQ(GameState, gsLocalScores) << C.What;
    EXPECT_EQ(PlayerName, C.Name) << C.What;
    EXPECT_EQ(LocalScores[gmArcade][0][0].Name, C.Name.substr(0, 9)) << C.What;
    EXPECT_EQ(LocalScores[gmArcade][0][0].Score, 700) << C.What;
    EXPECT_EQ(ReadFile("scores.dat").size(), 15360u) << C.What;
  }
}

// A font whose glyphs are white 8 x 12 blocks: a text's width shows its length.
void UseBlockFont() {
  for (TGfxImage& G : GameFont) {
    CreateImage(8, 12, G);
    std::fill_n(G.RGB.get(), 8 * 12 * 3, uint8_t{255});
    std::fill_n(G.Alpha.get(), 8 * 12, uint8_t{255});
  }
}

std::vector<uint8_t> LastFrame;
void KeepFrame() { LastFrame = ReadFrame(); }

// The rightmost column of the 320 x 240 frame with a white pixel in rows
// Y0..Y1 and columns X0..X1, or -1.
int32_t RightmostWhite(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1) {
  for (int32_t X = X1 - 1; X >= X0; --X)
    for (int32_t Y = Y0; Y < Y1; ++Y) {
      const size_t I = (static_cast<size_t>(Y) * 320 + X) * 3;
      if (LastFrame[I] == 255 && LastFrame[I + 1] == 255 && LastFrame[I + 2] == 255)
        return X;
    }
  return -1;
}

// The last pixel column of a text of n block glyphs drawn from Left: each glyph
// 8 pixels wide, the next one 8.8 pixels on; within a pixel of its right edge.
double TextEnd(double Left, int32_t Glyphs) { return Left + (Glyphs - 1) * 8.8 + 8 - 0.5; }

TEST_F(ScreensTest, ScoreTablesShowTimesInSurvivalAndNumbersElsewhere) {
  struct TCase {
    TGameMode Mode;
    int32_t Score;
    int32_t Glyphs;     // of the value: "01:23:45", "83456", "120"
    int32_t ZeroGlyphs; // of an empty place's 0
  } Cases[] = {{gmSurvival, 83456, 8, 8}, {gmArcade, 83456, 5, 1}, {gmTimeAttack, 120, 3, 1}};
  for (const TCase& C : Cases) {
    for (TGameState Screen : {gsLocalScores, gsOnlineScores}) {
      Run(
          Screen, [](int32_t Turn, TScriptedInput& In) { In.Quit = Turn == 25; },
          [&] {
            UseBlockFont();
            GameMode = C.Mode;
            LevelIndex = 1;
            TScoreEntry& E = (Screen == gsLocalScores ? LocalScores : InternetScores)[C.Mode][1][0];
            SetScoreName(E, "NINELONG9");
            E.Score = C.Score;
            SetFrameObserver(KeepFrame);
          });
      SetFrameObserver(nullptr);
      EndSession();
      const std::string What = ModeNames[C.Mode] + (Screen == gsLocalScores ? " local" : " internet");
      // Place 0's row has its top at 0.27 of 240 rows, place 1's at 0.34;
      // names start at x 0.2 (64), values at 0.7 (224).
      EXPECT_NEAR(RightmostWhite(64, 66, 224, 76), TextEnd(64, 9), 1) << What;
      EXPECT_NEAR(RightmostWhite(224, 66, 320, 76), TextEnd(224, C.Glyphs), 1) << What;
      EXPECT_EQ(RightmostWhite(64, 83, 224, 93), -1) << What << ": an empty name";
      EXPECT_NEAR(RightmostWhite(224, 83, 320, 93), TextEnd(224, C.ZeroGlyphs), 1) << What;
    }
  }
}

TEST_F(ScreensTest, LocalTableLeadsToTheTitleWithoutTheServer) {
  Run(gsLocalScores, [](int32_t Turn, TScriptedInput& In) {
    In.MouseButtons = Turn == 2 ? LeftButton : 0;
    In.Quit = Turn == 30;
  });
  EXPECT_FALSE(ScoreServerOK);
  EXPECT_EQ(FirstTurnIn(gsTitle), 23);
  EXPECT_EQ(FirstTurnIn(gsOnlineScores), -1);
}

} // namespace
