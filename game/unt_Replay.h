// unt_Replay: a recorded round as data: the file's format, the world's
// fingerprint and a round's statistics line. No video, sound or input here:
// the recording and the playback through the main loop are in unt_Game.
#pragma once

#include "enemies/unt_Ennemy.h"
#include "game/unt_GameGlobals.h"
#include "platform/wrp_System.h"
#include "world/unt_Actions.h"
#include "world/unt_Bonus.h"
#include "world/unt_Player.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Raised whenever the bytes of the file change meaning; a reader refuses a
// newer one rather than misread it.
constexpr uint16_t ReplayFormatVersion = 3;
// Raised whenever a line of the replay regression suite changes on purpose
// (a change of the rules that plays the same input otherwise); a recording
// carries the one it was played under.
constexpr uint32_t ReplayRulesVersion = 2;
// Bounds of what a sane recording holds, so a hostile file cannot make the
// reader allocate without end: a decoded turn of three readings takes about
// 70 bytes, so the turns of a file stay under about 300 MB.
constexpr uint32_t ReplayMaxTurns = 4'000'000;   // over 4 hours at 240 turns a second
constexpr uint32_t ReplayMaxReadings = 64;       // clock readings in one turn
constexpr uint32_t ReplayMaxInflated = 64 << 20; // bytes of the turns before deflating


// One main-loop turn: the round's actions and every clock reading it made.
struct TReplayTurn {
  TActions Actions;
  std::vector<uint32_t> Readings;
};

// The file (format 3), little-endian:
//   "WYRDREC" 0x1a, u16 format, u32 size of the turns inflated,
//   u32 rules, u64 catalogue digest, u8 mode, i32 level, u32 seed,
//   i32 screen width, i32 height, u8 mist, u8 daily, u32 turn count,
//   the turns deflated (zlib), u32 CRC-32 of every byte before it.
// The turns inflated: the clock as runs of turns whose readings step alike,
// then each turn's actions as what changed from the turn before. A turn
// costs at most 18 bytes of actions (1 when nothing changed, about 3 while
// only the pointer moves) and, when it starts a run of the clock, at most
// 6 + 5 per reading; deflating takes most of that away again. Measured by
// bench_Replay: a 30-minute round at 240 turns a second, the pointer moving
// every turn, with a 10-minute pause, is well under 2 MiB.
struct TReplay {
  uint32_t Rules = ReplayRulesVersion; // the rules the round was played under
  uint64_t Catalogue = 0;              // CatalogueDigest of the levels it was played on
  uint32_t RoundSeed = 0;
  TGameMode Mode = gmArcade;
  int32_t Level = 0;
  int32_t ScreenWidth = 640, ScreenHeight = 480;
  bool Mist = false;
  bool Daily = false; // a daily challenge's round (none yet)
  // Turn 0 is the rest of the turn that started the round: its readings only.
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
// A 64-bit fingerprint of the level catalogue as loaded: every level's
// names, files, flows, script and bonus intervals, in order.
uint64_t CatalogueDigest();

// A 64-bit FNV-1a fingerprint of the world's play state: player, enemies,
// bullets, explosions, bonuses, call timers, level script, clock, pause,
// slow motion and the random generator's position. What only draws (the
// mist) and what the shell keeps (the open levels) never enter it.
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
