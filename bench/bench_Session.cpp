// A long session: the recorded regression suite watched over and over in one
// process, as fast as it plays, in an OpenGL window (run under
// tests/with-xvfb) or with the software renderer. After every round it reads
// the process's resident memory and whether the level's tune loaded; every
// round's line of statistics must repeat the first pass's.
//
// bench_session [gl|soft] [PASSES]   (default: gl, 20 passes)
#include "bench/BenchSettings.h"
#include "game/unt_Game.h"
#include "game/unt_GameGlobals.h"
#include "game/unt_Replay.h"
#include "platform/wrp_Audio.h"
#include "platform/wrp_System.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path Folder;

void MakeGameFolder(const char* Graphics) {
  Folder = MakeBenchFolder("bench_session", "wyrd-session", WYRD_GAME_DIR);
  // Sound on, so every round's tune is really decoded.
  std::ofstream(Folder / "Wyrd.cfg", std::ios::binary)
      << "############# CONFIG FOR WYRDHOLLOW ############\r\nFULLSCREEN = 0\r\nSMOOTHING =  0\r\n"
         "MIST =       0\r\nSCREENRESX = 640\r\nSCREENRESY = 480\r\nGRAPHICS =   "
      << Graphics
      << "\r\nSOUNDS =     DSD\r\nIPHIGHSC =   DIS\r\nTIMEOUT  =   DISAB\r\n"
         "## IF YOU CHANGE THIS MANUALLY IT MIGHT CRASH ##\r\n";
  fs::current_path(Folder);
}

void RemoveGameFolder(int32_t) {
  std::error_code Ec;
  fs::current_path(fs::temp_directory_path(), Ec);
  if (!Folder.empty())
    fs::remove_all(Folder, Ec);
}

double ResidentMb() {
  std::ifstream In("/proc/self/statm");
  long Size = 0, Resident = 0;
  In >> Size >> Resident;
  return static_cast<double>(Resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

} // namespace

int main(int argc, char** argv) {
  const bool Gl = !(argc > 1 && std::strcmp(argv[1], "soft") == 0);
  const int32_t Passes = argc > 2 ? std::max(2, std::atoi(argv[2])) : 20;
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  if (!Gl)
    setenv("SDL_VIDEODRIVER", "dummy", 0);

  std::vector<fs::path> Files;
  for (const fs::directory_entry& E : fs::directory_iterator(fs::path(WYRD_SOURCE_DIR) / "tests" / "replays"))
    if (E.path().extension() == ".wyrdrec")
      Files.push_back(E.path());
  std::sort(Files.begin(), Files.end());
  std::vector<TReplay> Replays(Files.size());
  for (size_t I = 0; I < Files.size(); ++I) {
    std::string Error;
    if (!ReadReplayFile(Files[I].string(), Replays[I], Error)) {
      std::fprintf(stderr, "bench_session: %s: %s\n", Files[I].c_str(), Error.c_str());
      return 1;
    }
  }
  if (Replays.empty()) {
    std::fprintf(stderr, "bench_session: no recordings\n");
    return 1;
  }

  MakeGameFolder(Gl ? "OGL" : "SFT");
  SysSetExitHandler(RemoveGameFolder);
  PrepareReplayRun(Replays[0], false);
  StartModules((Folder / "wyrdhollow").string());
  Initialise();

  std::vector<std::string> FirstLines;
  std::vector<double> PassEndMb;
  int32_t Rounds = 0, TuneFailures = 0, LinesDiffering = 0;
  for (int32_t Pass = 0; Pass < Passes; ++Pass) {
    for (size_t I = 0; I < Replays.size(); ++I) {
      TReplayStats Stats;
      PlayReplay(Replays[I], 0, Stats);
      ++Rounds;
      // The round's tune is the last one loaded: a record without a song or
      // stream is a load that failed.
      if (!MusicHandle || (!MusicHandle->Song && !MusicHandle->Stream))
        ++TuneFailures;
      const std::string Line = FormatRoundStats(Stats);
      if (Pass == 0)
        FirstLines.push_back(Line);
      else if (Line != FirstLines[I])
        ++LinesDiffering;
    }
    PassEndMb.push_back(ResidentMb());
    std::printf("pass %2d: %3d rounds, resident %8.1f MB, tune loads failed so far %d\n", Pass + 1, Rounds,
                PassEndMb.back(), TuneFailures);
    std::fflush(stdout);
  }

  const int32_t Later = (Passes - 1) * static_cast<int32_t>(Replays.size());
  const double PerRound = (PassEndMb.back() - PassEndMb.front()) / Later;
  std::printf("\n%s renderer, %d recordings watched %d times (%d rounds)\n", Gl ? "OpenGL" : "software",
              static_cast<int32_t>(Replays.size()), Passes, Rounds);
  std::printf("resident memory after the first pass %.1f MB, after the last %.1f MB: %.3f MB per round\n",
              PassEndMb.front(), PassEndMb.back(), PerRound);
  std::printf("tune loads failed: %d of %d; round lines differing from the first pass: %d\n", TuneFailures, Rounds,
              LinesDiffering);
  std::printf("\nGoals:\n");
  std::printf("  resident memory per round after the first pass under 1 MB: %.3f MB  %s\n", PerRound,
              PerRound < 1 ? "met" : "NOT met");
  std::printf("  tune loads failed 0: %d  %s\n", TuneFailures, TuneFailures == 0 ? "met" : "NOT met");
  std::printf("  every round's line repeats the first pass's: %d differing  %s\n", LinesDiffering,
              LinesDiffering == 0 ? "met" : "NOT met");
  std::fflush(stdout);
  Shutdown(0);
}
