// The software rasterizer on plain memory frames: the drawing rules pixel by
// pixel on small frames, and the production path against the reference on
// random scenes for every kernel set the processor offers.
#include "platform/wrp_SoftRaster.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using TBgr = std::array<uint8_t, 3>;

// A frame whose storage ends exactly at its last pixel, so a write or read
// past it is out of bounds (the sanitizer build catches it). Bytes between
// rows (Gap) must never change.
struct TFrame {
  int32_t W, H, Pitch;
  std::vector<uint8_t> Bytes;

  TFrame(int32_t Width, int32_t Height, int32_t Gap = 0, TBgr Fill = {0, 0, 0})
      : W(Width), H(Height), Pitch(Width * 3 + Gap),
        Bytes(static_cast<size_t>(Pitch) * (Height - 1) + static_cast<size_t>(Width) * 3, 0xEE) {
    for (int32_t Y = 0; Y < H; ++Y)
      for (int32_t X = 0; X < W; ++X)
        std::memcpy(At(X, Y), Fill.data(), 3);
  }
  uint8_t* At(int32_t X, int32_t Y) { return &Bytes[static_cast<size_t>(Y) * Pitch + static_cast<size_t>(X) * 3]; }
  TBgr Pixel(int32_t X, int32_t Y) {
    const uint8_t* P = At(X, Y);
    return {P[0], P[1], P[2]};
  }
  TSoftTarget Target() {
    TSoftTarget T;
    T.Pixels = Bytes.data();
    T.Pitch = Pitch;
    T.Width = W;
    T.Height = H;
    T.ClipLeft = 0;
    T.ClipTop = 0;
    T.ClipRight = W - 1;
    T.ClipBottom = H - 1;
    return T;
  }
};

TGfxImage SolidImage(int32_t W, int32_t H, TBgr Colour, uint8_t Alpha) {
  TGfxImage Img;
  CreateImage(W, H, Img);
  for (int32_t I = 0; I < W * H; ++I) {
    std::memcpy(&Img.RGB[static_cast<size_t>(I) * 3], Colour.data(), 3);
    Img.Alpha[I] = Alpha;
  }
  return Img;
}

// Every pixel a colour of its own: blue = column, green = row.
TGfxImage IndexedImage(int32_t W, int32_t H) {
  TGfxImage Img = SolidImage(W, H, {0, 0, 0}, 255);
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) {
      uint8_t* P = &Img.RGB[(static_cast<size_t>(Y) * W + X) * 3];
      P[0] = static_cast<uint8_t>(X);
      P[1] = static_cast<uint8_t>(Y);
      P[2] = 200;
    }
  return Img;
}

const TBgr Background = {1, 2, 3};

// ---- Rectangles ----

struct TRectCase {
  const char* Name;
  int32_t ScreenW, ScreenH;
  float X, Y, W, H, Alpha;
  int32_t Left, Top, Right, Bottom; // the covered pixels, inclusive; Right < Left when nothing is drawn
};

class RectCoverage : public ::testing::TestWithParam<TRectCase> {};

TEST_P(RectCoverage, CoversExactlyItsPixels) {
  const TRectCase& C = GetParam();
  TFrame F(C.ScreenW, C.ScreenH, 0, Background);
  const TBgr Ink = {90, 80, 70};
  RefDrawRect(F.Target(), SolidImage(5, 5, Ink, 255), C.X, C.Y, C.W, C.H, C.Alpha);
  for (int32_t Y = 0; Y < C.ScreenH; ++Y)
    for (int32_t X = 0; X < C.ScreenW; ++X) {
      const bool Inside = X >= C.Left && X <= C.Right && Y >= C.Top && Y <= C.Bottom;
      ASSERT_EQ(F.Pixel(X, Y), Inside ? Ink : Background) << "pixel " << X << "," << Y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Software, RectCoverage,
    ::testing::Values(
        // One more column and row than the size: both ends are drawn.
        TRectCase{"QuarterWidthHalfHeight", 320, 240, 0.5f, 0, 0.25f, 0.5f, 1, 160, 0, 240, 120},
        TRectCase{"StartsOnClipRight", 320, 240, 319.0f / 320, 0, 0.25f, 0.5f, 1, 1, 0, 0, 0},
        TRectCase{"StartsOnClipBottom", 320, 240, 0, 239.0f / 240, 0.25f, 0.5f, 1, 1, 0, 0, 0},
        TRectCase{"EndsLeftOfScreen", 320, 240, -0.25f, 0, 0.2f, 0.5f, 1, 1, 0, 0, 0},
        TRectCase{"ClippedAtRightAndBottom", 32, 24, 0.75f, 0.5f, 1, 1, 1, 24, 12, 31, 23},
        TRectCase{"ClippedAtLeftAndTop", 32, 24, -0.5f, -0.5f, 1, 1, 1, 0, 0, 16, 12},
        // Round halves to even: 32 x 0.015625 = 0.5 lands on 0, 32 x 0.046875 = 1.5 on 2.
        TRectCase{"HalvesToEven", 32, 32, 0.015625f, 0.046875f, 0.125f, 0.125f, 1, 0, 2, 4, 6},
        TRectCase{"ZeroWidth", 32, 24, 0.25f, 0.25f, 0, 0.5f, 1, 1, 0, 0, 0},
        TRectCase{"SingleRow", 32, 24, 0.25f, 0.25f, 0.5f, 0, 1, 1, 0, 0, 0},
        TRectCase{"NegativeSize", 32, 24, 0.5f, 0.5f, -0.25f, -0.25f, 1, 1, 0, 0, 0},
        TRectCase{"OpacityZero", 32, 24, 0, 0, 1, 1, 0, 1, 0, 0, 0}),
    [](const ::testing::TestParamInfo<TRectCase>& I) { return std::string(I.param.Name); });

TEST(SoftwareRect, PicksColumnsAndRowsInFixedPoint) {
  // 3 x 3 picture into 11 x 11 pixels (PW = PH = 10): columns step by
  // 3 * 1024 / 10 = 307, rows by (r * 2) div 10.
  TFrame F(32, 32, 0, Background);
  RefDrawRect(F.Target(), IndexedImage(3, 3), 0, 0, 10.0f / 32, 10.0f / 32, 1);
  const int32_t Cols[11] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2};
  const int32_t Rows[11] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2};
  for (int32_t Y = 0; Y <= 10; ++Y)
    for (int32_t X = 0; X <= 10; ++X)
      ASSERT_EQ(F.Pixel(X, Y), (TBgr{static_cast<uint8_t>(Cols[X]), static_cast<uint8_t>(Rows[Y]), 200}))
          << X << "," << Y;
}

TEST(SoftwareRect, LastColumnIsHeldToThePicture) {
  // 2 pixels wide into PW = 4: column 4 would be picture column 2.
  TFrame F(32, 8, 0, Background);
  RefDrawRect(F.Target(), IndexedImage(2, 1), 0, 0, 4.0f / 32, 1.0f / 8, 1);
  const uint8_t Expected[5] = {0, 0, 1, 1, 1};
  for (int32_t X = 0; X < 5; ++X)
    EXPECT_EQ(F.Pixel(X, 0)[0], Expected[X]) << X;
}

TEST(SoftwareRect, ClippedStartTruncatesToAWholePictureColumn) {
  // PX = -5, PW = 10, w = 3: F = (5 * 3 div 10) * 1024 = 1024, so the first
  // visible column shows picture column 1 and the steps start from there.
  TFrame F(32, 8, 0, Background);
  RefDrawRect(F.Target(), IndexedImage(3, 1), -5.0f / 32, 0, 10.0f / 32, 1.0f / 8, 1);
  const uint8_t Expected[6] = {1, 1, 1, 1, 2, 2};
  for (int32_t X = 0; X < 6; ++X)
    EXPECT_EQ(F.Pixel(X, 0)[0], Expected[X]) << X;
  EXPECT_EQ(F.Pixel(6, 0), Background);
}

struct TBlendCase {
  const char* Name;
  uint8_t AlphaByte;
  float Opacity;
  uint8_t Source, Dest, Result;
};

class RectBlend : public ::testing::TestWithParam<TBlendCase> {};

TEST_P(RectBlend, MixesOneChannel) {
  const TBlendCase& C = GetParam();
  TFrame F(4, 4, 0, {C.Dest, C.Dest, C.Dest});
  RefDrawRect(F.Target(), SolidImage(2, 2, {C.Source, C.Source, C.Source}, C.AlphaByte), 0, 0, 0.5f, 0.5f, C.Opacity);
  EXPECT_EQ(F.Pixel(1, 1), (TBgr{C.Result, C.Result, C.Result}));
}

INSTANTIATE_TEST_SUITE_P(
    Software, RectBlend,
    ::testing::Values(
        TBlendCase{"OpaqueCopies", 255, 1, 200, 10, 200},
        TBlendCase{"TransparentKeepsFrame", 0, 1, 200, 10, 10},
        TBlendCase{"HalfAlphaHalfWay", 128, 1, 200, 100, 150},
        // (0 - 255) * 128 / 256 = -127.5 truncates toward zero.
        TBlendCase{"DownwardTruncatesTowardZero", 128, 1, 0, 255, 128},
        TBlendCase{"OpacitySubtractsFromAlpha", 255, 0.5f, 200, 0, 99},      // T = 127.5 to even = 128, A = 127
        TBlendCase{"OpacityBelowAlphaIsTransparent", 100, 0.5f, 200, 7, 7},   // 100 - 128 clamps to 0
        TBlendCase{"OpacityAboveOneRaisesAlpha", 200, 1.25f, 250, 50, 250},   // T = -64: 264 clamps to 255
        TBlendCase{"NearlyOpaqueStillBlends", 254, 1, 255, 0, 253}),
    [](const ::testing::TestParamInfo<TBlendCase>& I) { return std::string(I.param.Name); });

TEST(SoftwareRect, EmptyImageDrawsNothing) {
  TFrame F(8, 8, 0, Background);
  const std::vector<uint8_t> Before = F.Bytes;
  TGfxImage Never;
  RefDrawRect(F.Target(), Never, 0, 0, 1, 1, 1);
  SoftDrawRect(F.Target(), Never, 0, 0, 1, 1, 1);
  TGfxImage Zero;
  CreateImage(0, 0, Zero);
  RefDrawRect(F.Target(), Zero, 0, 0, 1, 1, 1);
  SoftDrawRect(F.Target(), Zero, 0, 0, 1, 1, 1);
  EXPECT_EQ(F.Bytes, Before);
}

// ---- Triangles ----

TSoftVertex Vtx(float X, float Y, float U, float V, float A = 1) { return TSoftVertex{X, Y, U, V, A}; }

TEST(SoftwareTriangle, FlatTopTakesTheFirstVertexAndSkipsItsRow) {
  // Corners at pixels (0,0), (8,0), (0,8) on 16 x 16: row y spans columns
  // 0..8-y; rows 0 and 8 have both ends on one column and are skipped.
  TFrame F(16, 16, 0, Background);
  const TBgr Ink = {9, 9, 9};
  RefDrawTriangle(F.Target(), SolidImage(4, 4, Ink, 255), Vtx(0, 0, 0, 0), Vtx(0.5f, 0, 1, 0), Vtx(0, 0.5f, 0, 1));
  for (int32_t Y = 0; Y < 16; ++Y)
    for (int32_t X = 0; X < 16; ++X) {
      const bool Inside = Y >= 1 && Y <= 7 && X <= 8 - Y;
      ASSERT_EQ(F.Pixel(X, Y), Inside ? Ink : Background) << X << "," << Y;
    }
}

TEST(SoftwareTriangle, FullScreenQuadMapsPictureAndLeavesTopRow) {
  // Both triangles of a full-screen quad on 8 x 8: every pixel (x, y) below
  // row 0 shows picture pixel (x div 4, y div 4); row 0 has zero-width spans.
  TFrame F(8, 8, 0, Background);
  const TGfxImage Img = IndexedImage(2, 2);
  RefDrawTriangle(F.Target(), Img, Vtx(0, 0, 0, 0), Vtx(1, 0, 1, 0), Vtx(1, 1, 1, 1));
  RefDrawTriangle(F.Target(), Img, Vtx(1, 1, 1, 1), Vtx(0, 1, 0, 1), Vtx(0, 0, 0, 0));
  for (int32_t X = 0; X < 8; ++X)
    EXPECT_EQ(F.Pixel(X, 0), Background) << X;
  for (int32_t Y = 1; Y < 8; ++Y)
    for (int32_t X = 0; X < 8; ++X)
      ASSERT_EQ(F.Pixel(X, Y), (TBgr{static_cast<uint8_t>(X / 4), static_cast<uint8_t>(Y / 4), 200})) << X << "," << Y;
}

struct TTriangleCase {
  const char* Name;
  TSoftVertex A, B, C;
};

class TriangleDrawsNothing : public ::testing::TestWithParam<TTriangleCase> {};

TEST_P(TriangleDrawsNothing, LeavesTheFrame) {
  const TTriangleCase& C = GetParam();
  TFrame F(16, 16, 0, Background);
  const std::vector<uint8_t> Before = F.Bytes;
  const TGfxImage Img = SolidImage(4, 4, {50, 60, 70}, 255);
  RefDrawTriangle(F.Target(), Img, C.A, C.B, C.C);
  SoftDrawTriangle(F.Target(), Img, C.A, C.B, C.C);
  EXPECT_EQ(F.Bytes, Before);
}

INSTANTIATE_TEST_SUITE_P(
    Software, TriangleDrawsNothing,
    ::testing::Values(TTriangleCase{"AllOnOneRow", Vtx(0, 0.5f, 0, 0), Vtx(1, 0.5f, 1, 0), Vtx(0.5f, 0.5f, 1, 1)},
                      TTriangleCase{"AboveTheScreen", Vtx(0, -1, 0, 0), Vtx(1, -1, 1, 0), Vtx(0.5f, -0.5f, 1, 1)},
                      TTriangleCase{"BelowTheScreen", Vtx(0, 1.5f, 0, 0), Vtx(1, 1.5f, 1, 0), Vtx(0.5f, 2, 1, 1)},
                      TTriangleCase{"RightOfTheScreen", Vtx(1.1f, 0, 0, 0), Vtx(2, 0, 1, 0), Vtx(1.5f, 1, 1, 1)},
                      TTriangleCase{"Invisible", Vtx(0, 0, 0, 0, 0), Vtx(1, 0, 1, 0, 0), Vtx(0, 1, 0, 1, 0)},
                      TTriangleCase{"NotANumber", Vtx(NAN, NAN, 0, 0), Vtx(NAN, NAN, 1, 0), Vtx(NAN, NAN, NAN, NAN, NAN)}),
    [](const ::testing::TestParamInfo<TTriangleCase>& I) { return std::string(I.param.Name); });

TEST(SoftwareTriangle, CornerOpacitySubtractsFromAlpha) {
  // Opacity 0.5 at every corner: tr = 255 - trunc(127.5) = 128, A = 255 - 128.
  TFrame F(8, 8, 0, {0, 0, 0});
  const TGfxImage Img = SolidImage(2, 2, {200, 200, 200}, 255);
  RefDrawTriangle(F.Target(), Img, Vtx(0, 0, 0, 0, 0.5f), Vtx(1, 0, 1, 0, 0.5f), Vtx(1, 1, 1, 1, 0.5f));
  EXPECT_EQ(F.Pixel(6, 3), (TBgr{99, 99, 99})); // 200 * 127 / 256 = 99.2
}

// ---- The production path against the reference ----

struct TScene {
  int32_t W, H, Gap;
  TSoftTarget Clip;
};

// Pictures of the kinds the game draws: opaque, keyed (0 or 255), soft-edged,
// noise.
TGfxImage RandomImage(std::mt19937& Rng) {
  std::uniform_int_distribution<int> Size(1, 40), Byte(0, 255), Kind(0, 3);
  TGfxImage Img;
  CreateImage(Size(Rng), Size(Rng), Img);
  const int K = Kind(Rng);
  const size_t N = static_cast<size_t>(Img.Width) * Img.Height;
  for (size_t I = 0; I < N; ++I) {
    for (int C = 0; C < 3; ++C)
      Img.RGB[I * 3 + C] = static_cast<uint8_t>(Byte(Rng));
    const int R = Byte(Rng);
    Img.Alpha[I] = K == 0 ? 255 : K == 1 ? (R < 128 ? 0 : 255) : K == 2 ? (R < 64 ? 0 : R < 192 ? 255 : Byte(Rng))
                                                                         : static_cast<uint8_t>(R);
  }
  // Half of them with the row summary an upload makes, half without.
  if (Byte(Rng) < 128)
    UploadTexture(Img);
  return Img;
}

float RandomFraction(std::mt19937& Rng, float Lo, float Hi) {
  // Mostly anywhere, sometimes on a pixel edge or exactly on a bound.
  std::uniform_int_distribution<int> Pick(0, 9);
  const int P = Pick(Rng);
  if (P == 0)
    return Lo;
  if (P == 1)
    return Hi;
  if (P == 2)
    return std::round(std::uniform_real_distribution<float>(Lo, Hi)(Rng) * 64) / 64;
  return std::uniform_real_distribution<float>(Lo, Hi)(Rng);
}

float RandomOpacity(std::mt19937& Rng) {
  std::uniform_int_distribution<int> Pick(0, 5);
  switch (Pick(Rng)) {
  case 0:
  case 1:
    return 1;
  case 2:
    return 0;
  default:
    return std::uniform_real_distribution<float>(-0.2f, 1.3f)(Rng);
  }
}

class ProductionPath : public ::testing::TestWithParam<TSoftKernels> {
protected:
  void SetUp() override {
    Saved = SoftKernelsInUse();
    if (!SoftUseKernels(GetParam()))
      GTEST_SKIP() << "this processor lacks the kernels";
  }
  void TearDown() override { SoftUseKernels(Saved); }
  TSoftKernels Saved = TSoftKernels::Baseline;
};

TEST_P(ProductionPath, MatchesTheReferenceOnRandomScenes) {
  std::mt19937 Rng(20241031);
  std::uniform_int_distribution<int> ScreenSize(1, 160), Gap(0, 5), Byte(0, 255), Shape(0, 9);
  for (int Scene = 0; Scene < 3000; ++Scene) {
    const int32_t W = ScreenSize(Rng), H = ScreenSize(Rng);
    TFrame Ref(W, H, Gap(Rng));
    for (uint8_t& B : Ref.Bytes)
      B = static_cast<uint8_t>(Byte(Rng));
    TFrame Prod = Ref;
    TSoftTarget RT = Ref.Target(), PT = Prod.Target();
    // A clip rectangle inside the frame, usually the whole frame.
    if (Shape(Rng) < 3) {
      std::uniform_int_distribution<int> X(0, W - 1), Y(0, H - 1);
      int32_t A = X(Rng), B = X(Rng), C = Y(Rng), D = Y(Rng);
      RT.ClipLeft = PT.ClipLeft = std::min(A, B);
      RT.ClipRight = PT.ClipRight = std::max(A, B);
      RT.ClipTop = PT.ClipTop = std::min(C, D);
      RT.ClipBottom = PT.ClipBottom = std::max(C, D);
    }
    const TGfxImage Img = RandomImage(Rng);
    std::string What;
    for (int Draw = 0; Draw < 4; ++Draw) {
      if (Shape(Rng) < 5) {
        // Scaled anywhere from a few pixels to well past the screen.
        const float X = RandomFraction(Rng, -0.6f, 1.1f), Y = RandomFraction(Rng, -0.6f, 1.1f);
        const float Wd = RandomFraction(Rng, 0, 1.6f), Ht = RandomFraction(Rng, 0, 1.6f), A = RandomOpacity(Rng);
        RefDrawRect(RT, Img, X, Y, Wd, Ht, A);
        SoftDrawRect(PT, Img, X, Y, Wd, Ht, A);
        What += " rect(" + std::to_string(X) + "," + std::to_string(Y) + "," + std::to_string(Wd) + "," +
                std::to_string(Ht) + "," + std::to_string(A) + ")";
      } else {
        TSoftVertex V[3];
        for (TSoftVertex& P : V) {
          P = Vtx(RandomFraction(Rng, -0.3f, 1.3f), RandomFraction(Rng, -0.3f, 1.3f), RandomFraction(Rng, -0.2f, 1.2f),
                  RandomFraction(Rng, -0.2f, 1.2f), RandomOpacity(Rng));
        }
        if (Shape(Rng) < 2)
          V[1].Y = V[0].Y; // a flat edge
        RefDrawTriangle(RT, Img, V[0], V[1], V[2]);
        SoftDrawTriangle(PT, Img, V[0], V[1], V[2]);
        What += " triangle";
      }
    }
    ASSERT_EQ(Ref.Bytes, Prod.Bytes) << "scene " << Scene << " frame " << W << "x" << H << " image " << Img.Width
                                     << "x" << Img.Height << What;
  }
}

TEST_P(ProductionPath, MatchesTheReferenceOnGameSizedDraws) {
  // Large frames exercise the whole-row copies, repeated rows and 8-pixel
  // groups that small scenes rarely reach.
  std::mt19937 Rng(7);
  std::uniform_int_distribution<int> Byte(0, 255);
  TFrame Ref(640, 480, 0);
  for (uint8_t& B : Ref.Bytes)
    B = static_cast<uint8_t>(Byte(Rng));
  TFrame Prod = Ref;
  for (int I = 0; I < 60; ++I) {
    const TGfxImage Img = RandomImage(Rng);
    const float X = RandomFraction(Rng, -0.2f, 0.9f), Y = RandomFraction(Rng, -0.2f, 0.9f);
    const float S = RandomFraction(Rng, 0.02f, 1.2f), A = RandomOpacity(Rng);
    RefDrawRect(Ref.Target(), Img, X, Y, S, S * 1.33f, A);
    SoftDrawRect(Prod.Target(), Img, X, Y, S, S * 1.33f, A);
    const float Cx = X + S / 2, Cy = Y + S / 2, Angle = static_cast<float>(I) * 0.37f;
    TSoftVertex C[4];
    for (int K = 0; K < 4; ++K) {
      const float Ang = Angle + static_cast<float>(K) * 1.5707964f;
      C[K] = Vtx(Cx + S / 2 * std::sin(Ang), Cy - S / 2 * std::cos(Ang), K == 1 || K == 2, K >= 2, A);
    }
    RefDrawTriangle(Ref.Target(), Img, C[0], C[1], C[2]);
    RefDrawTriangle(Ref.Target(), Img, C[2], C[3], C[0]);
    SoftDrawTriangle(Prod.Target(), Img, C[0], C[1], C[2]);
    SoftDrawTriangle(Prod.Target(), Img, C[2], C[3], C[0]);
    ASSERT_EQ(Ref.Bytes, Prod.Bytes) << "draw " << I << " image " << Img.Width << "x" << Img.Height;
  }
}

TEST_P(ProductionPath, MatchesTheReferenceOnPicturesEnlargedByASimpleRatio) {
  // Opaque pictures enlarged by ratios whose column plans repeat (as a
  // background of 800 columns on a 1024-pixel screen does), at every lead
  // before the first aligned chunk, with rows of whole periods and with a
  // few chunks left over. Also a ratio that does not repeat.
  struct TCase {
    int32_t Picture, Drawn;
  };
  const TCase Cases[] = {{100, 128}, {100, 141}, {180, 256}, {180, 270}, {194, 256},
                         {96, 96},   {80, 128},  {300, 384}, {37, 150}};
  std::mt19937 Rng(1280);
  std::uniform_int_distribution<int> Byte(0, 255);
  for (const TCase& C : Cases) {
    TGfxImage Img;
    CreateImage(C.Picture, 5, Img);
    for (int32_t I = 0; I < C.Picture * 5 * 3; ++I)
      Img.RGB[I] = static_cast<uint8_t>(Byte(Rng));
    std::fill(Img.Alpha.get(), Img.Alpha.get() + C.Picture * 5, uint8_t{255});
    UploadTexture(Img);
    for (int32_t Left = 0; Left < 12; ++Left) {
      const int32_t W = C.Drawn + 16;
      TFrame Ref(W, 9, Left % 3, Background);
      TFrame Prod = Ref;
      const float X = static_cast<float>(Left) / W, Wd = static_cast<float>(C.Drawn) / W;
      RefDrawRect(Ref.Target(), Img, X, 0.1f, Wd, 0.8f, 1);
      SoftDrawRect(Prod.Target(), Img, X, 0.1f, Wd, 0.8f, 1);
      ASSERT_EQ(Ref.Bytes, Prod.Bytes) << C.Picture << " columns drawn " << C.Drawn << " wide from column " << Left;
    }
  }
}

TEST_P(ProductionPath, MatchesTheReferenceOnWildTriangles) {
  // Corners and picture positions far outside the screen and the picture:
  // long spans, huge steps and positions held to the limits.
  std::mt19937 Rng(99);
  std::uniform_real_distribution<float> Far(-3000, 3000), Near(-0.5f, 1.5f), Pic(-4000, 4000);
  std::uniform_int_distribution<int> Pick(0, 3);
  const TGfxImage Img = RandomImage(Rng);
  TFrame Ref(97, 61, 3, Background);
  TFrame Prod = Ref;
  for (int I = 0; I < 300; ++I) {
    TSoftVertex V[3];
    for (TSoftVertex& P : V)
      P = Vtx(Pick(Rng) == 0 ? Far(Rng) : Near(Rng), Pick(Rng) == 0 ? Far(Rng) : Near(Rng),
              Pick(Rng) == 0 ? Pic(Rng) : Near(Rng), Pick(Rng) == 0 ? Pic(Rng) : Near(Rng), RandomOpacity(Rng));
    RefDrawTriangle(Ref.Target(), Img, V[0], V[1], V[2]);
    SoftDrawTriangle(Prod.Target(), Img, V[0], V[1], V[2]);
    ASSERT_EQ(Ref.Bytes, Prod.Bytes) << "triangle " << I;
  }
}

TEST_P(ProductionPath, TurnedDrawsFollowThePlanesThroughAnUpload) {
  // A turned draw keeps a copy of the picture made on its first draw; new
  // planes with an upload must show, and so must a picture never uploaded.
  const TSoftVertex A = Vtx(0.1f, 0.05f, 0, 0), B = Vtx(0.95f, 0.2f, 1, 0), C = Vtx(0.3f, 0.9f, 1, 1, 0.7f);
  TGfxImage Img = IndexedImage(12, 9);
  TGfxImage Bare;
  Bare.Width = Img.Width;
  Bare.Height = Img.Height;
  Bare.RGB = Img.RGB;
  Bare.Alpha = Img.Alpha;
  for (int Pass = 0; Pass < 2; ++Pass) {
    for (const TGfxImage* Drawn : {&Img, &Bare}) {
      TFrame Ref(40, 30, 2, Background), Prod(40, 30, 2, Background);
      RefDrawTriangle(Ref.Target(), *Drawn, A, B, C);
      SoftDrawTriangle(Prod.Target(), *Drawn, A, B, C);
      ASSERT_EQ(Ref.Bytes, Prod.Bytes) << "pass " << Pass << (Drawn == &Bare ? " never uploaded" : " uploaded");
    }
    for (int32_t I = 0; I < Img.Width * Img.Height; ++I) {
      Img.RGB[static_cast<size_t>(I) * 3 + 2] = static_cast<uint8_t>(I * 7);
      Img.Alpha[I] = static_cast<uint8_t>(I * 29);
    }
    UploadTexture(Img);
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, ProductionPath,
                         ::testing::Values(TSoftKernels::Baseline, TSoftKernels::AVX2, TSoftKernels::AVX512),
                         [](const ::testing::TestParamInfo<TSoftKernels>& I) {
                           return std::string(I.param == TSoftKernels::AVX512 ? "AVX512"
                                              : I.param == TSoftKernels::AVX2 ? "AVX2"
                                                                              : "Baseline");
                         });

} // namespace
