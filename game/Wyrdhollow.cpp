// The game program's main block. Without options it is the game as always;
// --record writes every round played, --replay plays recordings back.
#include "game/unt_Game.h"
#include "game/unt_Replay.h"
#include "platform/wrp_GameFolder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t ExitUsage = 64;  // a command line the program does not understand
constexpr int32_t ExitBadFile = 65; // a recording that cannot be played
constexpr int32_t ExitNoFolder = 66; // the game folder cannot be entered

const char* const Usage =
    "usage: wyrdhollow [--record]\n"
    "       wyrdhollow --replay FILE... [--headless] [--speed FACTOR]\n"
    "  --record          write every round to replays/ (also WYRD_RECORD=1)\n"
    "  --replay FILE...  play recorded rounds back, one after the other, and print\n"
    "                    one line of statistics for each\n"
    "  --headless        on SDL's dummy drivers, as fast as it goes, without a window\n"
    "  --speed FACTOR    playback speed: 1 as recorded (the default in a window),\n"
    "                    2 twice as fast, 0 as fast as it goes\n";

// Files as given on the command line (for messages), Paths where they are.
int32_t WatchReplays(const std::string& ProgramPath, const std::vector<std::string>& Files,
                     const std::vector<std::string>& Paths, bool Headless, double Speed) {
  std::vector<TReplay> Replays(Files.size());
  for (size_t I = 0; I < Files.size(); ++I) {
    std::string Refusal;
    if (!ReadReplayToJudge(Paths[I], Files[I], Replays[I], Refusal)) {
      std::fprintf(stderr, "%s\n", Refusal.c_str());
      return ExitBadFile;
    }
  }
  PrepareReplayRun(Replays[0], Headless);
  StartModules(ProgramPath);
  Initialise();
  // Against what the game loaded, before any round is played.
  for (size_t I = 0; I < Replays.size(); ++I) {
    if (const std::string Why = OtherRulesOrCatalogue(Replays[I]); !Why.empty()) {
      std::fprintf(stderr, "version: %s: %s\n", Files[I].c_str(), Why.c_str());
      Shutdown(ExitBadFile);
    }
  }
  for (const TReplay& R : Replays) {
    TReplayStats Stats;
    const bool Finished = PlayReplay(R, Speed, Stats);
    std::printf("%s\n", FormatRoundStats(Stats).c_str());
    std::fflush(stdout);
    if (!Finished)
      break; // the window was closed
  }
  Shutdown();
}

} // namespace

int main(int argc, char** argv) {
  const std::string Argv0 = argc > 0 && argv[0][0] ? argv[0] : "wyrdhollow";
  bool Record = false, Headless = false, SpeedGiven = false;
  double Speed = 1;
  std::vector<std::string> Files;
  for (int I = 1; I < argc; ++I) {
    const std::string A = argv[I];
    if (A == "--record") {
      Record = true;
    } else if (A == "--headless") {
      Headless = true;
    } else if (A == "--speed" && I + 1 < argc) {
      char* End = nullptr;
      Speed = std::strtod(argv[++I], &End);
      if (*End != '\0' || !(Speed >= 0) || Speed > 1e6) {
        std::fprintf(stderr, "wyrdhollow: --speed wants a factor of 0 or more\n%s", Usage);
        return ExitUsage;
      }
      SpeedGiven = true;
    } else if (A == "--replay") {
      for (; I + 1 < argc && std::strncmp(argv[I + 1], "--", 2) != 0; ++I)
        Files.push_back(argv[I + 1]);
      if (Files.empty()) {
        std::fprintf(stderr, "wyrdhollow: --replay wants a file\n%s", Usage);
        return ExitUsage;
      }
    } else if (A == "--help" || A == "-h") {
      std::printf("%s", Usage);
      return 0;
    } else {
      // The game has always started whatever its command line said.
      std::fprintf(stderr, "wyrdhollow: %s ignored (--help lists the options)\n", A.c_str());
    }
  }
  // The game keeps its files beside itself, wherever it was started from; the
  // files named on the command line are where the starting folder sees them.
  const std::string StartFolder = CurrentFolder();
  std::vector<std::string> Paths;
  for (const std::string& F : Files)
    Paths.push_back(AbsoluteAgainst(StartFolder, F));
  std::string Folder, Error;
  if (!EnterProgramFolder(Argv0, Folder, Error)) {
    std::fprintf(stderr, "wyrdhollow: %s\n", Error.c_str());
    return ExitNoFolder;
  }
  const std::string ProgramPath = AbsoluteAgainst(Folder, Argv0.substr(Argv0.rfind('/') + 1));
  if (!Files.empty())
    return WatchReplays(ProgramPath, Files, Paths, Headless, Headless && !SpeedGiven ? 0 : Speed);
  if (Headless || SpeedGiven) {
    std::fprintf(stderr, "wyrdhollow: --headless and --speed go with --replay\n%s", Usage);
    return ExitUsage;
  }
  const char* Env = std::getenv("WYRD_RECORD");
  if (Record || (Env && std::strcmp(Env, "1") == 0))
    StartRecording();
  StartModules(ProgramPath);
  Initialise();
  SetGameState(gsTeam);
  MainLoop();
  Shutdown();
}
