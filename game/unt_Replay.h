// unt_Replay: a recorded round as data: the file's format, the snapshot of
// what a round start carries over from before, the world's fingerprint and a
// round's statistics line. No video, sound or input here: the recording and
// the playback through the main loop are in unt_Game.
#pragma once

#include "enemies/unt_Ennemy.h"
#include "game/unt_GameGlobals.h"
#include "platform/wrp_System.h"
#include "world/unt_Bonus.h"
#include "world/unt_Player.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Raised whenever the bytes of the file change meaning; a reader refuses a
// newer one rather than misread it.
constexpr uint16_t ReplayFormatVersion = 2;
// Raised whenever a line of the replay regression suite changes on purpose
// (a change of the rules that plays the same input otherwise); a recording
// carries the one it was played under.
constexpr uint32_t ReplayRulesVersion = 1;
// Bounds of what a sane recording holds, so a hostile file cannot make the
// reader allocate without end.
constexpr uint32_t ReplayMaxTurns = 20'000'000;  // hours of play at the fastest frame rates
constexpr uint32_t ReplayMaxReadings = 64;        // clock readings in one turn
constexpr uint32_t ReplayMaxInputs = 1024;        // presses and releases in one turn
constexpr uint32_t ReplayMaxPads = 16;
constexpr uint32_t ReplayMaxPadControls = 256;    // axes, balls, buttons or hats of one pad
constexpr uint32_t ReplayMaxBonuses = 100'000;

// Everything of the world that a round start does not reset, as it was just
// before the round began.
struct TReplaySnapshot {
  int32_t GameClock = 0;
  int64_t PauseToggleTick = 0; // a pause toggled just before the round blocks the next 200 ms
  int32_t PauseSavedClock = 0;  // the last pause's, until this round pauses
  std::array<uint8_t, MaxTrackedLevels> UnlockedLevels{};
  float MistOffset1 = 0, MistOffset2 = 0, MistTop = 0;
  std::array<int32_t, EnemyKindCount> LastCallTimes{};
  std::vector<TBonus> Bonuses; // their Frames are the kind's, set again on restore
  TPlayer Player;              // the numbers only; no sounds or frames
};

// One main-loop turn: the input it read and every clock reading it made.
struct TReplayTurn {
  int32_t MouseX = 0, MouseY = 0;
  uint8_t MouseButtons = 0; // held: bit 0 left, 1 middle, 2 right
  uint16_t Modifiers = 0;
  std::vector<uint16_t> Keys; // codes held, ascending
  // The presses and releases of every device since the turn before, in the
  // order they came: among them the keys typed, in the order typed.
  std::vector<TSysInput> Inputs;
  std::vector<TScriptedJoystick> Pads; // the pads' held state
  std::vector<uint32_t> Readings;
};

struct TReplay {
  uint32_t Rules = ReplayRulesVersion; // the rules the round was played under
  uint64_t Catalogue = 0;              // CatalogueDigest of the levels it was played on
  uint32_t RoundSeed = 0;
  TGameMode Mode = gmArcade;
  int32_t Level = 0;
  int32_t ScreenWidth = 640, ScreenHeight = 480;
  bool Mist = false;
  TReplaySnapshot Snapshot;
  // Turn 0 is the rest of the turn that started the round: readings only.
  std::vector<TReplayTurn> Turns;
};

std::string EncodeReplay(const TReplay& Replay);
// The CRC-32 a file ends with, over all of its bytes before it.
uint32_t ReplayChecksum(const std::string& Bytes, size_t Count);
// False with a message a player can act on for a file that is not a
// recording, one from a newer game, one cut short or damaged.
bool DecodeReplay(const std::string& Bytes, TReplay& Replay, std::string& Error);
// The file read whole and decoded; the message names what went wrong.
bool ReadReplayFile(const std::string& FileName, TReplay& Replay, std::string& Error);
// ReadReplayFile for a program that judges recordings by playing them: a
// refusal starts with a fixed word, "version: " (made by a game of another
// format) or "damaged: " (anything else the reader refuses), then the file
// name as Shown and the reason.
bool ReadReplayToJudge(const std::string& Path, const std::string& Shown, TReplay& Replay, std::string& Refusal);
// Empty when the round was played under this game's rules on the level
// catalogue now loaded, else why not: a round of other rules or levels
// cannot give the same line here, however honestly it was played.
std::string OtherRulesOrCatalogue(const TReplay& Replay);
// Empty when the carried-over state is one play can leave, else why not.
// Compares with the live world as the game loaded it: the player's values
// set once at load (Acceleration, MaxSpeed, the body's and legs' sizes and
// hit sizes, the animation frame counts), and the bonuses on the field (on
// it, still, unturned, no larger than their kind, and dropped no later
// than the round start).
std::string ImplausibleCarriedState(const TReplaySnapshot& Snapshot);

// A 64-bit fingerprint of the level catalogue as loaded: every level's
// names, files, flows, script and bonus intervals, in order.
uint64_t CatalogueDigest();

// The live world's carried-over state, and back. Restoring keeps the
// loaded frames and sounds of the player and the bonus kinds.
TReplaySnapshot TakeSnapshot();
void RestoreSnapshot(const TReplaySnapshot& Snapshot);

// A 64-bit FNV-1a fingerprint of the world: player, enemies, bullets,
// explosions, bonuses, clock, slow motion, level script, progress, mist and
// the random generator's position. Drawing never enters it.
uint64_t WorldHash();

struct TReplayStats {
  TGameMode Mode = gmArcade;
  int32_t Level = 0;
  int32_t Score = 0;
  int32_t TimeMs = 0; // survived: to the death, or to the end of the recording; the round's length
  int32_t Kills = 0;
  int32_t Shots = 0;
  uint64_t Hash = 0;
  uint64_t Play = 0; // the play digest of the round to here (TPlayDigest); set by whoever followed the turns
};

// The statistics of the round in play now.
TReplayStats CurrentRoundStats();
// "ARCADE level 0 score 1234 time 01:02:03 kills 12 shots 345 world 0123456789abcdef ms 62030 play 0123456789abcdef"
std::string FormatRoundStats(const TReplayStats& Stats);
