// The recording of a long round: a 30-minute ARCADE round at 240 turns a
// second, the pointer moving every turn (a hand's smooth sweeps with a
// little tremor), the walk and fire changing every fraction of a second, a
// 10-minute pause in the middle and a clock whose frames last 4 or 5 whole
// milliseconds with a late one now and then. Written and read back; prints
// the file's size, its bytes per turn and the decoded size in memory.
#include "game/unt_Replay.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

#include <unistd.h>

namespace {

constexpr int32_t Fps = 240;
constexpr int32_t RoundMinutes = 30, PauseMinutes = 10;
constexpr size_t GoalBytes = 2u << 20;

// A small generator of its own, so the round is the same in every run.
struct TLcg {
  uint64_t S = 0x2545F4914F6CDD1DULL;
  uint32_t Next() {
    S = S * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(S >> 33);
  }
  double Unit() { return Next() / 2147483648.0; }
};

TReplay LongRound() {
  TReplay R;
  R.Mode = gmArcade;
  R.ScreenWidth = 1024;
  R.ScreenHeight = 768;
  R.Mist = true;
  TLcg Lcg;
  const int32_t Turns = RoundMinutes * 60 * Fps;
  const int32_t PauseFrom = (RoundMinutes - PauseMinutes) / 2 * 60 * Fps, PauseTo = PauseFrom + PauseMinutes * 60 * Fps;
  R.Turns.reserve(static_cast<size_t>(Turns) + 1);
  uint32_t Clock = 123456;
  R.Turns.push_back({TActions(), {Clock}});
  double X = 512, Y = 384, Vx = 0, Vy = 0;
  TActions A;
  int32_t Late = 0;
  for (int32_t T = 1; T <= Turns; ++T) {
    // The hand: a pull towards a target that moves now and then, and tremor.
    if (Lcg.Next() % 120 == 0) {
      Vx += (Lcg.Unit() - 0.5) * 40;
      Vy += (Lcg.Unit() - 0.5) * 40;
    }
    Vx = Vx * 0.97 + (512 - X) * 0.001;
    Vy = Vy * 0.97 + (384 - Y) * 0.001;
    X += Vx + (Lcg.Unit() - 0.5) * 2;
    Y += Vy + (Lcg.Unit() - 0.5) * 2;
    A.AimX = static_cast<int32_t>(std::lround(X));
    A.AimY = static_cast<int32_t>(std::lround(Y));
    if (T == PauseFrom + 1)
      A.Pause = true; // the pause: nothing else changes while it lasts
    else
      A.Pause = T == PauseTo;
    if ((T < PauseFrom || T > PauseTo) && Lcg.Next() % 60 == 0) {
      const uint32_t Walk = Lcg.Next();
      A.Left = Walk & 1;
      A.Right = !A.Left && (Walk & 2);
      A.Up = Walk & 4;
      A.Down = !A.Up && (Walk & 8);
      A.Fire = Walk & 16;
      A.NextWeapon = (Walk & 0x3E0) == 0;
    }
    // 240 a second in whole milliseconds; a late frame (and an early one
    // after it) one time in 50.
    int32_t Length = static_cast<int32_t>(T * 1000 / Fps - (T - 1) * 1000 / Fps);
    if (Late) {
      Length -= Late;
      Late = 0;
    } else if (Lcg.Next() % 50 == 0) {
      Late = 1 + static_cast<int32_t>(Lcg.Next() % 3);
      Length += Late;
    }
    TReplayTurn Turn;
    Turn.Actions = A;
    // What a round's turn reads: its start, the pause's look, its end.
    Turn.Readings = {Clock, Clock, Clock + static_cast<uint32_t>(Length)};
    Clock += static_cast<uint32_t>(Length);
    R.Turns.push_back(std::move(Turn));
  }
  return R;
}

// The process's resident memory in KB, from /proc.
long ResidentKb() {
  std::FILE* F = std::fopen("/proc/self/statm", "r");
  long Size = 0, Resident = 0;
  if (F) {
    if (std::fscanf(F, "%ld %ld", &Size, &Resident) != 2)
      Resident = 0;
    std::fclose(F);
  }
  return Resident * (sysconf(_SC_PAGESIZE) / 1024);
}

const TReplay& Round() {
  static const TReplay R = LongRound();
  return R;
}

const std::string& Bytes() {
  static const std::string B = EncodeReplay(Round());
  return B;
}

void BM_Encode(benchmark::State& State) {
  for (auto _ : State)
    benchmark::DoNotOptimize(EncodeReplay(Round()));
}

void BM_Decode(benchmark::State& State) {
  for (auto _ : State) {
    TReplay R;
    std::string Error;
    if (!DecodeReplay(Bytes(), R, Error))
      State.SkipWithError(Error.c_str());
    benchmark::DoNotOptimize(R);
  }
}

BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::string& B = Bytes();
  // Measured before the benchmarks free memory the decoding could reuse.
  TReplay Back;
  std::string Error;
  const long Before = ResidentKb();
  const bool Read = DecodeReplay(B, Back, Error);
  const long Memory = ResidentKb() - Before;
  benchmark::RunSpecifiedBenchmarks();
  const size_t Turns = Round().Turns.size();
  // The size of the turns inflated is the u32 after the magic and the format.
  uint32_t Inflated = 0;
  for (int I = 0; I < 4; ++I)
    Inflated |= static_cast<uint32_t>(static_cast<uint8_t>(B[10 + static_cast<size_t>(I)])) << (8 * I);
  std::printf("\n%d minutes at %d turns a second, a %d-minute pause: %zu turns\n", RoundMinutes, Fps, PauseMinutes,
              Turns);
  std::printf("  file: %zu bytes (%.2f MiB), %.2f bytes a turn\n", B.size(), B.size() / 1048576.0,
              static_cast<double>(B.size()) / static_cast<double>(Turns));
  std::printf("  turns inflated: %u bytes, %.2f bytes a turn\n", Inflated,
              static_cast<double>(Inflated) / static_cast<double>(Turns));
  std::printf("  decoded in memory: the process grew by %.1f MB\n", Memory / 1000.0);
  std::printf("\nGoals:\n");
  std::printf("  the 30-minute round reads back as written: %s\n", Read ? "met" : ("NOT met: " + Error).c_str());
  std::printf("  the 30-minute round in under 2 MiB with room to spare (at most 3/4 of it): %zu bytes  %s\n", B.size(),
              B.size() <= GoalBytes * 3 / 4 ? "met" : "NOT met");
  return 0;
}
