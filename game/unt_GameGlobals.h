// unt_GameGlobals: the shell's globals (clock, mouse fractions, settings,
// progress, banner, shell pictures) and the settings and progress files.
#pragma once

#include "platform/unt_Fonts.h"
#include "platform/wrp_Audio.h"
#include "platform/wrp_Graphics.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// ---- Screen states and game modes ------------------------------------------

enum TGameState : uint8_t {
  gsTeam = 0,
  gsTitle = 1,
  gsModeSelect = 2,
  gsLevelSelect = 3,
  gsReserved4 = 4,
  gsPlay = 5,
  gsLocalScores = 6,
  gsOnlineScores = 7,
  gsReserved8 = 8,
  gsNameEntry = 9,
};

enum TGameMode : int32_t {
  gmArcade = 0,
  gmSurvival = 1,
  gmTimeAttack = 2,
};

// ---- Settings ("Wyrd.cfg") and progress ("status.dat") ----------------------

struct TSettings {
  int32_t ScreenWidth = 800;
  int32_t ScreenHeight = 600;
  bool Fullscreen = true;
  bool Smoothing = false;
  bool Mist = false;
  uint8_t Renderer = 1; // 1 OpenGL, 2 software
  int32_t SoundOutput = -1;
  bool ScoreServerEnabled = false;
  int32_t ScoreServerTimeout = 0; // ms
};

extern TSettings Settings;

constexpr int32_t MaxTrackedLevels = 32;
extern std::array<uint8_t, MaxTrackedLevels> UnlockedLevels;

// Reads "Wyrd.cfg" by line and column; a missing file, a missing line or a
// line too short for its value gives the values of a missing file.
void LoadSettings();
// Level 0 open, the rest closed, then "status.dat" read over them; a short
// file keeps the preset flags for the bytes it lacks.
void LoadProgress();
// Writes the 32 flags to "status.dat"; only once LoadProgress has run, so an
// early shut-down never overwrites the stored progress with a locked table.
void SaveProgress();

// A whole decimal integer with an optional sign and nothing else, within the
// 32-bit range.
bool ParseWholeInteger(const std::string& S, int32_t& Out);

// ---- Cheat chord ---------------------------------------------------------

// Held when at least one key of every group is held. An empty chord never is.
using TKeyChord = std::vector<std::vector<int32_t>>;
// Groups joined by '+', alternatives within a group by ','; "303,304+311,312+279"
// is either Shift with either Super and End. Malformed text gives an empty chord.
TKeyChord ParseKeyChord(const std::string& Text);
extern TKeyChord CheatChord;

// ---- Shell state -----------------------------------------------------------

extern int32_t KeyUp, KeyDown, KeyRight, KeyLeft, KeyPause;
extern bool Running;
extern TGameState GameState;
extern int32_t StateEntryClock;
extern bool Leaving;
extern int32_t LeaveClock;
extern int32_t FrameStartTick;
extern int32_t FrameMs;
extern int32_t GameClock;
// Game milliseconds the clock still owes (or has run ahead) from rounding
// its steps, within half a millisecond either way.
extern double ClockCarry;
extern float TimeScale;
extern int32_t FpsCount, FpsLastTick;
extern float MouseFX, MouseFY;
extern bool CheatMode;
extern TGameMode GameMode;
extern int32_t LevelIndex;
extern TMusic* MusicHandle;
extern bool BannerShown;
extern std::string BannerText;
extern int32_t BannerClock;
extern TBitmapFont GameFont;
extern std::array<std::string, 3> ModeNames;

// ---- Screen variables --------------------------------------------------------

// The mouse is over the title menu's Start or Quit button.
extern bool StartHover, QuitHover;
// The mode line under the mouse, -1 for none.
extern int32_t ModeHover;
// The internet table's row under the mouse that can be watched (a verified
// entry), -1 for none.
extern int32_t WatchHover;
// Why the last click on a row of the internet table played nothing, the
// table's one line until it is left; "" when it played or was not tried.
extern std::string WatchNotice;
// The title restarts the menu music when next entered: set when the title is
// left, cleared only when the opening screen is entered.
extern bool MenuMusicRestart;
// The name being typed, at most NameEntryMax characters.
constexpr size_t NameEntryMax = 10;
extern std::string NameEntry;
// The level screen's own repeat of a held arrow key (SDL's key repeat is
// off): whether the key was held at the last turn, and the tick of SysTicks
// its next step is due.
struct TKeyRepeat {
  bool Held = false;
  int64_t NextTick = 0;
};
extern TKeyRepeat RightKeyRepeat, LeftKeyRepeat;

// The shell's pictures.
extern TGfxImage ImgLoading, ImgCursor, ImgHalo, ImgBlack, ImgHighlight, ImgDeathMask, ImgMenu, ImgStart,
    ImgStartSelected, ImgQuit, ImgQuitSelected, ImgTeam, ImgGameSelect, ImgLevelSelect, ImgHiscore, ImgHiscoreOnline,
    ImgWriteName, ImgHealthBar, ImgHealthMinus, ImgCrosshair, ImgLevelArrowLeft, ImgLevelArrowRight,
    ImgLevelHintKeys, ImgLevelHintClick;
// Beside a verified entry of the internet table.
extern TGfxImage ImgSeal;

// Every shell global back to its value at program start.
void ResetShellGlobals();

// ---- Gameplay helpers ------------------------------------------------------

// The frame whose per-update amounts the rates were made to keep: 60 Hz.
constexpr int32_t ReferenceFrameMs = 16;
// The rate per 10 s of game time that gives Amount in each reference frame.
constexpr float PerReferenceFrame(float Amount) { return Amount * 10000.0f / ReferenceFrameMs; }

// The turn's step of the game clock: FrameMs x TimeScale (FrameMs clamped as
// FrameStep clamps it) plus the carry of earlier turns, rounded half to even;
// what rounding left over is carried to the next turn. So the clock counts
// the same time FrameStep moves the world by, even at turns under 1 ms. The
// step is kept in ClockStep.
void AdvanceGameClock();
// Game-clock milliseconds of this turn's step, 0..1000: the span of game
// time the world's update covers, in which a timer catches up.
extern int32_t ClockStep;
// The part of a rate per 10 s of game time that elapses in this frame. Clamps
// FrameMs into 0..1000 in place first, so a stall moves nothing further than
// one second's worth and a turn of 0 ms moves nothing.
float FrameStep(float Rate);
// True with the chance FrameStep(Rate) (at most certain): an event that
// happens Rate times per 10 s of game time, tried once a frame. One draw.
bool ChanceThisFrame(float Rate);
// The same for an event that can happen only in the last Open ms of this
// turn's step (a call gap that ended inside it): the chance of that part.
// When it happens, Ago is how many ms before now, spread over the part by
// the same draw.
bool ChanceInStep(float Rate, int32_t Open, int32_t& Ago);
// A timer that keeps its phase at any frame length. Returns how many times
// Interval ms of game clock came round since Last within this turn's step
// (ClockStep), oldest first, and moves Last on to the last of them; the k-th
// of N happened ClockSince(Last) + (N - 1 - k) x Interval ms ago. A timer
// that was due before the step began (not asked while a trigger rested, or
// waiting on something else) fires once, now, and restarts its phase from
// now: a rest never turns into a burst. The bound: the step is at most
// 1000 ms, so at most 1000 / Interval times a turn, and never more than
// TimerMostDue (then the phase restarts from now too).
int32_t TimesDue(int32_t& Last, int32_t Interval);
// The shortest interval the rules time (a flow's 16 ms) comes round 62 times
// in the longest step; no timer fires more often in one turn.
constexpr int32_t TimerMostDue = 64;
// Where a timer restarts from a moment that has passed: Due when it fell
// within this turn's step, its start included (its phase kept), else now
// (it waited on something else).
int32_t PhaseFrom(int32_t Due);
// Heading from one point to another, 0..2pi: 0 toward the top of the screen,
// pi/2 toward the right. Y arguments are top-down screen fractions.
float HeadingAngle(float FromX, float FromY, float ToX, float ToY);
// Milliseconds as "mm:ss:hh" (minutes not limited to two digits).
std::string FormatTime(int32_t Ms);
// Game-clock milliseconds since Then, wrapping as the clock does.
int32_t ClockSince(int32_t Then);

// ---- Randomness --------------------------------------------------------------
// The world's one random generator. It is seeded once at start-up from the
// wall clock, and every round start reseeds it with a round seed, so a round
// replays exactly from its seed and its input.

// 0 .. N - 1, uniform; 0 when N <= 0.
int32_t Random(int32_t N);
void SeedRandom(uint32_t Seed);
// Seeds the generator from the wall clock; once, at start-up.
void SeedRandomFromClock();
// The seed of the round being played.
extern uint32_t RoundSeed;
// The round start: draws a new RoundSeed (or takes the one given to
// SetNextRoundSeed) and reseeds the generator with it.
void StartRoundRandom();
// Makes the next StartRoundRandom use Seed instead of drawing one (replays, tests).
void SetNextRoundSeed(uint32_t Seed);
// Where the generator stands, for a fingerprint of the world; draws nothing.
uint64_t RandomPosition();
// Everything of the generator a round start moves: its position, the round
// seed and a seed waiting for the next round. Kept across a watched
// recording, which plays with its own seed.
struct TRandomKeep {
  uint64_t Position = 0;
  uint32_t RoundSeed = 0;
  bool NextGiven = false;
  uint32_t NextSeed = 0;
};
TRandomKeep KeepRandom();
void RestoreRandom(const TRandomKeep& Keep);
