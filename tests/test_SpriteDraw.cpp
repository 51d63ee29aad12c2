// Sprites drawn through the real software frame (SDL's dummy driver): where
// they land and which way they turn, and the draw passes of the lists.
#include "game/unt_GameGlobals.h"
#include "platform/wrp_Graphics.h"
#include "tests/TestSupport.h"
#include "world/unt_Explosions.h"
#include "world/unt_GameData.h"

#include <SDL.h>

#include <algorithm>
#include <numbers>
#include <vector>

namespace {

constexpr float Pi = std::numbers::pi_v<float>;
constexpr int W = 320, H = 240;

class SpriteFrame : public TempDirTest {
protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ResetShellGlobals();
    ASSERT_TRUE(InitVideo(W, H, false, rdSoftware, "sprites"));
    SetClipRect(0, 0, W, H);
    // Top half red, bottom half blue: shows which way the picture is turned.
    Frames = std::make_shared<TFrameList>();
    TGfxImage Img;
    CreateImage(8, 8, Img);
    for (int P = 0; P < 64; ++P) {
      Img.RGB[P * 3 + 0] = P < 32 ? 0 : 255;
      Img.RGB[P * 3 + 1] = 0;
      Img.RGB[P * 3 + 2] = P < 32 ? 255 : 0;
      Img.Alpha[P] = 255;
    }
    UploadTexture(Img);
    Frames->Images.push_back(Img);
  }
  void TearDown() override {
    ShutdownVideo();
    SDL_Quit();
    TempDirTest::TearDown();
  }
  TAnimSprite Sprite(float Angle) const {
    TAnimSprite S;
    S.Frames = Frames.get();
    S.X = 0.5f;
    S.Y = 0.5f;
    S.Angle = Angle;
    S.Alpha = 1;
    S.Width = S.Height = 0.25f; // 80 x 80 pixels on a 4:3 screen
    return S;
  }
  template <class TDraw> std::vector<uint8_t> Frame(TDraw Draw) {
    BeginFrame();
    ClearScreen(0, 0, 0);
    Draw();
    std::vector<uint8_t> F = ReadFrame();
    EndFrame();
    return F;
  }
  // 'r', 'b' or '.' for black.
  static char At(const std::vector<uint8_t>& F, int X, int Y) {
    const uint8_t* P = &F[static_cast<size_t>(Y * W + X) * 3];
    return P[2] > 200 ? 'r' : P[0] > 200 ? 'b' : '.';
  }
  std::shared_ptr<TFrameList> Frames;
};

TEST_F(SpriteFrame, TurnsClockwiseWithGrowingAngle) {
  // Probes 25 pixels from the centre (160, 120): up, right, down, left.
  const struct {
    float Angle;
    char Up, Right, Down, Left;
  } Turns[] = {
      {0, 'r', '?', 'b', '?'},  {0.000001f, 'r', '?', 'b', '?'},  {Pi / 2, '?', 'r', '?', 'b'},
      {Pi, 'b', '?', 'r', '?'}, {3 * Pi / 2, '?', 'b', '?', 'r'},
  };
  for (const auto& T : Turns) {
    const TAnimSprite S = Sprite(T.Angle);
    const std::vector<uint8_t> F = Frame([&] { DrawSprite(S); });
    const char Got[4] = {At(F, 160, 95), At(F, 185, 120), At(F, 160, 145), At(F, 135, 120)};
    const char Want[4] = {T.Up, T.Right, T.Down, T.Left};
    for (int I = 0; I < 4; ++I) {
      if (Want[I] != '?') {
        EXPECT_EQ(Got[I], Want[I]) << "angle " << T.Angle << " probe " << I;
      }
    }
    // Nothing outside the sprite's box: 0.7 x the size from the centre at most.
    EXPECT_EQ(At(F, 160, 120 - 60), '.');
    EXPECT_EQ(At(F, 160 + 60, 120), '.');
  }
}

TEST_F(SpriteFrame, UprightRectangleCoversTheFullSizeFromItsCorner) {
  const TAnimSprite S = Sprite(0);
  const std::vector<uint8_t> F = Frame([&] { DrawSprite(S); });
  // 0.495 of the size left of and above the centre, the full size across.
  int Left = W, Right = -1, Top = H, Bottom = -1;
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X)
      if (At(F, X, Y) != '.') {
        Left = std::min(Left, X);
        Right = std::max(Right, X);
        Top = std::min(Top, Y);
        Bottom = std::max(Bottom, Y);
      }
  EXPECT_NEAR(Left, 160 - 0.495 * 80, 1.0);
  EXPECT_NEAR(Right, 160 + 0.505 * 80, 1.0);
  EXPECT_NEAR(Top, 120 - 0.495 * 80, 1.0);
  EXPECT_NEAR(Bottom, 120 + 0.505 * 80, 1.0);
}

TEST_F(SpriteFrame, FrameOutsideTheListDrawsNothing) {
  for (int32_t Index : {-1, 1, 100}) {
    TAnimSprite S = Sprite(0.3f);
    S.Frame = Index;
    const std::vector<uint8_t> F = Frame([&] { DrawSprite(S); });
    EXPECT_EQ(At(F, 160, 120), '.') << Index;
  }
  TAnimSprite None = Sprite(0);
  None.Frames = nullptr;
  EXPECT_EQ(At(Frame([&] { DrawSprite(None); }), 160, 120), '.');
}

TEST_F(SpriteFrame, FadingAndActivePassesSplitTheExplosions) {
  ExplosionKinds[0].Frames = Frames;
  Explosions.clear();
  TExplosion Fading;
  static_cast<TAnimSprite&>(Fading) = Sprite(0);
  Fading.X = 0.25f;
  Fading.Fading = true;
  TExplosion Active = Fading;
  Active.X = 0.75f;
  Active.Fading = false;
  Explosions = {Fading, Active};
  const std::vector<uint8_t> Early = Frame([] { DrawFadingExplosions(); });
  const std::vector<uint8_t> Late = Frame([] { DrawActiveExplosions(); });
  EXPECT_NE(At(Early, 80, 100), '.');
  EXPECT_EQ(At(Early, 240, 100), '.');
  EXPECT_EQ(At(Late, 80, 100), '.');
  EXPECT_NE(At(Late, 240, 100), '.');
  Explosions.clear();
}

} // namespace
