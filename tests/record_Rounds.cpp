// record_rounds: plays the regression suite's rounds through the real game
// with the recorder on, from a game folder (its "Wyrd.cfg" and data):
//   record_rounds NAME OUTFILE [ATTEMPT]
// A scripted player (it aims at the nearest enemy, fires, keeps away from the
// crowd and walks to the bonuses) plays on a clock whose turns vary in length
// as a real one's do, entering each round through the level screen as a
// player does. The recorded round is copied to OUTFILE; its statistics and
// what happened in it go to standard output. When the round lacks what it is
// kept for (a nuke, a level unlock, ...) the exit code is 3, and the next
// ATTEMPT plays it on another seed. scripts/record-replays runs it.
#include "enemies/unt_Ennemy.h"
#include "game/unt_Game.h"
#include "game/unt_GameGlobals.h"
#include "game/unt_Replay.h"
#include "platform/wrp_System.h"
#include "world/unt_Bonus.h"
#include "world/unt_Player.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct TRound {
  TGameMode Mode;
  int32_t Level;
  uint32_t Seed;
  int32_t PauseAtMs;  // round time of a pause of PauseMs, -1 none
  int32_t PauseMs;
  int32_t GiveUpAtMs; // round time of Escape, -1 never
  bool SeekBonuses;
};

// What the kept round must hold; a round without it is played again on the next seed.
constexpr uint32_t hoPause = 1, hoSlowMotion = 2, hoNuke = 4, hoDeath = 8, hoUnlock = 16;

struct TScenario {
  const char* Name;
  bool Mist;
  uint32_t Holds;
  // Rounds played in order in one run; only the last is kept, so it starts
  // after the ones before, which every round start leaves behind (bonuses,
  // call timers, the player's state): the playback, alone, must agree.
  std::vector<TRound> Rounds;
};

const TScenario Scenarios[] = {
    // Survives past the script's level unlock with a pause on the way, then gives up.
    {"arcade-graveyard", false, hoPause | hoDeath | hoUnlock, {{gmArcade, 0, 1001, 8000, 3000, 92000, true}}},
    // Walks to every bonus until the crowd wins: a nuke picked up on the way.
    {"survival-crypt", true, hoNuke | hoDeath, {{gmSurvival, 3, 3003, -1, 0, 150000, true}}},
    // Two minutes of time attack on the graveyard, walking to the bonuses: a slow motion among them.
    {"timeattack-slowmotion", false, hoSlowMotion, {{gmTimeAttack, 0, 4004, -1, 0, -1, true}}},
    // After a survival round, a time-attack round that must not see what it left.
    {"timeattack-pumpkins",
     false,
     hoPause | hoDeath,
     {{gmSurvival, 1, 2002, -1, 0, 21000, true}, {gmTimeAttack, 1, 2112, 5000, 1500, 30000, false}}},
};

const TScenario* Current = nullptr;
size_t RoundNo = 0;
bool InRound = false;
bool Done = false;
uint32_t Now = 0;
int32_t Turn = 0;
uint32_t Attempt = 0; // added to the kept round's seed

// What the kept round held, reported at the end.
bool SawPause = false, SawSlowMotion = false, SawNuke = false, SawUnlock = false;
std::vector<TBonus> LastBonuses;
int32_t UnlockedAtStart = 0;

int32_t UnlockedCount() {
  int32_t N = 0;
  for (uint8_t U : UnlockedLevels)
    N += U != 0;
  return N;
}

// Turns of 8 to 27 ms with a stall of 70 ms now and then, as a busy machine gives.
uint32_t TurnLength(int32_t T) {
  const uint32_t H = static_cast<uint32_t>(T) * 2654435761u;
  return (H >> 28) == 7 && T % 13 == 0 ? 70 : 8 + (H >> 16) % 20;
}

void Key(TScriptedInput& In, int32_t Code, bool Held) { In.Keys[static_cast<size_t>(Code)] = Held ? 1 : 0; }

void NoteWhatHappened() {
  if (RoundNo + 1 != Current->Rounds.size())
    return;
  SawPause = SawPause || Paused;
  SawSlowMotion = SawSlowMotion || TimeScale < 1.0f;
  SawUnlock = SawUnlock || UnlockedCount() > UnlockedAtStart;
  // A nuke gone from the field before its time, with the player on it, was picked up.
  for (const TBonus& Was : LastBonuses) {
    if (Was.Kind != bkNuke || ClockSince(Was.SpawnClock) >= BonusKinds[bkNuke].Lifetime)
      continue;
    bool Still = false;
    for (const TBonus& B : Bonuses)
      Still = Still || (B.SpawnClock == Was.SpawnClock && B.Kind == Was.Kind);
    if (!Still && std::hypot(Was.X - Player.Body.X, Was.Y - Player.Body.Y) < 0.15f)
      SawNuke = true;
  }
  LastBonuses = Bonuses;
}

void Steer(TScriptedInput& In, const TRound& R) {
  const int32_t W = Settings.ScreenWidth, H = Settings.ScreenHeight;
  const float PX = Player.Body.X, PY = Player.Body.Y;
  // Aim at the nearest enemy on the field, or sweep round the player.
  float AimX = 0.5f + 0.3f * std::sin(Turn * 0.03f), AimY = 0.5f - 0.3f * std::cos(Turn * 0.03f);
  float Nearest = 1e9f;
  float AwayX = 0, AwayY = 0;
  for (const TEnemy& E : Enemies) {
    if (E.Dying || E.X <= 0 || E.X >= 1 || E.Y <= 0 || E.Y >= 1)
      continue;
    const float D = std::hypot(E.X - PX, E.Y - PY);
    if (D < Nearest) {
      Nearest = D;
      AimX = E.X;
      AimY = 1 - E.Y;
    }
    if (D < 0.3f && D > 0) {
      AwayX += (PX - E.X) / (D * D);
      AwayY += (PY - E.Y) / (D * D);
    }
  }
  In.MouseX = static_cast<int32_t>(W * AimX);
  In.MouseY = static_cast<int32_t>(H * AimY);
  In.MouseButtons = 1;
  // Walk to the nearest bonus, else away from the crowd, drawn back to the middle.
  float GoX = AwayX + (0.5f - PX) * 4, GoY = AwayY + (0.5f - PY) * 4;
  if (R.SeekBonuses) {
    float Best = 1e9f;
    for (const TBonus& B : Bonuses) {
      const float D = std::hypot(B.X - PX, B.Y - PY);
      if (D < Best && B.X > 0.05f && B.X < 0.95f && B.Y > 0.05f && B.Y < 0.95f) {
        Best = D;
        GoX = B.X - PX;
        GoY = B.Y - PY;
      }
    }
  }
  const float Dead = 0.02f;
  Key(In, KeyLeft, GoX < -Dead);
  Key(In, KeyRight, GoX > Dead);
  Key(In, KeyDown, GoY < -Dead);
  Key(In, KeyUp, GoY > Dead);
}

void PlayTurn(int32_t T, TScriptedInput& In) {
  Turn = T;
  const uint32_t Length = TurnLength(T);
  In.Readings = {Now, Now + Length};
  Now += Length;
  In.Keys.fill(0);
  In.MouseButtons = 0;
  if (Done) {
    In.Quit = true;
    return;
  }
  if (GameState == gsPlay) {
    InRound = true;
    const TRound& R = Current->Rounds[RoundNo];
    NoteWhatHappened();
    const int32_t RoundMs = ClockSince(RoundStartClock);
    Steer(In, R);
    if (R.PauseAtMs >= 0 && !Paused && RoundMs >= R.PauseAtMs && RoundMs < R.PauseAtMs + 500 &&
        Now - static_cast<uint32_t>(PauseToggleTick) > 1000)
      Key(In, KeyPause, true);
    // Resumed by real time: the game clock stands still while paused.
    if (Paused && Now - static_cast<uint32_t>(PauseToggleTick) > static_cast<uint32_t>(R.PauseMs))
      Key(In, KeyPause, true);
    if (R.GiveUpAtMs >= 0 && RoundMs >= R.GiveUpAtMs)
      Key(In, 27, true); // Escape
    return;
  }
  if (InRound) { // the round is over: the next one, or the end
    InRound = false;
    if (++RoundNo == Current->Rounds.size()) {
      Done = true;
      In.Quit = true;
      return;
    }
  }
  if (GameState != gsLevelSelect) {
    const TRound& R = Current->Rounds[RoundNo];
    GameMode = R.Mode;
    LevelIndex = R.Level;
    SetGameState(gsLevelSelect);
    if (RoundNo + 1 == Current->Rounds.size())
      UnlockedAtStart = UnlockedCount();
    SetNextRoundSeed(R.Seed + (RoundNo + 1 == Current->Rounds.size() ? Attempt : 0));
    return;
  }
  In.MouseButtons = 1; // choose the level: the round starts after the fade
}

} // namespace

int main(int Argc, char** Argv) {
  if (Argc != 3 && Argc != 4) {
    std::fprintf(stderr, "usage: record_rounds NAME OUTFILE [ATTEMPT]\n");
    for (const TScenario& S : Scenarios)
      std::fprintf(stderr, "  %s\n", S.Name);
    return 64;
  }
  const std::string Name = Argv[1], Out = Argv[2];
  if (Argc == 4)
    Attempt = static_cast<uint32_t>(std::strtoul(Argv[3], nullptr, 10));
  for (const TScenario& S : Scenarios)
    if (Name == S.Name)
      Current = &S;
  if (!Current) {
    std::fprintf(stderr, "record_rounds: no round called %s\n", Name.c_str());
    return 64;
  }
  SysUseScript(0, PlayTurn);
  StartModules((std::filesystem::current_path() / "wyrdhollow").string());
  Initialise();
  Settings.Mist = Current->Mist;
  StartRecording();
  MainLoop();
  StopRecording();
  if (LastRecordingFile().empty()) {
    std::fprintf(stderr, "record_rounds: nothing was recorded\n");
    return 1;
  }
  std::error_code Ec;
  std::filesystem::copy_file(LastRecordingFile(), Out, std::filesystem::copy_options::overwrite_existing, Ec);
  if (Ec) {
    std::fprintf(stderr, "record_rounds: cannot write %s: %s\n", Out.c_str(), Ec.message().c_str());
    return 1;
  }
  std::printf("%s\n", FormatRoundStats(LastRoundStats()).c_str());
  std::printf("held: pause %s, slow motion %s, nuke %s, death %s, level unlock %s\n", SawPause ? "yes" : "no",
              SawSlowMotion ? "yes" : "no", SawNuke ? "yes" : "no", Player.Health > 0 ? "no" : "yes",
              SawUnlock ? "yes" : "no");
  std::fflush(stdout);
  const uint32_t Held = (SawPause ? hoPause : 0) | (SawSlowMotion ? hoSlowMotion : 0) | (SawNuke ? hoNuke : 0) |
                        (Player.Health > 0 ? 0 : hoDeath) | (SawUnlock ? hoUnlock : 0);
  Shutdown((Held & Current->Holds) == Current->Holds ? 0 : 3);
}
