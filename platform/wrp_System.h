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

// The devices whose buttons are latched from the event queue.
constexpr uint8_t sdKeyboard = 0;
constexpr uint8_t sdMouse = 1;
constexpr uint8_t sdPad = 2;

// One press or release, in the order the event queue gave it.
struct TSysInput {
  uint8_t Device = sdKeyboard;
  uint8_t Pad = 0;      // which pad, for sdPad; 0 otherwise
  uint16_t Button = 0;  // SDL's key code, mouse button (1 left, 2 middle, 3 right) or pad button
  bool Down = false;    // pressed; else released
  int32_t X = 0, Y = 0; // the pointer in window pixels when a mouse button went down or up

  bool operator==(const TSysInput&) const = default;
};

// The keys at the places of W, A, S and D on a US keyboard, whatever letter
// the layout gives them (Z, Q, S and D on a French one): codes past SDL's
// own, pressed, released and held beside the key's letter.
constexpr uint16_t KeyPlaceW = 400, KeyPlaceA = 401, KeyPlaceS = 402, KeyPlaceD = 403;
// Whether the key at that place is held, as the event queue has told it.
bool SysKeyPlaceHeld(uint16_t Code);

// SDL 1.2 has 323 key codes; the scripted key array is larger so any code
// the game indexes is inside it.
constexpr int32_t SysKeyCount = 512;

struct TScriptedJoystick {
  std::vector<int16_t> Axes;
  std::vector<std::array<int32_t, 2>> Balls;
  std::vector<uint8_t> Buttons;
  std::vector<uint8_t> Hats;

  bool operator==(const TScriptedJoystick&) const = default;
};

// One scripted turn; the script fills it at the start of the turn.
struct TScriptedInput {
  bool Quit = false;                      // deliver the quit event this turn
  std::array<uint8_t, SysKeyCount> Keys{}; // non-zero while held
  uint16_t Modifiers = 0;
  int32_t MouseX = 0, MouseY = 0;
  uint8_t MouseButtons = 0;                // SDL's mask: bit 0 left, 1 middle, 2 right
  std::vector<TScriptedJoystick> Joysticks;
  // The presses and releases since the turn before, in order: a tap is a
  // press and a release in one turn. Where the held state the script leaves
  // differs from the held state it found (the turn before's, or what was set
  // before the first turn) with these applied, the seam adds the press or
  // release the queue would have held (keys by code, then mouse buttons,
  // then pad buttons), so a script may give held state alone. Emptied
  // before each turn's script runs.
  std::vector<TSysInput> Events;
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
// Another script drives the game for a while (a recording watched from a
// menu): the source in use now, SDL's or a script with its clock, turn and
// held state, is kept until SysPopScript puts it back. One level deep.
void SysPushScript(uint32_t StepMs, TInputScript Script);
void SysPopScript();
// The scripted state, or nullptr while SDL is the source.
TScriptedInput* SysScriptedInput();

// Milliseconds since SDL started (or since the script was installed).
uint32_t SysTicks();
// Sees every reading SysTicks gives, scripted or real; nullptr stops it.
using TTickObserver = void (*)(uint32_t Reading);
void SysObserveTicks(TTickObserver Observer);
// The one event pump: takes every pending event; true when there was one.
// When there is none the record keeps the previous event. A quit event among
// several is never lost. The presses and releases among them are this turn's.
bool SysPollEvent(TSysEvent& Event);
// The presses and releases the last SysPollEvent took, in order; empty again
// once the turn that could see them is over.
const std::vector<TSysInput>& SysTurnInputs();
// The full-screen toggles asked since the last call: F11, or Return (either)
// pressed with Alt held. Their presses and releases never reach the turn's
// input, and KeyHeld does not see their key while it stays held.
int32_t SysTakeScreenToggles();
bool SysKeyOfToggle(int32_t Code);
// The main loop's turn is over: a scripted clock moves on by one step and
// the turn's presses and releases are dropped, read or not.
void SysEndTurn();

// Frame pacing. Menus change no faster than this.
constexpr int32_t SysMenuFps = 60;
// A round's cap where the display's vertical sync cannot be trusted to pace it.
constexpr int32_t SysRoundFps = 144;
// How the frames of a round are paced, from the environment variable
// WYRD_MAX_FPS: unset, by vertical sync where it holds, else SysRoundFps;
// a number, at most that many frames a second without vertical sync; 0 or
// "none", not at all (no wait anywhere, as fast as it goes).
struct TSysPacing {
  bool Vsync = true;       // ask the driver for vertical sync
  int32_t RoundCap = SysRoundFps; // 0: none
  int32_t MenuCap = SysMenuFps;   // 0: none
};
TSysPacing SysPacingFromEnvironment(const char* Value);
// Reads the environment and, when AskVsync and the pacing wants it, asks the
// driver for vertical sync; before the video starts. (Watching recordings
// asks for none: each turn is shown, so a sync would slow the playback down.)
void SysStartPacing(bool AskVsync);
// Waits until the next frame of a loop capped at MaxFps is due (0: no wait).
// Frames keep their phase, never more than one frame behind. Never waits
// while the clock is scripted. InRound: a round's frame, which is also
// measured to see whether vertical sync holds; it also lasts until the clock
// has moved on from TurnStartTick, so no turn of a round takes no time (a
// recording padded with turns of no time is then no recording of a round).
void SysWaitForFrame(bool InRound, uint32_t TurnStartTick);
// The cap the last SysWaitForFrame kept to, 0 for none.
int32_t SysFrameCap(bool InRound);

// SDL's own clock, event queue and a wait, for a script that paces itself to
// real time in a window (watching a recorded round).
uint32_t SysRealTicks();
void SysDelay(uint32_t Ms);
// Tests of pacing: a real clock of their own from 0, which SysDelay moves
// on instead of waiting and SysMoveFakeRealTicks moves for work that takes
// time (a frame shown); off, SDL's again.
void SysUseFakeRealTicks(bool On);
void SysMoveFakeRealTicks(uint32_t Ms);
// Takes SDL's pending events, through the same pump, while a script drives
// the game; true when one asked to stop: the window closed, Escape or Alt+F4.
bool SysRealQuitPending();
// The same pump for a watcher who may do more than stop: the presses and
// releases to Inputs, in order; true when the game must end (the window
// closed, Alt+F4).
bool SysRealInputs(std::vector<TSysInput>& Inputs);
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
