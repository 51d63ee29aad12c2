// The menu screens driven headless through the real main loop, with a
// scripted clock, mouse and keyboard on the software renderer.
#include "tests/LoopbackServer.h"
#include "tests/TestSupport.h"
#include "tests/test_AudioFixtures.h"

#include "enemies/unt_Ennemy.h"
#include "enemies/unt_Level.h"
#include "game/unt_Game.h"
#include "game/unt_Pad.h"
#include "game/unt_Replay.h"
#include "log/Logger.h"
#include "platform/unt_Globals.h"
#include "platform/wrp_Audio.h"
#include "platform/wrp_Graphics.h"
#include "platform/wrp_Input.h"
#include "platform/wrp_System.h"
#include "scores/unt_Hiscore.h"
#include "scores/unt_PHPScore.h"
#include "server/srv_ServerDat.h"
#include "world/unt_Player.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <set>

// States by number in failure messages.
static void PrintTo(TGameState State, std::ostream* Os) { *Os << static_cast<int>(State); }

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

// An instant click: the left button pressed and released at (X, Y) between two turns.
void TapClick(TScriptedInput& In, int32_t X, int32_t Y) {
  In.Events.push_back({sdMouse, 0, LeftButton, true, X, Y});
  In.Events.push_back({sdMouse, 0, LeftButton, false, X, Y});
}

// Instant key presses, each released before the next, between two turns.
void TapKeys(TScriptedInput& In, const std::vector<int32_t>& Codes) {
  for (int32_t K : Codes) {
    In.Events.push_back({sdKeyboard, 0, static_cast<uint16_t>(K), true, 0, 0});
    In.Events.push_back({sdKeyboard, 0, static_cast<uint16_t>(K), false, 0, 0});
  }
}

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
    ShutdownAudio();
    StopLog();
  }
  // Starts the game as its main block does, then enters First (the state the
  // test is about) as the screens before it would, and runs the main loop
  // until the script's quit event or the title's Quit. Seen holds one record
  // per turn; true when the program ended through Shutdown.
  bool Run(TGameState First, TInputScript Script, std::function<void()> BeforeEntry = {}, uint32_t StepMs = 100) {
    Seen.clear();
    SysUseScript(StepMs, [this, Script](int32_t Turn, TScriptedInput& In) {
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

TEST_F(ScreensTest, TitleClickBetweenTwoTurnsActsWhereItWasMade) {
  struct TCase {
    const char* What;
    int32_t ClickX, ClickY; // the tap
    int32_t MouseX, MouseY; // the pointer when the turn reads it
    TGameState Next;        // gsTitle when nothing happens
    bool Ends;
  } Cases[] = {
      {"on Start, pointer moved away", 160, 128, 10, 10, gsModeSelect, false},
      {"on Start, pointer still there", 160, 128, 160, 128, gsModeSelect, false},
      {"on Quit", 160, 150, 10, 10, gsTitle, true},
      {"beside both, pointer now on Start", 10, 10, 160, 128, gsTitle, false},
  };
  for (const TCase& C : Cases) {
    const bool Ended = Run(gsTitle, [&](int32_t Turn, TScriptedInput& In) {
      In.MouseX = Turn >= 3 ? C.MouseX : C.ClickX;
      In.MouseY = Turn >= 3 ? C.MouseY : C.ClickY;
      if (Turn == 3)
        TapClick(In, C.ClickX, C.ClickY);
      In.Quit = Turn == 40;
    });
    EndSession();
    EXPECT_EQ(Ended, C.Ends) << C.What;
    if (C.Ends)
      continue;
    EXPECT_EQ(Seen[4].Leaving, C.Next != gsTitle) << C.What << ": leaves in the turn that saw the tap";
    EXPECT_EQ(GameState, C.Next) << C.What;
  }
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
  for (const TCase& C : Cases)
    for (const bool Tapped : {false, true}) {
      WriteFile("status.dat", C.Progress);
      Run(gsModeSelect, [&](int32_t Turn, TScriptedInput& In) {
        if (C.Cheat && Turn == 0)
          HoldCheatChord(In);
        // A tap acts at its own height, wherever the pointer is when the turn reads it.
        In.MouseX = Tapped ? 5 : C.MouseX;
        In.MouseY = Tapped ? 5 : C.MouseY;
        In.MouseButtons = !Tapped && Turn >= 1 ? LeftButton : 0;
        if (Tapped && Turn == 1)
          TapClick(In, C.MouseX, C.MouseY);
        In.Quit = Turn == 30;
      });
      EndSession();
      const std::string What = std::string(C.What) + (Tapped ? ", tapped" : ", held");
      if (C.Mode < 0) {
        EXPECT_EQ(GameState, gsModeSelect) << What;
        EXPECT_EQ(ModeHover, -1) << What;
      } else {
        EXPECT_EQ(GameState, gsLevelSelect) << What;
        EXPECT_EQ(GameMode, C.Mode) << What;
      }
    }
}

TEST_F(ScreensTest, LevelKeysMoveOneOpenLevelPerPress) {
  struct TCase {
    const char* What;
    std::string Progress;
    bool Cheat;
    int32_t Key;
    bool Tapped;                 // each press released before the turn; else held for one turn
    std::vector<int32_t> Levels; // LevelIndex after each of four presses, a turn apart
  } Cases[] = {
      {"only level 0 open", Progress({1}), false, 275, false, {0, 0, 0, 0}},
      {"cheat runs through every level", Progress({1}), true, 275, false, {1, 2, 0, 1}},
      {"left skips the closed level", Progress({1, 0, 1}), false, 276, false, {2, 0, 2, 0}},
      {"right skips it too", Progress({1, 0, 1}), false, 275, false, {2, 0, 2, 0}},
      {"no level open at all", Progress({0, 0, 0}), false, 275, false, {0, 0, 0, 0}},
      {"taps", Progress({1, 1, 1}), false, 275, true, {1, 2, 0, 1}},
      {"taps left", Progress({1, 1, 1}), false, 276, true, {2, 1, 0, 2}},
  };
  for (const TCase& C : Cases) {
    WriteFile("status.dat", C.Progress);
    std::vector<std::string> Names;
    Run(gsLevelSelect, [&](int32_t Turn, TScriptedInput& In) {
      // Presses in turns 1, 3, 5, 7; seen by turns 2, 4, 6, 8.
      if (Turn >= 3 && Turn <= 9 && Turn % 2 == 1)
        Names.push_back(CurrentLevel.Name);
      if (C.Cheat)
        HoldCheatChord(In);
      const bool Press = Turn >= 1 && Turn <= 7 && Turn % 2 == 1;
      In.Keys[C.Key] = Press && !C.Tapped;
      if (Press && C.Tapped)
        TapKeys(In, {C.Key});
      In.Quit = Turn == 10;
    });
    EndSession();
    std::vector<int32_t> Got;
    for (int32_t T = 3; T <= 9; T += 2)
      Got.push_back(Seen[T].Level);
    EXPECT_EQ(Got, C.Levels) << C.What;
    for (size_t I = 0; I < Got.size() && I < Names.size(); ++I)
      EXPECT_EQ(Names[I], "PLACE " + std::to_string(Got[I])) << C.What << ": the preview follows";
    EXPECT_EQ(Seen.back().Level, C.Levels.back()) << "released: stays";
  }
}

TEST_F(ScreensTest, HeldLevelKeyRepeatsAfterADelayAtAnyTurnLength) {
  WriteFile("data/level/levels.txt", Catalogue(30));
  WriteFile("status.dat", std::string(30, '\1') + std::string(2, '\0'));
  // Held for 1000 ms from a press: the press, then a repeat at 400 ms and
  // every 125 ms after it (525, 650, 775, 900): six levels, at any turn
  // length; two taps within one turn move two.
  struct TCase {
    uint32_t StepMs;
    int32_t HeldMs; // 0: two taps in one turn
    int32_t Moved;
  } Cases[] = {{1, 1000, 6}, {5, 1000, 6}, {16, 1000, 6}, {25, 1000, 6}, {50, 1000, 6},
               {16, 399, 1}, {16, 0, 2},   {100, 0, 2}};
  for (const TCase& C : Cases) {
    const int32_t Turns = C.HeldMs / static_cast<int32_t>(C.StepMs);
    Run(
        gsLevelSelect,
        [&](int32_t Turn, TScriptedInput& In) {
          In.Keys[275] = C.HeldMs > 0 && Turn >= 1 && Turn <= Turns;
          if (C.HeldMs == 0 && Turn == 1)
            TapKeys(In, {275, 275});
          In.Quit = Turn == Turns + 3;
        },
        {}, C.StepMs);
    EndSession();
    EXPECT_EQ(LevelIndex, C.Moved) << C.StepMs << " ms turns, held " << C.HeldMs << " ms";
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
  struct TTapCase {
    const char* What;
    std::vector<int32_t> Typed; // tapped in this order within one turn, then Return a turn later
    std::string Name;
  } Taps[] = {
      {"a b 1 within one turn", {'a', 'b', '1'}, "AB1"},
      {"in the order typed, not by key code", {'b', 'a', KBackspace, 'c'}, "BC"},
      {"the same key twice", {'e', 'e'}, "EE"},
      {"Return in the same turn ends it", {'x', KReturn, 'y'}, "X"},
  };
  for (const TTapCase& C : Taps) {
    std::filesystem::remove("scores.dat");
    Run(
        gsNameEntry,
        [&](int32_t Turn, TScriptedInput& In) {
          if (Turn == 1)
            TapKeys(In, C.Typed);
          if (Turn == 2)
            TapKeys(In, {KReturn});
          In.Quit = Turn == 30;
        },
        [&] { PlayerName = ""; });
    EndSession();
    EXPECT_EQ(GameState, gsLocalScores) << C.What;
    EXPECT_EQ(PlayerName, C.Name) << C.What;
  }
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

// Alt+Return and F11 switch between full screen and a window on the name
// screen too: the key neither carves the name nor ends it, not even while it
// stays held after Alt is let go. A plain Return afterwards still does.
TEST_F(ScreensTest, ScreenToggleKeysTypeNothingOnTheNameScreen) {
  constexpr uint16_t LAlt = 308, RAlt = 307, KpEnter = 271, F11 = 292, AltMod = 0x0100;
  auto Key = [](uint16_t Code, bool Down) { return TSysInput{sdKeyboard, 0, Code, Down, 0, 0}; };
  struct TCase {
    const char* What;
    std::function<void(int32_t Turn, TScriptedInput&)> Chord; // turns 2 to 9; Return alone at 10
    int32_t Toggles;
  } Cases[] = {
      {"left Alt held, Return tapped",
       [&](int32_t T, TScriptedInput& In) {
         In.Keys[LAlt] = T >= 2 && T <= 4;
         In.Modifiers = In.Keys[LAlt] ? AltMod : 0;
         if (T == 3)
           In.Events = {Key(KReturn, true), Key(KReturn, false)};
       },
       1},
      {"a tapped chord of right Alt and the keypad's Enter, twice",
       [&](int32_t T, TScriptedInput& In) {
         if (T == 2 || T == 5)
           In.Events = {Key(RAlt, true), Key(KpEnter, true), Key(KpEnter, false), Key(RAlt, false)};
       },
       2},
      {"Return held on after Alt is let go",
       [&](int32_t T, TScriptedInput& In) {
         In.Keys[LAlt] = T >= 2 && T <= 3;
         In.Modifiers = In.Keys[LAlt] ? AltMod : 0;
         In.Keys[KReturn] = T >= 3 && T <= 7;
       },
       1},
      {"F11 alone, held for some turns", [&](int32_t T, TScriptedInput& In) { In.Keys[F11] = T >= 2 && T <= 6; }, 1},
  };
  for (const TCase& C : Cases) {
    std::filesystem::remove("scores.dat");
    std::vector<bool> Full;
    bool ReturnSeen = false;
    Run(
        gsNameEntry,
        [&](int32_t Turn, TScriptedInput& In) {
          Full.push_back(Video().ScreenFullscreen);
          ReturnSeen = ReturnSeen || KeyHeld(KReturn);
          In.Keys.fill(0);
          In.Modifiers = 0;
          if (Turn == 1)
            TapKeys(In, {'o', 'k'});
          if (Turn >= 2 && Turn <= 9)
            C.Chord(Turn, In);
          if (Turn == 10)
            TapKeys(In, {KReturn});
          In.Quit = Turn == 40;
        },
        [&] { PlayerName = ""; });
    EndSession();
    EXPECT_FALSE(ReturnSeen) << C.What;
    ASSERT_GE(Seen.size(), 12u) << C.What;
    for (int32_t T = 0; T <= 10; ++T)
      EXPECT_FALSE(Seen[T].Leaving) << C.What << ", turn " << T;
    EXPECT_TRUE(Seen[11].Leaving) << C.What;
    EXPECT_EQ(PlayerName, "OK") << C.What;
    EXPECT_EQ(GameState, gsLocalScores) << C.What;
    int32_t Changes = 0;
    for (size_t T = 1; T < Full.size(); ++T)
      Changes += Full[T] != Full[T - 1] ? 1 : 0;
    EXPECT_EQ(Changes, C.Toggles) << C.What;
    EXPECT_FALSE(Full.front()) << C.What << ": \"Wyrd.cfg\" asks for a window";
    EXPECT_EQ(Full.back(), C.Toggles % 2 == 1) << C.What;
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
    int32_t Glyphs; // of the value: "01:23:45", "83456", "120"
  } Cases[] = {{gmSurvival, 83456, 8}, {gmArcade, 83456, 5}, {gmTimeAttack, 120, 3}};
  for (const TCase& C : Cases) {
    for (TGameState Screen : {gsLocalScores, gsOnlineScores}) {
      Run(
          Screen, [](int32_t Turn, TScriptedInput& In) { In.Quit = Turn == 25; },
          [&] {
            UseBlockFont();
            GameMode = C.Mode;
            LevelIndex = 1;
            TScoreTable& T = (Screen == gsLocalScores ? LocalScores : InternetScores)[C.Mode][1];
            SetScoreName(T[0], "NINELONG9");
            T[0].Score = C.Score;
            T[2].Score = C.Score; // a result without a name is no empty place
            SetFrameObserver(KeepFrame);
          });
      SetFrameObserver(nullptr);
      EndSession();
      const std::string What = ModeNames[C.Mode] + (Screen == gsLocalScores ? " local" : " internet");
      // Place 0's row has its top at 0.27 of 240 rows, place 1's at 0.34,
      // place 2's at 0.41; names start at x 0.2 (64), values end at 0.85 (272)
      // whatever their length.
      EXPECT_NEAR(RightmostWhite(64, 66, 180, 76), TextEnd(64, 9), 1) << What;
      EXPECT_NEAR(RightmostWhite(180, 66, 320, 76), 272, 1) << What;
      EXPECT_EQ(RightmostWhite(180, 66, static_cast<int32_t>(272 - TextEnd(0, C.Glyphs) - 1), 76), -1)
          << What << ": the value starts where its length puts it";
      EXPECT_EQ(RightmostWhite(0, 83, 320, 93), -1) << What << ": an empty place shows nothing, not 0";
      EXPECT_EQ(RightmostWhite(64, 100, 180, 110), -1) << What;
      EXPECT_NEAR(RightmostWhite(180, 100, 320, 110), 272, 1) << What;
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

// A person going through the screens, acting on what each turn shows: a
// click on the opening screen, Start on the first title and Quit on the next,
// ARCADE, the level shown, a round, a name typed, a click on each table.
struct TVisitor {
  std::string Name; // typed on the name entry, as lower-case key codes
  bool Hunt = false; // fire at the nearest enemy until a shot scores, then give up; else give up at once
  int32_t WaitTurns = 10; // before each click

  struct TTurn {
    int32_t Segment; // which state entry, from 0
    TGameState State;
    bool Leaving;
    int32_t Volume; // the music's, as the audio layer last set it
    TMusicKind Music;
  };
  std::vector<TGameState> States; // each state entered, in order
  std::vector<TScoreTable> Internet; // ARCADE's level 0 internet table as each state was entered
  std::vector<bool> ServerOK, NotSent; // ScoreServerOK and RoundNotSent as each state was entered
  std::vector<TTurn> Turns;
  int32_t Result = -1; // Player.Score when the name entry was shown

  void Act(const TSeen& S, int32_t Turn, TScriptedInput& In) {
    if (States.empty() || S.State != States.back()) {
      States.push_back(S.State);
      Internet.push_back(InternetScores[gmArcade][0]);
      ServerOK.push_back(ScoreServerOK);
      NotSent.push_back(RoundNotSent);
      Entered = Turn;
    }
    Turns.push_back({static_cast<int32_t>(States.size()) - 1, S.State, S.Leaving, MusicVolume(), CurrentMusic.Kind});
    const int32_t T = Turn - Entered;
    In.Keys.fill(0);
    In.MouseButtons = 0;
    auto ClickAt = [&](int32_t X, int32_t Y) {
      In.MouseX = X;
      In.MouseY = Y;
      In.MouseButtons = T == WaitTurns ? LeftButton : 0;
    };
    const int32_t TitleVisits = static_cast<int32_t>(std::count(States.begin(), States.end(), gsTitle));
    switch (S.State) {
    case gsTitle:
      ClickAt(160, TitleVisits == 1 ? 128 : 150); // Start, then Quit
      break;
    case gsModeSelect:
      ClickAt(160, ArcadeY);
      break;
    case gsPlay:
      if (Hunt)
        HuntNearest(Turn, In);
      else
        In.Keys[27] = T == 10;
      break;
    case gsNameEntry: {
      Result = Player.Score;
      // One key every other turn, released in between, then Return.
      if (T >= 5 && (T - 5) % 2 == 0) {
        const size_t K = static_cast<size_t>((T - 5) / 2);
        if (K < Name.size())
          In.Keys[static_cast<uint8_t>(Name[K])] = 1;
        else if (K == Name.size())
          In.Keys[KReturn] = 1;
      }
      break;
    }
    default: // the opening screen, the level screen and both tables leave on a click
      ClickAt(160, 120);
      break;
    }
    In.Quit = Turn >= 20000; // never reached when the visit goes as it should
  }

  // Aims a little way toward the nearest enemy still standing, keeping the
  // pointer on the screen, and fires; gives up ten turns after the first score.
  void HuntNearest(int32_t Turn, TScriptedInput& In) {
    const TEnemy* Target = nullptr;
    float Best = 1e9f;
    for (const TEnemy& E : Enemies) {
      const float D = std::hypot(E.X - Player.Body.X, E.Y - Player.Body.Y);
      if (!E.Dying && D > 0 && D < Best) {
        Best = D;
        Target = &E;
      }
    }
    if (Target) {
      const float K = 0.3f / Best;
      In.MouseX = static_cast<int32_t>(std::lround((Player.Body.X + (Target->X - Player.Body.X) * K) * 320));
      In.MouseY = static_cast<int32_t>(std::lround((1 - (Player.Body.Y + (Target->Y - Player.Body.Y) * K)) * 240));
      In.MouseButtons = LeftButton;
    }
    if (Player.Score > 0 && ScoredTurn < 0)
      ScoredTurn = Turn;
    In.Keys[27] = ScoredTurn >= 0 && Turn == ScoredTurn + 10;
  }

  // The music's volume on the turns of one state entry, leaving it or not
  // (Both: either; the round keeps the flag the level screen left).
  enum TPhase { Stay, Leave, Both };
  std::vector<int32_t> Volumes(int32_t Segment, TPhase Phase) const {
    std::vector<int32_t> V;
    for (const TTurn& T : Turns)
      if (T.Segment == Segment && (Phase == Both || T.Leaving == (Phase == Leave)))
        V.push_back(T.Volume);
    return V;
  }

private:
  int32_t Entered = 0;
  int32_t ScoredTurn = -1;
};

// A fade seen turn by turn: steady in one direction, from near silence to
// full or back.
void ExpectFade(const std::vector<int32_t>& V, bool Up, const std::string& What) {
  ASSERT_GE(V.size(), 50u) << What;
  for (size_t I = 1; I < V.size(); ++I)
    EXPECT_TRUE(Up ? V[I] >= V[I - 1] : V[I] <= V[I - 1]) << What << ": turn " << I;
  EXPECT_LE(Up ? V.front() : V.back(), 5) << What;
  EXPECT_EQ(Up ? V.back() : V.front(), 255) << What;
}

void ExpectFull(const std::vector<int32_t>& V, const std::string& What) {
  ASSERT_FALSE(V.empty()) << What;
  for (int32_t Volume : V)
    EXPECT_EQ(Volume, 255) << What;
}

int32_t Le32At(const std::string& F, size_t At) {
  uint32_t U = 0;
  for (size_t I = 0; I < 4; ++I)
    U |= static_cast<uint32_t>(static_cast<uint8_t>(F[At + I])) << (8 * I);
  return static_cast<int32_t>(U);
}

TEST_F(ScreensTest, WholeVisitFromTheOpeningScreenOutThroughQuit) {
  WriteFile("Wyrd.cfg", WindowedCfg("SFT", "DSD"));
  WriteFile("data/menu.xm", TrackerSong());
  ASSERT_TRUE(MakeTone("data/level/tune.wav", 1.0));
  // Level 0 sends a skeleton every 700 ms and opens level 1 at once; no bonus
  // drops, so the score can only come from the shots.
  std::string Levels = Catalogue(3);
  Levels.replace(Levels.find("Name = PLACE 0\r\n"), 16,
                 "Name = PLACE 0\r\nMusic = data/level/tune.wav\r\nArcadeBonusInterval = -1\r\n"
                 "Action_0 = TIME 0: SETENEMYFLOW SKELETON, 700\r\nAction_1 = TIME 0: NEXTLEVELAPPEAR\r\n");
  WriteFile("data/level/levels.txt", Levels);

  TVisitor V;
  V.Name = "ghost";
  V.Hunt = true;
  V.WaitTurns = 105; // each screen's 2000 ms fade-in over before the click
  EXPECT_TRUE(Run(gsTeam, [&](int32_t Turn, TScriptedInput& In) { V.Act(Seen.back(), Turn, In); }, {}, 20))
      << "ends through the title's Quit";
  const std::vector<TGameState> Visit = {gsTeam,      gsTitle,       gsModeSelect, gsLevelSelect,
                                         gsPlay,      gsNameEntry,   gsLocalScores, gsTitle};
  ASSERT_EQ(V.States, Visit);
  EXPECT_GT(V.Result, 0) << "a shot scored";

  const std::string Scores = ReadFile("scores.dat");
  ASSERT_EQ(Scores.size(), 15360u);
  EXPECT_EQ(Scores.substr(0, 6), "\x05GHOST") << "ARCADE, level 0, first place";
  EXPECT_EQ(Le32At(Scores, 12), V.Result);
  EXPECT_EQ(ReadFile("status.dat"), std::string("\x01\x01", 2) + std::string(30, '\0'));

  // The menu song on the menus, the level's tune from the round to the local table.
  for (const TVisitor::TTurn& T : V.Turns)
    EXPECT_EQ(T.Music, T.Segment >= 4 && T.Segment <= 6 ? mkWave : mkTracker) << "segment " << T.Segment;
  ExpectFull(V.Volumes(0, TVisitor::Stay), "opening screen");
  ExpectFull(V.Volumes(0, TVisitor::Leave), "opening screen, leaving");
  ExpectFull(V.Volumes(1, TVisitor::Stay), "first title");
  ExpectFull(V.Volumes(1, TVisitor::Leave), "first title, leaving for Start");
  ExpectFull(V.Volumes(2, TVisitor::Stay), "mode screen");
  ExpectFull(V.Volumes(2, TVisitor::Leave), "mode screen, leaving");
  ExpectFull(V.Volumes(3, TVisitor::Stay), "level screen");
  ExpectFade(V.Volumes(3, TVisitor::Leave), false, "level screen, leaving for the round");
  // The round's tune enters at the volume the fade-in starts from, never a
  // turn at full before it.
  std::vector<int32_t> Round = V.Volumes(4, TVisitor::Both);
  ASSERT_FALSE(Round.empty());
  EXPECT_EQ(Round.front(), 0);
  ExpectFade({Round.begin() + 1, Round.end()}, true, "round");
  ExpectFull(V.Volumes(5, TVisitor::Stay), "name entry");
  ExpectFull(V.Volumes(5, TVisitor::Leave), "name entry, leaving");
  ExpectFull(V.Volumes(6, TVisitor::Stay), "local table");
  ExpectFade(V.Volumes(6, TVisitor::Leave), false, "local table, leaving without the server");
  std::vector<int32_t> Title = V.Volumes(7, TVisitor::Stay);
  ASSERT_FALSE(Title.empty());
  EXPECT_EQ(Title.front(), 255);
  ExpectFade({Title.begin() + 1, Title.end()}, true, "second title");
  ExpectFade(V.Volumes(7, TVisitor::Leave), false, "second title, leaving for Quit");
}

// A "Wyrd.cfg" with internet scores on and a time-out of TimeoutMs.
std::string InternetCfg(int32_t TimeoutMs) {
  std::string Cfg = WindowedCfg("SFT");
  Cfg.replace(Cfg.find("IPHIGHSC =   DIS"), 16, "IPHIGHSC =   ENA");
  char Timeout[6];
  std::snprintf(Timeout, sizeof Timeout, "%05d", TimeoutMs);
  Cfg.replace(Cfg.find("TIMEOUT  =   DISAB"), 18, std::string("TIMEOUT  =   ") + Timeout);
  return Cfg;
}

// ARCADE's level 0 table full of -1, so a result of 0 enters it.
std::string ScoresBelowZero() {
  std::string F(ScoreFileBytes, '\0');
  for (int32_t P = 0; P < ScorePlaceCount; ++P)
    F.replace(static_cast<size_t>(P) * ScoreEntryBytes, ScoreEntryBytes, std::string("\x03" "OLD", 4) +
                                                                            std::string(8, '\0') + "\xff\xff\xff\xff");
  return F;
}

// Each visit of a screen, in order, and whether a frame of it showed text
// (grey under a fade, white without) in the middle of the band below a score
// table's tenth line, where "SCORE SERVER NOT ANSWERING" stands.
std::vector<std::pair<TGameState, bool>> NoticeVisits;
void NoteNotice(const std::vector<uint8_t>& F) {
  if (NoticeVisits.empty() || NoticeVisits.back().first != GameState)
    NoticeVisits.push_back({GameState, false});
  for (int32_t Y = 230; Y < 240; ++Y)
    for (int32_t X = 150; X < 215; ++X) {
      const uint8_t* P = &F[(static_cast<size_t>(Y) * 320 + X) * 3];
      if (P[0] >= 40 && P[0] == P[1] && P[1] == P[2])
        NoticeVisits.back().second = true;
    }
}

// The length in glyphs of each one-line text shown alone at half height (in
// the block font), as the exchanges with the server show theirs.
std::vector<int32_t> Messages;
void NoteMessage() {
  const std::vector<uint8_t> F = ReadFrame();
  NoteNotice(F);
  int32_t MinX = 320, MaxX = -1, MinY = 240, MaxY = -1;
  for (int32_t Y = 0; Y < 240; ++Y)
    for (int32_t X = 0; X < 320; ++X) {
      const uint8_t* P = &F[(static_cast<size_t>(Y) * 320 + X) * 3];
      if (P[0] == 255 && P[1] == 255 && P[2] == 255) {
        MinX = std::min(MinX, X);
        MaxX = std::max(MaxX, X);
        MinY = std::min(MinY, Y);
        MaxY = std::max(MaxY, Y);
      }
    }
  // A glyph covers 13 rows: the rasterizer fills both edge rows.
  if (MaxX >= 0 && MinY >= 108 && MaxY <= 132 && MaxY - MinY <= 12)
    Messages.push_back(static_cast<int32_t>(std::lround((MaxX - MinX + 1 - 8) / 8.8)) + 1);
}

// From the local table through the title to a round given up at once (result
// 0), and out through Quit, with "server.dat" pointing at a loopback server.
TEST_F(ScreensTest, ScoreServerExchangesOnTheWayThroughTheScreens) {
  enum TServer { Good, Closed, NotFound, Garbage };
  const std::vector<std::string> Download = {"ann", "bob", "TOM\x7fHOOD", "ABCDEFGHIJK", "eve",
                                             "fay", "gus", "hal",        "ivy",         "jo"};
  const std::vector<std::string> Added = {"ZED", "ANN", "BOB"};
  struct TCase {
    const char* What;
    TServer Server;
    bool EntersLocally; // the local table holds entries below the result
    std::vector<TGameState> States;
  } Cases[] = {
      {"good server, result too low for the local table", Good, false,
       {gsLocalScores, gsOnlineScores, gsTitle, gsModeSelect, gsLevelSelect, gsPlay, gsNameEntry, gsLocalScores,
        gsOnlineScores, gsTitle}},
      {"good server, result entering the local table", Good, true,
       {gsLocalScores, gsOnlineScores, gsTitle, gsModeSelect, gsLevelSelect, gsPlay, gsNameEntry, gsLocalScores,
        gsOnlineScores, gsTitle}},
      {"server closed, result entering", Closed, true,
       {gsLocalScores, gsTitle, gsModeSelect, gsLevelSelect, gsPlay, gsNameEntry, gsLocalScores, gsTitle}},
      {"server closed, result too low", Closed, false,
       {gsLocalScores, gsTitle, gsModeSelect, gsLevelSelect, gsPlay, gsLocalScores, gsTitle}},
      {"not found, result entering", NotFound, true,
       {gsLocalScores, gsTitle, gsModeSelect, gsLevelSelect, gsPlay, gsNameEntry, gsLocalScores, gsTitle}},
      {"not found, result too low", NotFound, false,
       {gsLocalScores, gsTitle, gsModeSelect, gsLevelSelect, gsPlay, gsLocalScores, gsTitle}},
      {"garbage, result entering", Garbage, true,
       {gsLocalScores, gsTitle, gsModeSelect, gsLevelSelect, gsPlay, gsNameEntry, gsLocalScores, gsTitle}},
      {"garbage, result too low", Garbage, false,
       {gsLocalScores, gsTitle, gsModeSelect, gsLevelSelect, gsPlay, gsLocalScores, gsTitle}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TLoopbackServer Server([&](TLoopbackServer& S, int Fd) {
      const bool Add = S.Requests().back().find("mode=add&") != std::string::npos;
      const std::string Table = ScoreTableBody(Add ? Added : Download);
      if (C.Server == Good)
        TLoopbackServer::SendAll(Fd, HttpOk(Table));
      else if (C.Server == NotFound)
        TLoopbackServer::SendAll(Fd, "HTTP/1.1 404 Not Found\r\n\r\n" + Table);
      else
        TLoopbackServer::SendAll(Fd, HttpOk(std::string("Name_1=X\\Score_1=\xff\x00\x7f", 17) + "Final\\"));
    });
    std::string Port = Server.PortText();
    if (C.Server == Closed) {
      TLoopbackServer Gone(TLoopbackServer::Answer(""));
      Port = Gone.PortText();
    }
    TScopedEnv UsePort("WYRD_SCORE_PORT", Port);
    WriteFile("Wyrd.cfg", InternetCfg(2000));
    WriteFile("server.dat", EncodeServerDat("127.0.0.1", "/s.php"));
    std::filesystem::remove("scores.dat");
    if (C.EntersLocally)
      WriteFile("scores.dat", ScoresBelowZero());

    TVisitor V;
    V.Name = "zed";
    EXPECT_TRUE(Run(
        gsLocalScores, [&](int32_t Turn, TScriptedInput& In) { V.Act(Seen.back(), Turn, In); },
        [] {
          SetScoreName(InternetScores[gmArcade][0][0], "KEPT");
          UseBlockFont();
          Messages.clear();
          NoticeVisits.clear();
          SetFrameObserver(NoteMessage);
        }));
    SetFrameObserver(nullptr);
    EndSession();
    EXPECT_EQ(V.States, C.States);

    // A failed exchange is told on the screen that follows it, for that
    // visit only: the title after each download, the local table after a
    // submission. A local table reached without one says nothing.
    std::vector<std::pair<TGameState, bool>> WantNotice;
    for (size_t I = 0; I < C.States.size(); ++I) {
      const TGameState S = C.States[I];
      const bool AfterExchange = S == gsTitle || (S == gsLocalScores && I > 0 && C.States[I - 1] == gsNameEntry);
      WantNotice.push_back({S, C.Server != Good && AfterExchange});
    }
    EXPECT_EQ(NoticeVisits, WantNotice);

    // The server saw a download for each visit of the local table and the
    // result after each name entry.
    std::vector<std::string> Sent;
    for (const std::string& R : Server.Requests())
      Sent.push_back(R.substr(0, R.find(" HTTP/1.1\r\n")));
    const std::string Query = "GET /s.php?mode=download&key=" + ScoreKey() + "&gametype=0_0";
    std::vector<std::string> Want = {Query};
    if (std::count(C.States.begin(), C.States.end(), gsNameEntry))
      // The add says how long the round lasted, as the game measured it.
      Want.push_back("GET /s.php?mode=add&key=" + ScoreKey() + "&gametype=0_0&name=ZED&score=0&ms=" +
                     std::to_string(LastRoundStats().TimeMs));
    // The good server's reply says the result went in: the round follows it.
    if (C.Server == Good)
      Want.push_back("POST /s.php?mode=replay&key=" + ScoreKey() + "&gametype=0_0&name=ZED&score=0");
    Want.push_back(Query);
    EXPECT_EQ(Sent, C.Server == Closed ? std::vector<std::string>() : Want);
    // One frame before each exchange says what the game waits for:
    // "LOADING INTERNET SCORE", "SYNCHRONISING INTERNET SCORE".
    std::vector<int32_t> Shown = {22};
    if (Want.size() >= 3)
      Shown.push_back(28);
    Shown.push_back(22);
    EXPECT_EQ(Messages, Shown);

    if (C.Server == Good) {
      // The download's table on the internet screen: names in capitals, a
      // space for byte 127, nine letters kept; then the table the submission
      // brought back, on the local table after the name entry.
      const TScoreTable& Downloaded = V.Internet[1];
      EXPECT_EQ(Downloaded[0].Name, "ANN");
      EXPECT_EQ(Downloaded[2].Name, "TOM HOOD");
      EXPECT_EQ(Downloaded[3].Name, "ABCDEFGHI");
      EXPECT_EQ(Downloaded[9].Name, "JO");
      EXPECT_EQ(Downloaded[9].Score, 991);
      const TScoreTable& Submitted = V.Internet[7];
      EXPECT_EQ(Submitted[0].Name, "ZED");
      EXPECT_EQ(Submitted[0].Score, 1000);
      EXPECT_EQ(Submitted[2].Name, "BOB");
      EXPECT_EQ(Submitted[3].Name, "") << "a place the reply left out";
      EXPECT_EQ(Submitted[3].Score, 0);
      EXPECT_TRUE(ScoreServerOK);
    } else {
      for (const TScoreTable& T : V.Internet)
        for (int32_t P = 0; P < ScorePlaceCount; ++P)
          EXPECT_EQ(T[P].Name, P == 0 ? "KEPT" : "") << "a failed exchange leaves the internet table alone";
      EXPECT_FALSE(ScoreServerOK);
    }

    // Locally the result is kept only where it enters, whatever the server did.
    if (C.EntersLocally) {
      const std::string F = ReadFile("scores.dat");
      ASSERT_EQ(F.size(), 15360u);
      EXPECT_EQ(F.substr(0, 4), "\x03ZED");
      EXPECT_EQ(Le32At(F, 12), 0);
      EXPECT_EQ(F.substr(16, 4), "\x03OLD");
    } else {
      EXPECT_FALSE(std::filesystem::exists("scores.dat"));
    }
  }
}

// What each visit of a screen showed, frame by frame: the places of the
// table with a seal beside them (the seal is a red block), and the most
// glyphs of the one line below the tenth place.
struct TTableLook {
  TGameState State;
  std::set<int32_t> Sealed;
  int32_t BottomGlyphs = 0;
};
std::vector<TTableLook> TableLooks;
void NoteTableLook() {
  if (TableLooks.empty() || TableLooks.back().State != GameState)
    TableLooks.push_back({GameState, {}, 0});
  const std::vector<uint8_t> F = ReadFrame();
  auto At = [&F](int32_t X, int32_t Y) { return &F[(static_cast<size_t>(Y) * 320 + X) * 3]; };
  for (int32_t Place = 0; Place < ScorePlaceCount; ++Place) {
    const int32_t Top = static_cast<int32_t>((0.2 + 0.07 * (Place + 1)) * 240);
    for (int32_t Y = Top; Y < Top + 12; ++Y)
      for (int32_t X = 272; X < 292; ++X)
        if (At(X, Y)[0] == 0 && At(X, Y)[1] == 0 && At(X, Y)[2] == 255)
          TableLooks.back().Sealed.insert(Place);
  }
  int32_t MinX = 320, MaxX = -1;
  for (int32_t Y = 229; Y < 240; ++Y) // below the tenth line, which ends at 228
    for (int32_t X = 0; X < 320; ++X)
      if (At(X, Y)[0] == 255 && At(X, Y)[1] == 255 && At(X, Y)[2] == 255) {
        MinX = std::min(MinX, X);
        MaxX = std::max(MaxX, X);
      }
  if (MaxX >= 0)
    TableLooks.back().BottomGlyphs = std::max(TableLooks.back().BottomGlyphs,
                                              static_cast<int32_t>(std::lround((MaxX - MinX + 1 - 8) / 8.8)) + 1);
}

// A result the server took (its add reply's Added=Yes) is followed by the
// round's recording, behind the same frame. A server that does not take the
// recording changes nothing but the entry's mark: ScoreServerOK stays as the
// add left it, the tables and "scores.dat" are those of a good server, and
// the internet table says in one line that the round could not be sent.
// The tables show a seal beside each entry the server marks verified, and
// none for a server that sends no marks.
TEST_F(ScreensTest, RoundGoesUpBehindTheResultTheServerTook) {
  enum TUpload { Taken, NotAdded, ClosedPort, NotFound, KeptOpen };
  const std::vector<std::string> Download = {"ann", "bob", "cat"};
  const std::vector<std::string> Added = {"ZED", "ANN", "BOB"};
  struct TCase {
    const char* What;
    TUpload Upload;
  } Cases[] = {{"taken", Taken},         {"not added", NotAdded}, {"closed port", ClosedPort},
               {"not found", NotFound}, {"reply kept open", KeptOpen}};
  std::string TakenScores; // "scores.dat" after the good server's visit
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    int32_t Downloads = 0;
    TLoopbackServer Server([&](TLoopbackServer& S, int Fd) {
      const std::string Request = S.Requests().back();
      if (Request.rfind("POST ", 0) == 0) {
        if (C.Upload == NotFound)
          TLoopbackServer::SendAll(Fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        else if (C.Upload == KeptOpen) {
          TLoopbackServer::SendAll(Fd, "HTTP/1.1 200 OK\r\n\r\nattached\n");
          S.WaitForClientClose(Fd);
        } else
          TLoopbackServer::SendAll(Fd, HttpOk("attached\n"));
        return;
      }
      const bool Add = Request.find("mode=add&") != std::string::npos;
      std::string Body = ScoreTableBody(Add ? Added : Download, false);
      if (Add && C.Upload == NotAdded)
        Body.replace(0, 11, "\\Added=No\\");
      // The first table marks its second entry verified; the second comes
      // from a server that sends no marks.
      if (!Add && ++Downloads == 1)
        Body += "Verified_1=No\\Verified_2=Yes\\Verified_3=No\\";
      TLoopbackServer::SendAll(Fd, HttpOk(Body + "Final\\\\"));
      if (Add && C.Upload == ClosedPort)
        S.StopListening();
    });
    TScopedEnv UsePort("WYRD_SCORE_PORT", Server.PortText());
    WriteFile("Wyrd.cfg", InternetCfg(1000));
    WriteFile("server.dat", EncodeServerDat("127.0.0.1", "/s.php"));
    WriteFile("scores.dat", ScoresBelowZero());

    TVisitor V;
    V.Name = "zed";
    V.WaitTurns = 25; // each screen's 2000 ms fade-in over, so white is white and red red
    EXPECT_TRUE(Run(
        gsLocalScores, [&](int32_t Turn, TScriptedInput& In) { V.Act(Seen.back(), Turn, In); },
        [] {
          UseBlockFont();
          CreateImage(8, 8, ImgSeal);
          for (int32_t I = 0; I < 64; ++I) { // red: blue, green, red bytes
            ImgSeal.RGB[I * 3] = ImgSeal.RGB[I * 3 + 1] = 0;
            ImgSeal.RGB[I * 3 + 2] = 255;
            ImgSeal.Alpha[I] = 255;
          }
          Messages.clear();
          TableLooks.clear();
          SetFrameObserver([] {
            NoteMessage();
            NoteTableLook();
          });
        }));
    SetFrameObserver(nullptr);
    EndSession();

    const bool Sent = C.Upload == Taken, Tried = C.Upload != NotAdded;
    std::vector<TGameState> States = {gsLocalScores, gsOnlineScores, gsTitle,       gsModeSelect, gsLevelSelect,
                                      gsPlay,        gsNameEntry,    gsLocalScores, gsOnlineScores, gsTitle};
    if (C.Upload == ClosedPort) // the server is gone for the download after it too
      States.erase(States.begin() + 8);
    ASSERT_EQ(V.States, States);

    // The requests: a download, the add, the round behind it when the server
    // took the result, and the next download (refused with the port).
    const std::vector<std::string> Requests = Server.Requests();
    std::vector<std::string> Got;
    for (const std::string& R : Requests)
      Got.push_back(R.substr(0, R.find(" HTTP/1.1\r\n")));
    const std::string Result = "&key=" + ScoreKey() + "&gametype=0_0&name=ZED&score=0";
    std::vector<std::string> Want = {"GET /s.php?mode=download&key=" + ScoreKey() + "&gametype=0_0",
                                     "GET /s.php?mode=add" + Result + "&ms=" + std::to_string(LastRoundStats().TimeMs)};
    if (Tried && C.Upload != ClosedPort)
      Want.push_back("POST /s.php?mode=replay" + Result);
    if (C.Upload != ClosedPort)
      Want.push_back(Want[0]);
    EXPECT_EQ(Got, Want);
    if (Tried && C.Upload != ClosedPort) {
      // The body is the round just played, as its recording holds it.
      const std::string& Post = Requests[2];
      const std::string Body = Post.substr(Post.find("\r\n\r\n") + 4);
      EXPECT_FALSE(LastRoundRecording().empty());
      EXPECT_TRUE(Body == LastRoundRecording());
      TReplay R;
      std::string Error;
      EXPECT_TRUE(DecodeReplay(Body, R, Error)) << Error;
      EXPECT_EQ(R.Mode, gmArcade);
    }
    // The upload waits behind the add's frame: no frame of its own.
    EXPECT_EQ(Messages, (std::vector<int32_t>{22, 28, 22}));

    // The local table after the name entry: what the add left, whatever
    // became of the upload.
    EXPECT_TRUE(V.ServerOK[7]);
    EXPECT_EQ(V.NotSent[7], Tried && !Sent);
    EXPECT_EQ(V.Internet[7][0].Name, "ZED");
    EXPECT_EQ(V.Internet[7][2].Name, "BOB");
    for (const TScoreEntry& E : V.Internet[7])
      EXPECT_FALSE(E.Verified) << "an add reply without marks";
    EXPECT_TRUE(V.Internet[1][1].Verified && !V.Internet[1][0].Verified && !V.Internet[1][2].Verified)
        << "the first download's marks";
    const std::string Scores = ReadFile("scores.dat");
    if (C.Upload == Taken)
      TakenScores = Scores;
    EXPECT_TRUE(Scores == TakenScores) << "scores.dat as with a good server";

    // Seals beside the marked entries only; the one line on the internet
    // table after the round ("ROUND COULD NOT BE SENT", 23 glyphs) when
    // the round did not go up, none otherwise.
    std::vector<std::pair<TGameState, std::set<int32_t>>> Seals;
    std::vector<std::pair<TGameState, int32_t>> Lines;
    for (const TTableLook& L : TableLooks)
      if (L.State == gsOnlineScores || L.State == gsLocalScores) {
        Seals.push_back({L.State, L.Sealed});
        Lines.push_back({L.State, L.BottomGlyphs});
      }
    if (C.Upload == ClosedPort) {
      EXPECT_EQ(Seals, (decltype(Seals){{gsLocalScores, {}}, {gsOnlineScores, {1}}, {gsLocalScores, {}}}));
      EXPECT_EQ(Lines, (decltype(Lines){{gsLocalScores, 0}, {gsOnlineScores, 0}, {gsLocalScores, 0}}));
    } else {
      EXPECT_EQ(Seals, (decltype(Seals){
                           {gsLocalScores, {}}, {gsOnlineScores, {1}}, {gsLocalScores, {}}, {gsOnlineScores, {}}}));
      EXPECT_EQ(Lines, (decltype(Lines){{gsLocalScores, 0},
                                        {gsOnlineScores, 0},
                                        {gsLocalScores, 0},
                                        {gsOnlineScores, Tried && !Sent ? 23 : 0}}));
    }
    EXPECT_FALSE(RoundNotSent) << "the notice ends with the visit";
  }
}

} // namespace

// ---- The pad -------------------------------------------------------------------

// A pad of the game controller's layout at rest.
TScriptedJoystick RestingPad() {
  TScriptedJoystick J;
  J.Axes.assign(PadAxisCount, 0);
  J.Buttons.assign(PadButtonCount, 0);
  return J;
}

int16_t Tilt(float Fraction) { return static_cast<int16_t>(std::lround(std::clamp(Fraction, -1.0f, 1.0f) * 32767)); }

// Steers the menus' pointer to (X, Y) with the left stick, slowing near it;
// true once it is there.
bool SteerPointer(TScriptedJoystick& J, float X, float Y) {
  auto Push = [](float D) {
    if (std::fabs(D) < 0.008f)
      return 0.0f;
    return (D > 0 ? 1.0f : -1.0f) * std::min(1.0f, 0.4f + std::fabs(D) * 4);
  };
  const float Dx = X - MouseFX, Dy = Y - MouseFY;
  J.Axes[paLeftX] = Tilt(Push(Dx));
  J.Axes[paLeftY] = Tilt(Push(Dy));
  return std::fabs(Dx) < 0.012f && std::fabs(Dy) < 0.012f;
}

TEST_F(ScreensTest, PadPlaysARoundNamesItAndReachesTheInternetTable) {
  TLoopbackServer Server([](TLoopbackServer&, int Fd) {
    TLoopbackServer::SendAll(Fd, HttpOk(ScoreTableBody({"ann", "bob"})));
  });
  TScopedEnv UsePort("WYRD_SCORE_PORT", Server.PortText());
  WriteFile("Wyrd.cfg", InternetCfg(2000));
  WriteFile("server.dat", EncodeServerDat("127.0.0.1", "/s.php"));
  std::string Levels = Catalogue(3);
  Levels.replace(Levels.find("Name = PLACE 0\r\n"), 16,
                 "Name = PLACE 0\r\nArcadeBonusInterval = -1\r\nAction_0 = TIME 0: SETENEMYFLOW SKELETON, 700\r\n");
  WriteFile("data/level/levels.txt", Levels);

  std::vector<TGameState> States;
  int32_t Entered = 0, ScoredTurn = -1;
  float WalkedFrom = -1, WalkedTo = -1;
  bool PressedA = false;
  const auto Script = [&](int32_t Turn, TScriptedInput& In) {
    const TGameState S = Seen.back().State;
    if (States.empty() || States.back() != S) {
      States.push_back(S);
      Entered = Turn;
    }
    const int32_t T = Turn - Entered;
    if (In.Joysticks.empty())
      In.Joysticks = {RestingPad()};
    TScriptedJoystick& J = In.Joysticks[0];
    J = RestingPad();
    // A, pressed once the screen's fade-in is over, released the next turn.
    auto PressA = [&](bool Ready) {
      J.Buttons[pbA] = Ready && T > 110 && !PressedA;
      PressedA = PressedA || J.Buttons[pbA];
    };
    if (T == 0)
      PressedA = false;
    switch (S) {
    case gsTitle:
      PressA(SteerPointer(J, 0.5f, 0.528f));
      break;
    case gsModeSelect:
      PressA(SteerPointer(J, 0.3f, 0.42f));
      break;
    case gsPlay:
      // Walks right at half tilt for a second, then hunts with the right stick and trigger.
      if (T == 1)
        WalkedFrom = Player.Body.X;
      if (T < 50) {
        J.Axes[paLeftX] = Tilt(0.6f);
        break;
      }
      if (T == 50)
        WalkedTo = Player.Body.X;
      for (const TEnemy& E : Enemies)
        if (!E.Dying) {
          const float Dx = E.X - Player.Body.X, Dy = -(E.Y - Player.Body.Y), L = std::hypot(Dx, Dy);
          if (L > 0) {
            J.Axes[paRightX] = Tilt(Dx / L);
            J.Axes[paRightY] = Tilt(Dy / L);
            J.Axes[paTriggerRight] = 32767;
          }
          break;
        }
      if (Player.Score > 0 && ScoredTurn < 0)
        ScoredTurn = Turn;
      J.Buttons[pbBack] = ScoredTurn >= 0 && Turn == ScoredTurn + 5;
      break;
    case gsNameEntry:
      // Up twice (A to C), A puts it in; then Start.
      J.Buttons[pbUp] = T == 10 || T == 12;
      J.Buttons[pbA] = T == 14;
      J.Buttons[pbStart] = T == 16;
      break;
    case gsOnlineScores:
      In.Quit = T == 5;
      break;
    default:
      PressA(true);
      break;
    }
    In.Quit = In.Quit || Turn >= 20000;
  };
  Run(gsTitle, Script, {}, 20);
  EndSession();
  const std::vector<TGameState> Want = {gsTitle,     gsModeSelect,  gsLevelSelect, gsPlay,
                                        gsNameEntry, gsLocalScores, gsOnlineScores};
  EXPECT_EQ(States, Want);
  EXPECT_GT(WalkedTo, WalkedFrom + 0.03f) << "the left stick walked the player right";
  EXPECT_GE(ScoredTurn, 0) << "the right stick aimed and the trigger fired";
  EXPECT_EQ(PlayerName, "C");
  bool Submitted = false;
  for (const std::string& R : Server.Requests())
    Submitted = Submitted || (R.find("mode=add&") != std::string::npos && R.find("&name=C&") != std::string::npos);
  EXPECT_TRUE(Submitted) << "the name went to the server";
}

TEST_F(ScreensTest, PadNamesLetterByLetter) {
  struct TCase {
    const char* What;
    std::string Before;
    std::vector<std::vector<uint16_t>> Presses; // per turn, after the fade-in
    std::string Name;
  } Cases[] = {
      {"up twice, A", "", {{pbUp}, {pbUp}, {pbA}}, "C"},
      {"down from A wraps to 9, right moves on", "", {{pbDown}, {pbRight}}, "9"},
      {"B takes the last letter out", "AB", {{pbB}}, "A"},
      {"left on an empty name leaves it empty", "", {{pbLeft}, {pbLeft}}, ""},
      {"an eleventh letter is not added", "ABCDEFGHIJ", {{pbA}}, "ABCDEFGHIJ"},
      {"two presses in one turn", "", {{pbUp, pbUp}, {pbA}}, "C"},
  };
  for (const TCase& C : Cases) {
    Run(
        gsNameEntry,
        [&](int32_t Turn, TScriptedInput& In) {
          In.Joysticks = {RestingPad()};
          const size_t Step = Turn >= 3 ? static_cast<size_t>(Turn - 3) : C.Presses.size();
          if (Step < C.Presses.size())
            for (uint16_t B : C.Presses[Step]) {
              In.Events.push_back({sdPad, 0, B, true, 0, 0});
              In.Events.push_back({sdPad, 0, B, false, 0, 0});
            }
          In.Joysticks[0].Buttons[pbStart] = Step == C.Presses.size() + 1;
          In.Quit = Turn == 40;
        },
        [&] { PlayerName = C.Before; });
    EndSession();
    EXPECT_EQ(PlayerName, C.Name) << C.What;
  }
}

// The pad's rules that run on time, at frame lengths from 1 ms to 50 ms.
TEST_F(ScreensTest, PadRulesKeepTimeAtAnyFrameLength) {
  for (const uint32_t StepMs : {1u, 5u, 16u, 33u, 50u}) {
    SCOPED_TRACE("frames of " + std::to_string(StepMs) + " ms");
    const int32_t Turns = static_cast<int32_t>(1000 / StepMs);

    // The pointer crosses the screen in a second at full tilt, by the
    // measured length of each turn before (the first has none: 1 ms).
    float PointerAt = -1;
    Run(gsModeSelect, [&](int32_t Turn, TScriptedInput& In) {
      In.Joysticks = {RestingPad()};
      In.Joysticks[0].Axes[paLeftX] = Turn < Turns / 2 ? 32767 : 0;
      if (Turn == Turns / 2 + 1)
        PointerAt = MouseFX;
      In.Quit = Turn == Turns / 2 + 2;
    }, {}, StepMs);
    EndSession();
    EXPECT_NEAR(PointerAt, ((Turns / 2 - 1) * static_cast<float>(StepMs) + 1) / 1000, 0.002f);

    // Walking a second at full and at half tilt; weapon changes while Y is held.
    float Full = 0, Half = 0;
    std::vector<int32_t> Changes;
    for (const float Push : {1.0f, 0.5f}) {
      int32_t Weapon = 0;
      Run(gsPlay, [&](int32_t Turn, TScriptedInput& In) {
        In.Joysticks = {RestingPad()};
        // Past the dead zone by that part of the rest of the travel.
        In.Joysticks[0].Axes[paLeftX] = Tilt(PadDeadZone + (1 - PadDeadZone) * Push);
        In.Joysticks[0].Buttons[pbY] = Push == 1.0f;
        if (Push == 1.0f && Player.CurrentWeapon != Weapon) {
          Changes.push_back(GameClock);
          Weapon = Player.CurrentWeapon;
        }
        (Push == 1.0f ? Full : Half) = Player.Body.X - 0.5f;
        In.Quit = Turn == Turns;
      }, {}, StepMs);
      EndSession();
    }
    // About 0.09 of the screen in the first second from a standstill.
    EXPECT_NEAR(Full, 0.09f, 0.02f);
    EXPECT_NEAR(Half / Full, 0.5f, 0.1f) << "a partial tilt walks at a partial speed";
    // The first change 200 ms after the round start, then one each 200 ms
    // rounded up to whole turns.
    ASSERT_GE(Changes.size(), 999 / (200 + StepMs));
    EXPECT_LE(Changes.size(), 5u);
    for (size_t I = 1; I < Changes.size(); ++I)
      EXPECT_GT(Changes[I] - Changes[I - 1], 200) << "at most one change per 200 ms";
  }
}

TEST_F(ScreensTest, PadRoundControlsAndARemovedPadStopsAtOnce) {
  // Fires with the trigger; the pad goes at turn 20 with the trigger still pulled.
  int32_t ShotsAtRemoval = -1, ShotsAfter = -1;
  float AimX = -1, AimY = -1;
  Run(gsPlay, [&](int32_t Turn, TScriptedInput& In) {
    if (Turn < 20) {
      In.Joysticks = {RestingPad()};
      In.Joysticks[0].Axes[paTriggerRight] = 32767;
      In.Joysticks[0].Axes[paRightX] = 32767; // aims right of the player
    } else {
      In.Joysticks.clear();
    }
    if (Turn == 10) {
      AimX = Player.AimX;
      AimY = Player.AimY;
    }
    if (Turn == 20)
      ShotsAtRemoval = Player.ShotsFired;
    ShotsAfter = Player.ShotsFired;
    In.Quit = Turn == 40;
  }, {}, 50);
  EndSession();
  EXPECT_GT(ShotsAtRemoval, 2);
  EXPECT_EQ(ShotsAfter, ShotsAtRemoval) << "the turn that reads the removal fires no more";
  EXPECT_NEAR(AimX, Player.Body.X + PadAimDistance, 0.01f);
  EXPECT_NEAR(AimY, 1 - Player.Body.Y, 0.01f);

  // The mouse moving takes the aim back; Start pauses and resumes; Back gives up.
  bool PausedSeen = false, ResumedSeen = false;
  float MouseAimX = -1;
  Run(gsPlay, [&](int32_t Turn, TScriptedInput& In) {
    In.Joysticks = {RestingPad()};
    In.Joysticks[0].Axes[paRightX] = Turn < 5 ? 32767 : 0;
    In.MouseX = Turn >= 8 ? 32 : 0;
    if (Turn == 10)
      MouseAimX = Player.AimX;
    In.Joysticks[0].Buttons[pbStart] = Turn == 12 || Turn == 20;
    PausedSeen = PausedSeen || (Turn > 12 && Turn < 20 && Paused);
    ResumedSeen = Turn > 20 && !Paused;
    In.Joysticks[0].Buttons[pbBack] = Turn == 25;
    In.Quit = Turn == 30;
  }, {}, 50);
  EndSession();
  EXPECT_NEAR(MouseAimX, 0.1f, 0.001f);
  EXPECT_TRUE(PausedSeen);
  EXPECT_TRUE(ResumedSeen);
  EXPECT_EQ(Player.Health, 0) << "Back gave the round up";
}

TEST_F(ScreensTest, WasdWalksInRoundsOnly) {
  // The keys at the W, A, S and D places walk as the arrows do.
  const struct {
    uint16_t Key;
    float Dx, Dy;
  } Cases[] = {{KeyPlaceW, 0, 1}, {KeyPlaceA, -1, 0}, {KeyPlaceS, 0, -1}, {KeyPlaceD, 1, 0}};
  for (const auto& C : Cases) {
    Run(gsPlay, [&](int32_t Turn, TScriptedInput& In) {
      In.Keys[C.Key] = 1;
      In.Quit = Turn == 20;
    }, {}, 50);
    EndSession();
    EXPECT_GT((Player.Body.X - 0.5f) * C.Dx + (Player.Body.Y - 0.5f) * C.Dy, 0.02f) << C.Key;
  }
  // The name screen types the letter the layout gives, not the place.
  Run(gsNameEntry, [](int32_t Turn, TScriptedInput& In) {
    if (Turn == 3) {
      TapKeys(In, {'w'});
      In.Events.push_back({sdKeyboard, 0, KeyPlaceW, true, 0, 0});
      In.Events.push_back({sdKeyboard, 0, KeyPlaceW, false, 0, 0});
    }
    if (Turn == 4)
      TapKeys(In, {KReturn});
    In.Quit = Turn == 40;
  }, [] { PlayerName = ""; });
  EndSession();
  EXPECT_EQ(PlayerName, "W");
}

// After the pad moved the pointer, a click of the mouse that did not move
// acts where the pointer is drawn, not where the hidden system cursor is.
TEST_F(ScreensTest, AnUnmovedMouseClicksWhereThePadLeftThePointer) {
  Run(gsModeSelect, [&](int32_t Turn, TScriptedInput& In) {
    In.Joysticks = {RestingPad()};
    // Six turns of 50 ms down at full tilt: from the top to 0.4, ARCADE's line.
    In.Joysticks[0].Axes[paLeftY] = Turn >= 1 && Turn <= 6 ? 32767 : 0;
    if (Turn == 12) { // a tap shorter than a turn, the mouse at the top left
      In.Events.push_back({sdMouse, 0, mbLeft, true, 0, 0});
      In.Events.push_back({sdMouse, 0, mbLeft, false, 0, 0});
    }
    In.Quit = Turn == 70;
  }, {}, 50);
  EndSession();
  EXPECT_TRUE(Seen[13].Leaving) << "the click chose the line under the drawn pointer";
  EXPECT_EQ(GameMode, gmArcade);
}

TEST_F(ScreensTest, MenuPointerFollowsThePadUntilTheMouseMoves) {
  // The stick pushes the pointer right for 200 ms; it stays when the stick
  // is let go; the mouse moving puts it where the mouse is; A clicks there.
  std::vector<float> X;
  Run(gsModeSelect, [&](int32_t Turn, TScriptedInput& In) {
    X.push_back(MouseFX);
    In.Joysticks = {RestingPad()};
    In.Joysticks[0].Axes[paLeftX] = Turn >= 1 && Turn <= 4 ? 32767 : 0;
    In.MouseX = Turn >= 10 ? 96 : 0;
    In.MouseY = Turn >= 10 ? ArcadeY : 0;
    In.Joysticks[0].Buttons[pbA] = Turn == 12;
    In.Quit = Turn == 70;
  }, {}, 50);
  EndSession();
  ASSERT_GT(X.size(), 12u);
  EXPECT_NEAR(X[6], 0.2f, 0.002f) << "four turns of 50 ms at full tilt";
  EXPECT_EQ(X[9], X[6]) << "the pointer stays where the pad left it";
  EXPECT_NEAR(X[11], 0.3f, 0.001f) << "the mouse moved: the pointer is the mouse's";
  EXPECT_FALSE(Seen[12].Leaving);
  EXPECT_TRUE(Seen[13].Leaving) << "A chose the line under the pointer";
  EXPECT_GT(FirstTurnIn(gsLevelSelect), 13);
  EXPECT_EQ(GameMode, gmArcade);
}
