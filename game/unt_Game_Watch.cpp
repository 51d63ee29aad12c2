// Watching an entry of the internet table: its recording fetched from the
// score server, checked against the row clicked, and played in the game's
// window, with the player's own game kept whole around it.
#include "game/unt_Game.h"

#include "enemies/unt_Ennemy.h"
#include "enemies/unt_Level.h"
#include "game/unt_Replay.h"
#include "platform/wrp_Audio.h"
#include "platform/wrp_Input.h"
#include "platform/wrp_System.h"
#include "scores/unt_Hiscore.h"
#include "scores/unt_PHPScore.h"
#include "world/unt_Bonus.h"
#include "world/unt_Bullets.h"
#include "world/unt_Explosions.h"
#include "world/unt_Player.h"

#include <vector>

namespace {

// Everything of the player's game a playback overwrites: the round start,
// the world's update, the play frame and the main loop's turns.
struct TKeptGame {
  TSettings Settings;
  TGameMode GameMode = gmArcade;
  int32_t LevelIndex = 0;
  TReplaySnapshot Snapshot;
  TRandomKeep Random;
  float TimeScale = 1;
  double ClockCarry = 0;
  int32_t FrameMs = 0;
  TGameState GameState = gsOnlineScores;
  bool Leaving = false;
  int32_t LeaveClock = 0, StateEntryClock = 0;
  bool Paused = false;
  int32_t RoundStartClock = 0, LastSpawnClock = 0, LastBonusClock = 0;
  std::vector<TEnemy> Enemies;
  std::vector<TBullet> Bullets;
  std::vector<TExplosion> Explosions;
  LevelStuff CurrentLevel;
  TMusic* Music = nullptr;
  int32_t MusicVolume = -1;
  bool MenuMusicRestart = false;
  bool BannerShown = false;
  std::string BannerText;
  int32_t BannerClock = 0;
  bool CheatMode = false; // a recorded round may hold the chord
};

TKeptGame KeepGame() {
  TKeptGame K;
  K.Settings = Settings;
  K.GameMode = GameMode;
  K.LevelIndex = LevelIndex;
  K.Snapshot = TakeSnapshot();
  K.Random = KeepRandom();
  K.TimeScale = TimeScale;
  K.ClockCarry = ClockCarry;
  K.FrameMs = FrameMs;
  K.GameState = GameState;
  K.Leaving = Leaving;
  K.LeaveClock = LeaveClock;
  K.StateEntryClock = StateEntryClock;
  K.Paused = Paused;
  K.RoundStartClock = RoundStartClock;
  K.LastSpawnClock = LastSpawnClock;
  K.LastBonusClock = LastBonusClock;
  K.Enemies = Enemies;
  K.Bullets = Bullets;
  K.Explosions = Explosions;
  K.CurrentLevel = CurrentLevel;
  K.Music = MusicHandle;
  K.MusicVolume = MusicVolume();
  K.MenuMusicRestart = MenuMusicRestart;
  K.BannerShown = BannerShown;
  K.BannerText = BannerText;
  K.BannerClock = BannerClock;
  K.CheatMode = CheatMode;
  return K;
}

void RestoreGame(const TKeptGame& K) {
  Settings = K.Settings;
  GameMode = K.GameMode;
  LevelIndex = K.LevelIndex;
  RestoreSnapshot(K.Snapshot);
  RestoreRandom(K.Random);
  TimeScale = K.TimeScale;
  ClockCarry = K.ClockCarry;
  FrameMs = K.FrameMs;
  GameState = K.GameState;
  Leaving = K.Leaving;
  LeaveClock = K.LeaveClock;
  StateEntryClock = K.StateEntryClock;
  Paused = K.Paused;
  RoundStartClock = K.RoundStartClock;
  LastSpawnClock = K.LastSpawnClock;
  LastBonusClock = K.LastBonusClock;
  Enemies = K.Enemies;
  Bullets = K.Bullets;
  Explosions = K.Explosions;
  // The level's picture came with the watched round's level.
  if (LevelIndex >= 0 && LevelIndex < static_cast<int32_t>(Levels.size()))
    LoadLevel(LevelIndex);
  CurrentLevel = K.CurrentLevel;
  if (MusicHandle != K.Music) {
    StopMusic();
    MusicHandle = K.Music;
    if (MusicHandle)
      PlayMusic(MusicHandle, 1);
  }
  if (K.MusicVolume >= 0)
    SetMusicVolume(static_cast<uint8_t>(K.MusicVolume));
  MenuMusicRestart = K.MenuMusicRestart;
  BannerShown = K.BannerShown;
  BannerText = K.BannerText;
  BannerClock = K.BannerClock;
  CheatMode = K.CheatMode;
}

// The fetched round checked against the row clicked; "" when it may play,
// else the table's one line saying why not. The server names the entry in
// its headers; the recording itself says which mode and level it is of.
std::string WhyNotPlayed(const TFetchedRound& Round, const TScoreEntry& Row, TReplay& Replay) {
  int32_t Score = 0;
  const bool Same = ParseWholeInteger(Round.Score, Score) && Score == Row.Score &&
                    InternetName(Round.Name) == Row.Name;
  if (!Same)
    return "THE TABLE HAS CHANGED";
  std::string Error;
  if (!DecodeReplay(Round.Recording, Replay, Error))
    // The reader's words for a file of another format begin so.
    return Error.find("another version") != std::string::npos ? "MADE BY ANOTHER VERSION" : "RECORDING DAMAGED";
  if (!OtherRulesOrCatalogue(Replay).empty())
    return "MADE BY ANOTHER VERSION";
  if (Replay.Mode != GameMode || Replay.Level != LevelIndex)
    return "THE TABLE HAS CHANGED";
  if (Replay.Turns.empty())
    return "RECORDING DAMAGED";
  return "";
}

} // namespace

bool WatchInternetEntry(int32_t Place) {
  if (GameMode < 0 || GameMode >= ScoreModeCount || LevelIndex < 0 || LevelIndex >= ScoreLevelCount || Place < 0 ||
      Place >= ScorePlaceCount)
    return false;
  const TScoreEntry Row = InternetScores[GameMode][LevelIndex][Place];
  TFetchedRound Round;
  if (!FetchInternetRound(GameMode, LevelIndex, Place, Round)) {
    WatchNotice = "RECORDING NOT LOADED";
    return false;
  }
  TReplay Replay;
  WatchNotice = WhyNotPlayed(Round, Row, Replay);
  if (!WatchNotice.empty())
    return false;

  const TKeptGame Kept = KeepGame();
  const TWatchEnd End =
      WatchReplay(Replay, "WATCHING " + Row.Name + "  " + ResultText(Row.Score));
  RestoreGame(Kept);
  // The table again, faded in as any screen is entered; its clock goes on
  // from where the click left it.
  SetGameState(gsOnlineScores);
  // The watch's own loop ended by stopping Running: this one goes on unless
  // the game must end.
  Running = End != weGameEnds;
  return true;
}
