// The level catalogue at start-up: LoadLevels on a catalogue of 32 levels
// with 200 actions each, beside the same 1032 lookups per level done by the
// key-file reader's plain scan (one scan of the lines per key), in one run.
#include "enemies/unt_Level.h"
#include "textfiles/tqx_IniFileLib.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr int32_t CatalogueLevels = 32;
constexpr int32_t ActionsPerLevel = 200;
// Seven kinds in mixed case, one of them a digit, cycled by wave number: wave 3 takes Kinds[3],
// "GHOST".
const char* const Kinds[] = {"ZOMBIE", "skeleton", "BOSS_WITCH", "GHOST", "MudMan", "7", "goblin"};

// Set by MakeCatalogue and made the current folder by main, so the relative
// "data/level/levels.txt" used by LoadLevels and the lookups resolves inside it.
fs::path Root;

void MakeCatalogue() {
  // The process id in the name keeps two runs at once from sharing one catalogue.
  Root = fs::temp_directory_path() / ("wyrd_bench_levels_" + std::to_string(::getpid()));
  fs::create_directories(Root / "data/level");
  std::ofstream Out(Root / "data/level/levels.txt", std::ios::binary);
  Out << "; a catalogue as large as progress can track\r\n[Definition]\r\nNumberOfLevels = " << CatalogueLevels
      << "\r\n";
  for (int32_t L = 0; L < CatalogueLevels; ++L) {
    Out << "\r\n[Level " << L << "]\r\nName = Place number " << L << "\r\nBitmap = data/level/p" << L
        << ".bmp\r\nMusic = data/music/p" << L << ".xm\r\nSurvivalEnemy = ZOMBIE\r\nSurvivalBonusInterval = 20000\r\n"
        << "ArcadeBonusInterval = 45000 ; every 45 s\r\nTimeAttackBonusInterval = 30000\r\n";
    // Action keys go up in fives (Action_0, Action_5 … Action_995), so a reader asking for every
    // index up to LevelActionCount finds four in five keys missing and falls back to the default.
    // Wave 3 writes "Action_15 = TIME 4500: SETENEMYFLOW GHOST, 1030 ; wave 3".
    for (int32_t A = 0; A < ActionsPerLevel; ++A)
      Out << "Action_" << A * 5 << " = TIME " << A * 1500 << ": SETENEMYFLOW " << Kinds[A % 7] << ", "
          << 1000 + A * 10 << " ; wave " << A << "\r\n";
  }
}

// The keys LoadLevels asks for, through a lookup of either kind.
template <typename TRead, typename TReadInt> int64_t ReadAllKeys(TRead Read, TReadInt ReadInt) {
  // Adds up value lengths and integers so every lookup feeds the result that DoNotOptimize keeps
  // alive.
  int64_t Sum = 0;
  std::string Value;
  const int32_t Count = ReadInt("Definition", "NumberOfLevels", 0);
  // Capped at MaxLevels as well as the declared count, so a larger NumberOfLevels cannot ask for
  // more sections than that.
  for (int32_t N = 0; N < Count && N < MaxLevels; ++N) {
    const std::string Section = "Level " + std::to_string(N);
    for (const char* Key : {"Name", "Bitmap", "Music", "SurvivalEnemy"}) {
      Read(Section, Key, "", Value);
      Sum += static_cast<int64_t>(Value.size());
    }
    Sum += ReadInt(Section, "SurvivalBonusInterval", -1) + ReadInt(Section, "ArcadeBonusInterval", 45000) +
           ReadInt(Section, "TimeAttackBonusInterval", 30000);
    // Seven fixed keys (four strings, three integers) plus LevelActionCount action keys per level:
    // the figure main prints.
    for (int32_t I = 0; I < LevelActionCount; ++I) {
      Read(Section, "Action_" + std::to_string(I), "", Value);
      Sum += static_cast<int64_t>(Value.size());
    }
  }
  return Sum;
}

void BM_LoadLevels(benchmark::State& State) {
  for (auto _ : State) {
    LoadLevels();
    // A catalogue that loads short, for example from the wrong current folder, marks the run as an
    // error instead of timing a failure.
    if (Levels.size() != static_cast<size_t>(CatalogueLevels))
      State.SkipWithError("the catalogue did not load");
    benchmark::DoNotOptimize(Levels.data());
  }
}

void BM_PlainScanLookups(benchmark::State& State) {
  // The file is opened once outside the timed loop, so only the lookups are timed.
  TTQX_TextFile TF;
  TextFileOpen(TF, "data/level/levels.txt");
  for (auto _ : State)
    benchmark::DoNotOptimize(ReadAllKeys(
        [&TF](const std::string& S, const std::string& K, const std::string& D, std::string& V) {
          KeyFileReadString(TF, S, K, D, V);
        },
        [&TF](const std::string& S, const std::string& K, int32_t D) { return KeyFileReadInteger(TF, S, K, D); }));
  TextFileDiscard(TF);
}

void BM_IndexLookups(benchmark::State& State) {
  TTQX_TextFile TF;
  TextFileOpen(TF, "data/level/levels.txt");
  for (auto _ : State) {
    // The index is built inside the timed loop, so its building cost counts against the index side
    // of the ratio.
    TKeyFileIndex Index;
    KeyFileBuildIndex(TF, Index);
    benchmark::DoNotOptimize(ReadAllKeys(
        [&Index](const std::string& S, const std::string& K, const std::string& D, std::string& V) {
          KeyFileIndexReadString(Index, S, K, D, V);
        },
        [&Index](const std::string& S, const std::string& K, int32_t D) {
          return KeyFileIndexReadInteger(Index, S, K, D);
        }));
  }
  TextFileDiscard(TF);
}

BENCHMARK(BM_LoadLevels)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_IndexLookups)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
// Seconds per run: once is enough to show the difference.
BENCHMARK(BM_PlainScanLookups)->Unit(benchmark::kMillisecond)->Iterations(1);

// Keeps the median (or the single run) of each benchmark's CPU and real time
// in ms. The goal is judged on CPU time: on a shared machine the real time
// also counts the other programs.
class TTimeReporter : public benchmark::ConsoleReporter {
public:
  // CPU and real time in the benchmarks' unit, milliseconds, keyed by function name.
  std::map<std::string, double> Ms, RealMs;
  void ReportRuns(const std::vector<Run>& Runs) override {
    for (const Run& R : Runs) {
      if (R.error_occurred)
        continue;
      const std::string Name = R.run_name.function_name;
      // The median of the repeated benchmarks always replaces what is stored; a plain iteration is
      // taken only when nothing is stored yet, which covers BM_PlainScanLookups, which runs once
      // without repetitions.
      if ((R.run_type == Run::RT_Aggregate && R.aggregate_name == "median") ||
          (R.run_type == Run::RT_Iteration && !Ms.count(Name))) {
        Ms[Name] = R.GetAdjustedCPUTime();
        RealMs[Name] = R.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(Runs);
  }
};

const char* Verdict(bool Met) { return Met ? "met" : "NOT met"; }

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MakeCatalogue();
  const fs::path Start = fs::current_path();
  fs::current_path(Root);
  TTimeReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  fs::current_path(Start);
  std::error_code Ec;
  // Errors are put into Ec and ignored, so a folder that cannot be removed does not stop the
  // report.
  fs::remove_all(Root, Ec);

  // -1 marks a benchmark that was filtered out or failed; the goal checks below treat it as not
  // met.
  const double Load = Reporter.Ms.count("BM_LoadLevels") ? Reporter.Ms["BM_LoadLevels"] : -1;
  const double Scan = Reporter.Ms.count("BM_PlainScanLookups") ? Reporter.Ms["BM_PlainScanLookups"] : -1;
  const double Index = Reporter.Ms.count("BM_IndexLookups") ? Reporter.Ms["BM_IndexLookups"] : -1;
  std::printf("\nCatalogue: %d levels, %d actions each, %d lookups per level\n", CatalogueLevels, ActionsPerLevel,
              LevelActionCount + 7);
  for (const auto& [What, Name] : {std::pair{"LoadLevels", "BM_LoadLevels"},
                                   std::pair{"the lookups by index", "BM_IndexLookups"},
                                   std::pair{"the lookups by plain scan", "BM_PlainScanLookups"}})
    if (Reporter.Ms.count(Name))
      std::printf("  %-28s %9.2f ms CPU  %9.2f ms real\n", What, Reporter.Ms[Name], Reporter.RealMs[Name]);
  std::printf("\nGoals:\n");
  std::printf("  LoadLevels under 50 ms:                      %.1f ms  %s\n", Load, Verdict(Load >= 0 && Load < 50));
  // Index > 0 guards the division: with Scan 800 ms and Index 20 ms the ratio is 40x, met; a
  // missing index run prints 0 and NOT met.
  std::printf("  index lookups at least 20x the plain scan:   %.0fx  %s\n", Index > 0 ? Scan / Index : 0.0,
              Verdict(Index > 0 && Scan >= 20 * Index));
  return 0;
}
