// A pad SDL 2 believes in, through the 1.2 compatibility layer and the real
// main loop: SDL 2's virtual joystick with the game controller's layout is
// attached before the game opens its joysticks, and then moves the
// pointer, chooses on the menus and fires in a round. A second pad plugged
// in while the game runs is found when the title is entered; unplugged, it
// stops acting at once.
#include "tests/TestSupport.h"
#include "tests/VirtualPad.h"

#include "game/unt_Game.h"
#include "game/unt_Pad.h"
#include "log/Logger.h"
#include "platform/unt_Globals.h"
#include "platform/wrp_Audio.h"
#include "platform/wrp_Graphics.h"
#include "platform/wrp_System.h"
#include "world/unt_Player.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

// States by number in failure messages.
static void PrintTo(TGameState State, std::ostream* Os) { *Os << static_cast<int>(State); }

namespace {

// What the frames saw, for the checks after the loop.
struct TWatch {
  int32_t Frames = 0;
  int32_t StateFrames = 0; // in the current state
  TGameState State = gsTeam;
  std::vector<TGameState> States;
  size_t PadsAtStart = 0;
  uint8_t LayoutAtStart = jlRaw;
  size_t PadsAfterPlug = 0;
  float PointerBeforeSecondPad = -1, PointerWithSecondPad = -1;
  float PointerAtUnplug = -1, PointerAfterUnplug = -1;
  int32_t Shots = 0;
  bool PressedA = false;
};
TWatch W;

constexpr int32_t SecondPadFrame = 5, UnplugFrame = 25;
int32_t SecondPad = -1;

// The left stick toward (X, Y) on pad 0, A once it is there.
void SteerAndChoose(float X, float Y) {
  auto Push = [](float D) {
    if (std::fabs(D) < 0.008f)
      return int16_t{0};
    const float F = (D > 0 ? 1.0f : -1.0f) * std::min(1.0f, 0.45f + std::fabs(D) * 4);
    return static_cast<int16_t>(std::lround(F * 32767));
  };
  VirtualPadAxis(0, paLeftX, Push(X - MouseFX));
  VirtualPadAxis(0, paLeftY, Push(Y - MouseFY));
  const bool There = std::fabs(X - MouseFX) < 0.012f && std::fabs(Y - MouseFY) < 0.012f;
  VirtualPadButton(0, pbA, There && !W.PressedA);
  W.PressedA = W.PressedA || There;
}

void OnFrame() {
  ++W.Frames;
  if (GameState != W.State || W.States.empty()) {
    W.State = GameState;
    W.States.push_back(GameState);
    W.StateFrames = 0;
    W.PressedA = false;
    VirtualPadButton(0, pbA, false);
  }
  const int32_t F = W.StateFrames++;
  // Stops a run that went wrong.
  if (W.Frames > 3000)
    Running = false;
  switch (GameState) {
  case gsTitle:
    if (W.States.size() == 1 && F < 40) {
      // The second pad: plugged in, found by the title's entry, unplugged.
      if (F == 0) {
        W.PadsAtStart = Joysticks.size();
        W.LayoutAtStart = Joysticks.empty() ? jlRaw : Joysticks[0].Layout;
        SecondPad = VirtualPadAttach();
      }
      if (F == SecondPadFrame) {
        SetGameState(gsTitle);
        W.PadsAfterPlug = Joysticks.size();
        VirtualPadAxis(SecondPad, paLeftX, 32767);
        W.PointerBeforeSecondPad = MouseFX;
      }
      if (F == UnplugFrame - 1)
        W.PointerWithSecondPad = MouseFX;
      if (F == UnplugFrame) {
        VirtualPadDetach(SecondPad);
        W.PointerAtUnplug = MouseFX;
      }
      if (F == UnplugFrame + 5)
        W.PointerAfterUnplug = MouseFX;
      break;
    }
    SteerAndChoose(0.5f, 0.528f);
    break;
  case gsModeSelect:
    SteerAndChoose(0.3f, 0.42f);
    break;
  case gsLevelSelect:
    VirtualPadButton(0, pbA, F == 2);
    break;
  case gsPlay:
    VirtualPadAxis(0, paLeftX, 0);
    VirtualPadAxis(0, paLeftY, 0);
    VirtualPadAxis(0, paRightX, 32767);
    VirtualPadAxis(0, paTriggerRight, 32767);
    W.Shots = std::max(W.Shots, Player.ShotsFired);
    VirtualPadButton(0, pbBack, F > 30);
    break;
  default:
    Running = false; // the round is over: name entry or the local table
    break;
  }
}

class VirtualPadTest : public TempDirTest {
protected:
  void TearDown() override {
    SetFrameObserver(nullptr);
    ShutdownVideo();
    ShutdownAudio();
    StopLog();
    SysQuit();
    TempDirTest::TearDown();
  }
};

TEST_F(VirtualPadTest, PlaysThroughTheCompatibilityLayerAndTheRealLoop) {
  CatchProgramEnd();
  WriteFile("Wyrd.cfg", WindowedCfg("SFT"));
  std::filesystem::create_directories("data/level");
  WriteFile("data/level/levels.txt", "[Definition]\r\nNumberOfLevels = 1\r\n[Level 0]\r\nName = PLACE 0\r\n");
  // The dummy video driver's window never has the focus, and SDL 2 drops a
  // pad's moves without it.
  setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
  std::string Error;
  if (!VirtualPadsStart(Error))
    GTEST_SKIP() << Error;
  ASSERT_EQ(VirtualPadAttach(), 0);
  StartModules((Dir / "wyrdhollow").string());
  Initialise();
  SetFrameObserver(OnFrame);
  SetGameState(gsTitle);
  MainLoop();

  EXPECT_EQ(W.PadsAtStart, 1u);
  EXPECT_EQ(W.LayoutAtStart, jlController) << "the layer's game-controller layout";
  EXPECT_EQ(W.PadsAfterPlug, 2u) << "the title finds a pad plugged in while the game runs";
  EXPECT_GT(W.PointerWithSecondPad, W.PointerBeforeSecondPad + 0.1f) << "the second pad moved the pointer";
  EXPECT_NEAR(W.PointerAfterUnplug, W.PointerAtUnplug, 0.02f) << "an unplugged pad stops at once";
  const std::vector<TGameState> Want = {gsTitle, gsModeSelect, gsLevelSelect, gsPlay};
  ASSERT_GE(W.States.size(), Want.size());
  EXPECT_EQ(std::vector<TGameState>(W.States.begin(), W.States.begin() + 4), Want);
  EXPECT_GT(W.Shots, 0) << "the right trigger fired";
  EXPECT_EQ(Player.Health, 0) << "Back gave the round up";
  unsetenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS");
}

} // namespace
