// How much of the machine the game takes while it shows a screen: the game's
// whole process (every thread, the OpenGL driver's included) run for a few
// seconds of real time on the real clock at 640 x 480 under Xvfb, on the title
// and in an ARCADE round of 200 enemies (no script, no new enemies, a player
// who cannot die), in both renderers. Each figure is the process's CPU time
// over the wall time of the span, with the frames it showed; the same spans
// with WYRD_MAX_FPS=none show what the loop took when it never waited.
//
//   bench_pacing                                   all runs, the table and the goals
//   bench_pacing --once SCREEN RENDERER FOLDER     one run (what the table starts)
//
// Without a display of its own it starts again under a private Xvfb.
#include "enemies/unt_Ennemy.h"
#include "enemies/unt_Level.h"
#include "game/unt_Game.h"
#include "game/unt_GameGlobals.h"
#include "platform/wrp_Graphics.h"
#include "platform/wrp_System.h"
#include "world/unt_Player.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr uint32_t WarmUpMs = 1500; // the fade-in and the first judgement of vertical sync
constexpr uint32_t SpanMs = 5000;
constexpr int32_t Crowd = 200;
constexpr double TitleGoal = 10; // % of one core, software renderer
constexpr double RoundGoal = 50;

double ProcessCpu() {
  rusage U{};
  getrusage(RUSAGE_SELF, &U);
  auto S = [](const timeval& T) { return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_usec) * 1e-6; };
  return S(U.ru_utime) + S(U.ru_stime);
}

double WallNow() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// ---- One run -----------------------------------------------------------------------

struct TSpan {
  uint32_t StartTick = 0;
  bool Measuring = false;
  int64_t Frames = 0;
  double Cpu0 = 0, Wall0 = 0;
  double Cpu = 0, Wall = 0;
};
TSpan Span;

void CountFrame() {
  if (Span.Measuring)
    ++Span.Frames;
}

// Sees every clock reading: starts the span after the warm-up, ends the loop after it.
void WatchClock(uint32_t Reading) {
  if (!Span.Measuring && Reading - Span.StartTick >= WarmUpMs && Span.Wall == 0) {
    Span.Measuring = true;
    Span.Cpu0 = ProcessCpu();
    Span.Wall0 = WallNow();
  } else if (Span.Measuring && Reading - Span.StartTick >= WarmUpMs + SpanMs) {
    Span.Cpu = ProcessCpu() - Span.Cpu0;
    Span.Wall = WallNow() - Span.Wall0;
    Span.Measuring = false;
    Running = false;
  }
}

// No script, no flows, no unlocks: only the crowd placed here.
void FillRound() {
  for (TLevelAction& A : CurrentLevel.Actions)
    A.Done = true;
  for (TEnemyFlow& F : CurrentLevel.Flows)
    F.Interval = -1;
  std::mt19937 Rng(20261215);
  std::uniform_real_distribution<float> Place(0.05f, 0.95f), Turn(0, 6.2831853f);
  for (int32_t I = 0; I < Crowd; ++I)
    AddEnemy(I % EnemyKindCount, Place(Rng), Place(Rng), Turn(Rng));
  Player.Health = 1e9f; // the crowd bites for the whole span and never ends the round
}

int RunOnce(const std::string& Screen, const std::string& Renderer, const fs::path& Folder) {
  fs::current_path(Folder);
  std::ofstream(Folder / "Wyrd.cfg", std::ios::binary)
      << "############# CONFIG FOR WYRDHOLLOW ############\r\nFULLSCREEN = 0\r\nSMOOTHING =  0\r\nMIST =       1\r\n"
         "SCREENRESX = 640\r\nSCREENRESY = 480\r\nGRAPHICS =   "
      << (Renderer == "opengl" ? "OGL" : "SFT")
      << "\r\nSOUNDS =     OFF\r\nIPHIGHSC =   DIS\r\nTIMEOUT  =   DISAB\r\n## IF YOU CHANGE THIS MANUALLY IT MIGHT CRASH ##\r\n";
  StartModules((Folder / "wyrdhollow").string());
  Initialise();
  if (Screen == "round") {
    GameMode = gmArcade;
    LevelIndex = 0;
    SetGameState(gsPlay);
    FillRound();
  } else {
    SetGameState(gsTitle);
  }
  Span.StartTick = SysTicks();
  SetFrameObserver(CountFrame);
  SysObserveTicks(WatchClock);
  MainLoop();
  SysObserveTicks(nullptr);
  SetFrameObserver(nullptr);
  std::printf("%lld %.4f %.4f\n", static_cast<long long>(Span.Frames), Span.Cpu, Span.Wall);
  std::fflush(stdout);
  Shutdown();
}

// ---- The table ---------------------------------------------------------------------

struct TResult {
  bool Ok = false;
  double Fps = 0, Share = 0; // frames a second, % of one core
};

TResult RunChild(const std::string& Self, const std::string& Screen, const std::string& Renderer, bool Paced) {
  TResult R;
  std::string Pattern = (fs::temp_directory_path() / "wyrd-pacing-XXXXXX").string();
  if (!mkdtemp(Pattern.data()))
    return R;
  const fs::path Folder = Pattern;
  std::error_code Ec;
  fs::copy_file(fs::path(WYRD_GAME_DIR) / "data.pak", Folder / "data.pak", Ec);
  const fs::path Out = Folder / "pacing.txt";
  std::vector<std::string> Env;
  for (char** E = environ; *E; ++E)
    if (std::strncmp(*E, "WYRD_MAX_FPS=", 13) != 0)
      Env.emplace_back(*E);
  if (!Paced)
    Env.emplace_back("WYRD_MAX_FPS=none");
  std::vector<char*> EnvP;
  for (std::string& E : Env)
    EnvP.push_back(E.data());
  EnvP.push_back(nullptr);
  const std::string Folder_ = Folder.string();
  const char* Args[] = {Self.c_str(), "--once", Screen.c_str(), Renderer.c_str(), Folder_.c_str(), nullptr};
  posix_spawn_file_actions_t Files;
  posix_spawn_file_actions_init(&Files);
  posix_spawn_file_actions_addopen(&Files, 1, Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t Pid = 0;
  int Status = 0;
  if (posix_spawn(&Pid, Self.c_str(), &Files, nullptr, const_cast<char* const*>(Args), EnvP.data()) == 0 &&
      waitpid(Pid, &Status, 0) == Pid && WIFEXITED(Status) && WEXITSTATUS(Status) == 0) {
    long long Frames = 0;
    double Cpu = 0, Wall = 0;
    std::ifstream In(Out);
    if (In >> Frames >> Cpu >> Wall && Wall > 0) {
      R.Ok = true;
      R.Fps = static_cast<double>(Frames) / Wall;
      R.Share = 100 * Cpu / Wall;
    }
  }
  posix_spawn_file_actions_destroy(&Files);
  fs::remove_all(Folder, Ec);
  return R;
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--once") == 0)
    return RunOnce(argv[2], argv[3], argv[4]);
  const std::string Self = fs::canonical("/proc/self/exe").string();
  if (!std::getenv("DISPLAY")) {
    // The figures are a window's: a private Xvfb, as the tests use.
    const std::string Xvfb = WYRD_SOURCE_DIR "/tests/with-xvfb";
    execl(Xvfb.c_str(), Xvfb.c_str(), Self.c_str(), nullptr);
    std::perror("bench_pacing: tests/with-xvfb");
    return 1;
  }
  std::printf("The game's process CPU time over %u s on the real clock, 640 x 480 with mist, under Xvfb\n"
              "(load %s)\n\n",
              SpanMs / 1000, [] {
                static char Load[64] = "?";
                std::ifstream("/proc/loadavg").getline(Load, sizeof Load);
                return Load;
              }());
  std::printf("%-22s %-9s %12s %12s %14s %14s\n", "screen", "renderer", "paced fps", "paced CPU", "unpaced fps",
              "unpaced CPU");
  struct TRow {
    const char* Screen;
    const char* Renderer;
    TResult Paced, Unpaced;
  };
  std::vector<TRow> Rows = {{"title", "software", {}, {}},
                            {"round", "software", {}, {}},
                            {"title", "opengl", {}, {}},
                            {"round", "opengl", {}, {}}};
  bool AllRan = true;
  for (TRow& Row : Rows) {
    Row.Paced = RunChild(Self, Row.Screen, Row.Renderer, true);
    Row.Unpaced = RunChild(Self, Row.Screen, Row.Renderer, false);
    AllRan = AllRan && Row.Paced.Ok && Row.Unpaced.Ok;
    const std::string Name = std::string(Row.Screen) + (std::strcmp(Row.Screen, "round") == 0 ? " of 200 enemies" : "");
    std::printf("%-22s %-9s %12.0f %11.1f%% %14.0f %13.1f%%\n", Name.c_str(), Row.Renderer, Row.Paced.Fps,
                Row.Paced.Share, Row.Unpaced.Fps, Row.Unpaced.Share);
  }
  auto Judge = [](const char* What, const TResult& R, double Goal) {
    std::printf("  %s under %.0f%% of a core: %.1f%% %s\n", What, Goal, R.Share,
                R.Ok && R.Share < Goal ? "met" : "NOT met");
  };
  std::printf("\nGoals:\n");
  Judge("title in software", Rows[0].Paced, TitleGoal);
  Judge("round of 200 enemies in software", Rows[1].Paced, RoundGoal);
  std::printf("\n");
  return AllRan ? 0 : 1;
}
