// play_round: starts the game straight into a round, without the menus.
// Run it from the game's folder (its "Wyrd.cfg" and data are used):
//   play_round [arcade|survival|timeattack] [LEVEL] [--mist] [--shots PREFIX]
// With --shots the round is played by a script on a fixed 16 ms clock: the
// player walks and fires, bonuses and a nuke are dropped, and then it gives
// up and takes its result to the local table; frames at chosen moments are
// written as PREFIX-NAME.ppm.
#include "game/unt_Game.h"
#include "game/unt_GameGlobals.h"
#include "platform/wrp_Graphics.h"
#include "platform/wrp_System.h"
#include "enemies/unt_Ennemy.h"
#include "world/unt_Bonus.h"
#include "world/unt_Player.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

std::string ShotPrefix;
int32_t ScriptTurn = 0;
// Turn of the scripted round at which each frame is kept.
const std::map<int32_t, std::string> Shots = {
    {420, "bonuses"}, {470, "nuke"}, {1500, "hud"}, {1720, "iris"}, {1900, "name"}, {2200, "table"}};

void WriteShot() {
  const auto It = Shots.find(ScriptTurn);
  if (It == Shots.end())
    return;
  const std::vector<uint8_t> F = ReadFrame(); // blue, green, red; top row first
  const TVideoState& V = Video();
  std::ofstream Out(ShotPrefix + "-" + It->second + ".ppm", std::ios::binary);
  Out << "P6\n" << V.ScreenW << " " << V.ScreenH << "\n255\n";
  for (size_t I = 0; I + 2 < F.size(); I += 3) {
    const char Px[3] = {static_cast<char>(F[I + 2]), static_cast<char>(F[I + 1]), static_cast<char>(F[I])};
    Out.write(Px, 3);
  }
}

// Aims at the nearest living enemy (or circles the centre when there is
// none) and fires; walks short strokes round the middle of the field; drops
// one of each bonus near the player at 6 s, a nuke under it at 7.4 s, and
// gives up at 25.6 s.
void ScriptedRound(int32_t Turn, TScriptedInput& In) {
  ScriptTurn = Turn;
  const int32_t W = Settings.ScreenWidth, H = Settings.ScreenHeight;
  float AimX = 0.5f + 0.3f * std::sin(Turn * 0.02f), AimY = 0.5f - 0.3f * std::cos(Turn * 0.02f);
  float Nearest = 1e9f;
  for (const TEnemy& E : Enemies) {
    const float D = std::hypot(E.X - Player.Body.X, E.Y - Player.Body.Y);
    if (!E.Dying && !E.Spawning && D < Nearest && E.X > 0 && E.X < 1 && E.Y > 0 && E.Y < 1) {
      Nearest = D;
      AimX = E.X;
      AimY = 1 - E.Y;
    }
  }
  In.MouseX = static_cast<int32_t>(W * AimX);
  In.MouseY = static_cast<int32_t>(H * AimY);
  In.MouseButtons = Turn > 30 && Turn < 1600 ? 1 : 0; // released for the tables, where a click leaves
  In.Keys.fill(0);
  // Strokes of 0.4 s: left, down, right, up, each followed by a rest.
  const int32_t Phase = (Turn / 25) % 8;
  if (Phase % 2 == 0)
    In.Keys[Phase == 0 ? KeyLeft : Phase == 2 ? KeyDown : Phase == 4 ? KeyRight : KeyUp] = 1;
  if (Turn == 375)
    for (int32_t K = 1; K < BonusKindCount; ++K)
      AddBonus(K, Player.Body.X + 0.18f * std::cos(K * 1.2f), Player.Body.Y + 0.24f * std::sin(K * 1.2f));
  if (Turn == 462)
    AddBonus(bkNuke, Player.Body.X, Player.Body.Y);
  In.Keys[27] = Turn >= 1600 && Turn < 1700; // Escape
  // The name screen comes up with the name typed last (none), and Return
  // carves it into the local table.
  In.Keys[13] = Turn >= 1950 && Turn < 1960;
  In.Quit = Turn >= 2230;
}

TGameMode ParseMode(const std::string& S) {
  if (S == "survival" || S == "1")
    return gmSurvival;
  if (S == "timeattack" || S == "2")
    return gmTimeAttack;
  return gmArcade;
}

} // namespace

int main(int Argc, char** Argv) {
  TGameMode Mode = gmArcade;
  int32_t Level = 0;
  bool Mist = false;
  int32_t Positional = 0;
  for (int I = 1; I < Argc; ++I) {
    const std::string A = Argv[I];
    if (A == "--mist")
      Mist = true;
    else if (A == "--shots" && I + 1 < Argc)
      ShotPrefix = Argv[++I];
    else if (Positional++ == 0)
      Mode = ParseMode(A);
    else
      Level = std::atoi(A.c_str());
  }
  if (!ShotPrefix.empty()) {
    SysUseScript(16, ScriptedRound);
    SetFrameObserver(WriteShot);
  }
  StartModules((std::filesystem::current_path() / "wyrdhollow").string());
  Initialise();
  if (Mist)
    Settings.Mist = true;
  GameMode = Mode;
  LevelIndex = Level;
  SetGameState(gsPlay);
  MainLoop();
  Shutdown();
}
