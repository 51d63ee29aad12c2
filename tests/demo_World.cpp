// The playing field to try by hand: walk the figure over a place's
// background with the cursor keys, aim with the mouse, fire with the left
// button and change weapon with the right one, in either renderer. Mud is
// thrown at the figure from the corners now and then, and the player's shots
// burst where they leave the screen, so every kind of burst shows. Enemies
// of every kind come in through a level script of the demo's own.
//
//   demo_world soft|gl [seconds] [auto] [place]
//
// Runs in the game folder, on its data.pak. "auto" plays a fixed script of
// walking, aiming, firing and weapon changes (for screenshots). Ends after
// the given seconds (default 60), on the window's close button or on Alt+F4.
#include "enemies/unt_Ennemy.h"
#include "enemies/unt_Level.h"
#include "game/unt_Controls.h"
#include "game/unt_DataFiles.h"
#include "game/unt_GameGlobals.h"
#include "platform/unt_Fonts.h"
#include "platform/wrp_Audio.h"
#include "platform/wrp_GameFolder.h"
#include "platform/wrp_Graphics.h"
#include "platform/wrp_Input.h"
#include "platform/wrp_Packer.h"
#include "platform/wrp_System.h"
#include "world/unt_Bullets.h"
#include "world/unt_Explosions.h"
#include "world/unt_GameData.h"
#include "world/unt_Player.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>

namespace {

constexpr int32_t Width = 640, Height = 480;

// The auto script, one turn every 16 ms: a walk round a square with the aim
// sweeping, the fire button held and a weapon change every 1.5 s.
void AutoTurn(int32_t Turn, TScriptedInput& In) {
  In.Keys.fill(0);
  const int32_t Leg = Turn / 60 % 4;
  const int32_t Keys[4] = {275, 273, 276, 274}; // right, up, left, down
  if (Turn % 60 < 45)
    In.Keys[static_cast<size_t>(Keys[Leg])] = 1;
  const double A = Turn * 0.02;
  In.MouseX = static_cast<int32_t>(Width / 2 + 260 * std::sin(A));
  In.MouseY = static_cast<int32_t>(Height / 2 - 200 * std::cos(A));
  const bool Switch = Turn % 94 == 93;
  In.MouseButtons = (Turn % 94 < 80 ? 1 : 0) | (Switch ? 4 : 0);
}

// Player shots that leave the screen burst at the edge.
void BurstAtTheEdge() {
  for (size_t I = 0; I < Bullets.size();) {
    const TBullet B = Bullets[I];
    if (B.FromPlayer && (B.X < 0 || B.X > 1 || B.Y < 0 || B.Y > 1)) {
      AddExplosion(true, BulletKinds[static_cast<size_t>(B.Kind)].Explosion, B.X, B.Y, B.Width * 2, B.Angle);
      Bullets.erase(Bullets.begin() + static_cast<ptrdiff_t>(I));
    } else {
      ++I;
    }
  }
}

void ThrowMud(int32_t Corner) {
  const float X = Corner % 2 ? 0.95f : 0.05f, Y = Corner / 2 ? 0.95f : 0.05f;
  const float A = HeadingAngle(X, 1 - Y, Player.Body.X, 1 - Player.Body.Y);
  AddBullet(Corner % 2 ? 1 : 2, false, X, Y, A, 1.0f);
}

// A flow of every ordinary kind, and a boss later on.
const char* const DemoScript[] = {
    "TIME 0: SETENEMYFLOW SKELETON, 2500",  "TIME 0: SETENEMYFLOW MUDMAN, 3500",    "TIME 300: SETENEMYFLOW ZOMBIE, 3000",
    "TIME 600: SETENEMYFLOW GOBLIN, 4000",  "TIME 900: SETENEMYFLOW WITCH, 6000",   "TIME 1200: SETENEMYFLOW GHOST, 5000",
    "TIME 1500: SETENEMYFLOW PUMPKIN, 2000", "TIME 1800: SETENEMYFLOW FATZOMBIE, 5000",
    "TIME 2100: SETENEMYFLOW ZOMBIESTUMP, 4000", "TIME 8000: SETENEMYFLOW BOSS_ZOMBIE, 20000",
};

} // namespace

int main(int argc, char** argv) {
  const std::string Mode = argc > 1 ? argv[1] : "soft";
  const double Seconds = argc > 2 ? std::atof(argv[2]) : 60;
  const bool Auto = argc > 3 && std::string(argv[3]) == "auto";
  const std::string Place = argc > 4 ? argv[4] : "graveyard";
  std::filesystem::current_path(WYRD_GAME_DIR);
  if (!ClaimGameFolder(".", "demo_world"))
    return ExitFolderBusy;
  OpenArchive();
  ResetShellGlobals();
  SeedRandomFromClock();
  Settings.ScreenWidth = Width;
  Settings.ScreenHeight = Height;
  KeyUp = 273;
  KeyDown = 274;
  KeyRight = 275;
  KeyLeft = 276;
  const uint8_t Renderer = Mode == "gl" ? rdOpenGL : rdSoftware;
  if (!InitVideo(Width, Height, false, Renderer, Renderer == rdOpenGL ? "World (OpenGL)" : "World (software)")) {
    std::fprintf(stderr, "demo_world: no video mode: %s\n", VideoError().c_str());
    CloseArchive();
    return 1;
  }
  SetClipRect(0, 0, Width, Height);
  SysShowCursor(false);
  InitAudio(44100, 32, -1);

  TGfxImage Background, Cursor;
  LoadImage(LevelBackgroundFile(Place), "", Background);
  LoadImage(DataCursor, DataCursorAlpha, Cursor);
  LoadFont(DataFont, DataFontMask, GameFont);
  LoadPlayer();
  LoadBullets();
  LoadEnemyKinds();
  LoadExplosions();
  ResetPlayer();
  StartRoundRandom();
  ResetLevelScript();
  for (size_t I = 0; I < std::size(DemoScript); ++I)
    CurrentLevel.Actions[I] = ParseLevelAction(DemoScript[I]);
  const int32_t RoundStart = GameClock;
  if (Auto)
    SysUseScript(16, AutoTurn);

  const uint32_t Start = SysTicks();
  const uint32_t RealStart = SDL_GetTicks();
  int32_t NextMud = 1500;
  TSysEvent Event;
  for (;;) {
    SysPollEvent(Event);
    PollInput(piMouse);
    PollInput(piKeyboard);
    if (Event.Type == SYS_QUIT || ((KeyHeld(308) || KeyHeld(307)) && KeyHeld(285)) ||
        SDL_GetTicks() - RealStart > Seconds * 1000)
      break;
    MouseFX = static_cast<float>(static_cast<double>(Mouse.X) / Width);
    MouseFY = static_cast<float>(static_cast<double>(Mouse.Y) / Height);
    FrameStartTick = static_cast<int32_t>(SysTicks());
    AdvanceGameClock();

    ReadRoundActions();
    UpdatePlayer();
    SpawnEnemies();
    RunLevelActions(RoundStart, ClockSince(RoundStart));
    if (Player.Health < 20)
      Player.Health = 100; // a demo has no end
    UpdateEnemies();
    if (static_cast<int32_t>(SysTicks() - Start) > NextMud) {
      ThrowMud(Random(4));
      NextMud += 700;
    }
    UpdateBullets();
    BurstAtTheEdge();
    UpdateExplosions();

    BeginFrame();
    ClearScreen(0, 0, 0);
    DrawImage(0, Background, 0, -0.01f, 1.0f, 1.02f, 1, 1);
    DrawFadingExplosions();
    DrawDeadEnemies();
    DrawBullets();
    DrawSprite(Player.Legs);
    DrawSprite(Player.Body);
    DrawLivingEnemies();
    DrawActiveExplosions();
    const int32_t W = Player.CurrentWeapon;
    DrawImage(0, BulletKinds[static_cast<size_t>(W)].Icon, 0.02f, 0.02f, 0.08f, 0.08f, 1, 1);
    DrawText("WEAPON " + std::to_string(W), 0, GameFont, 0.12f, 0.04f);
    DrawText("HEALTH " + std::to_string(static_cast<int32_t>(Player.Health)), 0, GameFont, 0.66f, 0.04f);
    DrawText("SCORE " + std::to_string(Player.Score), 0, GameFont, 0.12f, 0.1f);
    DrawImage(0, Cursor, MouseFX - 0.02f, MouseFY - 0.0267f, 0.04f, 0.0533f, 1, 1);
    EndFrame();
    SysEndTurn();
    SDL_Delay(Auto ? 16 : 1);
    FrameMs = static_cast<int32_t>(SysTicks() - static_cast<uint32_t>(FrameStartTick));
  }
  ShutdownAudio();
  ShutdownVideo();
  CloseArchive();
  SDL_Quit();
  return 0;
}
