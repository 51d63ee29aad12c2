/*
 * Drives the world's update functions turn by turn under scripted input and a scripted clock, and
 * records every sample the world plays. SetUp resets the globals, loads the kinds and installs the
 * script and the sample observer; TearDown removes them in reverse. Heard is file-level state
 * shared by every fixture instance and is cleared in SetUp and ForgetSounds.
 */
#include "tests/WorldTest.h"

#include "enemies/unt_Ennemy.h"
#include "enemies/unt_Level.h"
#include "game/unt_Controls.h"
#include "game/unt_GameGlobals.h"
#include "platform/wrp_Input.h"
#include "world/unt_Bullets.h"
#include "world/unt_Explosions.h"
#include "world/unt_Player.h"

#include <algorithm>
#include <cmath>

namespace {
std::vector<const TSoundSample*> Heard;
void Hear(const TSoundSample* Sample) { Heard.push_back(Sample); }
} // namespace

void WorldTest::SetUp() {
  TempDirTest::SetUp();
  ResetShellGlobals();
  KeyUp = 273;
  KeyDown = 274;
  KeyRight = 275;
  KeyLeft = 276;
  KeyPause = 32;
  // A clock well past 0, as in a round after the menus.
  GameClock = 20000;
  FrameMs = StepMs;
  SeedRandom(1);
  LoadPlayer();
  LoadBullets();
  LoadEnemyKinds();
  LoadExplosions();
  ResetPlayer();
  ResetLevelScript();
  // Scripted turns of StepMs with no per-turn function, so tests set keys and mouse themselves
  // through Input().
  SysUseScript(StepMs, nullptr);
  Heard.clear();
  SetSampleObserver(Hear);
}

void WorldTest::TearDown() {
  SetSampleObserver(nullptr);
  SysUseRealInput();
  TempDirTest::TearDown();
}

TScriptedInput& WorldTest::Input() { return *SysScriptedInput(); }

void WorldTest::Hold(int32_t Key, bool Held) { Input().Keys[static_cast<size_t>(Key)] = Held ? 1 : 0; }

void WorldTest::Aim(float FX, float FY) {
  // Fractions become pixels of the configured screen: Aim(0.5, 0.25) on 640 x 480 gives 320, 120.
  Input().MouseX = static_cast<int32_t>(std::lround(FX * Settings.ScreenWidth));
  Input().MouseY = static_cast<int32_t>(std::lround(FY * Settings.ScreenHeight));
}

// Bit 1 is the left button and bit 4 the right one: Buttons(true, true) gives 5.
void WorldTest::Buttons(bool Left, bool Right) { Input().MouseButtons = (Left ? 1 : 0) | (Right ? 4 : 0); }

void WorldTest::Turn() {
  TSysEvent Event;
  SysPollEvent(Event);
  PollInput(piMouse);
  PollInput(piKeyboard);
  // Pixels turn back into fractions, which the world reads.
  MouseFX = static_cast<float>(static_cast<double>(Mouse.X) / Settings.ScreenWidth);
  MouseFY = static_cast<float>(static_cast<double>(Mouse.Y) / Settings.ScreenHeight);
  FrameStartTick = static_cast<int32_t>(SysTicks());
  AdvanceGameClock();
  ReadRoundActions();
  UpdatePlayer();
  UpdateEnemies();
  UpdateBullets();
  UpdateExplosions();
  SysEndTurn();
  FrameMs = static_cast<int32_t>(SysTicks() - static_cast<uint32_t>(FrameStartTick));
}

void WorldTest::Turns(int32_t Count) {
  for (int32_t I = 0; I < Count; ++I)
    Turn();
}

void WorldTest::RunFor(int32_t Ms) {
  const int32_t Start = GameClock;
  // Stops at the first turn that reaches Ms, so it can overshoot: if each turn moves the clock by
  // 10, RunFor(25) runs 3 turns.
  while (GameClock - Start < Ms)
    Turn();
}

int32_t WorldTest::Played(const TSoundSample* Sample) const {
  return static_cast<int32_t>(std::count(Heard.begin(), Heard.end(), Sample));
}

void WorldTest::ForgetSounds() { Heard.clear(); }
