// The real start-up, main loop and shut-down, driven headless by a scripted
// clock and scripted input on the software renderer.
#include "tests/TestSupport.h"

#include "game/unt_Game.h"
#include "log/Logger.h"
#include "platform/wrp_Graphics.h"
#include "platform/wrp_Input.h"
#include "platform/wrp_System.h"

#include <cmath>
#include <map>

namespace {

int32_t FramesPresented = 0;
void CountFrame() { ++FramesPresented; }

// First frame row holding a white pixel, per turn, or -1.
std::map<int32_t, int32_t> WhiteRowByTurn;
int32_t CurrentTurn = 0;
void RecordWhiteRow() {
  const std::vector<uint8_t> F = ReadFrame();
  const int32_t W = Video().ScreenW;
  int32_t Row = -1;
  for (size_t I = 0; I + 2 < F.size() && Row < 0; I += 3)
    if (F[I] == 255 && F[I + 1] == 255 && F[I + 2] == 255)
      Row = static_cast<int32_t>(I / 3 / W);
  WhiteRowByTurn[CurrentTurn] = Row;
}

class ShellTest : public TempDirTest {
protected:
  void SetUp() override {
    TempDirTest::SetUp();
    CatchProgramEnd();
    WriteFile("Wyrd.cfg", WindowedCfg("SFT"));
    FramesPresented = 0;
    WhiteRowByTurn.clear();
  }
  void TearDown() override {
    SetFrameObserver(nullptr);
    SysUseRealInput();
    ShutdownVideo();
    SysQuit();
    StopLog();
    TempDirTest::TearDown();
  }
  // Starts the game as its main block does, on the scripted clock and input.
  void Start(uint32_t StepMs, TInputScript Script) {
    SysUseScript(StepMs, std::move(Script));
    StartModules((Dir / "wyrdhollow").string());
    Initialise();
    SetGameState(gsTeam);
  }
  // Runs the game from start to its end and returns the exit code.
  int32_t RunWholeSession(TInputScript Script) {
    SysUseScript(16, std::move(Script));
    return RunGameToEnd(Dir);
  }
};

TEST_F(ShellTest, GameClockAdvancesByTheRoundedScaledTurn) {
  struct TCase {
    uint32_t StepMs;
    float Scale;
    int32_t Add;
  } Cases[] = {{16, 0.3f, 5}, {5, 0.3f, 2}, {25, 0.3f, 8}, {16, 1.0f, 16}, {0, 1.0f, 0}};
  for (const TCase& C : Cases) {
    std::vector<int32_t> Clock;
    Start(C.StepMs, [&](int32_t Turn, TScriptedInput& In) {
      TimeScale = C.Scale;
      Clock.push_back(GameClock);
      In.Quit = Turn == 4;
    });
    MainLoop();
    ASSERT_EQ(Clock.size(), 5u);
    EXPECT_EQ(Clock[1] - Clock[0], 0) << "the first turn has no measured duration";
    // One turn from no carry steps by the rounded product; later turns carry
    // what rounding left, so three turns count three turns' worth.
    EXPECT_EQ(Clock[2] - Clock[1], C.Add) << C.StepMs << " ms at " << C.Scale;
    EXPECT_NEAR(Clock[4] - Clock[1], 3 * C.StepMs * C.Scale, 0.5) << C.StepMs << " ms at " << C.Scale;
    ShutdownVideo();
    StopLog();
  }
}

TEST_F(ShellTest, FpsCaptionOnTheFirstTurnASecondLater) {
  std::map<int32_t, std::string> Caption;
  Start(16, [&](int32_t Turn, TScriptedInput& In) {
    Caption[Turn] = WindowCaption();
    In.Quit = Turn == 130;
  });
  MainLoop();
  EXPECT_EQ(Caption[1], "WYRDHOLLOW");
  EXPECT_EQ(Caption[63], "WYRDHOLLOW"); // turn 62 ran at 992 ms
  EXPECT_EQ(Caption[64], "WYRDHOLLOW (64 fps)"); // turn 63 at 1008 ms, counting turns 0..63
  EXPECT_EQ(Caption[126], "WYRDHOLLOW (64 fps)");
  EXPECT_EQ(Caption[127], "WYRDHOLLOW (63 fps)"); // turn 126 at 2016 ms
}

// Presses of Codes in this order, then their releases in the reverse order,
// all between two turns: what an instant key chord sends.
void Tap(TScriptedInput& In, const std::vector<int32_t>& Codes) {
  for (int32_t K : Codes)
    In.Events.push_back({sdKeyboard, 0, static_cast<uint16_t>(K), true, 0, 0});
  for (auto K = Codes.rbegin(); K != Codes.rend(); ++K)
    In.Events.push_back({sdKeyboard, 0, static_cast<uint16_t>(*K), false, 0, 0});
}

TEST_F(ShellTest, AltF4EndsTheGameAndF4AloneDoesNot) {
  struct TCase {
    std::vector<int32_t> Keys;
    bool Tapped; // pressed and released between two turns; else held from turn 3
    int32_t LastTurn;
  } Cases[] = {{{308, 285}, false, 3}, {{307, 285}, false, 3}, {{285}, false, 10}, {{308}, false, 10},
               {{308, 284}, false, 10}, {{308, 285}, true, 3},  {{307, 285}, true, 3}, {{285}, true, 10}};
  for (const TCase& C : Cases) {
    int32_t Last = -1;
    const int32_t Code = RunWholeSession([&](int32_t Turn, TScriptedInput& In) {
      Last = Turn;
      if (C.Tapped && Turn == 3)
        Tap(In, C.Keys);
      for (int32_t K : C.Keys)
        In.Keys[K] = !C.Tapped && Turn >= 3;
      In.Quit = Turn == 10;
    });
    EXPECT_EQ(Code, 0);
    EXPECT_EQ(Last, C.LastTurn) << "keys " << C.Keys.size() << (C.Tapped ? " tapped" : " held");
  }
}

// The full-screen toggle is the player's for this run: both ways of asking
// switch the screen, and the settings file the dialog owns stays as it was,
// whether the game started in a window or full screen.
TEST_F(ShellTest, ScreenToggleIsNotWrittenToTheSettings) {
  for (const bool StartFull : {false, true}) {
    std::string Cfg = WindowedCfg("SFT");
    Cfg.replace(Cfg.find("FULLSCREEN = 0"), 14, StartFull ? "FULLSCREEN = 1" : "FULLSCREEN = 0");
    WriteFile("Wyrd.cfg", Cfg);
    std::vector<bool> Full;
    EXPECT_EQ(RunWholeSession([&](int32_t Turn, TScriptedInput& In) {
                Full.push_back(Video().ScreenFullscreen);
                if (Turn == 3)
                  Tap(In, {308, 13}); // Alt+Return
                if (Turn == 6)
                  Tap(In, {292}); // F11
                if (Turn == 9)
                  Tap(In, {307, 13}); // right Alt+Return
                In.Quit = Turn == 12;
              }),
              0);
    ASSERT_EQ(Full.size(), 13u);
    EXPECT_EQ(Full[3], StartFull);
    EXPECT_EQ(Full[4], !StartFull);
    EXPECT_EQ(Full[7], StartFull);
    EXPECT_EQ(Full[10], !StartFull);
    EXPECT_EQ(ReadFile("Wyrd.cfg"), Cfg);
    EXPECT_EQ(Settings.Fullscreen, StartFull);
  }
}

TEST_F(ShellTest, TappedCheatChordSetsCheatModeOnce) {
  int32_t Turns = 0, TapTurnClock = -1;
  Start(16, [&](int32_t Turn, TScriptedInput& In) {
    Turns = Turn;
    if (Turn == 2) {
      TapTurnClock = GameClock; // the chord is checked before the turn moves the clock on
      Tap(In, {304, 312, 279}); // left Shift, right Super, End
    }
    In.Quit = Turn == 6;
  });
  MainLoop();
  EXPECT_TRUE(CheatMode);
  EXPECT_TRUE(BannerShown);
  EXPECT_EQ(BannerClock, TapTurnClock) << "shown in the turn that saw the tap, not again";
  EXPECT_EQ(Turns, 6);
}

TEST_F(ShellTest, QuitEventEndsASessionWithTwoLogLinesAndProgress) {
  int32_t Last = -1;
  EXPECT_EQ(RunWholeSession([&](int32_t Turn, TScriptedInput& In) {
              Last = Turn;
              In.Quit = Turn == 5;
            }),
            0);
  EXPECT_EQ(Last, 5);
  const std::vector<std::string> Log = ReadLines("wyrdhollow.log");
  ASSERT_EQ(Log.size(), 2u);
  EXPECT_NE(Log[0].find("MSG : Starting Application IN : Initialization"), std::string::npos);
  EXPECT_NE(Log[1].find("MSG : Terminating Application IN : Finalization"), std::string::npos);
  EXPECT_EQ(ReadFile("status.dat"), std::string(1, '\x01') + std::string(31, '\0'));
}

TEST_F(ShellTest, FailedVideoStartKeepsProgressAndReportsFailure) {
  // OpenGL cannot open on the dummy video driver.
  WriteFile("Wyrd.cfg", WindowedCfg("OGL"));
  const std::string Stored = std::string(3, '\x01') + std::string(29, '\0');
  WriteFile("status.dat", Stored);
  testing::internal::CaptureStderr();
  const int32_t Code = RunWholeSession([](int32_t, TScriptedInput&) {});
  const std::string Err = testing::internal::GetCapturedStderr();
  EXPECT_NE(Code, 0);
  EXPECT_NE(Err.find("320x240 windowed OpenGL"), std::string::npos) << Err;
  EXPECT_EQ(ReadFile("status.dat"), Stored);
  EXPECT_EQ(ReadLines("wyrdhollow.log").size(), 2u);
}

TEST_F(ShellTest, ReservedStatesPresentNoFrame) {
  for (TGameState State : {gsReserved4, gsReserved8, gsTeam}) {
    Start(16, [&](int32_t Turn, TScriptedInput& In) {
      GameState = State;
      In.Quit = Turn == 9;
    });
    FramesPresented = 0;
    SetFrameObserver(CountFrame);
    MainLoop();
    EXPECT_EQ(FramesPresented, State == gsTeam ? 10 : 0) << int(State);
    SetFrameObserver(nullptr);
    ShutdownVideo();
    StopLog();
  }
}

// A font whose glyphs are white 8 x 12 blocks, so the banner is easy to find.
void UseBlockFont() {
  for (TGfxImage& G : GameFont) {
    CreateImage(8, 12, G);
    std::fill_n(G.RGB.get(), 8 * 12 * 3, uint8_t{255});
    std::fill_n(G.Alpha.get(), 8 * 12, uint8_t{255});
  }
}

TEST_F(ShellTest, BannerSlidesInStaysAndSlidesOut) {
  std::map<int32_t, bool> ShownAtStart;
  Start(100, [&](int32_t Turn, TScriptedInput& In) {
    CurrentTurn = Turn;
    ShownAtStart[Turn] = BannerShown;
    if (Turn == 0)
      ShowBanner("A");
    In.Quit = Turn == 43;
  });
  UseBlockFont();
  SetFrameObserver(RecordWhiteRow);
  MainLoop();
  // Turn k draws with k x 100 ms elapsed; the top is a fraction of 240 rows.
  const std::pair<int32_t, int32_t> Rows[] = {{0, -1},   {5, 192},  {10, 120}, {20, 120},
                                              {30, 120}, {35, 48},  {38, 5}};
  for (const auto& [Turn, Row] : Rows)
    EXPECT_EQ(WhiteRowByTurn[Turn], Row) << "turn " << Turn;
  EXPECT_TRUE(ShownAtStart[41]);  // turn 40 drew at 4000 ms: still running
  EXPECT_FALSE(ShownAtStart[42]); // turn 41 drew at 4100 ms, once more, then it was over
}

TEST_F(ShellTest, HeldCheatChordKeepsTheBannerBelowTheScreen) {
  Start(100, [&](int32_t Turn, TScriptedInput& In) {
    CurrentTurn = Turn;
    const bool Held = Turn < 20;
    In.Keys[304] = In.Keys[312] = In.Keys[279] = Held; // left Shift, right Super, End
    In.Quit = Turn == 30;
  });
  UseBlockFont();
  SetFrameObserver(RecordWhiteRow);
  EXPECT_FALSE(CheatMode);
  MainLoop();
  EXPECT_TRUE(CheatMode);
  EXPECT_EQ(WhiteRowByTurn[5], -1);
  EXPECT_EQ(WhiteRowByTurn[19], -1);
  // Last restarted in turn 19 at 1800 ms; turn 25 draws at 2500 ms, top 0.68.
  EXPECT_EQ(WhiteRowByTurn[25], 163);
}

TEST_F(ShellTest, IncompleteChordDoesNothing) {
  Start(16, [&](int32_t Turn, TScriptedInput& In) {
    In.Keys[304] = In.Keys[279] = 1; // no Super key
    In.Quit = Turn == 3;
  });
  MainLoop();
  EXPECT_FALSE(CheatMode);
  EXPECT_FALSE(BannerShown);
}

TEST_F(ShellTest, MouseFractionsOfTheScreen) {
  std::vector<std::pair<float, float>> Seen;
  Start(16, [&](int32_t Turn, TScriptedInput& In) {
    if (Turn > 0)
      Seen.emplace_back(MouseFX, MouseFY);
    In.MouseX = 80;
    In.MouseY = 60;
    In.Quit = Turn == 1;
  });
  MainLoop();
  ASSERT_EQ(Seen.size(), 1u);
  EXPECT_FLOAT_EQ(Seen[0].first, 0.25f);
  EXPECT_FLOAT_EQ(Seen[0].second, 0.25f);
}

} // namespace

namespace {

TEST(Pacing, FromTheEnvironment) {
  struct TCase {
    const char* Value;
    bool Vsync;
    int32_t RoundCap, MenuCap;
    bool Refused; // a message says it was ignored
  } Cases[] = {
      {nullptr, true, SysRoundFps, SysMenuFps, false}, {"", true, SysRoundFps, SysMenuFps, false},
      {"none", false, 0, 0, false},                    {"0", false, 0, 0, false},
      {"30", false, 30, 30, false},                    {"240", false, 240, SysMenuFps, false},
      {"fast", true, SysRoundFps, SysMenuFps, true},   {"-5", true, SysRoundFps, SysMenuFps, true},
      {"60fps", true, SysRoundFps, SysMenuFps, true},
  };
  for (const TCase& C : Cases) {
    testing::internal::CaptureStderr();
    const TSysPacing P = SysPacingFromEnvironment(C.Value);
    const std::string Said = testing::internal::GetCapturedStderr();
    const std::string What = C.Value ? C.Value : "(unset)";
    EXPECT_EQ(P.Vsync, C.Vsync) << What;
    EXPECT_EQ(P.RoundCap, C.RoundCap) << What;
    EXPECT_EQ(P.MenuCap, C.MenuCap) << What;
    EXPECT_EQ(Said.find("WYRD_MAX_FPS") != std::string::npos, C.Refused) << What << ": " << Said;
  }
}

} // namespace
