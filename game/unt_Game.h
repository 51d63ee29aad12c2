// unt_Game: start-up, the main loop, the screen states and shut-down.
#pragma once

#include "game/unt_GameGlobals.h"

#include <cstdint>
#include <string>

// The modules' own start-up sections, in order: the game folder's lock (a second
// copy of the game in the folder ends with ExitFolderBusy), the archive, the network and
// the score-server location, the log, then this module's globals.
void StartModules(const std::string& ProgramPath);
// Their closing sections, in the reverse order.
void StopModules();

void Initialise();
void MainLoop();
// The end of a main-loop turn: the scripted clock steps on and the turn's
// length is measured for the next one.
void FinishTurn();
void SetGameState(TGameState State);
void ShowBanner(const std::string& Text);
// Where the banner stands at the clock value Now (a paused round holds it).
void DrawBanner(int32_t Now = GameClock);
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
// The name screen's pad cursor back to its first letter, hidden until the pad is used.
void ResetPadNaming();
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
extern int32_t PauseSavedStep;  // ClockStep of the turn the pause began in
extern int64_t PauseToggleTick; // real ticks of the last pause toggle
extern int32_t RoundStartClock;
// The game clock at every round start, so a round plays the same whatever
// came before it. Far past every interval and lifetime of the rules (the
// longest, a bonus's 15 s), so stamps left at 0 read as long ago and no
// "since" comes out negative; far below the wrap, so a round may last
// weeks.
constexpr int32_t RoundClockStart = 1'000'000;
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

// ---- Recorded rounds ------------------------------------------------------------

struct TReplay;
struct TReplayStats;

// Every round played (not watched) is recorded in memory. From now on each
// is also written to "replays/" beside the game, named by date, mode and
// level, and kept as "replays/last.wyrdrec" too.
void StartRecording();
// Finishes a round still being recorded (written when files are on), and
// writes no more files.
void StopRecording();
// The file the last recorded round went to; "" before the first.
const std::string& LastRecordingFile();
// The recording of the last round played, as a file would hold it; "" before
// the first. Each round's replaces the one before.
const std::string& LastRoundRecording();
// The statistics of the last round recorded or played back, at its end.
const TReplayStats& LastRoundStats();

// The shell's moments, for the recorder and the playback: the round start
// (before anything of it), the round left for another state, the turn's input
// read, and the turn over.
void ReplayRoundStarting();
void ReplayRoundLeaving();
void ReplayTurnInput();
void ReplayTurnEnded();

// A run that watches recordings: before Initialise, which then opens the
// first one's screen size and mist; headless picks SDL's dummy drivers, the
// software renderer and no sound. Such a run writes none of the player's files.
void PrepareReplayRun(const TReplay& First, bool Headless);
bool WatchingReplays();
// False for a turn of a watched recording that is played but not shown:
// the next turn is due already.
bool ReplayDrawsThisTurn();
void EndReplayRun();
// Initialise's part: the settings file's values replaced as the run needs.
void ApplyReplaySettings();
// Plays one recording from its snapshot through the main loop, paced to real
// time over Speed (0: as fast as it goes), and gives the round's statistics
// at its end. False when the window was closed during it.
bool PlayReplay(const TReplay& Replay, double Speed, TReplayStats& Stats);

// A playback judging a claim: from now on (PrepareReplayRun clears it) a
// round whose length (RoundLengthMs) passes Ms stops there. Negative: no limit.
void LimitReplayLength(int32_t Ms);
// Why the last PlayReplay's recording is not one whole round as the game
// records a round it sends: the round ran past the limit, turns follow the
// round's end (the play state left, two seconds after a death or a
// time-out), or the recording ends while the round goes on. Empty when none.
const std::string& ReplayOutsideItsRound();

// How a watched recording ended.
enum TWatchEnd : uint8_t { weRoundOver, weEscape, weGameEnds };
// Plays a recording inside the game, as PlayReplay does, for someone at the
// window: paced to real time (as fast as it goes on a scripted clock), with
// Banner over the round; Space pauses it, Escape ends it, the window's close
// or Alt+F4 end it and the game. Keeps nothing of the world: the caller does.
TWatchEnd WatchReplay(const TReplay& Replay, const std::string& Banner);
// The watched entry's banner, drawn by the play frame while a watch runs.
void DrawWatchBanner();

// ---- Watching an internet table's entry ------------------------------------------

// A result as the tables show it for GameMode: a time in SURVIVAL, else a score.
std::string ResultText(int32_t Value);

// Fetches the entry at Place (0 is the best) of the internet table of the
// mode and level shown, checks it against the row, and plays it; the
// player's game is kept whole around it and the table is entered again
// after it (Running false when the window was closed during it). False when
// nothing was played: WatchNotice says why.
bool WatchInternetEntry(int32_t Place);
