// unt_Game: start-up, the main loop, the screen states and shut-down.
#pragma once

#include "game/unt_GameGlobals.h"

#include <cstdint>
#include <string>

// The modules' own start-up sections, in order: the archive, the network and
// the score-server location, the log, then this module's globals.
void StartModules(const std::string& ProgramPath);
// Their closing sections, in the reverse order.
void StopModules();

void Initialise();
void MainLoop();
void SetGameState(TGameState State);
void ShowBanner(const std::string& Text);
void DrawBanner();
void DrawFade(float Opacity);
// Saves the progress and releases everything, then ends the program through
// the closing sections. ExitCode is 0 but for a failed video start.
[[noreturn]] void Shutdown(int32_t ExitCode = 0);

// One main-loop turn's worth of the screen handlers, indexed by TGameState.
void TeamScreen();
void TitleScreen();
void ModeSelectScreen();
void LevelSelectScreen();
void PlayFrame();
void LocalScoreScreen();
void OnlineScoreScreen();
void NameEntryScreen();
// The round start of the play state.
void StartRound();
// The play frame's two halves: the world's update in its order (player,
// enemies, bullets, explosions, bonuses, mist, slow motion), and the world
// drawn under the HUD.
void UpdateWorld();
void DrawWorld();

// ---- The round ----------------------------------------------------------------

extern bool Paused;
extern int32_t PauseSavedClock; // GameClock when the pause began
extern int64_t PauseToggleTick; // real ticks of the last pause toggle
extern int32_t RoundStartClock;
extern int32_t LastSpawnClock; // last survival spawn
extern int32_t LastBonusClock; // last random bonus drop
// The round's variables back to their values at program start.
void ResetRoundState();

// The mode's rules, once per unpaused play frame as the player's update ends:
// spawning, the level script, the time limit and the random bonus drops.
void RoundTick();
// Two seconds after the death: the name entry when the result enters the
// local table or the score server answered last time, else the local table.
void EndRound();
// The result the score tables keep: the time survived in SURVIVAL, else the score.
int32_t RoundResult();
void DrawHud();
// Fraction is the health 0..1; the bar's top-left corner at (Left, Top).
void DrawHealthBar(float Fraction, float Left, float Top);
void DrawWeaponIcon();
// T is the time since the death in units of the iris's two seconds.
void DrawDeathIris(float T);
