// The game's whole start-up, from the generated data.pak and from the same
// files loose, in one run: each start-up is a process of its own running the
// game's main block (module start-up, Initialise with every loader and the
// loading fades, the opening screen's first frame, Shutdown) headless on
// SDL's dummy drivers, at 1024 x 768 in software with sound. The two kinds
// take turns, and the medians are compared.
//
// Each start-up also reports where its time went: the phases between the
// frames it draws, and the loading split into getting each file (ResolvePath:
// extracting it from the archive, or finding it loose) and using it (decoding
// a picture, reading a sound), by file type. Pictures and sounds from the
// archive are decoded from the bytes their copy was written from, so their
// use skips the file reads the loose files need.
//
//   bench_startup                 runs both kinds, prints the tables and goals
//   bench_startup --once FOLDER   one start-up in FOLDER (what the runs start)
#include "bench/BenchSettings.h"
#include "game/unt_Game.h"
#include "platform/wrp_Graphics.h"
#include "platform/wrp_Packer.h"
#include "platform/wrp_System.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int32_t Repeats = 9;
constexpr const char* ResultFile = "startup-times.txt";

double CpuNow() {
  timespec T{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
  return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_nsec) * 1e-9;
}

double WallNow() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// ---- One start-up ----------------------------------------------------------------

// The main thread's CPU time, by phase and by what the loading did.
struct TRecord {
  std::vector<std::pair<std::string, double>> Phases;
  double PhaseStart = 0;
  std::map<std::string, double> Getting, Using; // by file type
  std::map<std::string, int32_t> Files;
  std::string UsingType; // the type of the file resolved last, until the next one or phase
  double UsingStart = 0;
  int32_t Frames = 0;
};
TRecord Rec;

std::string TypeOf(const std::string& Name) {
  const size_t Dot = Name.rfind('.');
  return Dot == std::string::npos ? "(none)" : Name.substr(Dot + 1);
}

void StopUsing(double Now) {
  if (!Rec.UsingType.empty())
    Rec.Using[Rec.UsingType] += Now - Rec.UsingStart;
  Rec.UsingType.clear();
}

void EndPhase(const std::string& Name) {
  const double Now = CpuNow();
  StopUsing(Now);
  Rec.Phases.emplace_back(Name, Now - Rec.PhaseStart);
  Rec.PhaseStart = Now;
}

double ResolveStart = 0;

void OnResolve(const std::string& Name, bool Done) {
  const double Now = CpuNow();
  if (!Done) {
    StopUsing(Now);
    ResolveStart = Now;
    return;
  }
  const std::string Type = TypeOf(Name);
  Rec.Getting[Type] += Now - ResolveStart;
  ++Rec.Files[Type];
  Rec.UsingType = Type;
  Rec.UsingStart = Now;
}

// Frames 1..20 fade the loading picture in, 21..40 out; 41 is the opening screen.
void OnFrame() {
  switch (++Rec.Frames) {
  case 1:
    EndPhase("video, audio, loading picture, first fade frame");
    break;
  case 20:
    EndPhase("fade in, 19 more frames");
    break;
  case 21:
    EndPhase("loaders: font, pictures, kinds, levels, scores");
    break;
  case 40:
    EndPhase("fade out, 19 more frames");
    break;
  case 41:
    EndPhase("opening screen: menu music, first frame");
    break;
  default:
    break;
  }
}

void WriteRecord(int32_t) {
  EndPhase("shut-down");
  std::ofstream Out(ResultFile);
  for (const auto& [Name, Seconds] : Rec.Phases)
    Out << "phase\t" << Name << "\t" << Seconds << "\n";
  for (const auto& [Type, Seconds] : Rec.Getting)
    Out << "get\t" << Type << "\t" << Seconds << "\n";
  for (const auto& [Type, Seconds] : Rec.Using)
    Out << "use\t" << Type << "\t" << Seconds << "\n";
  for (const auto& [Type, Count] : Rec.Files)
    Out << "files\t" << Type << "\t" << Count << "\n";
}

// The game's main block, on a script that quits in the first turn: the turn
// still draws the opening screen's first frame.
int RunOnce(const char* Folder) {
  if (chdir(Folder) != 0) {
    std::perror(Folder);
    return 1;
  }
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  SysUseScript(16, [](int32_t, TScriptedInput& In) { In.Quit = true; });
  SetFrameObserver(OnFrame);
  SetResolveObserver(OnResolve);
  SysSetExitHandler(WriteRecord);
  Rec.PhaseStart = CpuNow();
  StartModules((fs::current_path() / "wyrdhollow").string());
  EndPhase("module start-up: archive, network, log");
  Initialise();
  SetGameState(gsTeam);
  MainLoop();
  Shutdown();
}

// ---- The runs --------------------------------------------------------------------

struct TRun {
  double Wall = 0, Cpu = 0;
  std::map<std::string, double> Figures; // "phase\tname" and the like, seconds or counts
};

// One start-up in Folder as a process of its own: wall time, and the user
// plus system time of the whole process (the audio thread included).
bool StartUp(const std::string& Self, const fs::path& Folder, TRun& Run) {
  fs::remove(Folder / ResultFile);
  std::string Once = "--once", Where = Folder.string();
  char* Args[] = {const_cast<char*>(Self.c_str()), Once.data(), Where.data(), nullptr};
  const double Start = WallNow();
  pid_t Pid = 0;
  if (posix_spawn(&Pid, Self.c_str(), nullptr, nullptr, Args, environ) != 0)
    return false;
  int Status = 0;
  rusage Usage{};
  if (wait4(Pid, &Status, 0, &Usage) != Pid || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
    return false;
  Run.Wall = WallNow() - Start;
  auto Seconds = [](const timeval& T) { return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_usec) * 1e-6; };
  Run.Cpu = Seconds(Usage.ru_utime) + Seconds(Usage.ru_stime);
  std::ifstream In(Folder / ResultFile);
  std::string Line;
  while (std::getline(In, Line)) {
    const size_t Tab = Line.rfind('\t');
    if (Tab != std::string::npos)
      Run.Figures[Line.substr(0, Tab)] = std::atof(Line.c_str() + Tab + 1);
  }
  return !Run.Figures.empty();
}

double Median(std::vector<double> V) {
  std::sort(V.begin(), V.end());
  return V.empty() ? 0 : V[V.size() / 2];
}

double MedianOf(const std::vector<TRun>& Runs, const std::string& Key) {
  std::vector<double> V;
  for (const TRun& R : Runs) {
    const auto It = R.Figures.find(Key);
    V.push_back(It == R.Figures.end() ? 0 : It->second);
  }
  return Median(V);
}

// Two game folders side by side on one file system: the build's data.pak,
// and the generated files it was packed from.
fs::path MakeFolders() {
  std::string Pattern = (fs::temp_directory_path() / "wyrd-startup-XXXXXX").string();
  if (!mkdtemp(Pattern.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  const fs::path Root = Pattern;
  std::error_code Ec;
  for (const char* Kind : {"packed", "loose"}) {
    fs::create_directories(Root / Kind);
    std::ofstream(Root / Kind / "Wyrd.cfg", std::ios::binary) << BenchSettings("DSD");
  }
  fs::copy_file(fs::path(WYRD_GAME_DIR) / "data.pak", Root / "packed/data.pak", Ec);
  if (!Ec)
    fs::copy(fs::path(WYRD_CONTENT_OUT) / "data", Root / "loose/data", fs::copy_options::recursive, Ec);
  if (Ec) {
    std::fprintf(stderr, "bench_startup: cannot set up the game folders: %s\n", Ec.message().c_str());
    fs::remove_all(Root, Ec);
    std::exit(1);
  }
  return Root;
}

} // namespace

int main(int Argc, char** Argv) {
  if (Argc == 3 && std::strcmp(Argv[1], "--once") == 0)
    return RunOnce(Argv[2]);

  const std::string Self = fs::canonical("/proc/self/exe").string();
  const fs::path Root = MakeFolders();
  const char* Kinds[2] = {"packed", "loose"};
  std::vector<TRun> Runs[2];
  // One start-up of each first, not counted: the files come into the page cache.
  for (int32_t R = -1; R < Repeats; ++R)
    for (int32_t K = 0; K < 2; ++K) {
      const int32_t Which = (R & 1) ? 1 - K : K; // the order alternates
      TRun Run;
      if (!StartUp(Self, Root / Kinds[Which], Run)) {
        std::fprintf(stderr, "bench_startup: the %s start-up failed\n", Kinds[Which]);
        std::error_code Ec;
        fs::remove_all(Root, Ec);
        return 1;
      }
      if (R >= 0)
        Runs[Which].push_back(Run);
    }

  std::printf("Start-up to the opening screen's first frame, 1024 x 768 software, sound on the dummy driver\n");
  std::printf("Medians of %d start-ups of each kind, taking turns\n\n", Repeats);
  double Wall[2], Cpu[2];
  for (int32_t K = 0; K < 2; ++K) {
    std::vector<double> W, C;
    for (const TRun& R : Runs[K]) {
      W.push_back(R.Wall);
      C.push_back(R.Cpu);
    }
    Wall[K] = Median(W);
    Cpu[K] = Median(C);
  }
  std::printf("%-52s %10s %10s\n", "whole process, ms", "data.pak", "loose");
  std::printf("%-52s %10.1f %10.1f\n", "  wall", Wall[0] * 1e3, Wall[1] * 1e3);
  std::printf("%-52s %10.1f %10.1f\n", "  CPU, user + system, every thread", Cpu[0] * 1e3, Cpu[1] * 1e3);

  // The phases and file types in the order the first run met them.
  std::vector<std::string> Keys;
  for (const TRun& R : Runs[0])
    for (const auto& [Key, Value] : R.Figures)
      if (std::find(Keys.begin(), Keys.end(), Key) == Keys.end())
        Keys.push_back(Key);
  std::printf("\n%-52s %10s %10s\n", "main thread CPU by phase, ms", "data.pak", "loose");
  std::ifstream First(Root / Kinds[1] / ResultFile);
  std::vector<std::string> Phases;
  for (std::string Line; std::getline(First, Line);)
    if (Line.rfind("phase\t", 0) == 0)
      Phases.push_back(Line.substr(0, Line.rfind('\t')));
  for (const std::string& P : Phases)
    std::printf("  %-50s %10.1f %10.1f\n", P.substr(6).c_str(), MedianOf(Runs[0], P) * 1e3, MedianOf(Runs[1], P) * 1e3);
  std::printf("\n%-30s %6s %10s %10s %10s %10s\n", "loading by file type, ms", "files", "get pak", "get loose",
              "use pak", "use loose");
  for (const std::string& K : Keys) {
    if (K.rfind("files\t", 0) != 0)
      continue;
    const std::string Type = K.substr(6);
    std::printf("  %-28s %6.0f %10.1f %10.1f %10.1f %10.1f\n", Type.c_str(), MedianOf(Runs[0], K),
                MedianOf(Runs[0], "get\t" + Type) * 1e3, MedianOf(Runs[1], "get\t" + Type) * 1e3,
                MedianOf(Runs[0], "use\t" + Type) * 1e3, MedianOf(Runs[1], "use\t" + Type) * 1e3);
  }

  const double CpuRatio = Cpu[0] / Cpu[1], WallRatio = Wall[0] / Wall[1];
  std::printf("\ndata.pak / loose: CPU time %.2fx, wall %.2fx\n", CpuRatio, WallRatio);
  std::printf("\nGoals:\n");
  std::printf("  start-up from data.pak within 1.2x of loose files (CPU time): %.2fx  %s\n", CpuRatio,
              CpuRatio <= 1.2 ? "met" : "NOT met");
  std::printf("\n");
  std::error_code Ec;
  if (!std::getenv("WYRD_BENCH_KEEP"))
    fs::remove_all(Root, Ec);
  return 0;
}
