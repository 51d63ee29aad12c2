// The software renderer at 1024 x 768, side by side with the reference
// rasterizer, pixman (OVER, nearest filter, 24-bit destination) and a memcpy
// of the whole frame (the memory limit). Four scenes: an 800 x 600 opaque
// background scaled to the screen, an 800 x 600 layer at opacity 0.5, 1000
// sprites of 80 x 80 drawn at 64 x 64, and the same sprites rotated.
// After the runs it prints the ratios for each kernel set, and whether the goals
// are met for every set from AVX2 up that the processor has.
#include "bench/RendererScene.h"
#include "platform/wrp_SoftRaster.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using scene::Pitch;
using scene::ScreenH;
using scene::ScreenW;
using scene::SpriteDrawn;
using scene::SpriteSide;
using scene::TSprite;

struct TWorld {
  std::vector<uint8_t> Frame = std::vector<uint8_t>(static_cast<size_t>(Pitch) * ScreenH);
  std::vector<uint8_t> Copy = std::vector<uint8_t>(static_cast<size_t>(Pitch) * ScreenH);
  TGfxImage Background, Layer, Sprite;
  std::vector<TSprite> Sprites;
  // pixman's view of the same pictures: premultiplied 32-bit.
  std::vector<uint32_t> PixBackground, PixLayer, PixSprite;
  pixman_image_t* PixFrame = nullptr;
  pixman_image_t* PixBackgroundImg = nullptr;
  pixman_image_t* PixLayerImg = nullptr;
  pixman_image_t* PixSpriteImg = nullptr;
  pixman_image_t* PixHalf = nullptr;

  TSoftTarget Target() {
    TSoftTarget T;
    T.Pixels = Frame.data();
    T.Pitch = Pitch;
    T.Width = ScreenW;
    T.Height = ScreenH;
    T.ClipRight = ScreenW - 1;
    T.ClipBottom = ScreenH - 1;
    return T;
  }
};

std::vector<uint32_t> Premultiplied(const TGfxImage& Img) {
  std::vector<uint32_t> Out(static_cast<size_t>(Img.Width) * Img.Height);
  for (size_t I = 0; I < Out.size(); ++I) {
    const uint32_t A = Img.Alpha[I];
    auto Pm = [&](uint8_t C) { return (C * A + 127) / 255; };
    Out[I] = A << 24 | Pm(Img.RGB[I * 3 + 2]) << 16 | Pm(Img.RGB[I * 3 + 1]) << 8 | Pm(Img.RGB[I * 3]);
  }
  return Out;
}

TWorld& World() {
  static TWorld* W = [] {
    auto* N = new TWorld;
    scene::Paint(N->Background, 800, 600, 1);
    scene::Paint(N->Layer, 800, 600, 2);
    scene::MakeSprite(N->Sprite);
    // As the game does after changing planes.
    for (TGfxImage* I : {&N->Background, &N->Layer})
      UploadTexture(*I);
    N->Sprites = scene::MakeSprites();

    N->PixBackground = Premultiplied(N->Background);
    N->PixLayer = Premultiplied(N->Layer);
    N->PixSprite = Premultiplied(N->Sprite);
    // Our frame bytes are blue, green, red: pixman's r8g8b8 on a little-endian machine.
    N->PixFrame =
        pixman_image_create_bits(PIXMAN_r8g8b8, ScreenW, ScreenH, reinterpret_cast<uint32_t*>(N->Frame.data()), Pitch);
    N->PixBackgroundImg = pixman_image_create_bits(PIXMAN_x8r8g8b8, 800, 600, N->PixBackground.data(), 800 * 4);
    N->PixLayerImg = pixman_image_create_bits(PIXMAN_a8r8g8b8, 800, 600, N->PixLayer.data(), 800 * 4);
    N->PixSpriteImg =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, SpriteSide, SpriteSide, N->PixSprite.data(), SpriteSide * 4);
    for (pixman_image_t* I : {N->PixBackgroundImg, N->PixLayerImg, N->PixSpriteImg})
      pixman_image_set_filter(I, PIXMAN_FILTER_NEAREST, nullptr, 0);
    pixman_transform_t Scale;
    pixman_transform_init_scale(&Scale, pixman_double_to_fixed(800.0 / ScreenW),
                                pixman_double_to_fixed(600.0 / ScreenH));
    pixman_image_set_transform(N->PixBackgroundImg, &Scale);
    pixman_image_set_transform(N->PixLayerImg, &Scale);
    const pixman_color_t Half = {0, 0, 0, 0x8000};
    N->PixHalf = pixman_image_create_solid_fill(&Half);
    return N;
  }();
  return *W;
}

// ---- The four scenes, drawn by our rasterizer (either path) ----

using TRectFn = void (*)(const TSoftTarget&, const TGfxImage&, float, float, float, float, float);
using TTriFn = void (*)(const TSoftTarget&, const TGfxImage&, const TSoftVertex&, const TSoftVertex&,
                        const TSoftVertex&);

void DrawSprites(TWorld& W, TRectFn Rect) {
  const TSoftTarget T = W.Target();
  for (const TSprite& S : W.Sprites)
    Rect(T, W.Sprite, S.X / ScreenW, S.Y / ScreenH, static_cast<float>(SpriteDrawn) / ScreenW,
         static_cast<float>(SpriteDrawn) / ScreenH, 1);
}

enum TScene { scBackground, scLayer, scSprites, scRotated };
const char* SceneNames[] = {"Background", "Layer", "Sprites", "Rotated"};

void DrawScene(TWorld& W, TScene Scene, TRectFn Rect, TTriFn Tri) {
  switch (Scene) {
  case scBackground:
    Rect(W.Target(), W.Background, 0, 0, 1, 1, 1);
    break;
  case scLayer:
    Rect(W.Target(), W.Layer, 0, 0, 1, 1, 0.5f);
    break;
  case scSprites:
    DrawSprites(W, Rect);
    break;
  case scRotated:
    scene::DrawRotated(W.Target(), W.Sprite, W.Sprites, Tri);
    break;
  }
}

void BM_Ours(benchmark::State& State, TScene Scene, TSoftKernels Kernels) {
  TWorld& W = World();
  if (!SoftUseKernels(Kernels)) {
    State.SkipWithError("the processor lacks these kernels");
    return;
  }
  for (auto _ : State) {
    DrawScene(W, Scene, SoftDrawRect, SoftDrawTriangle);
    benchmark::DoNotOptimize(W.Frame.data());
    benchmark::ClobberMemory();
  }
}

void BM_Reference(benchmark::State& State, TScene Scene) {
  TWorld& W = World();
  for (auto _ : State) {
    DrawScene(W, Scene, RefDrawRect, RefDrawTriangle);
    benchmark::DoNotOptimize(W.Frame.data());
    benchmark::ClobberMemory();
  }
}

// ---- pixman doing the same work ----

void PixmanSprites(TWorld& W, bool Rotated) {
  const double S = static_cast<double>(SpriteSide) / SpriteDrawn;
  for (const TSprite& Sp : W.Sprites) {
    if (!Rotated) {
      pixman_transform_t T;
      pixman_transform_init_scale(&T, pixman_double_to_fixed(S), pixman_double_to_fixed(S));
      pixman_image_set_transform(W.PixSpriteImg, &T);
      pixman_image_composite32(PIXMAN_OP_OVER, W.PixSpriteImg, nullptr, W.PixFrame, 0, 0, 0, 0,
                               static_cast<int32_t>(std::lround(Sp.X)), static_cast<int32_t>(std::lround(Sp.Y)),
                               SpriteDrawn + 1, SpriteDrawn + 1);
      continue;
    }
    // Destination box around the turned square; the transform maps box pixels
    // back into the picture.
    const double Half = SpriteDrawn / 2.0, Reach = Half * std::sqrt(2.0);
    const double Cx = Sp.X + Half, Cy = Sp.Y + Half;
    const int32_t BX = static_cast<int32_t>(std::floor(Cx - Reach)), BY = static_cast<int32_t>(std::floor(Cy - Reach));
    const int32_t Side = static_cast<int32_t>(std::ceil(2 * Reach)) + 1;
    const double Co = std::cos(Sp.Angle), Si = std::sin(Sp.Angle);
    pixman_f_transform_t F;
    F.m[0][0] = S * Co;
    F.m[0][1] = S * Si;
    F.m[0][2] = S * (Co * (BX - Cx) + Si * (BY - Cy)) + SpriteSide / 2.0;
    F.m[1][0] = -S * Si;
    F.m[1][1] = S * Co;
    F.m[1][2] = S * (-Si * (BX - Cx) + Co * (BY - Cy)) + SpriteSide / 2.0;
    F.m[2][0] = 0;
    F.m[2][1] = 0;
    F.m[2][2] = 1;
    pixman_transform_t T;
    pixman_transform_from_pixman_f_transform(&T, &F);
    pixman_image_set_transform(W.PixSpriteImg, &T);
    pixman_image_composite32(PIXMAN_OP_OVER, W.PixSpriteImg, nullptr, W.PixFrame, 0, 0, 0, 0, BX, BY, Side, Side);
  }
}

void BM_Pixman(benchmark::State& State, TScene Scene) {
  TWorld& W = World();
  for (auto _ : State) {
    switch (Scene) {
    case scBackground:
      pixman_image_composite32(PIXMAN_OP_OVER, W.PixBackgroundImg, nullptr, W.PixFrame, 0, 0, 0, 0, 0, 0, ScreenW,
                               ScreenH);
      break;
    case scLayer:
      pixman_image_composite32(PIXMAN_OP_OVER, W.PixLayerImg, W.PixHalf, W.PixFrame, 0, 0, 0, 0, 0, 0, ScreenW,
                               ScreenH);
      break;
    case scSprites:
      PixmanSprites(W, false);
      break;
    case scRotated:
      PixmanSprites(W, true);
      break;
    }
    benchmark::DoNotOptimize(W.Frame.data());
    benchmark::ClobberMemory();
  }
}

void BM_Memcpy(benchmark::State& State) {
  TWorld& W = World();
  for (auto _ : State) {
    std::memcpy(W.Frame.data(), W.Copy.data(), W.Frame.size());
    benchmark::DoNotOptimize(W.Frame.data());
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(W.Frame.size()));
}

// Keeps each benchmark's CPU time per frame by name, for the ratios: the
// median of the repetitions (the machine is shared; CPU time and the median
// keep other work's noise out of the ratios).
class TRatioReporter : public benchmark::ConsoleReporter {
public:
  std::map<std::string, double> Seconds;
  void ReportRuns(const std::vector<Run>& Runs) override {
    for (const Run& R : Runs) {
      if (R.error_occurred)
        continue;
      const std::string Name = R.run_name.function_name;
      if (R.run_type == Run::RT_Aggregate && R.aggregate_name == "median")
        Seconds[Name] = R.GetAdjustedCPUTime();
      else if (R.run_type == Run::RT_Iteration && !Seconds.count(Name))
        Seconds[Name] = R.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(Runs);
  }
};

const char* KernelName(TSoftKernels K) {
  return K == TSoftKernels::AVX512 ? "AVX512" : K == TSoftKernels::AVX2 ? "AVX2" : "Baseline";
}

std::string OursName(TScene S, TSoftKernels K) { return std::string(SceneNames[S]) + "/" + KernelName(K); }

// Ratios per kernel set, and the goals judged for every set from AVX2 up
// that the processor has, so a shortfall of the AVX2 kernels shows on a
// processor that would pick AVX-512.
void PrintRatios(const TRatioReporter& R) {
  auto Get = [&](const std::string& N) {
    auto It = R.Seconds.find(N);
    return It == R.Seconds.end() ? 0.0 : It->second;
  };
  const double Memcpy = Get("Memcpy/Frame");
  double Ref[4] = {}, Pix[4] = {};
  for (int S = 0; S < 4; ++S) {
    Ref[S] = Get(std::string(SceneNames[S]) + "/Reference");
    Pix[S] = Get(std::string(SceneNames[S]) + "/Pixman");
  }
  // The kernels the game would pick on this processor.
  const TSoftKernels Best = SoftKernelsAvailable(TSoftKernels::AVX512) ? TSoftKernels::AVX512
                            : SoftKernelsAvailable(TSoftKernels::AVX2) ? TSoftKernels::AVX2
                                                                       : TSoftKernels::Baseline;
  std::printf("\nRatios of CPU time per frame (production path = %s kernels)\n", KernelName(Best));
  std::printf("%-9s %-11s %10s %12s %12s\n", "kernels", "scene", "ref/ours", "pixman/ours", "ours/memcpy");
  std::vector<std::string> Goals;
  bool Judged = true;
  for (TSoftKernels K : {TSoftKernels::AVX512, TSoftKernels::AVX2, TSoftKernels::Baseline}) {
    if (!SoftKernelsAvailable(K))
      continue;
    double Ours[4] = {};
    bool PixmanMet = true, Complete = Memcpy > 0;
    for (int S = 0; S < 4; ++S) {
      Ours[S] = Get(OursName(static_cast<TScene>(S), K));
      if (Ours[S] <= 0 || Ref[S] <= 0 || Pix[S] <= 0) {
        Complete = false;
        continue;
      }
      std::printf("%-9s %-11s %10.2f %12.2f %12.2f\n", KernelName(K), SceneNames[S], Ref[S] / Ours[S], Pix[S] / Ours[S],
                  Memcpy > 0 ? Ours[S] / Memcpy : 0.0);
      PixmanMet = PixmanMet && Pix[S] / Ours[S] >= 4;
    }
    if (K == TSoftKernels::Baseline)
      continue; // shown for comparison, not judged
    if (!Complete) {
      Judged = false;
      continue;
    }
    const double Sprites = (Ref[2] + Ref[3]) / (Ours[2] + Ours[3]);
    auto Verdict = [](bool Met) { return Met ? "met" : "NOT met"; };
    char Line[160];
    const std::string Set = KernelName(K);
    std::snprintf(Line, sizeof Line, "  %-6s background within 1.1x of memcpy:   %5.2fx  %s", Set.c_str(),
                  Ours[0] / Memcpy, Verdict(Ours[0] <= 1.1 * Memcpy));
    Goals.push_back(Line);
    std::snprintf(Line, sizeof Line, "  %-6s layer at least 4x the reference:    %5.2fx  %s", Set.c_str(),
                  Ref[1] / Ours[1], Verdict(Ref[1] >= 4 * Ours[1]));
    Goals.push_back(Line);
    std::snprintf(Line, sizeof Line, "  %-6s sprites + rotated at least 2.8x:    %5.2fx  %s", Set.c_str(), Sprites,
                  Verdict(Sprites >= 2.8));
    Goals.push_back(Line);
    double Least = 1e9;
    for (int S = 0; S < 4; ++S)
      Least = std::min(Least, Pix[S] / Ours[S]);
    std::snprintf(Line, sizeof Line, "  %-6s every scene at least 4x pixman:     %5.2fx  %s", Set.c_str(), Least,
                  Verdict(PixmanMet));
    Goals.push_back(Line);
  }
  std::printf("\nGoals:\n");
  if (!Judged || Goals.empty())
    std::printf("  (some scenes were filtered out: goals not judged)\n");
  for (const std::string& G : Goals)
    std::printf("%s\n", G.c_str());
}

} // namespace

// Many short repetitions rather than a few long ones: with their order
// shuffled, a busy spell on a shared machine touches a few of every
// benchmark's repetitions and the medians keep clear of it.
constexpr int Repeats = 15;
constexpr double RepeatSeconds = 0.15;

int main(int argc, char** argv) {
  for (int S = 0; S < 4; ++S) {
    const TScene Sc = static_cast<TScene>(S);
    for (TSoftKernels K : {TSoftKernels::AVX512, TSoftKernels::AVX2, TSoftKernels::Baseline})
      if (SoftKernelsAvailable(K))
        benchmark::RegisterBenchmark(OursName(Sc, K).c_str(), BM_Ours, Sc, K)
            ->Unit(benchmark::kMicrosecond)
            ->Repetitions(Repeats)
            ->MinTime(RepeatSeconds)
            ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark((std::string(SceneNames[S]) + "/Reference").c_str(), BM_Reference, Sc)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(Repeats)
        ->MinTime(RepeatSeconds)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark((std::string(SceneNames[S]) + "/Pixman").c_str(), BM_Pixman, Sc)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(Repeats)
        ->MinTime(RepeatSeconds)
        ->ReportAggregatesOnly(true);
  }
  benchmark::RegisterBenchmark("Memcpy/Frame", BM_Memcpy)
      ->Unit(benchmark::kMicrosecond)
      ->Repetitions(Repeats)
      ->MinTime(RepeatSeconds)
      ->ReportAggregatesOnly(true);
  // The repetitions of all benchmarks run in a shuffled order, so a busy
  // spell on a shared machine spreads over every scene instead of landing
  // on one, and the ratios of medians stay fair (a flag given wins).
  std::vector<char*> Args(argv, argv + argc);
  char Interleave[] = "--benchmark_enable_random_interleaving=true";
  Args.insert(Args.begin() + 1, Interleave);
  int ArgCount = static_cast<int>(Args.size());
  benchmark::Initialize(&ArgCount, Args.data());
  TRatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  PrintRatios(Reporter);
  benchmark::Shutdown();
  return 0;
}
