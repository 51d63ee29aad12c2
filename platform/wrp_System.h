// wrp_System: the clock, the event source and the end of the program.
// Everything above the platform layer reads time and events through here, so a
// test can drive the real main loop with a scripted clock and scripted input.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Event types, numbered as SDL 1.2 numbers them.
constexpr uint8_t SYS_NOEVENT = 0;
constexpr uint8_t SYS_QUIT = 12;

struct TSysEvent {
  uint8_t Type = SYS_NOEVENT;
};

// SDL 1.2 has 323 key codes; the scripted key array is larger so any code
// the game indexes is inside it.
constexpr int32_t SysKeyCount = 512;

struct TScriptedJoystick {
  std::vector<int16_t> Axes;
  std::vector<std::array<int32_t, 2>> Balls;
  std::vector<uint8_t> Buttons;
  std::vector<uint8_t> Hats;
};

// Held state of one scripted turn; the script fills it at the start of the turn.
struct TScriptedInput {
  bool Quit = false;                      // deliver the quit event this turn
  std::array<uint8_t, SysKeyCount> Keys{}; // non-zero while held
  uint16_t Modifiers = 0;
  int32_t MouseX = 0, MouseY = 0;
  uint8_t MouseButtons = 0;                // SDL's mask: bit 0 left, 1 middle, 2 right
  std::vector<TScriptedJoystick> Joysticks;
  // The clock readings of this turn, in the order the game asks for the time,
  // for turns of any length (a recorded round gives each turn its own). Past
  // the last one the last repeats; while empty the clock moves by the fixed
  // step from the last reading. Emptied before each turn's script runs.
  std::vector<uint32_t> Readings;
};

// Called once per turn, before the turn reads any input, with the turn number from 0.
using TInputScript = std::function<void(int32_t Turn, TScriptedInput& Input)>;

// Replace SDL's clock, events and held input with a script: every turn lasts
// StepMs milliseconds of the scripted clock, which starts at 0.
void SysUseScript(uint32_t StepMs, TInputScript Script);
// The scripted turns last StepMs from the end of this one on (turns of
// changing length); nothing while SDL is the source.
void SysSetScriptStep(uint32_t StepMs);
// Back to SDL's clock and events.
void SysUseRealInput();
// The scripted state, or nullptr while SDL is the source.
TScriptedInput* SysScriptedInput();

// Milliseconds since SDL started (or since the script was installed).
uint32_t SysTicks();
// Sees every reading SysTicks gives, scripted or real; nullptr stops it.
using TTickObserver = void (*)(uint32_t Reading);
void SysObserveTicks(TTickObserver Observer);
// Takes the pending events; true when there was one. When there is none the
// record keeps the previous event. A quit event among several is never lost.
bool SysPollEvent(TSysEvent& Event);
// The main loop's turn is over: a scripted clock moves on by one step.
void SysEndTurn();

// SDL's own clock, event queue and a wait, for a script that paces itself to
// real time in a window (watching a recorded round).
uint32_t SysRealTicks();
void SysDelay(uint32_t Ms);
// Takes SDL's pending events while a script drives the game; true when one
// asked to stop: the window closed, Escape or Alt+F4.
bool SysRealQuitPending();
// SDL's dummy video and audio drivers for this run; before the video starts.
void SysUseDummyDrivers();

void SysShowCursor(bool Show);
void SysQuit();

// A built-in setting: the environment variable Name when set, else the build's default.
std::string BuildSetting(const char* Name, const char* BuildDefault);

// The program's last step. Tests replace the exit so a whole session can end
// inside a test process.
using TExitHandler = void (*)(int32_t Code);
void SysSetExitHandler(TExitHandler Handler);
[[noreturn]] void SysExit(int32_t Code);
