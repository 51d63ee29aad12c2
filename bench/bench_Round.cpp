// A crowded round: SURVIVAL on the first level from the generated data.pak,
// software renderer at 1024 x 768 with mist, 16 ms frames and a fixed round
// seed, with 100, 1000 and 3000 living enemies of all eighteen kinds and 200
// of the player's bullets in flight. Times the round's own update
// (UpdateWorld) and draw (DrawWorld and the HUD into the frame) per frame.
//
// How the player stays alive and the crowd stays the size asked for: the
// benchmark fills Enemies itself, plays a short warm-up (topping the crowd up
// and restoring the player's health before every frame, so every enemy has
// left its first state), adds the bullets and saves the whole world. Every timed
// frame starts from that saved world (restored untimed, the random generator
// reseeded), so each one updates and draws the same crowd.
//
// Also times bench_renderer's rotated scene with the same kernels, so the
// round's cost per drawn pixel shows beside the rasterizer's own.
//
// The nuke scene: a crowd of 3000 round the player killed by one nuke, run on
// frame by frame until the last corpse and splat are gone (some 7.5 s), as
// thousands of records expire in the same updates. Every frame of the run is
// timed; the run is repeated from the same saved world and each frame's
// median taken, so a busy spell on the machine does not pass for a stutter.
#include "bench/BenchSettings.h"
#include "bench/RendererScene.h"
#include "enemies/unt_Ennemy.h"
#include "game/unt_Game.h"
#include "game/unt_GameGlobals.h"
#include "platform/wrp_Graphics.h"
#include "platform/wrp_SoftRaster.h"
#include "platform/wrp_System.h"
#include "world/unt_Bonus.h"
#include "world/unt_Bullets.h"
#include "world/unt_Explosions.h"
#include "world/unt_Mist.h"
#include "world/unt_Player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int32_t Sizes[] = {100, 1000, 3000};
constexpr int32_t SizeCount = 3;
constexpr int32_t BulletCount = 200;
constexpr int32_t FrameStepMs = 16;
constexpr uint32_t Seed = 20261215;
constexpr int32_t WarmUpFrames = 10;
constexpr int32_t Repeats = 15;
constexpr int32_t PlayerWeapons[] = {0, 3, 4, 5};

fs::path Folder;

double CpuNow() {
  timespec T{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
  return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_nsec) * 1e-9;
}

double Median(std::vector<double> V) {
  std::sort(V.begin(), V.end());
  return V.empty() ? 0 : V[V.size() / 2];
}

// A game folder of its own: the build's data.pak (the game renames it while
// it runs) and the settings of the crowded round.
void MakeGameFolder() {
  Folder = MakeBenchFolder("bench_round", "wyrd-round", WYRD_GAME_DIR);
  std::ofstream(Folder / "Wyrd.cfg", std::ios::binary) << BenchSettings("OFF");
  fs::current_path(Folder);
}

void RemoveGameFolder(int32_t) {
  std::error_code Ec;
  fs::current_path(fs::temp_directory_path(), Ec);
  if (!Folder.empty() && !std::getenv("WYRD_BENCH_KEEP"))
    fs::remove_all(Folder, Ec);
}

// Everything a play frame changes.
struct TWorldState {
  TPlayer SavedPlayer;
  std::vector<TEnemy> SavedEnemies;
  std::vector<TBullet> SavedBullets;
  std::vector<TExplosion> SavedExplosions;
  std::vector<TBonus> SavedBonuses;
  int32_t Clock = 0, SpawnClock = 0, BonusClock = 0, StartClock = 0;
  float Scale = 1;
  float Mist1 = 0, Mist2 = 0, Top = 0;
};

TWorldState Save() {
  return {Player,         Enemies,         Bullets,   Explosions,  Bonuses,     GameClock, LastSpawnClock,
          LastBonusClock, RoundStartClock, TimeScale, MistOffset1, MistOffset2, MistTop};
}

void Restore(const TWorldState& S) {
  Player = S.SavedPlayer;
  Enemies = S.SavedEnemies;
  Bullets = S.SavedBullets;
  Explosions = S.SavedExplosions;
  Bonuses = S.SavedBonuses;
  GameClock = S.Clock;
  LastSpawnClock = S.SpawnClock;
  LastBonusClock = S.BonusClock;
  RoundStartClock = S.StartClock;
  TimeScale = S.Scale;
  MistOffset1 = S.Mist1;
  MistOffset2 = S.Mist2;
  MistTop = S.Top;
}

// Where the crowd stands. Field: anywhere within 1.3 of the screen's centre
// on either axis, the ground SURVIVAL's enemies come from and walk in over
// (about a seventh of it is the screen). Screen: all of it on the screen but
// its outer tenth, the crowd closed in round the player: the draw's worst case.
enum TPlacement { plField, plScreen };
constexpr int32_t PlacementCount = 2;
const char* PlacementNames[PlacementCount] = {"field", "screen"};

// Enemies of every kind in turn until Count of them live, and the player's
// bullets (of its four weapons in turn, flying every way) until Shots fly.
void TopUp(TPlacement Where, int32_t Count, int32_t Shots, std::mt19937& Rng) {
  std::uniform_real_distribution<float> Place(Where == plField ? -0.8f : 0.1f, Where == plField ? 1.8f : 0.9f);
  std::uniform_real_distribution<float> Turn(0, 6.2831853f);
  int32_t Living = 0;
  for (const TEnemy& E : Enemies)
    Living += E.Dying ? 0 : 1;
  for (int32_t I = Living; I < Count; ++I) {
    const float X = Place(Rng), Y = Place(Rng);
    AddEnemy(I % EnemyKindCount, X, Y, Turn(Rng));
  }
  int32_t Flying = 0;
  for (const TBullet& B : Bullets)
    Flying += B.FromPlayer ? 1 : 0;
  for (int32_t I = Flying; I < Shots; ++I) {
    const float X = Place(Rng), Y = Place(Rng);
    AddBullet(PlayerWeapons[I % 4], true, X, Y, Turn(Rng), 1.0f);
  }
}

// One turn's clock step, as the main loop takes it.
void AdvanceClock() {
  FrameMs = FrameStepMs;
  AdvanceGameClock();
}

void Draw() {
  BeginFrame();
  DrawWorld();
  DrawHud();
  EndFrame();
}

struct TFrameTimes {
  double Update = 0, Draw = 0;
};

// One turn of the round from the world as it stands: update and draw times.
TFrameTimes TimedTurn() {
  AdvanceClock();
  const double T0 = CpuNow();
  UpdateWorld();
  const double T1 = CpuNow();
  Draw();
  const double T2 = CpuNow();
  return {T1 - T0, T2 - T1};
}

TFrameTimes TimedFrame(const TWorldState& From) {
  Restore(From);
  SeedRandom(Seed);
  return TimedTurn();
}

// The update's parts one by one, in the round's order, to see which grows.
constexpr int32_t PartCount = 6;
const char* PartNames[PartCount] = {"player", "enemies", "bullets", "explosions", "bonuses", "mist"};

std::vector<double> TimedParts(const TWorldState& From) {
  Restore(From);
  SeedRandom(Seed);
  AdvanceClock();
  void (*const Parts[PartCount])() = {UpdatePlayer,     UpdateEnemies, UpdateBullets,
                                      UpdateExplosions, UpdateBonuses, UpdateMist};
  std::vector<double> Times;
  for (auto* Part : Parts) {
    const double T0 = CpuNow();
    Part();
    Times.push_back(CpuNow() - T0);
  }
  return Times;
}

// The drawn area of the living enemies' sprites, in pixels (heights are
// drawn 4/3 taller than the field's units on the 4:3 screen).
double EnemyPixels(const TWorldState& S) {
  double Sum = 0;
  for (const TEnemy& E : S.SavedEnemies)
    Sum += static_cast<double>(E.Width) * scene::ScreenW * E.Height * 4 / 3 * scene::ScreenH;
  return Sum;
}

// bench_renderer's rotated scene, drawn into a frame of its own with the kernels the game uses.
double RotatedScene(const TGfxImage& Sprite, const std::vector<scene::TSprite>& Sprites, std::vector<uint8_t>& Frame) {
  TSoftTarget T;
  T.Pixels = Frame.data();
  T.Pitch = scene::Pitch;
  T.Width = scene::ScreenW;
  T.Height = scene::ScreenH;
  T.ClipRight = scene::ScreenW - 1;
  T.ClipBottom = scene::ScreenH - 1;
  const double T0 = CpuNow();
  scene::DrawRotated(T, Sprite, Sprites, SoftDrawTriangle);
  return CpuNow() - T0;
}

// The nuke scene. Frames from the nuke's own on, with update and frame times
// (medians over the runs) and the game clock since the nuke.
struct TNukeRun {
  std::vector<double> Update, Frame;
  std::vector<int32_t> SinceNuke;
  int32_t Killed = 0, Splats = 0;
};

constexpr int32_t NukeCrowd = 3000;
constexpr int32_t NukeRuns = 5;
constexpr int32_t NukeWindowFromMs = 5000;

TNukeRun NukeScene(const TWorldState& RoundStart, std::mt19937& Rng) {
  Restore(RoundStart);
  // All round the player, near enough for the blast to kill every one.
  std::uniform_real_distribution<float> Off(-0.06f, 0.06f), Turn(0, 6.2831853f);
  for (int32_t I = 0; I < NukeCrowd; ++I)
    AddEnemy(I % 9, Player.Body.X + Off(Rng), Player.Body.Y + Off(Rng), Turn(Rng));
  Player.Health = 100;
  AdvanceClock();
  UpdateWorld();
  AddBonus(bkNuke, Player.Body.X, Player.Body.Y); // picked up in the next update
  const TWorldState BeforeNuke = Save();

  TNukeRun Out;
  std::vector<std::vector<double>> Updates, Frames;
  for (int32_t Run = 0; Run < NukeRuns; ++Run) {
    Restore(BeforeNuke);
    SeedRandom(Seed);
    std::vector<double> U, F;
    int32_t NukeClock = 0;
    for (int32_t N = 0; N < 2000; ++N) {
      Player.Health = 100;
      const TFrameTimes T = TimedTurn();
      U.push_back(T.Update);
      F.push_back(T.Update + T.Draw);
      if (N == 0) {
        NukeClock = GameClock;
        Out.Splats = static_cast<int32_t>(Explosions.size());
        Out.Killed = 0;
        for (const TEnemy& E : Enemies)
          Out.Killed += E.Health <= 0 ? 1 : 0;
      }
      if (Run == 0)
        Out.SinceNuke.push_back(GameClock - NukeClock);
      // The nuke's corpses and splats; the crowd's later ones (enemies still
      // coming in, their shots bursting on the player) are not waited for.
      const int32_t Nuked = NukeClock + FrameStepMs;
      const bool Corpses = std::any_of(Enemies.begin(), Enemies.end(),
                                       [Nuked](const TEnemy& E) { return E.Dying && E.DeathTime <= Nuked; });
      const bool Splats = std::any_of(Explosions.begin(), Explosions.end(),
                                      [NukeClock](const TExplosion& X) { return X.SpawnClock <= NukeClock; });
      if (N > 0 && !Corpses && !Splats)
        break;
    }
    Updates.push_back(U);
    Frames.push_back(F);
  }
  const size_t Length = Out.SinceNuke.size();
  for (size_t N = 0; N < Length; ++N) {
    std::vector<double> U, F;
    for (int32_t Run = 0; Run < NukeRuns; ++Run)
      if (N < Updates[Run].size()) {
        U.push_back(Updates[Run][N]);
        F.push_back(Frames[Run][N]);
      }
    Out.Update.push_back(Median(U));
    Out.Frame.push_back(Median(F));
  }
  return Out;
}

// A stack: 4000 enemies of one kind on one spot, and the player's 200 bullets
// flying past it a hair beyond its side, so every bullet's cell holds the
// whole stack and none hits. The update's median over the repeats.
double StackScene(const TWorldState& RoundStart) {
  Restore(RoundStart);
  const float X = Player.Body.X, Y = Player.Body.Y + 0.3f;
  for (int32_t I = 0; I < 4000; ++I)
    AddEnemy(2, X, Y, 3.1415927f);
  // A few more over the whole screen, so the grid spans the screen and the
  // bullets beside the stack fall in the stack's cells.
  for (int32_t I = 0; I < 100; ++I)
    AddEnemy(2, 0.05f + 0.09f * static_cast<float>(I % 10), 0.05f + 0.09f * static_cast<float>(I / 10), 0);
  const float Reach = (Enemies.back().HitWidth + BulletKinds[0].HitWidth) / 2;
  for (int32_t I = 0; I < BulletCount; ++I)
    AddBullet(0, true, X + (I % 2 ? Reach : -Reach) * 1.05f, Y - 0.05f + 0.1f * I / BulletCount, 0, 1.0f);
  Player.Health = 100;
  const TWorldState Stacked = Save();
  std::vector<double> Times;
  for (int32_t R = 0; R < Repeats; ++R)
    Times.push_back(TimedFrame(Stacked).Update);
  return Median(Times) * 1e3;
}

struct TWindow {
  double Median = 0, Worst = 0;
};

// From NukeWindowFromMs after the nuke to the end of the run.
TWindow InWindow(const TNukeRun& R, const std::vector<double>& Times) {
  std::vector<double> W;
  for (size_t N = 0; N < Times.size(); ++N)
    if (R.SinceNuke[N] >= NukeWindowFromMs)
      W.push_back(Times[N]);
  return {Median(W) * 1e3, W.empty() ? 0 : *std::max_element(W.begin(), W.end()) * 1e3};
}

const char* KernelName(TSoftKernels K) {
  return K == TSoftKernels::AVX512 ? "AVX512" : K == TSoftKernels::AVX2 ? "AVX2" : "Baseline";
}

} // namespace

int main(int argc, char** argv) {
  // "nuke": the nuke and stack scenes alone.
  const bool ScenesOnly = argc > 1 && std::string(argv[1]) == "nuke";
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  MakeGameFolder();
  SysSetExitHandler(RemoveGameFolder);
  // A scripted clock and no input: the player stands in the middle and does not fire.
  SysUseScript(FrameStepMs, [](int32_t, TScriptedInput&) {});
  StartModules((Folder / "wyrdhollow").string());
  Initialise();
  if (Video().ScreenW != scene::ScreenW || !Settings.Mist) {
    std::fprintf(stderr, "bench_round: the round did not open at 1024 x 768 with mist\n");
    Shutdown(1);
  }
  GameMode = gmSurvival;
  LevelIndex = 0;
  SetNextRoundSeed(Seed);
  SetGameState(gsPlay);
  const TWorldState RoundStart = Save();

  // The crowds, each after its warm-up.
  struct TCrowd {
    TPlacement Where;
    int32_t Size;
    TWorldState State;
    std::vector<double> Update, Draw, Total, Parts[PartCount];
    double Med[3] = {};
    int32_t OnScreen = 0;
  };
  std::vector<TCrowd> Crowds;
  std::mt19937 Rng(Seed);
  for (int32_t P = 0; P < (ScenesOnly ? 0 : PlacementCount); ++P)
    for (int32_t Size : Sizes) {
      const TPlacement Where = static_cast<TPlacement>(P);
      Restore(RoundStart);
      for (int32_t F = 0; F < WarmUpFrames; ++F) {
        TopUp(Where, Size, 0, Rng);
        Player.Health = 100;
        AdvanceClock();
        UpdateWorld();
        Draw();
      }
      TopUp(Where, Size, BulletCount, Rng);
      Player.Health = 100;
      TCrowd C{Where, Size, Save(), {}, {}, {}, {}};
      for (const TEnemy& E : Enemies)
        C.OnScreen += !E.Dying && E.X > -E.Width && E.X < 1 + E.Width && E.Y > -E.Height && E.Y < 1 + E.Height ? 1 : 0;
      Crowds.push_back(std::move(C));
    }

  const TNukeRun Nuke = NukeScene(RoundStart, Rng);
  const double StackMs = StackScene(RoundStart);
  const TWindow NukeUpdate = InWindow(Nuke, Nuke.Update), NukeFrame = InWindow(Nuke, Nuke.Frame);
  auto PrintScenes = [&] {
    std::printf("\nNuke scene: %d enemies round the player, %d killed by one nuke (%d splats), run on %.1f s until "
                "the last corpse and splat are gone; medians of %d runs per frame\n",
                NukeCrowd, Nuke.Killed, Nuke.Splats, Nuke.SinceNuke.back() / 1000.0, NukeRuns);
    std::printf("  the nuke's own update %.3f ms, its frame %.3f ms\n", Nuke.Update.front() * 1e3,
                Nuke.Frame.front() * 1e3);
    std::printf("  from %d s after the nuke to the end: update median %.3f ms, worst %.3f ms; frame median %.3f ms, "
                "worst %.3f ms\n",
                NukeWindowFromMs / 1000, NukeUpdate.Median, NukeUpdate.Worst, NukeFrame.Median, NukeFrame.Worst);

    std::printf("\nA stack of 4000 enemies on one spot, 200 bullets flying past a hair beyond its side: update "
                "%.3f ms\n",
                StackMs);
  };
  auto SceneGoals = [&] {
    const bool UpdateEven = NukeUpdate.Worst <= 2 * NukeUpdate.Median && NukeUpdate.Worst < 2;
    std::printf("  after a nuke of 3000, worst update of the expiry at most 2x its median and under 2 ms: %.3f ms "
                "(median %.3f)  %s\n",
                NukeUpdate.Worst, NukeUpdate.Median, UpdateEven ? "met" : "NOT met");
    // The software draw of a 1024 x 768 frame alone takes longer than 2 ms: the
    // frame is judged on its evenness.
    std::printf("  after a nuke of 3000, worst frame of the expiry at most 2x its median: %.3f ms (median %.3f)  %s\n",
                NukeFrame.Worst, NukeFrame.Median, NukeFrame.Worst <= 2 * NukeFrame.Median ? "met" : "NOT met");
  };
  if (ScenesOnly) {
    PrintScenes();
    std::printf("\nGoals:\n");
    SceneGoals();
    std::fflush(stdout);
    Shutdown(0);
  }

  TGfxImage SceneSprite;
  scene::MakeSprite(SceneSprite);
  const std::vector<scene::TSprite> SceneSprites = scene::MakeSprites();
  std::vector<uint8_t> SceneFrame(static_cast<size_t>(scene::Pitch) * scene::ScreenH);

  // Interleaved, so a busy spell on the shared machine spreads over every crowd.
  std::vector<double> Rotated;
  for (int32_t R = 0; R < Repeats; ++R) {
    for (TCrowd& C : Crowds) {
      const TFrameTimes T = TimedFrame(C.State);
      C.Update.push_back(T.Update);
      C.Draw.push_back(T.Draw);
      C.Total.push_back(T.Update + T.Draw);
      const std::vector<double> P = TimedParts(C.State);
      for (int32_t K = 0; K < PartCount; ++K)
        C.Parts[K].push_back(P[K]);
    }
    Rotated.push_back(RotatedScene(SceneSprite, SceneSprites, SceneFrame));
  }

  std::printf("SURVIVAL round, software renderer %s kernels, 1024 x 768, mist on, %d ms frames, seed %u\n",
              KernelName(SoftKernelsInUse()), FrameStepMs, Seed);
  std::printf("CPU time per frame, medians of %d interleaved frames, each from the same saved world\n\n", Repeats);
  std::printf("%-7s %8s %10s %8s %11s %11s %11s\n", "crowd", "enemies", "on screen", "bullets", "update ms", "draw ms",
              "frame ms");
  for (TCrowd& C : Crowds) {
    C.Med[0] = Median(C.Update) * 1e3;
    C.Med[1] = Median(C.Draw) * 1e3;
    C.Med[2] = Median(C.Total) * 1e3;
    std::printf("%-7s %8d %10d %8zu %11.3f %11.3f %11.3f\n", PlacementNames[C.Where], C.Size, C.OnScreen,
                C.State.SavedBullets.size(), C.Med[0], C.Med[1], C.Med[2]);
  }
  std::printf("\nUpdate by part, ms (medians)\n%-7s %8s", "crowd", "enemies");
  for (const char* N : PartNames)
    std::printf(" %10s", N);
  std::printf("\n");
  for (const TCrowd& C : Crowds) {
    std::printf("%-7s %8d", PlacementNames[C.Where], C.Size);
    for (int32_t K = 0; K < PartCount; ++K)
      std::printf(" %10.3f", Median(C.Parts[K]) * 1e3);
    std::printf("\n");
  }

  // Growth per added enemy between the sizes: a quadratic part shows as a
  // larger figure between the larger sizes.
  std::printf("\nGrowth per added enemy, us\n");
  for (size_t I = 1; I < Crowds.size(); ++I) {
    const TCrowd &A = Crowds[I - 1], &B = Crowds[I];
    if (A.Where != B.Where)
      continue;
    const double N = B.Size - A.Size;
    std::printf("  %-7s %4d -> %4d: update %.3f, draw %.3f\n", PlacementNames[B.Where], A.Size, B.Size,
                (B.Med[0] - A.Med[0]) * 1e3 / N, (B.Med[1] - A.Med[1]) * 1e3 / N);
  }

  // The screen crowds, every sprite drawn whole.
  const TCrowd& Small = Crowds[SizeCount];
  const TCrowd& Large = Crowds[2 * SizeCount - 1];
  const double RotatedMs = Median(Rotated) * 1e3;
  const double ScenePixels = static_cast<double>(scene::SpriteCount) * scene::SpriteDrawn * scene::SpriteDrawn;
  const double CrowdPixels = EnemyPixels(Large.State) - EnemyPixels(Small.State);
  const double CrowdEnemies = static_cast<double>(Large.State.SavedEnemies.size() - Small.State.SavedEnemies.size());
  const double DrawGrowthMs = Large.Med[1] - Small.Med[1];
  std::printf("\nDraw of the screen crowd at %d enemies beside the rasterizer's rotated scene\n", Large.Size);
  std::printf("  round, per added enemy (%.0f px on average): %7.2f us  %6.2f ns per px\n", CrowdPixels / CrowdEnemies,
              DrawGrowthMs * 1e3 / CrowdEnemies, DrawGrowthMs * 1e6 / CrowdPixels);
  std::printf("  rotated scene, per %dx%d sprite (%d px):      %7.2f us  %6.2f ns per px\n", scene::SpriteDrawn,
              scene::SpriteDrawn, scene::SpriteDrawn * scene::SpriteDrawn, RotatedMs * 1e3 / scene::SpriteCount,
              RotatedMs * 1e6 / ScenePixels);

  // The frame goal is judged on the field crowd: a round of 1000 enemies as
  // the game has them, come in from all round the screen. The screen crowd,
  // every enemy of the round on the screen at once (some 18 screens of
  // sprite pixels at 1000), is the draw's worst case and shown beside it.
  std::printf("\nWorst case: the screen crowd of 1000 enemies, update plus software draw:");
  for (const TCrowd& C : Crowds)
    if (C.Size == 1000 && C.Where == plScreen)
      std::printf(" %.2f ms\n", C.Med[2]);

  PrintScenes();
  std::printf("\nGoals:\n");
  for (const TCrowd& C : Crowds)
    if (C.Size == 1000 && C.Where == plField)
      std::printf("  a round of 1000 enemies and 200 bullets, update plus software draw under 16 ms: %.2f ms  %s\n",
                  C.Med[2], C.Med[2] < 16 ? "met" : "NOT met");
  double Worst = 0;
  for (const TCrowd& C : Crowds)
    if (C.Size == 3000)
      Worst = std::max(Worst, C.Med[0]);
  std::printf("  3000 enemies (either crowd), update alone under 2 ms: %.3f ms  %s\n", Worst,
              Worst < 2 ? "met" : "NOT met");
  SceneGoals();
  std::printf("\n");
  std::fflush(stdout);
  Shutdown(0);
}
