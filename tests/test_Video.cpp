// The software renderer's frame on SDL's dummy video driver.
#include "tests/TestSupport.h"

#include "platform/wrp_Graphics.h"
#include "platform/wrp_System.h"

namespace {

// Shuts the video mode down before SysQuit after every test, also when a test never set a mode or
// its init failed.
class VideoTest : public ::testing::Test {
protected:
  void TearDown() override {
    ShutdownVideo();
    SysQuit();
  }
};

TEST_F(VideoTest, UnknownRendererValuesFail) {
  // Both values must be refused, leaving no renderer selected and a non-empty error text.
  for (uint8_t R : {uint8_t{0}, uint8_t{3}}) {
    EXPECT_FALSE(InitVideo(320, 240, false, R, "t")) << int(R);
    EXPECT_EQ(Video().VideoRenderer, rdNone);
    EXPECT_FALSE(VideoError().empty());
  }
}

TEST_F(VideoTest, SecondInitGivesTheSecondMode) {
  ASSERT_TRUE(InitVideo(320, 240, false, rdSoftware, "t"));
  // Initialising again without ShutdownVideo must switch to the new 160 x 100 mode, not keep the
  // first one.
  ASSERT_TRUE(InitVideo(160, 100, false, rdSoftware, "t"));
  EXPECT_EQ(Video().VideoRenderer, rdSoftware);
  EXPECT_EQ(Video().ScreenW, 160);
  EXPECT_EQ(Video().ScreenH, 100);
  SetClipRect(0, 0, 160, 100);
  BeginFrame();
  ClearScreen(0, 0, 1);
  const std::vector<uint8_t> F = ReadFrame();
  EndFrame();
  // ReadFrame packs three bytes a pixel with blue first, so the last pixel's blue is at size minus
  // 3.
  ASSERT_EQ(F.size(), 160u * 100u * 3u);
  EXPECT_EQ(F[F.size() - 3], 255); // the last pixel is blue: the whole new mode was cleared
}

TEST_F(VideoTest, ClipRectIsClampedToTheScreen) {
  ASSERT_TRUE(InitVideo(800, 600, false, rdSoftware, "t"));
  struct TCase {
    int32_t X, Y, W, H, Left, Top, Right, Bottom;
  } Cases[] = {{0, 0, 800, 600, 0, 0, 799, 599}, {10, 10, 5000, 5000, 10, 10, 799, 599}, {5, 6, 10, 20, 5, 6, 14, 25}};
  // Right and bottom are inclusive: 5 + 10 - 1 = 14 and 6 + 20 - 1 = 25, while a 5000-wide
  // rectangle from 10 stops at 799.
  for (const TCase& C : Cases) {
    SetClipRect(C.X, C.Y, C.W, C.H);
    EXPECT_EQ(Video().ClipLeft, C.Left);
    EXPECT_EQ(Video().ClipTop, C.Top);
    EXPECT_EQ(Video().ClipRight, C.Right);
    EXPECT_EQ(Video().ClipBottom, C.Bottom);
  }
}

TEST_F(VideoTest, SoftwareClearFillsTheClipRectWithTruncatedBytes) {
  // 401 pixels make a row of 1203 bytes: rows must be stepped by the pitch.
  ASSERT_TRUE(InitVideo(401, 50, false, rdSoftware, "t"));
  SetClipRect(0, 0, 401, 50);
  BeginFrame();
  ClearScreen(0, 0, 0);
  SetClipRect(100, 10, 301, 20);
  // The clip spans columns 100 to 400 and rows 10 to 29; green 0.5 gives 127.5, truncated to 127,
  // and red lands in the third byte.
  ClearScreen(1, 0.5f, 0);
  const std::vector<uint8_t> F = ReadFrame();
  EndFrame();
  ASSERT_EQ(F.size(), 401u * 50u * 3u);
  for (int32_t Y = 0; Y < 50; ++Y)
    for (int32_t X = 0; X < 401; ++X) {
      const uint8_t* P = &F[(Y * 401 + X) * 3];
      const bool Inside = X >= 100 && X <= 400 && Y >= 10 && Y <= 29;
      ASSERT_EQ(P[0], 0) << X << "," << Y;
      ASSERT_EQ(P[1], Inside ? 127 : 0) << X << "," << Y;
      ASSERT_EQ(P[2], Inside ? 255 : 0) << X << "," << Y;
    }
}

TEST_F(VideoTest, NothingDrawsWithoutAMode) {
  BeginFrame();
  ClearScreen(1, 1, 1);
  EndFrame();
  EXPECT_TRUE(ReadFrame().empty());
  EXPECT_FALSE(Video().FrameLocked);
}

} // namespace
