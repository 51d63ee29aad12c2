// The round: its start, the play frame, the rules of the three modes, the
// HUD, the death iris and the end of the round.
#include "game/unt_Game.h"

#include "enemies/unt_Ennemy.h"
#include "enemies/unt_Level.h"
#include "platform/unt_Fonts.h"
#include "platform/unt_Globals.h"
#include "platform/wrp_Audio.h"
#include "platform/wrp_Graphics.h"
#include "platform/wrp_Input.h"
#include "platform/wrp_System.h"
#include "scores/unt_Hiscore.h"
#include "world/unt_Actions.h"
#include "world/unt_Bonus.h"
#include "world/unt_Bullets.h"
#include "world/unt_Explosions.h"
#include "world/unt_GameData.h"
#include "world/unt_Mist.h"
#include "world/unt_Player.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>

bool Paused = false;
int32_t PauseSavedClock = 0;
int32_t PauseSavedStep = 0;
int64_t PauseToggleTick = 0;
int32_t RoundStartClock = 0;
int32_t LastSpawnClock = 0;
int32_t LastBonusClock = 0;

namespace {

constexpr int32_t TimeAttackLimit = 120000;
constexpr int32_t SurvivalSpawnMs = 200;
constexpr int32_t DeathIrisMs = 2000;
constexpr int32_t FadeInMs = 2000;
constexpr int64_t PauseRepeatMs = 200; // real time: holding the key toggles again after it

uint8_t Smooth() { return Settings.Smoothing ? 1 : 0; }

void DrawText(const std::string& Text, float Left, float Top) { ::DrawText(Text, Smooth(), GameFont, Left, Top); }

// Three draws in this order, so a seeded round drops the same bonuses.
void DropRandomBonus() {
  const float X = static_cast<float>(Random(1000)) / 1000;
  const float Y = static_cast<float>(Random(1000)) / 1000;
  const int32_t Kind = Random(BonusKindCount);
  AddBonus(Kind, X, Y);
}

void DropBonusEvery(int32_t Interval) {
  if (Interval <= 0)
    return;
  for (int32_t N = TimesDue(LastBonusClock, Interval); N > 0; --N)
    DropRandomBonus();
}

int32_t RoundTime() { return ClockSince(RoundStartClock); }

// The music's volume at T of the round's fade-in (0 at its start, 1 at its end).
uint8_t RoundMusicVolume(float T) { return static_cast<uint8_t>(std::clamp(T, 0.0f, 1.0f) * 255); }

void TogglePause() {
  const int64_t Now = SysTicks();
  // Asked while held, the pause toggles again every PauseRepeatMs.
  if (!Actions.Pause || Now - PauseToggleTick <= PauseRepeatMs)
    return;
  PauseToggleTick = Now;
  if (Paused) {
    // Deliberate: the paused span is taken back from the game clock, so it
    // counts for no timer of the round. The update now covers the step of
    // the turn the pause began in, which the world never had.
    GameClock = PauseSavedClock;
    ClockStep = PauseSavedStep;
    Paused = false;
  } else {
    PauseSavedClock = GameClock;
    PauseSavedStep = ClockStep;
    Paused = true;
  }
}

// A level the round's script just opened reaches "status.dat" at once, so a
// crash or a kill later in the session cannot close it again. Watching a
// recording opens levels only in memory.
void SaveNewProgress(const std::array<uint8_t, MaxTrackedLevels>& Before) {
  for (size_t I = 0; I < Before.size(); ++I)
    if (Before[I] == 0 && UnlockedLevels[I] != 0) {
      if (!WatchingReplays())
        SaveProgress();
      return;
    }
}

} // namespace

void UpdateWorld() {
  const std::array<uint8_t, MaxTrackedLevels> Unlocked = UnlockedLevels;
  UpdatePlayer(); // ends with RoundTick
  SaveNewProgress(Unlocked);
  UpdateEnemies();
  UpdateBullets();
  UpdateExplosions();
  UpdateBonuses();
  if (Settings.Mist)
    UpdateMist();
  // Slow motion wears off; FrameStep scales by TimeScale itself, so slowly at first.
  TimeScale += FrameStep(0.3f);
  if (TimeScale > 1.0f)
    TimeScale = 1.0f;
}

void DrawWorld() {
  DrawLevelBackground();
  DrawFadingExplosions();
  DrawDeadEnemies();
  DrawBullets();
  DrawSprite(Player.Legs);
  DrawSprite(Player.Body);
  DrawLivingEnemies();
  DrawBonuses();
  DrawActiveExplosions();
  if (Settings.Mist)
    DrawMist();
}

void ResetRoundState() {
  Paused = false;
  PauseSavedClock = 0;
  PauseSavedStep = 0;
  PauseToggleTick = 0;
  RoundStartClock = LastSpawnClock = LastBonusClock = 0;
}

void StartRound() {
  StartRoundRandom();
  if (MusicHandle)
    StopMusic();
  LoadLevel(LevelIndex);
  LoadMusic(CurrentLevel.Music, MusicHandle);
  PlayMusic(MusicHandle, 1);
  // Not full until the fade's first frame: the music enters with the fade.
  SetMusicVolume(RoundMusicVolume(0));
  // Every round starts from one state, whatever was played, watched or
  // paused before it: the clock at one value, no pause behind it, the player
  // as loaded, no enemies, shots, bursts or bonuses, and the call timers run
  // out. A banner of the menus keeps its age across the clock's jump.
  BannerClock = static_cast<int32_t>(static_cast<uint32_t>(BannerClock) + static_cast<uint32_t>(RoundClockStart) -
                                     static_cast<uint32_t>(GameClock));
  GameClock = RoundClockStart;
  ClockStep = 0;
  Paused = false;
  PauseSavedClock = GameClock;
  PauseSavedStep = 0;
  // Long before any tick: the pause key answers from the round's first turn.
  PauseToggleTick = std::numeric_limits<int64_t>::min() / 2;
  ResetPlayer();
  RoundStartClock = GameClock;
  LastSpawnClock = GameClock;
  LastBonusClock = GameClock;
  ResetLevelScript();
  ClearEnemies();
  Bullets.clear();
  Explosions.clear();
  Bonuses.clear();
}

void PlayFrame() {
  TogglePause();
  if (!Paused)
    UpdateWorld();
  // Two seconds after the death the round ends and this turn presents no
  // frame; deciding it before the frame is begun leaves no frame half open.
  // The iris reads the game clock, which runs on during a pause.
  const bool Dead = !(Player.Health > 0);
  const int32_t SinceDeath = ClockSince(Player.DeathClock);
  if (Dead && SinceDeath >= DeathIrisMs) {
    EndRound();
    return;
  }
  if (!ReplayDrawsThisTurn())
    return;

  BeginFrame();
  DrawWorld();
  if (Paused)
    DrawTextCentred("PAUSED", Smooth(), GameFont, 0.5f, 0.5f);
  DrawHud();
  DrawWatchBanner();
  if (TimeScale < 1.0f)
    DrawText("SLOW MOTION " + std::to_string(static_cast<int32_t>(TimeScale * 100)), 0.6f, 0.93f);
  // The crosshair's centre is the aim point; the menus' arrow put its tip
  // there and its body over the hero at the start of a round.
  DrawImage(Smooth(), ImgCrosshair, Player.AimX - 0.02f, Player.AimY - 0.0266666673f, 0.04f, 0.0533333346f, 1, 1);
  if (Dead)
    DrawDeathIris(static_cast<float>(SinceDeath) / DeathIrisMs);
  // The fade-in, its music and the banner stand still while paused: the clock
  // runs on under the pause and is set back when it ends, and they go on
  // from where they stood.
  const int32_t Shown = Paused ? PauseSavedClock : GameClock;
  const int32_t SinceEntry =
      static_cast<int32_t>(static_cast<uint32_t>(Shown) - static_cast<uint32_t>(StateEntryClock));
  if (SinceEntry <= FadeInMs) {
    const float T = static_cast<float>(SinceEntry) / FadeInMs;
    DrawFade(1 - T);
    SetMusicVolume(RoundMusicVolume(T));
  }
  DrawBanner(Shown);
  EndFrame();
}

void RoundTick() {
  switch (GameMode) {
  case gmArcade:
    SpawnEnemies();
    RunLevelActions(RoundStartClock, RoundTime());
    DropBonusEvery(CurrentLevel.ArcadeBonusInterval);
    break;
  case gmSurvival:
    if (Player.Health > 0)
      Player.ElapsedMs = RoundTime();
    DropBonusEvery(CurrentLevel.SurvivalBonusInterval);
    for (int32_t N = TimesDue(LastSpawnClock, SurvivalSpawnMs); N > 0; --N)
      SpawnEnemies();
    break;
  case gmTimeAttack:
    if (Player.Health > 0)
      Player.ElapsedMs = RoundTime();
    if (Player.ElapsedMs > TimeAttackLimit) {
      // Time is up: a death without damage, so neither hurt sound nor DamagePlayer.
      Player.ElapsedMs = TimeAttackLimit;
      Player.Health = 0;
      Player.DeathClock = GameClock;
      PlaySample(Player.DeathSound, 0);
    }
    SpawnEnemies();
    RunLevelActions(RoundStartClock, RoundTime());
    DropBonusEvery(CurrentLevel.TimeAttackBonusInterval);
    break;
  }
}

int32_t RoundResult() { return GameMode == gmSurvival ? Player.ElapsedMs : Player.Score; }

void EndRound() {
  if (ScoreServerOK || ScoreQualifies(GameMode, LevelIndex, RoundResult()))
    SetGameState(gsNameEntry);
  else
    SetGameState(gsLocalScores);
}

void DrawHud() {
  DrawHealthBar(Player.Health / 100, 0.01f, 0.01f);
  switch (GameMode) {
  case gmArcade:
    DrawText("SCORE:" + std::to_string(Player.Score), 0.51f, 0.02f);
    break;
  case gmSurvival:
    DrawText("TIME:" + FormatTime(Player.ElapsedMs), 0.51f, 0.02f);
    break;
  case gmTimeAttack:
    DrawText(FormatTime(TimeAttackLimit - Player.ElapsedMs), 0.72f, 0.02f);
    DrawText("SCORE:" + std::to_string(Player.Score), 0.34f, 0.02f);
    break;
  }
  DrawWeaponIcon();
}

void DrawHealthBar(float Fraction, float Left, float Top) {
  DrawImage(Smooth(), ImgHealthBar, Left, Top, 0.3f, 0.0461400002f, 1, 1);
  // The lost part hangs from the right end of the bar's inner area and grows leftward.
  const float Lost = (1 - Fraction) * 0.29246153846153846f;
  DrawImage(Smooth(), ImgHealthMinus, Left + 0.003f + 0.3f - Lost - 0.0057692307692307692f,
            Top + 0.0057692307692307692f - 0.001f, Lost, 0.0403707698f, 1, 1);
}

void DrawWeaponIcon() {
  const int32_t W = Player.CurrentWeapon;
  if (W >= 0 && W < static_cast<int32_t>(BulletKinds.size()))
    DrawImage(Smooth(), BulletKinds[W].Icon, 0.01f, 0.85f, 0.2f, 0.2f, 1, 1);
}

void DrawDeathIris(float T) {
  const float S = std::clamp((1 - T) * 5, 0.0f, 5.0f);
  const float H = S / 2;
  DrawImage(Smooth(), ImgDeathMask, 0.5f - H, 0.5f - H, S, S, 1, 1);
  // While the mask is larger than the screen these bands lie outside it.
  DrawImage(Smooth(), ImgBlack, 0, -0.01f, 1, 0.51f - H, 1, 1);
  DrawImage(Smooth(), ImgBlack, 0, 0.5f + H, 1, 0.5f - H, 1, 1);
  DrawImage(Smooth(), ImgBlack, 0, 0.5f - H, 0.5f - H, S, 1, 1);
  DrawImage(Smooth(), ImgBlack, 0.5f + H, 0.5f - H, 0.5f - H, S, 1, 1);
}
