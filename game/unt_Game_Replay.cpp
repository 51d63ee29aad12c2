// Recorded rounds in the game: recording every round a player plays, and
// playing a recording back through the real main loop and handlers.
#include "game/unt_Game.h"

#include "game/unt_Claim.h"
#include "game/unt_Controls.h"
#include "game/unt_Replay.h"
#include "platform/unt_Fonts.h"
#include "platform/unt_Globals.h"
#include "platform/wrp_Graphics.h"
#include "platform/wrp_Input.h"
#include "platform/wrp_System.h"
#include "textfiles/tqx_TextFileLib.h"
#include "world/unt_Actions.h"
#include "world/unt_Bonus.h"
#include "world/unt_Mist.h"
#include "world/unt_Player.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

namespace {

constexpr const char* ReplayFolder = "replays";
constexpr const char* LastReplayFile = "replays/last.wyrdrec";
constexpr uint16_t EscapeKey = 27;

// Every round the player plays is recorded in memory, so the score server
// can be sent the round behind a result; files only when asked for.
struct TRecorder {
  bool Files = false; // each round also to "replays/"
  bool InRound = false;
  TReplay Replay;        // the round being recorded, emptied as it ends
  std::string LastBytes; // the last round's recording, replaced by the next
  std::string LastFile;
  TPlayDigest Play;
};

struct TPlayback {
  bool Run = false;     // this run watches recordings: no player files are written
  bool Active = false;  // a recording is being played now
  bool Headless = false;
  const TReplay* Replay = nullptr;
  double Speed = 1;
  uint32_t RealStart = 0;
  size_t TurnsDone = 0;
  bool DrawTurn = true; // the turn in play is shown
  bool Ended = false;
  bool Aborted = false;
  // Play settings of the first recording, for the video start.
  int32_t ScreenWidth = 640, ScreenHeight = 480;
  bool Mist = false;
  // A recording watched from the internet table: Space pauses it, Escape
  // ends it, the window's close ends the game; the banner names the entry.
  bool Watch = false;
  bool Back = false; // Escape: back to the table
  bool WatchPaused = false;
  uint32_t PausedAt = 0; // real ticks
  std::string Banner;
  // Judging a claim: the length the round may reach, and why the playback
  // stopped short of the recording's end or left turns of it unplayed.
  int32_t LimitMs = -1;
  bool RoundOver = false; // the round ended itself (death, time-out): the play state was left
  std::string Overrun;
  TPlayDigest Play;
};

TRecorder Rec;
TPlayback Pb;
TReplayStats EndStats;

void RecordTick(uint32_t Reading) {
  std::vector<uint32_t>& R = Rec.Replay.Turns.back().Readings;
  // A turn with more readings than a file may hold could never be played back
  // as it was; the round is dropped instead of recorded wrong.
  if (R.size() >= ReplayMaxReadings) {
    std::fprintf(stderr, "Wyrdhollow: this round makes too many clock readings in a turn to record\n");
    Rec.InRound = false;
    SysObserveTicks(nullptr);
    return;
  }
  R.push_back(Reading);
}

const char* ModeFileName(TGameMode Mode) {
  return Mode == gmSurvival ? "survival" : Mode == gmTimeAttack ? "timeattack" : "arcade";
}

std::string NewReplayName(const TReplay& R) {
  const std::time_t Now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm Local{};
  localtime_r(&Now, &Local);
  char Date[32];
  std::strftime(Date, sizeof Date, "%Y-%m-%d_%H%M%S", &Local);
  const std::string Base = std::string(ReplayFolder) + "/" + Date + "_" + ModeFileName(R.Mode) + "_level" +
                           std::to_string(R.Level);
  std::string Name = Base + ".wyrdrec";
  std::error_code Ec;
  for (int32_t N = 2; std::filesystem::exists(Name, Ec); ++N)
    Name = Base + "-" + std::to_string(N) + ".wyrdrec";
  return Name;
}

// The round being recorded is over (or the program ends in it): to its file.
void FinishRecordedRound() {
  if (!Rec.InRound)
    return;
  Rec.InRound = false;
  SysObserveTicks(nullptr);
  EndStats = CurrentRoundStats();
  Rec.Play.Add(EndStats.Hash);
  EndStats.Play = Rec.Play.Value();
  Rec.Replay.RoundSeed = RoundSeed;
  Rec.LastBytes = EncodeReplay(Rec.Replay);
  Rec.Replay.Turns.clear();
  if (!Rec.Files)
    return;
  const std::string& Bytes = Rec.LastBytes;
  std::error_code Ec;
  std::filesystem::create_directories(ReplayFolder, Ec);
  const std::string Name = NewReplayName(Rec.Replay);
  if (!FileWriteWhole(Name, Bytes) || !FileWriteWhole(LastReplayFile, Bytes)) {
    std::fprintf(stderr, "Wyrdhollow: cannot write the recorded round to %s\n", Name.c_str());
    return;
  }
  Rec.LastFile = Name;
}

void EndPlayback() {
  if (Pb.Ended)
    return;
  Pb.Ended = true;
  EndStats = CurrentRoundStats();
  Pb.Play.Add(EndStats.Hash);
  EndStats.Play = Pb.Play.Value();
  Running = false;
}

// A paused watch shows the world where it stands, redrawn now and then so a
// window uncovered meanwhile does not stay blank. Drawing moves nothing.
constexpr uint32_t PausedRedrawMs = 30;

void DrawPausedWatch() {
  BeginFrame();
  DrawWorld();
  DrawHud();
  DrawWatchBanner();
  DrawTextCentred("PAUSED", Settings.Smoothing ? 1 : 0, GameFont, 0.5f, 0.5f);
  EndFrame();
}

// What the person at the window did since the last look; true when the
// playback stops here. Their presses never reach the recorded round.
bool WatcherStops() {
  if (!Pb.Watch) {
    Pb.Aborted = SysRealQuitPending();
    return Pb.Aborted;
  }
  std::vector<TSysInput> Real;
  Pb.Aborted = SysRealInputs(Real);
  // The pad's Back and Start do what they do in a round: Escape and pause.
  for (const TSysInput& E : Real) {
    if ((E.Device != sdKeyboard && E.Device != sdPad) || !E.Down)
      continue;
    const bool Pad = E.Device == sdPad;
    if (Pad ? E.Button == pbBack : E.Button == EscapeKey)
      Pb.Back = true;
    if (Pad ? E.Button == pbStart : E.Button == KeyPause) {
      Pb.WatchPaused = !Pb.WatchPaused;
      if (Pb.WatchPaused)
        Pb.PausedAt = SysRealTicks();
      else
        Pb.RealStart += SysRealTicks() - Pb.PausedAt; // the pause is no part of the round's pace
    }
  }
  return Pb.Aborted || Pb.Back;
}

void PlaybackTurn(int32_t Turn, TScriptedInput& In) {
  // The main loop's turn 0 is the recording's turn 1: its turn 0 finished the round start.
  const size_t Index = static_cast<size_t>(Turn) + 1;
  if (Index >= Pb.Replay->Turns.size()) {
    In.Quit = true; // not reached: the playback stops after the last turn
    return;
  }
  const std::vector<TReplayTurn>& Turns = Pb.Replay->Turns;
  const TReplayTurn& T = Turns[Index];
  In.Readings = T.Readings;
  Pb.DrawTurn = true;
  if (Pb.Headless && Pb.Speed <= 0)
    return;
  // Paced to real time: a turn starts when as much real time has passed as
  // the recording's clock had, over the speed.
  const std::vector<uint32_t>& First = Turns[0].Readings;
  auto DueOf = [&First](const TReplayTurn& Of) {
    if (Pb.Speed <= 0 || Of.Readings.empty() || First.empty())
      return 0.0;
    return static_cast<double>(Of.Readings[0] - First[0]) / Pb.Speed;
  };
  const double Due = DueOf(T);
  for (;;) {
    if (!Pb.Headless && WatcherStops()) {
      In.Quit = true;
      return;
    }
    if (Pb.WatchPaused) {
      DrawPausedWatch();
      SysDelay(PausedRedrawMs);
      continue;
    }
    const uint32_t Real = SysRealTicks() - Pb.RealStart;
    if (Real >= Due)
      break;
    SysDelay(static_cast<uint32_t>(std::min(Due - Real, 10.0)));
  }
  // A turn whose next is due already is played but not shown: a recording
  // denser than the display, or a display that cannot keep up, shows the
  // last turn of each frame and keeps the pace it was played at.
  if (Pb.Speed > 0 && Index + 1 < Turns.size()) {
    const uint32_t Real = SysRealTicks() - Pb.RealStart;
    Pb.DrawTurn = Real < DueOf(Turns[Index + 1]);
  }
}

} // namespace

void StartRecording() { Rec.Files = true; }

const std::string& LastRecordingFile() { return Rec.LastFile; }

const std::string& LastRoundRecording() { return Rec.LastBytes; }

const TReplayStats& LastRoundStats() { return EndStats; }

void ReplayRoundStarting() {
  if (Pb.Active)
    return;
  FinishRecordedRound();
  // A round that cannot be recorded leaves no recording, never the one before.
  Rec.LastBytes.clear();
  Rec.InRound = true;
  TReplay& R = Rec.Replay;
  R = TReplay();
  R.Mode = GameMode;
  R.Level = LevelIndex;
  R.ScreenWidth = Settings.ScreenWidth;
  R.ScreenHeight = Settings.ScreenHeight;
  R.Mist = Settings.Mist;
  R.Catalogue = CatalogueDigest();
  R.Turns.emplace_back();
  Rec.Play = TPlayDigest();
  SysObserveTicks(RecordTick);
}

void ReplayRoundLeaving() {
  if (Pb.Active) {
    Pb.RoundOver = !Pb.Ended;
    EndPlayback();
  }
  FinishRecordedRound();
}

void ReplayTurnInput() {
  if (Pb.Active) {
    // The recorded actions stand for the devices, which the round never reads.
    if (Pb.TurnsDone < Pb.Replay->Turns.size())
      Actions = Pb.Replay->Turns[Pb.TurnsDone].Actions;
    return;
  }
  ReadRoundActions();
  if (!Rec.InRound)
    return;
  if (Rec.Replay.Turns.size() >= ReplayMaxTurns) {
    std::fprintf(stderr, "Wyrdhollow: this round is too long to record\n");
    Rec.InRound = false;
    SysObserveTicks(nullptr);
    return;
  }
  TReplayTurn T;
  T.Actions = Actions;
  Rec.Replay.Turns.push_back(std::move(T));
}

void ReplayTurnEnded() {
  if (Rec.InRound)
    Rec.Play.Add(WorldHash());
  if (!Pb.Active)
    return;
  ++Pb.TurnsDone;
  if (Pb.Ended)
    return;
  Pb.Play.Add(WorldHash());
  // Stopped at once: a recording that runs on costs its judge no more than the claim.
  if (Pb.LimitMs >= 0 && RoundLengthMs() > Pb.LimitMs) {
    Pb.Overrun = "the round runs past the claimed " + std::to_string(Pb.LimitMs) + " ms";
    EndPlayback();
    return;
  }
  // The game waits out every turn of a round until the clock moves, so a
  // turn of no time was put in afterwards: with the actions it carries it
  // would make another play of the same round, escaping the copy check.
  if (Pb.LimitMs >= 0 && GameState == gsPlay && FrameMs <= 0) {
    Pb.Overrun = "turn " + std::to_string(Pb.TurnsDone) + " of the round takes no time";
    EndPlayback();
    return;
  }
  if (Pb.TurnsDone >= Pb.Replay->Turns.size())
    EndPlayback();
}

void LimitReplayLength(int32_t Ms) { Pb.LimitMs = Ms; }

const std::string& ReplayOutsideItsRound() { return Pb.Overrun; }

void StopRecording() {
  FinishRecordedRound();
  Rec.Files = false;
}

void PrepareReplayRun(const TReplay& First, bool Headless) {
  Pb = TPlayback();
  Pb.Run = true;
  Pb.Headless = Headless;
  Pb.ScreenWidth = First.ScreenWidth;
  Pb.ScreenHeight = First.ScreenHeight;
  Pb.Mist = First.Mist;
  if (Headless)
    SysUseDummyDrivers();
}

bool WatchingReplays() { return Pb.Run || Pb.Active; }

bool ReplayDrawsThisTurn() { return !Pb.Active || Pb.DrawTurn; }

void EndReplayRun() { Pb = TPlayback(); }

void ApplyReplaySettings() {
  if (!Pb.Run)
    return;
  Settings.ScreenWidth = Pb.ScreenWidth;
  Settings.ScreenHeight = Pb.ScreenHeight;
  Settings.Mist = Pb.Mist;
  // Watching sends nothing anywhere.
  Settings.ScoreServerEnabled = false;
  if (Pb.Headless) {
    Settings.Fullscreen = false;
    Settings.Renderer = rdSoftware;
    Settings.SoundOutput = 0;
  }
}

bool PlayReplay(const TReplay& R, double Speed, TReplayStats& Stats) {
  Pb.Active = true;
  Pb.Replay = &R;
  Pb.Speed = Speed;
  Pb.TurnsDone = 1;
  Pb.Ended = false;
  Pb.Aborted = false;
  Pb.RoundOver = false;
  Pb.Overrun.clear();
  Pb.Play = TPlayDigest();
  // The play settings that change the world; the window stays as it opened,
  // since the world sees the mouse only as a fraction of the screen.
  Settings.ScreenWidth = R.ScreenWidth;
  Settings.ScreenHeight = R.ScreenHeight;
  Settings.Mist = R.Mist;
  GameMode = R.Mode;
  LevelIndex = R.Level;
  SysPushScript(0, PlaybackTurn);
  ClearActions();
  SysScriptedInput()->Readings = R.Turns[0].Readings;
  Pb.RealStart = SysRealTicks();
  SetNextRoundSeed(R.RoundSeed);
  SetGameState(gsPlay);
  FinishTurn();
  Pb.Play.Add(WorldHash());
  if (R.Turns.size() <= 1)
    EndPlayback();
  else
    MainLoop();
  EndPlayback(); // the stats of where it stopped, when the window was closed
  if (Pb.Overrun.empty() && Pb.RoundOver && Pb.TurnsDone < R.Turns.size())
    Pb.Overrun = std::to_string(R.Turns.size() - Pb.TurnsDone) + " turns follow the round's end";
  if (Pb.Overrun.empty() && !Pb.RoundOver && !Pb.Aborted)
    Pb.Overrun = "the recording ends before its round does";
  Pb.Active = false;
  Pb.Replay = nullptr;
  SysPopScript();
  PollInput(piMouse);
  PollInput(piKeyboard);
  InitJoysticks(); // the devices again, not the recording's
  Stats = EndStats;
  return !Pb.Aborted;
}

void DrawWatchBanner() {
  if (Pb.Active && Pb.Watch)
    // Below the HUD's line, clear of the health bar.
    DrawTextCentred(Pb.Banner, Settings.Smoothing ? 1 : 0, GameFont, 0.5f, 0.08f);
}

TWatchEnd WatchReplay(const TReplay& R, const std::string& Banner) {
  const TReplayStats Kept = EndStats;
  // On a scripted clock nothing waits and nobody is at the window.
  const bool Scripted = SysScriptedInput() != nullptr;
  Pb.Watch = true;
  Pb.Back = false;
  Pb.WatchPaused = false;
  Pb.Banner = Banner;
  Pb.Headless = Scripted;
  TReplayStats Stats;
  const bool Finished = PlayReplay(R, Scripted ? 0 : 1, Stats);
  const bool Back = Pb.Back;
  Pb.Watch = Pb.Back = Pb.WatchPaused = false;
  Pb.Headless = false;
  Pb.Banner.clear();
  EndStats = Kept;
  return !Finished ? weGameEnds : Back ? weEscape : weRoundOver;
}
