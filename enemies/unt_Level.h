// unt_Level: the level catalogue, the current level and its script.
#pragma once

#include "platform/wrp_Graphics.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t LevelFlowCount = 33;    // slot i is kind i; only 0..17 name a kind
constexpr int32_t LevelActionCount = 1025; // "Action_0" .. "Action_1024"
// Progress and the score tables track 32 levels; a catalogue's further levels
// are never read.
constexpr int32_t MaxLevels = 32;

enum TLevelCommand : int32_t {
  lcNone = 0,
  lcSetEnemyFlow = 1,
  lcNextLevelAppear = 2,
};

struct TEnemyFlow {
  int32_t Interval = -1; // ms between two enemies; negative: off; 0: one per play frame
  int32_t LastSpawn = 0; // ms: the flow's last enemy, or the action that last set it
};

struct TLevelAction {
  int32_t Time = 0; // round time in ms
  TLevelCommand Command = lcNone;
  int32_t Kind = -1;
  int32_t Interval = -1;
  bool Done = false;
};

struct LevelStuff {
  std::string Name;
  std::string Bitmap;
  std::string Music;
  std::array<TEnemyFlow, LevelFlowCount> Flows{};
  std::array<TLevelAction, LevelActionCount> Actions{};
  int32_t SurvivalEnemy = 0;
  int32_t SurvivalBonusInterval = 0;
  int32_t ArcadeBonusInterval = 0;
  int32_t TimeAttackBonusInterval = 0;
};

extern std::vector<LevelStuff> Levels;
extern LevelStuff CurrentLevel;
// The current level's background, also the level screen's preview.
extern TGfxImage LevelBackground;

// Reads "data/level/levels.txt" into Levels (at most MaxLevels of them). A
// missing or empty catalogue leaves Levels empty; the file is only read.
void LoadLevels();
// One script line ("TIME 500: SETENEMYFLOW ZOMBIE, 4000"); a line that does
// not follow the format gives the empty action.
TLevelAction ParseLevelAction(const std::string& Line);
// CurrentLevel becomes a copy of Levels[Index] and its background is loaded;
// an index outside the catalogue gives an empty level.
void LoadLevel(int32_t Index);
void DrawLevelBackground();
// All flows off, all actions armed again.
void ResetLevelScript();
// Creates the enemies due now: the flows' in arcade and time attack, one of
// the survival kind in survival.
void SpawnEnemies();
// Fires the actions whose time the round has reached, once each. The round
// started at the game clock RoundStart and has run RoundTime ms; a flow set
// now keeps the beat of its line's time, and its enemies already due in
// this update come at once. Run after SpawnEnemies.
void RunLevelActions(int32_t RoundStart, int32_t RoundTime);
