// The data archive against loose files: 700 pictures of 10 to 60 KB resolved
// and loaded as the game loads them (ResolvePath, then LoadImage), once from
// data.pak and once from an unpacked folder, in one run. Also the bare cost
// of getting the bytes (resolve and read the file) without decoding.
// Prints the archive's cost as a multiple of the loose files' cost (medians
// of interleaved repetitions) and whether the goal is met.
#include "content/wrp_PakWriter.h"
#include "platform/wrp_Graphics.h"
#include "platform/wrp_Packer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int32_t PictureCount = 700;

fs::path Root;
std::vector<std::string> Names;

void Put(std::string& Out, uint32_t Value, int Bytes) {
  for (int I = 0; I < Bytes; ++I)
    Out.push_back(static_cast<char>((Value >> (8 * I)) & 0xff));
}

// A 24-bit picture like the game's sprites: a shaded, speckled figure on a
// flat key colour, so it deflates about as well as drawn art does.
std::string SpritePicture(int32_t Side, uint32_t Seed) {
  const uint32_t Row = (static_cast<uint32_t>(Side) * 3 + 3) & ~3u;
  std::string B = "BM";
  Put(B, 54 + Row * Side, 4);
  Put(B, 0, 4);
  Put(B, 54, 4);
  Put(B, 40, 4);
  Put(B, Side, 4);
  Put(B, Side, 4);
  Put(B, 1, 2);
  Put(B, 24, 2);
  Put(B, 0, 4);
  Put(B, Row * Side, 4);
  Put(B, 2835, 4);
  Put(B, 2835, 4);
  Put(B, 0, 4);
  Put(B, 0, 4);
  const float C = Side / 2.0f;
  for (int32_t Y = 0; Y < Side; ++Y) {
    std::string Line;
    for (int32_t X = 0; X < Side; ++X) {
      Seed = Seed * 1664525u + 1013904223u;
      const float D = std::hypot(X - C, Y - C) / C;
      if (D > 0.8f) {
        Line += std::string("\xff\x00\xff", 3); // key colour
      } else {
        const int32_t Shade = static_cast<int32_t>(200 * (1 - D)) + static_cast<int32_t>((Seed >> 24) & 31);
        Line.push_back(static_cast<char>(Shade / 3));
        Line.push_back(static_cast<char>(Shade / 2));
        Line.push_back(static_cast<char>(Shade));
      }
    }
    Line.resize(Row, '\0');
    B += Line;
  }
  return B;
}

void MakeData() {
  std::string Pattern = (fs::temp_directory_path() / "wyrd-bench-XXXXXX").string();
  if (!mkdtemp(Pattern.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  Root = Pattern;
  fs::create_directories(Root / "loose/data/pictures");
  fs::create_directories(Root / "packed");
  std::vector<TPakEntry> Entries;
  for (int32_t I = 0; I < PictureCount; ++I) {
    // 10 KB to 60 KB, spread evenly.
    const int32_t Bytes = 10 * 1024 + (50 * 1024) * I / (PictureCount - 1);
    const int32_t Side = static_cast<int32_t>(std::sqrt((Bytes - 54) / 3.0));
    const std::string Name = "data/pictures/" + std::to_string(I) + ".bmp";
    std::ofstream(Root / "loose" / Name, std::ios::binary) << SpritePicture(Side, static_cast<uint32_t>(I));
    Entries.push_back({Name, (Root / "loose" / Name).string()});
    Names.push_back(Name);
  }
  std::string Error;
  if (!WritePak((Root / "packed/data.pak").string(), Entries, ArchivePassword(), Error)) {
    std::fprintf(stderr, "bench_archive: %s\n", Error.c_str());
    std::exit(1);
  }
}

// Every picture through the game's loader, with the current folder as the game's folder.
void LoadAll(benchmark::State& State, const char* Folder, bool Decode) {
  fs::current_path(Root / Folder);
  OpenArchive();
  int64_t Bytes = 0;
  for (auto _ : State) {
    for (const std::string& Name : Names) {
      if (Decode) {
        TGfxImage Img;
        if (!LoadImage(Name, "", Img))
          State.SkipWithError("a picture did not load");
        benchmark::DoNotOptimize(Img.RGB.get());
      } else {
        std::ifstream In(ResolvePath(Name), std::ios::binary);
        std::stringstream S;
        S << In.rdbuf();
        Bytes += static_cast<int64_t>(S.str().size());
        benchmark::DoNotOptimize(Bytes);
      }
    }
  }
  CloseArchive();
  State.SetItemsProcessed(State.iterations() * PictureCount);
}

void BM_LoadImageLoose(benchmark::State& State) { LoadAll(State, "loose", true); }
void BM_LoadImageArchive(benchmark::State& State) { LoadAll(State, "packed", true); }
void BM_ReadBytesLoose(benchmark::State& State) { LoadAll(State, "loose", false); }
void BM_ReadBytesArchive(benchmark::State& State) { LoadAll(State, "packed", false); }
BENCHMARK(BM_LoadImageLoose)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LoadImageArchive)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadBytesLoose)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadBytesArchive)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps each benchmark's median time per iteration so the ratios can be printed.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
  std::map<std::string, std::pair<double, double>> Times; // real, CPU
  void ReportRuns(const std::vector<Run>& Runs) override {
    for (const Run& R : Runs)
      if (!R.error_occurred && R.run_type == Run::RT_Aggregate && R.aggregate_name == "median")
        Times[R.run_name.function_name] = {R.GetAdjustedRealTime(), R.GetAdjustedCPUTime()};
    ConsoleReporter::ReportRuns(Runs);
  }
};

// The archive's time as a multiple of the loose files': real and CPU time
// (on a shared machine the real time also counts other programs). 0 when
// either was filtered out.
std::pair<double, double> Ratio(const TRatioReporter& R, const std::string& Loose, const std::string& Archive) {
  const auto L = R.Times.find(Loose), A = R.Times.find(Archive);
  if (L == R.Times.end() || A == R.Times.end() || L->second.first <= 0 || L->second.second <= 0)
    return {0, 0};
  return {A->second.first / L->second.first, A->second.second / L->second.second};
}

} // namespace

int main(int argc, char** argv) {
  // The repetitions run in a shuffled order, so a busy spell on a shared
  // machine spreads over both sides of each ratio (a flag given wins).
  std::vector<char*> Args(argv, argv + argc);
  char Interleave[] = "--benchmark_enable_random_interleaving=true";
  Args.insert(Args.begin() + 1, Interleave);
  int ArgCount = static_cast<int>(Args.size());
  benchmark::Initialize(&ArgCount, Args.data());
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  // The game loads its pictures with the video mode open, as here.
  if (!InitVideo(320, 240, false, rdSoftware, "bench")) {
    std::fprintf(stderr, "bench_archive: no video: %s\n", VideoError().c_str());
    return 1;
  }
  MakeData();
  const fs::path Start = fs::current_path();
  TRatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  fs::current_path(Start);
  std::printf("Pictures: %d of 10 to 60 KB; archive / loose, medians\n", PictureCount);
  const auto Load = Ratio(Reporter, "BM_LoadImageLoose", "BM_LoadImageArchive");
  const auto Bytes = Ratio(Reporter, "BM_ReadBytesLoose", "BM_ReadBytesArchive");
  if (Load.first > 0)
    std::printf("  resolve and LoadImage:      %.2fx (CPU time %.2fx)\n", Load.first, Load.second);
  if (Bytes.first > 0)
    std::printf("  resolve and read the bytes: %.2fx (CPU time %.2fx)\n", Bytes.first, Bytes.second);
  std::printf("\nGoals:\n");
  if (Load.first > 0)
    std::printf("  resolve and LoadImage from the archive within 2.5x of loose (CPU time): %.2fx  %s\n", Load.second,
                Load.second <= 2.5 ? "met" : "NOT met");
  else
    std::printf("  (the LoadImage runs were filtered out: goal not judged)\n");
  ShutdownVideo();
  std::error_code Ec;
  if (!std::getenv("WYRD_BENCH_KEEP"))
    fs::remove_all(Root, Ec);
  return 0;
}
