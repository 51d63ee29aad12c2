// Drawing through the real software frame (SDL's dummy driver), and the
// loading picture's fade at start-up.
#include "game/unt_Game.h"
#include "log/Logger.h"
#include "platform/wrp_Graphics.h"
#include "platform/wrp_System.h"
#include "tests/TestSupport.h"
#include "tests/test_ImagesBmp.h"

#include <SDL.h>

#include <cmath>
#include <vector>

namespace {

class SoftwareFrame : public TempDirTest {
protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ASSERT_TRUE(InitVideo(320, 240, false, rdSoftware, "frame"));
    SetClipRect(0, 0, 320, 240);
    CreateImage(4, 4, Red);
    for (int P = 0; P < 16; ++P) {
      Red.RGB[P * 3 + 2] = 255;
      Red.Alpha[P] = 255;
    }
    UploadTexture(Red);
  }
  void TearDown() override {
    ShutdownVideo();
    SDL_Quit();
    TempDirTest::TearDown();
  }
  // Draws once on black and returns the frame.
  template <class TDraw> std::vector<uint8_t> Frame(TDraw Draw) {
    BeginFrame();
    ClearScreen(0, 0, 0);
    Draw();
    std::vector<uint8_t> F = ReadFrame();
    EndFrame();
    return F;
  }
  static bool IsRed(const std::vector<uint8_t>& F, int X, int Y) { return F[static_cast<size_t>(Y * 320 + X) * 3 + 2] == 255; }

  TGfxImage Red;
};

TEST_F(SoftwareFrame, DrawImageCoversItsRectangle) {
  const std::vector<uint8_t> F = Frame([&] { DrawImage(1, Red, 0.5f, 0, 0.25f, 0.5f, 3, 1); });
  int Count = 0;
  for (int Y = 0; Y < 240; ++Y)
    for (int X = 0; X < 320; ++X)
      if (IsRed(F, X, Y)) {
        ++Count;
        ASSERT_TRUE(X >= 160 && X <= 240 && Y <= 120) << X << "," << Y;
      }
  EXPECT_EQ(Count, 81 * 121); // smoothing and zoom are OpenGL's alone
}

TEST_F(SoftwareFrame, DrawImageQuadIsTwoTriangles) {
  // The full-screen quad leaves row 0 (both triangles' spans there are empty).
  const std::vector<uint8_t> F =
      Frame([&] { DrawImageQuad(0, Red, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1); });
  for (int X = 0; X < 320; ++X) {
    EXPECT_FALSE(IsRed(F, X, 0)) << X;
    EXPECT_TRUE(IsRed(F, X, 1)) << X;
    EXPECT_TRUE(IsRed(F, X, 239)) << X;
  }
}

TEST_F(SoftwareFrame, ClipRectangleBoundsEveryDraw) {
  Frame([] {}); // the whole screen black first: ClearScreen keeps to the clip rectangle
  SetClipRect(10, 20, 30, 40);
  const std::vector<uint8_t> F = Frame([&] {
    DrawImage(0, Red, 0, 0, 1, 1, 1, 1);
    DrawImageQuad(0, Red, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1);
  });
  for (int Y = 0; Y < 240; ++Y)
    for (int X = 0; X < 320; ++X)
      ASSERT_EQ(IsRed(F, X, Y), X >= 10 && X <= 39 && Y >= 20 && Y <= 59) << X << "," << Y;
}

TEST_F(SoftwareFrame, NeverFilledImageAndUnlockedFrameDrawNothing) {
  TGfxImage Never;
  const std::vector<uint8_t> F = Frame([&] {
    DrawImage(0, Never, 0, 0, 1, 1, 1, 1);
    DrawImageQuad(0, Never, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1);
  });
  EXPECT_EQ(F, std::vector<uint8_t>(320 * 240 * 3, 0));
  // Outside BeginFrame .. EndFrame nothing is locked: the draw is ignored.
  DrawImage(0, Red, 0, 0, 1, 1, 1, 1);
  BeginFrame();
  const std::vector<uint8_t> After = ReadFrame();
  EndFrame();
  EXPECT_EQ(After, F);
}

// ---- The loading picture at start-up ----

std::vector<int> CentreRed; // red of the centre pixel, per presented frame
void RecordCentre() {
  const std::vector<uint8_t> F = ReadFrame();
  const TVideoState& V = Video();
  CentreRed.push_back(F[static_cast<size_t>((V.ScreenH / 2) * V.ScreenW + V.ScreenW / 2) * 3 + 2]);
}

class StartUp : public TempDirTest {
protected:
  void SetUp() override {
    TempDirTest::SetUp();
    CatchProgramEnd();
    WriteFile("Wyrd.cfg", WindowedCfg("SFT"));
    std::filesystem::create_directory("data");
    WriteFile("data/loading.bmp", MakeBmp(24, 8, 8, std::vector<TBmpPixel>(64, {200, 0, 0})));
    CentreRed.clear();
  }
  void TearDown() override {
    SetFrameObserver(nullptr);
    SysUseRealInput();
    ShutdownVideo();
    SysQuit();
    StopLog();
    TempDirTest::TearDown();
  }
};

TEST_F(StartUp, LoadingPictureFadesInAndOutAndTheCursorHides) {
  SysUseScript(10, nullptr);
  StartModules((Dir / "wyrdhollow").string());
  SetFrameObserver(RecordCentre);
  ::testing::internal::CaptureStderr(); // the other pictures are missing: one line each
  Initialise();
  ::testing::internal::GetCapturedStderr();
  SetFrameObserver(nullptr);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  // 20 frames in at opacity i / 19, 20 out at n / 19: the software renderer
  // subtracts the transparency Round((1 - opacity) x 255) from alpha 255.
  std::vector<int> Expected;
  for (int I = 0; I < 20; ++I) {
    const int T = static_cast<int>(std::nearbyint((1.0 - static_cast<float>(I) / 19.0f) * 255.0));
    const int A = 255 - T;
    Expected.push_back(A >= 255 ? 200 : 200 * A / 256);
  }
  for (int I = 19; I >= 0; --I)
    Expected.push_back(Expected[static_cast<size_t>(I)]);
  EXPECT_EQ(CentreRed, Expected);
}

} // namespace
