// The OpenGL renderer's image drawing, read back under Xvfb before the swap.
#include "platform/wrp_Graphics.h"
#include "tests/TestSupport.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

std::vector<uint8_t> Seen;
void Capture() { Seen = ReadFrame(); }

// One window for the whole suite, as the game has: closing and reopening an
// X11 OpenGL window many times a second is not what is under test.
class GLImages : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Opened = InitVideo(200, 100, false, rdOpenGL, "gl images"); }
  static void TearDownTestSuite() {
    ShutdownVideo();
    SDL_Quit();
  }
  void SetUp() override {
    ASSERT_TRUE(Opened) << VideoError();
    SetClipRect(0, 0, 200, 100);
    SetFrameObserver(Capture);
  }
  void TearDown() override { SetFrameObserver(nullptr); }
  static inline bool Opened = false;
  // One frame on black; the frame as read just before the swap.
  std::vector<uint8_t> Frame(const std::function<void()>& Draw) {
    BeginFrame();
    ClearScreen(0, 0, 0);
    Draw();
    EndFrame();
    return Seen;
  }
  static const uint8_t* At(const std::vector<uint8_t>& F, int X, int Y) { return &F[static_cast<size_t>(Y * 200 + X) * 3]; }

  // W x H, opaque, blue = column, green = row, red 255.
  static TGfxImage Indexed(int W, int H, uint8_t Alpha = 255) {
    TGfxImage Img;
    CreateImage(W, H, Img);
    for (int Y = 0; Y < H; ++Y)
      for (int X = 0; X < W; ++X) {
        const size_t P = static_cast<size_t>(Y * W + X);
        Img.RGB[P * 3 + 0] = static_cast<uint8_t>(X);
        Img.RGB[P * 3 + 1] = static_cast<uint8_t>(Y);
        Img.RGB[P * 3 + 2] = 255;
        Img.Alpha[P] = Alpha;
      }
    UploadTexture(Img);
    return Img;
  }
};

TEST_F(GLImages, PictureFillsTheTopLeftOfItsTexture) {
  // 100 x 50 in a 128 x 64 texture, drawn pixel for pixel: texture
  // coordinates up to 100/128 and 50/64 show every texel once.
  const TGfxImage Img = Indexed(100, 50);
  EXPECT_EQ(Img.TexWidth, 128);
  EXPECT_EQ(Img.TexHeight, 64);
  const std::vector<uint8_t> F = Frame([&] { DrawImage(0, Img, 0, 0, 0.5f, 0.5f, 1, 1); });
  for (int Y = 0; Y < 50; ++Y)
    for (int X = 0; X < 100; ++X) {
      const uint8_t* P = At(F, X, Y);
      ASSERT_EQ(P[0], X) << X << "," << Y;
      ASSERT_EQ(P[1], Y) << X << "," << Y;
      ASSERT_EQ(P[2], 255) << X << "," << Y;
    }
  EXPECT_EQ(At(F, 100, 10)[2], 0);
  EXPECT_EQ(At(F, 10, 50)[2], 0);
}

// A uniform picture stretched over the window with smoothing: smoothing
// samples half a texel past every edge, and no edge may fade toward the
// texture's padding (a dark line at the top of a mist layer, at the bottom of
// a menu picture). Sizes with and without padding in each direction.
TEST_F(GLImages, SmoothingDoesNotFadeAPictureAtItsEdges) {
  const struct {
    int W, H;
  } Sizes[] = {{100, 50}, {512, 384}, {64, 64}, {33, 17}};
  for (const auto& S : Sizes) {
    TGfxImage Img;
    CreateImage(S.W, S.H, Img);
    std::fill_n(Img.RGB.get(), static_cast<size_t>(S.W) * S.H * 3, uint8_t{200});
    std::fill_n(Img.Alpha.get(), static_cast<size_t>(S.W) * S.H, uint8_t{255});
    UploadTexture(Img);
    const std::vector<uint8_t> F = Frame([&] { DrawImage(1, Img, 0, 0, 1, 1, 1, 1); });
    for (const auto& [X, Y] : {std::pair{0, 0}, {100, 0}, {199, 0}, {0, 50}, {199, 50}, {0, 99}, {100, 99}, {199, 99}})
      EXPECT_NEAR(At(F, X, Y)[1], 200, 2) << S.W << " x " << S.H << " at " << X << "," << Y;
    FreeImagePlanes(Img);
  }
}

struct TOpacityCase {
  uint8_t AlphaByte;
  float Opacity;
  int Red; // over black: 255 x alpha byte / 255 x opacity
};

class GLOpacity : public GLImages, public ::testing::WithParamInterface<TOpacityCase> {};

TEST_P(GLOpacity, MultipliesAlphaByOpacity) {
  const TOpacityCase& C = GetParam();
  const TGfxImage Img = Indexed(4, 4, C.AlphaByte);
  const std::vector<uint8_t> F = Frame([&] { DrawImage(0, Img, 0, 0, 1, 1, 1, C.Opacity); });
  EXPECT_NEAR(At(F, 100, 50)[2], C.Red, 1);
}

// Where the software renderer subtracts (128 - 128 at opacity 0.5 leaves
// nothing), OpenGL multiplies.
INSTANTIATE_TEST_SUITE_P(GL, GLOpacity,
                         ::testing::Values(TOpacityCase{255, 1, 255}, TOpacityCase{255, 0.5f, 128},
                                           TOpacityCase{128, 1, 128}, TOpacityCase{128, 0.5f, 64},
                                           TOpacityCase{255, 0, 0}, TOpacityCase{0, 1, 0}));

TEST_F(GLImages, CornerOpacitiesAreInterpolated) {
  const TGfxImage Img = Indexed(4, 4);
  const std::vector<uint8_t> F =
      Frame([&] { DrawImageQuad(0, Img, 0, 0, 0, 1, 0, 1, 1, 1, 1, 0, 1, 0, 1); });
  int Last = -1;
  for (int X = 0; X < 200; X += 20) {
    const int Red = At(F, X, 50)[2];
    EXPECT_GT(Red, Last) << X;
    Last = Red;
  }
  EXPECT_LT(At(F, 0, 50)[2], 5);
  EXPECT_GT(At(F, 199, 50)[2], 250);
}

TEST_F(GLImages, ZoomScalesAboutTheCentre) {
  const TGfxImage Img = Indexed(4, 4);
  const std::vector<uint8_t> F = Frame([&] { DrawImage(0, Img, 0, 0, 1, 1, 0.5f, 1); });
  EXPECT_EQ(At(F, 100, 50)[2], 255);
  EXPECT_EQ(At(F, 55, 30)[2], 255);
  EXPECT_EQ(At(F, 45, 50)[2], 0);
  EXPECT_EQ(At(F, 100, 20)[2], 0);
}

TEST_F(GLImages, SmoothingBlendsNeighbouringTexels) {
  TGfxImage Img = Indexed(2, 1);
  Img.RGB[2] = 0; // left texel black, right red
  UploadTexture(Img);
  for (uint8_t Smooth : {0, 1}) {
    const std::vector<uint8_t> F = Frame([&] { DrawImage(Smooth, Img, 0, 0, 1, 1, 1, 1); });
    int Between = 0;
    for (int X = 0; X < 200; ++X)
      Between += At(F, X, 50)[2] > 20 && At(F, X, 50)[2] < 235;
    if (Smooth)
      EXPECT_GT(Between, 20);
    else
      EXPECT_EQ(Between, 0);
  }
}

TEST_F(GLImages, NeverFilledImageDrawsNothing) {
  TGfxImage Never;
  const std::vector<uint8_t> F = Frame([&] {
    DrawImage(1, Never, 0, 0, 1, 1, 1, 1);
    DrawImageQuad(1, Never, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1);
  });
  EXPECT_EQ(F, std::vector<uint8_t>(200 * 100 * 3, 0));
}

// The texture belongs to the planes: an upload into the same planes fills the
// same name (and every copy shows it), new planes drop the old texture, and a
// name is deleted when the last copy sharing it goes.
TEST_F(GLImages, TexturesFollowThePlanesAndGoWithTheLastCopy) {
  const int32_t Base = LiveTextureCount();
  {
    TGfxImage Img = Indexed(4, 4);
    const std::shared_ptr<TTexture> First = Img.Texture;
    ASSERT_TRUE(First);
    for (int I = 0; I < 20; ++I)
      UploadTexture(Img);
    EXPECT_EQ(Img.Texture, First);
    EXPECT_EQ(LiveTextureCount(), Base + 1);

    // A copy shares planes and texture: a change uploaded through the
    // original shows in the copy's draw too.
    const TGfxImage Copy = Img;
    for (int P = 0; P < 16; ++P)
      Img.RGB[P * 3 + 2] = 0;
    UploadTexture(Img);
    const std::vector<uint8_t> F = Frame([&] { DrawImage(0, Copy, 0, 0, 1, 1, 1, 1); });
    EXPECT_EQ(At(F, 100, 50)[2], 0);
    EXPECT_EQ(LiveTextureCount(), Base + 1);

    // New planes for the original, as a later load into the same record:
    // its own new texture, while the copy keeps the old one alive.
    for (int I = 0; I < 20; ++I)
      CreateImage(8, 8, Img);
    EXPECT_NE(Img.Texture, First);
    EXPECT_EQ(Copy.Texture, First);
    EXPECT_EQ(LiveTextureCount(), Base + 2);
    FreeImagePlanes(Img);
    EXPECT_EQ(LiveTextureCount(), Base + 1);
  }
  EXPECT_EQ(LiveTextureCount(), Base);
}

} // namespace
