// The OpenGL renderer under Xvfb with Mesa; frames are read back before the swap.
#include "tests/TestSupport.h"

#include "log/Logger.h"
#include "platform/wrp_Graphics.h"
#include "platform/wrp_System.h"

namespace {

class VideoGLTest : public TempDirTest {
protected:
  // Undoes the scripted input and frame observer a test may leave behind before video and system
  // shut down.
  void TearDown() override {
    SysUseRealInput();
    SetFrameObserver(nullptr);
    ShutdownVideo();
    SysQuit();
    StopLog();
    TempDirTest::TearDown();
  }
};

TEST_F(VideoGLTest, ClearCoversTheWholeWindowWhateverTheClip) {
  ASSERT_TRUE(InitVideo(320, 240, false, rdOpenGL, "t")) << VideoError();
  EXPECT_EQ(Video().VideoRenderer, rdOpenGL);
  // A 20 x 20 clip at 50, 50, yet the first, last and centre pixels must all take the colour: this
  // renderer's clear ignores the clip, and green 0.5 may land within one of 128.
  SetClipRect(50, 50, 20, 20);
  BeginFrame();
  ClearScreen(1, 0.5f, 0);
  const std::vector<uint8_t> F = ReadFrame();
  EndFrame();
  ASSERT_EQ(F.size(), 320u * 240u * 3u);
  for (size_t P : {size_t{0}, size_t{320 * 240 - 1}, size_t{120 * 320 + 160}}) {
    EXPECT_EQ(F[P * 3 + 0], 0);
    EXPECT_NEAR(F[P * 3 + 1], 128, 1);
    EXPECT_EQ(F[P * 3 + 2], 255);
  }
}

TEST_F(VideoGLTest, SecondInitGivesTheSecondMode) {
  ASSERT_TRUE(InitVideo(320, 240, false, rdOpenGL, "t")) << VideoError();
  ASSERT_TRUE(InitVideo(200, 100, false, rdOpenGL, "t")) << VideoError();
  SetClipRect(0, 0, 200, 100);
  BeginFrame();
  ClearScreen(0, 0, 1);
  const std::vector<uint8_t> F = ReadFrame();
  EndFrame();
  ASSERT_EQ(F.size(), 200u * 100u * 3u);
  // Blue comes first in each pixel, as in the software frame, so byte 0 shows the clear reached
  // the new mode.
  EXPECT_EQ(F[0], 255);
}

TEST_F(VideoGLTest, WholeSessionOnTheOpenGLRenderer) {
  WriteFile("Wyrd.cfg", WindowedCfg("OGL", "OFF", true));
  uint8_t Renderer = rdNone;
  // Records the renderer on each scripted turn and quits on turn 20.
  SysUseScript(16, [&](int32_t Turn, TScriptedInput& In) {
    Renderer = Video().VideoRenderer;
    In.Quit = Turn == 20;
  });
  EXPECT_EQ(RunGameToEnd(Dir), 0);
  EXPECT_EQ(Renderer, rdOpenGL);
  EXPECT_EQ(ReadLines("wyrdhollow.log").size(), 2u);
  EXPECT_EQ(ReadFile("status.dat").size(), 32u);
}

} // namespace
