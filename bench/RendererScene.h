// The rotated-sprite scene shared by the renderer's benchmark and the round's:
// a 1024 x 768 frame, 1000 sprites of 80 x 80 (half transparent, a soft ring,
// an opaque core) drawn at 64 x 64 and turned about their centres.
#pragma once

#include "platform/wrp_SoftRaster.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace scene {

constexpr int32_t ScreenW = 1024, ScreenH = 768;
constexpr int32_t Pitch = ScreenW * 3;
constexpr int32_t SpriteCount = 1000;
constexpr int32_t SpriteSide = 80, SpriteDrawn = 64;

struct TSprite {
  float X, Y;  // top-left, pixels
  float Angle; // radians, for the rotated scene
};

// A picture with some texture to it, so no path gets an easy ride from flat colour.
inline void Paint(TGfxImage& Img, int32_t W, int32_t H, uint32_t Seed) {
  CreateImage(W, H, Img);
  std::mt19937 Rng(Seed);
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) {
      uint8_t* P = &Img.RGB[(static_cast<size_t>(Y) * W + X) * 3];
      P[0] = static_cast<uint8_t>(X * 255 / W);
      P[1] = static_cast<uint8_t>(Y * 255 / H);
      P[2] = static_cast<uint8_t>(Rng());
      Img.Alpha[static_cast<size_t>(Y) * W + X] = 255;
    }
}

// Half the texels transparent (outside a disc), a quarter partial (a soft
// ring), a quarter opaque (the core): the shape of a typical sprite.
inline void ShapeSprite(TGfxImage& Img) {
  const double Core = std::sqrt(0.25 * SpriteSide * SpriteSide / M_PI);
  const double Edge = std::sqrt(0.5 * SpriteSide * SpriteSide / M_PI);
  for (int32_t Y = 0; Y < SpriteSide; ++Y)
    for (int32_t X = 0; X < SpriteSide; ++X) {
      const double R = std::hypot(X + 0.5 - SpriteSide / 2.0, Y + 0.5 - SpriteSide / 2.0);
      uint8_t A = 0;
      if (R < Core)
        A = 255;
      else if (R < Edge)
        A = static_cast<uint8_t>(1 + 253 * (Edge - R) / (Edge - Core));
      Img.Alpha[static_cast<size_t>(Y) * SpriteSide + X] = A;
    }
}

// The sprite picture, painted, shaped and uploaded as the game does after changing planes.
inline void MakeSprite(TGfxImage& Img) {
  Paint(Img, SpriteSide, SpriteSide, 3);
  ShapeSprite(Img);
  UploadTexture(Img);
}

// SpriteCount places and angles, the same every run.
inline std::vector<TSprite> MakeSprites() {
  std::vector<TSprite> Sprites;
  std::mt19937 Rng(4);
  std::uniform_real_distribution<float> X(-32, ScreenW - 32), Y(-32, ScreenH - 32), A(0, 6.2831853f);
  for (int32_t I = 0; I < SpriteCount; ++I)
    Sprites.push_back({X(Rng), Y(Rng), A(Rng)});
  return Sprites;
}

// The corners as the game's sprite routine makes them: turned about the centre.
inline void RotatedCorners(const TSprite& S, TSoftVertex (&C)[4]) {
  const float Half = SpriteDrawn / 2.0f;
  const float Cx = S.X + Half, Cy = S.Y + Half;
  const float Co = std::cos(S.Angle), Si = std::sin(S.Angle);
  const float Dx[4] = {-Half, Half, Half, -Half}, Dy[4] = {-Half, -Half, Half, Half};
  const float U[4] = {0, 1, 1, 0}, V[4] = {0, 0, 1, 1};
  for (int K = 0; K < 4; ++K)
    C[K] =
        TSoftVertex{(Cx + Dx[K] * Co - Dy[K] * Si) / ScreenW, (Cy + Dx[K] * Si + Dy[K] * Co) / ScreenH, U[K], V[K], 1};
}

template <typename TTri>
void DrawRotated(const TSoftTarget& T, const TGfxImage& Img, const std::vector<TSprite>& Sprites, TTri Tri) {
  TSoftVertex C[4];
  for (const TSprite& S : Sprites) {
    RotatedCorners(S, C);
    Tri(T, Img, C[0], C[1], C[2]);
    Tri(T, Img, C[2], C[3], C[0]);
  }
}

} // namespace scene
