// The game program's main block. Without options it is the game as always;
// --record writes every round played, --replay plays recordings back.
#include "game/unt_Claim.h"
#include "game/unt_Game.h"
#include "game/unt_Replay.h"
#include "platform/wrp_Audio.h"
#include "platform/wrp_Graphics.h"
#include "platform/wrp_GameFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr int32_t ExitUsage = 64;  // a command line the program does not understand
constexpr int32_t ExitBadFile = 65; // a recording that cannot be played
constexpr int32_t ExitNoFolder = 66; // the game folder cannot be entered

const char* const Usage =
    "usage: wyrdhollow [--record]\n"
    "       wyrdhollow --replay FILE... [--headless] [--speed FACTOR]\n"
    "       wyrdhollow --replay FILE --headless --claim-mode M --claim-level L\n"
    "                  --claim-result R --claim-ms MS [--claim-seed S]\n"
    "  --record          write every round to replays/ (also WYRD_RECORD=1)\n"
    "  --replay FILE...  play recorded rounds back, one after the other, and print\n"
    "                    one line of statistics for each\n"
    "  --headless        on SDL's dummy drivers, as fast as it goes, without a window;\n"
    "                    nothing is drawn and no picture or sound is decoded\n"
    "  --speed FACTOR    playback speed: 1 as recorded (the default in a window),\n"
    "                    2 twice as fast, 0 as fast as it goes\n"
    "  --claim-...       judge one recording against what a score server's entry\n"
    "                    claims: M the mode (0 ARCADE, 1 SURVIVAL, 2 TIME ATTACK),\n"
    "                    L the level (0-based), R the result (the score, or in\n"
    "                    SURVIVAL the milliseconds survived), MS the round's\n"
    "                    length in game milliseconds, S a daily round's seed.\n"
    "                    A recording that is not that round is refused with exit\n"
    "                    code 65 and a line starting \"implausible:\"\n";

// A refusal names a file by its base name: a judge's own folders are nobody's business.
std::string Shown(const std::string& File) {
  const size_t Slash = File.find_last_of('/');
  return Slash == std::string::npos ? File : File.substr(Slash + 1);
}

[[noreturn]] void Refuse(const char* Word, const std::string& File, const std::string& Why) {
  std::fprintf(stderr, "%s: %s: %s\n", Word, Shown(File).c_str(), Why.c_str());
  Shutdown(ExitBadFile);
}

// Files as given on the command line (for messages), Paths where they are.
int32_t WatchReplays(const std::string& ProgramPath, const std::vector<std::string>& Files,
                     const std::vector<std::string>& Paths, bool Headless, double Speed, const TReplayClaim& Claim) {
  std::vector<TReplay> Replays(Files.size());
  for (size_t I = 0; I < Files.size(); ++I) {
    std::string Refusal;
    if (!ReadReplayToJudge(Paths[I], Shown(Files[I]), Replays[I], Refusal)) {
      std::fprintf(stderr, "%s\n", Refusal.c_str());
      return ExitBadFile;
    }
  }
  PrepareReplayRun(Replays[0], Headless);
  // A headless run only plays: nothing drawn, no picture or sound decoded.
  if (Headless) {
    SetDrawing(false);
    SetSound(false);
  }
  StartModules(ProgramPath);
  Initialise();
  // Against what the game loaded, before any round is played.
  for (size_t I = 0; I < Replays.size(); ++I) {
    if (const std::string Why = OtherRulesOrCatalogue(Replays[I]); !Why.empty())
      Refuse("version", Files[I], Why);
    if (const std::string Why = LevelOutsideCatalogue(Replays[I]); !Why.empty())
      Refuse("implausible", Files[I], Why);
    if (Claim.Given)
      if (const std::string Why = HeaderAgainstClaim(Replays[I], Claim); !Why.empty())
        Refuse("implausible", Files[I], Why);
  }
  if (Claim.Given)
    LimitReplayLength(Claim.Ms);
  for (size_t I = 0; I < Replays.size(); ++I) {
    TReplayStats Stats;
    const bool Finished = PlayReplay(Replays[I], Speed, Stats);
    if (Claim.Given && Finished) {
      if (!ReplayOutsideItsRound().empty())
        Refuse("implausible", Files[I], ReplayOutsideItsRound());
      if (const std::string Why = ResultAgainstClaim(Stats, Claim); !Why.empty())
        Refuse("implausible", Files[I], Why);
    }
    std::printf("%s\n", FormatRoundStats(Stats).c_str());
    std::fflush(stdout);
    if (!Finished)
      break; // the window was closed
  }
  Shutdown();
}

// A --claim-... option's number: a whole decimal number from Low to High.
bool ClaimNumber(const char* Text, int64_t Low, int64_t High, int64_t& Value) {
  if (!*Text || std::strlen(Text) > 12)
    return false;
  char* End = nullptr;
  errno = 0;
  const long long V = std::strtoll(Text, &End, 10);
  if (*End != '\0' || errno != 0 || V < Low || V > High || !(*Text >= '0' && *Text <= '9'))
    return false;
  Value = V;
  return true;
}

} // namespace

int main(int argc, char** argv) {
  const std::string Argv0 = argc > 0 && argv[0][0] ? argv[0] : "wyrdhollow";
  bool Record = false, Headless = false, SpeedGiven = false;
  double Speed = 1;
  std::vector<std::string> Files;
  TReplayClaim Claim;
  // Which of mode, level, result and ms were given (a claim needs all four).
  int32_t ClaimParts = 0;
  constexpr int64_t IntMax = std::numeric_limits<int32_t>::max();
  for (int I = 1; I < argc; ++I) {
    const std::string A = argv[I];
    if (A.rfind("--claim-", 0) == 0) {
      static const char* const Names[] = {"--claim-mode", "--claim-level", "--claim-result", "--claim-ms",
                                          "--claim-seed"};
      const int64_t Highs[] = {gmTimeAttack, IntMax, IntMax, IntMax, std::numeric_limits<uint32_t>::max()};
      int32_t Part = 0;
      while (Part < 5 && A != Names[Part])
        ++Part;
      int64_t V = 0;
      if (Part == 5 || I + 1 >= argc || !ClaimNumber(argv[I + 1], 0, Highs[Part], V)) {
        std::fprintf(stderr, "wyrdhollow: %s wants a whole number in range\n%s", A.c_str(), Usage);
        return ExitUsage;
      }
      ++I;
      Claim.Given = true;
      ClaimParts |= 1 << Part;
      switch (Part) {
      case 0: Claim.Mode = static_cast<TGameMode>(V); break;
      case 1: Claim.Level = static_cast<int32_t>(V); break;
      case 2: Claim.Result = static_cast<int32_t>(V); break;
      case 3: Claim.Ms = static_cast<int32_t>(V); break;
      default:
        Claim.SeedGiven = true;
        Claim.Seed = static_cast<uint32_t>(V);
      }
    } else if (A == "--record") {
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
  if (Claim.Given && (ClaimParts & 15) != 15) {
    std::fprintf(stderr, "wyrdhollow: a claim needs --claim-mode, --claim-level, --claim-result and --claim-ms\n%s",
                 Usage);
    return ExitUsage;
  }
  if (Claim.Given && Files.size() != 1) {
    std::fprintf(stderr, "wyrdhollow: a claim judges one recording (--replay FILE)\n%s", Usage);
    return ExitUsage;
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
    return WatchReplays(ProgramPath, Files, Paths, Headless, Headless && !SpeedGiven ? 0 : Speed, Claim);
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
