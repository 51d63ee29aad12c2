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
// The mode's per-frame round work (timing, enemy spawning, bonus drops); the
// last step of the player's update.
void RoundTick();
