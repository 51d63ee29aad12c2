#include "world/unt_Mist.h"

#include "game/unt_DataFiles.h"
#include "game/unt_GameGlobals.h"

#include <algorithm>
#include <cmath>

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

// Draws a layer's two copies side by side, their left edges First and
// Second (one of them a screen width left of the other), in that order.
// The software rasterizer fills a rectangle's right edge column as well, one
// more than its width, so at full width the left copy's last column would be
// the right copy's first: blended twice, a light line drifting with the mist.
// One of the two gives up that column, whichever keeps two columns or more:
// the rasterizer never draws a one-column rectangle at the screen's edge.
// OpenGL fills exactly the width and needs none of this.
void DrawCopies(const TGfxImage& Img, float First, float Second, float Opacity) {
  const uint8_t Smooth = Settings.Smoothing ? 1 : 0;
  struct TCopy {
    float X, W;
  } A{First, 1}, B{Second, 1};
  TCopy& Left = First < Second ? A : B;
  TCopy& Right = First < Second ? B : A;
  const TVideoState& V = Video();
  if (V.VideoRenderer == rdSoftware && V.ScreenW > 2) {
    const float Column = 1.0f / static_cast<float>(V.ScreenW);
    // The seam's column, rounded as the rasterizer rounds a left edge.
    const double Seam = std::nearbyint(static_cast<double>(V.ScreenW) * static_cast<double>(Right.X));
    if (Seam >= 1 && Seam < V.ScreenW / 2) {
      Right.X += Column;
      Right.W -= Column;
    } else if (Seam >= V.ScreenW / 2 && Seam <= V.ScreenW - 2) {
      Left.W -= Column;
    }
  }
  DrawImage(Smooth, Img, A.X, MistTop, A.W, 1, 1, Opacity);
  DrawImage(Smooth, Img, B.X, MistTop, B.W, 1, 1, Opacity);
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
  DrawCopies(MistLayer1, MistOffset1, MistOffset1 - 1, Pulse(GameClock, 30000));
  DrawCopies(MistLayer2, MistOffset2 - 1, MistOffset2, Pulse(GameClock, 44000));
}
