// The mist layers: their pulse, their drift and their wrap, drawn through the
// real software frame.
#include "game/unt_GameGlobals.h"
#include "platform/wrp_Graphics.h"
#include "tests/TestSupport.h"
#include "tests/test_ImagesBmp.h"
#include "world/unt_Mist.h"

#include <SDL.h>

#include <filesystem>
#include <vector>

namespace {

// A uniform picture whose blue byte, and so its own mask, is Level.
void WriteLayer(const std::string& Name, uint8_t Level) {
  std::filesystem::create_directories("data");
  WriteFile(Name, MakeBmp(24, 8, 8, std::vector<TBmpPixel>(64, TBmpPixel{0, 0, Level})));
}

class MistTest : public TempDirTest {
protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ASSERT_TRUE(InitVideo(320, 240, false, rdSoftware, "mist"));
    SetClipRect(0, 0, 320, 240);
    Settings = TSettings();
    TimeScale = 1.0f;
  }
  void TearDown() override {
    ShutdownVideo();
    SDL_Quit();
    TempDirTest::TearDown();
  }
  // The red byte of row 120 at a few columns after drawing the mist on black.
  std::vector<int> DrawnRow(const std::vector<int>& Columns) {
    BeginFrame();
    ClearScreen(0, 0, 0);
    DrawMist();
    const std::vector<uint8_t> F = ReadFrame();
    EndFrame();
    std::vector<int> Out;
    for (int X : Columns)
      Out.push_back(F[static_cast<size_t>(120 * 320 + X) * 3 + 2]);
    return Out;
  }
};

TEST_F(MistTest, LayersPulseWithTheGameClockAndCoverTheScreen) {
  struct TCase {
    uint8_t Layer1, Layer2;
    int32_t Clock;
    float Offset1, Offset2;
    int Grey;
  } Cases[] = {
      {255, 0, 0, 0, 0, 0},               // both invisible at clock 0
      {0, 255, 0, 0, 0, 0},
      {255, 0, 15000, 0.3f, 0, 255},      // layer 1 fully opaque, copies on both sides of 0.3
      {255, 0, 7500, 0.7f, 0, 128},
      {255, 0, 30000, 0, 0, 0},           // a new cycle starts invisible
      {255, 0, 45000, 1.0f, 0, 255},
      {0, 255, 15000, 0, 0.4f, 174},      // layer 2 at 15/22
      {0, 255, 22000, 0, 0.9f, 255},
      {0, 255, 55000, 0, 0, 128},
  };
  for (const TCase& C : Cases) {
    WriteLayer("data/mist1.bmp", C.Layer1);
    WriteLayer("data/mist2.bmp", C.Layer2);
    LoadMist();
    GameClock = C.Clock;
    MistOffset1 = C.Offset1;
    MistOffset2 = C.Offset2;
    for (int Grey : DrawnRow({2, 60, 100, 160, 220, 317}))
      EXPECT_NEAR(Grey, C.Grey, 2) << int(C.Layer1) << "/" << int(C.Layer2) << " at " << C.Clock;
  }
}

// Half-opaque layers drifting over a black field at 800 x 600: wherever the
// two copies of a layer meet, no column is blended twice (lighter) or missed
// (darker).
TEST_F(MistTest, TheCopiesOfALayerMeetWithoutASeam) {
  ShutdownVideo();
  ASSERT_TRUE(InitVideo(800, 600, false, rdSoftware, "mist"));
  SetClipRect(0, 0, 800, 600);
  const struct {
    uint8_t Layer1, Layer2;
    int32_t Clock;
  } Layers[] = {{255, 0, 7500}, {0, 255, 11000}};
  for (const auto& L : Layers) {
    WriteLayer("data/mist1.bmp", L.Layer1);
    WriteLayer("data/mist2.bmp", L.Layer2);
    LoadMist();
    GameClock = L.Clock; // each layer half opaque
    // Seams at the edges and the middle, where the copy that gives up the
    // column changes, and between.
    for (float Offset : {0.0f, 0.0005f, 0.00125f, 0.0025f, 0.1f, 0.25f, 0.3337f, 0.499f, 0.5f, 0.61f, 0.7f, 0.9975f,
                         0.99875f, 0.999f, 1.0f}) {
      MistOffset1 = MistOffset2 = Offset;
      BeginFrame();
      ClearScreen(0, 0, 0);
      DrawMist();
      const std::vector<uint8_t> F = ReadFrame();
      EndFrame();
      const int First = F[static_cast<size_t>(300 * 800) * 3 + 2];
      EXPECT_NEAR(First, 128, 2);
      for (int X = 1; X < 800; ++X) {
        const int Grey = F[static_cast<size_t>(300 * 800 + X) * 3 + 2];
        if (Grey != First) {
          ADD_FAILURE() << "column " << X << " is " << Grey << ", column 0 " << First << ", offset " << Offset;
          break;
        }
      }
    }
  }
}

TEST_F(MistTest, LoadingResetsLayerOneOnlyAndWhitensThePicture) {
  WriteLayer("data/mist1.bmp", 200);
  WriteLayer("data/mist2.bmp", 0);
  MistOffset1 = 0.5f;
  MistOffset2 = 0.25f;
  MistTop = 0.1f;
  LoadMist();
  EXPECT_EQ(MistOffset1, 0);
  EXPECT_EQ(MistOffset2, 0.25f);
  EXPECT_EQ(MistTop, 0);
  ASSERT_TRUE(MistLayer1.RGB);
  EXPECT_EQ(MistLayer1.RGB[0], 255);
  EXPECT_EQ(MistLayer1.Alpha[0], 200);
}

TEST_F(MistTest, MissingPicturesLeaveEmptyLayers) {
  testing::internal::CaptureStderr();
  LoadMist();
  testing::internal::GetCapturedStderr();
  GameClock = 15000;
  for (int Grey : DrawnRow({10, 160}))
    EXPECT_EQ(Grey, 0);
}

TEST_F(MistTest, DriftWrapsOnlyPastTheEdges) {
  struct TCase {
    float Start1, Start2;
    int32_t FrameMs;
    float Scale;
    float End1, End2;
  } Cases[] = {
      {0.9375f, 0.5f, 625, 1.0f, 1.0f, 0.5f - 0.0375f},  // exactly 1 stays 1
      {0.96875f, 0.5f, 625, 1.0f, 0.03125f, 0.4625f},    // above 1 wraps
      {0.0f, 0.0f, 625, 1.0f, 0.0625f, 0.9625f},         // below 0 wraps
      {0.5f, 0.5f, 5000, 1.0f, 0.6f, 0.44f},             // a stall moves one second's worth
      {0.5f, 0.5f, 625, 0.25f, 0.515625f, 0.490625f},    // slow motion slows the drift
  };
  for (const TCase& C : Cases) {
    TimeScale = C.Scale;
    MistOffset1 = C.Start1;
    MistOffset2 = C.Start2;
    FrameMs = C.FrameMs;
    UpdateMist();
    EXPECT_FLOAT_EQ(MistOffset1, C.End1) << C.Start1 << " " << C.FrameMs;
    EXPECT_NEAR(MistOffset2, C.End2, 1e-6) << C.Start2 << " " << C.FrameMs;
  }
  // Layer 2 landing on exactly 0 stays there.
  TimeScale = 1.0f;
  FrameMs = 625;
  const float Step = FrameStep(0.6f);
  MistOffset2 = Step;
  UpdateMist();
  EXPECT_EQ(MistOffset2, 0.0f);
}

} // namespace
