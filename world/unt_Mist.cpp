#include "world/unt_Mist.h"

#include "game/unt_DataFiles.h"
#include "game/unt_GameGlobals.h"

#include <algorithm>

TGfxImage MistLayer1, MistLayer2;
float MistOffset1 = 0, MistOffset2 = 0, MistTop = 0;

namespace {

void LoadLayer(const char* File, TGfxImage& Img) {
  LoadImage(File, File, Img);
  if (!Img.RGB)
    return; // a missing picture stays an empty, invisible layer
  std::fill_n(Img.RGB.get(), static_cast<size_t>(Img.Width) * Img.Height * 3, uint8_t{255});
  UploadTexture(Img);
}

// Triangle wave over Period ms: 0 at the start of each cycle, 1 at its middle.
float Pulse(int32_t Clock, int32_t Period) {
  const int32_t Half = Period / 2;
  const int32_t P = (Clock % Period + Period) % Period;
  return P < Half ? static_cast<float>(P) / Half : 1 - static_cast<float>(P - Half) / Half;
}

void DrawLayer(const TGfxImage& Img, float FirstLeft, float SecondLeft, float Opacity) {
  const uint8_t Smooth = Settings.Smoothing ? 1 : 0;
  DrawImage(Smooth, Img, FirstLeft, MistTop, 1, 1, 1, Opacity);
  DrawImage(Smooth, Img, SecondLeft, MistTop, 1, 1, 1, Opacity);
}

} // namespace

void LoadMist() {
  LoadLayer(DataMist[0], MistLayer1);
  LoadLayer(DataMist[1], MistLayer2);
  // Layer 2 keeps the offset it has had since the program started.
  MistOffset1 = 0;
  MistTop = 0;
}

void UpdateMist() {
  // Only values above 1 (below 0) wrap: an offset of exactly 1 (0) stays.
  MistOffset1 += FrameStep(1.0f);
  if (MistOffset1 > 1)
    MistOffset1 -= 1;
  MistOffset2 -= FrameStep(0.6f);
  if (MistOffset2 < 0)
    MistOffset2 += 1;
}

void DrawMist() {
  DrawLayer(MistLayer1, MistOffset1, MistOffset1 - 1, Pulse(GameClock, 30000));
  DrawLayer(MistLayer2, MistOffset2 - 1, MistOffset2, Pulse(GameClock, 44000));
}
