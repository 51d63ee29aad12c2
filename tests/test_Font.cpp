// The bitmap font: cutting the font picture into glyphs, and text drawn into
// the software frame (SDL's dummy driver) with its spacing and centring.
#include "platform/unt_Fonts.h"
#include "tests/TestSupport.h"
#include "tests/test_ImagesBmp.h"

#include <SDL.h>

#include <set>
#include <string>
#include <vector>

namespace {

// A font picture W x H: row 0 marks the given columns (red 255), each glyph
// column x shows colour (x, 50, 100) on rows 1.., and the mask's grey is 200.
void WriteFontPicture(int W, int H, const std::vector<int>& Markers) {
  std::vector<TBmpPixel> Pic, Mask;
  const std::set<int> Marked(Markers.begin(), Markers.end());
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      Pic.push_back(Y == 0 ? TBmpPixel{static_cast<uint8_t>(Marked.count(X) ? 255 : 0), 9, 9}
                           : TBmpPixel{100, 50, static_cast<uint8_t>(X)});
      Mask.push_back({200, 200, 200});
    }
  WriteFile("font.bmp", MakeBmp(24, W, H, Pic));
  WriteFile("fontMask.bmp", MakeBmp(24, W, H, Mask));
}

using FontCut = TempDirTest;

TEST_F(FontCut, GlyphsRunFromMarkerToMarker) {
  WriteFontPicture(100, 13, {5, 12});
  TBitmapFont Font{};
  LoadFont("font.bmp", "fontMask.bmp", Font);
  const int Widths[3] = {4, 7, 88}, Starts[3] = {1, 5, 12};
  for (int G = 0; G < 3; ++G) {
    const TGfxImage& Img = Font[G];
    ASSERT_EQ(Img.Width, Widths[G]) << "glyph " << G;
    ASSERT_EQ(Img.Height, 12) << "glyph " << G;
    // Every pixel from the picture's column start + x, one row down, with its alpha.
    for (int Y = 0; Y < 12; ++Y)
      for (int X = 0; X < Img.Width; ++X) {
        const size_t P = static_cast<size_t>(Y * Img.Width + X);
        ASSERT_EQ(Img.RGB[P * 3 + 0], Starts[G] + X) << G << ":" << X << "," << Y;
        ASSERT_EQ(Img.RGB[P * 3 + 2], 100);
        ASSERT_EQ(Img.Alpha[P], 200);
      }
  }
  for (int G = 3; G < FontGlyphCount; ++G)
    EXPECT_FALSE(Font[G].RGB) << "slot " << G << " was never in the picture";
}

TEST_F(FontCut, LastSlotIsNeverCut) {
  // Every column a marker: 99 one-column glyphs, of which 93 are cut.
  std::vector<int> All;
  for (int X = 0; X < 100; ++X)
    All.push_back(X);
  WriteFontPicture(100, 5, All);
  TBitmapFont Font{};
  LoadFont("font.bmp", "fontMask.bmp", Font);
  for (int G = 0; G < FontGlyphCount - 1; ++G) {
    ASSERT_EQ(Font[G].Width, 1) << G;
    EXPECT_EQ(Font[G].RGB[0], G + 1) << G;
  }
  EXPECT_FALSE(Font[FontGlyphCount - 1].RGB);
  EXPECT_EQ(Font[FontGlyphCount - 1].Width, 0);
}

TEST_F(FontCut, SlotsBeyondThePictureKeepWhatTheyHeld) {
  WriteFontPicture(20, 4, {10});
  TBitmapFont Font{};
  CreateImage(3, 3, Font[5]);
  Font[5].RGB[0] = 42;
  LoadFont("font.bmp", "fontMask.bmp", Font);
  EXPECT_EQ(Font[1].Width, 10); // columns 10..19
  EXPECT_EQ(Font[5].Width, 3);
  EXPECT_EQ(Font[5].RGB[0], 42);
}

struct TUnusable {
  const char* Name;
  int W, H; // 0: no picture at all
};

class FontUnusable : public TempDirTest, public ::testing::WithParamInterface<TUnusable> {};

TEST_P(FontUnusable, CutsNothing) {
  if (GetParam().W > 0)
    WriteFontPicture(GetParam().W, GetParam().H, {});
  TBitmapFont Font{};
  ::testing::internal::CaptureStderr();
  LoadFont("font.bmp", "fontMask.bmp", Font);
  const std::string Said = ::testing::internal::GetCapturedStderr();
  for (const TGfxImage& G : Font)
    EXPECT_FALSE(G.RGB);
  EXPECT_EQ(Said.empty(), GetParam().W > 0) << Said;
}

INSTANTIATE_TEST_SUITE_P(Font, FontUnusable,
                         ::testing::Values(TUnusable{"Missing", 0, 0}, TUnusable{"OneColumn", 1, 8}),
                         [](const ::testing::TestParamInfo<TUnusable>& I) { return std::string(I.param.Name); });

// ---- Text in the frame ----

class FontDraw : public TempDirTest {
protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ASSERT_TRUE(InitVideo(640, 480, false, rdSoftware, "font"));
    SetClipRect(0, 0, 640, 480);
    // Glyph i (code 32 + i) is 8 x 12, opaque, in colour (i, 0, 255).
    for (int G = 0; G < FontGlyphCount; ++G) {
      CreateImage(8, 12, Font[G]);
      for (int P = 0; P < 8 * 12; ++P) {
        Font[G].RGB[P * 3 + 0] = static_cast<uint8_t>(G);
        Font[G].RGB[P * 3 + 2] = 255;
        Font[G].Alpha[P] = 255;
      }
      UploadTexture(Font[G]);
    }
  }
  void TearDown() override {
    ShutdownVideo();
    SDL_Quit();
    TempDirTest::TearDown();
  }

  // The columns of row 5 showing each glyph, as "glyph:first-last" runs.
  std::string Draw(void (*Fn)(const std::string&, uint8_t, const TBitmapFont&, float, float), const std::string& Text,
                   float X) {
    BeginFrame();
    ClearScreen(0, 0, 0);
    Fn(Text, 0, Font, X, 0);
    const std::vector<uint8_t> F = ReadFrame();
    EndFrame();
    std::string Runs;
    int Current = -1, First = 0;
    for (int C = 0; C <= 640; ++C) {
      const uint8_t* P = C < 640 ? &F[static_cast<size_t>(5 * 640 + C) * 3] : nullptr;
      const int G = P && P[2] == 255 ? P[0] : -1;
      if (G != Current) {
        if (Current >= 0)
          Runs += std::to_string(Current) + ":" + std::to_string(First) + "-" + std::to_string(C - 1) + " ";
        Current = G;
        First = C;
      }
    }
    return Runs;
  }

  TBitmapFont Font{};
};

TEST_F(FontDraw, GlyphsScaleWithTheScreenAndStepByATenthMore) {
  // 8 / 320 of 640 is 16 pixels (17 columns, both ends drawn); the next glyph
  // starts 8 / 320 x 1.1 x 640 = 17.6, rounded to 18.
  EXPECT_EQ(Draw(DrawText, "!\"", 0), "1:0-16 2:18-34 ");
  BeginFrame();
  DrawText("!", 0, Font, 0, 0);
  const std::vector<uint8_t> F = ReadFrame();
  EndFrame();
  // 12 / 240 of 480 is 24 rows, plus the last.
  EXPECT_EQ(F[static_cast<size_t>(24 * 640) * 3 + 2], 255);
  EXPECT_EQ(F[static_cast<size_t>(25 * 640) * 3 + 2], 0);
}

TEST_F(FontDraw, CharactersOutsideTheFontDrawNothingAndTakeNoRoom) {
  EXPECT_EQ(Draw(DrawText, "!~\t\x01\xC8\"", 0), Draw(DrawText, "!\"", 0));
  EXPECT_EQ(Draw(DrawText, "}", 0), "93:0-16 "); // the last slot is drawn like any other
}

TEST_F(FontDraw, CentringLeavesTheSpacingOut) {
  // One glyph of width 8: left edge at 0.5 - 8 / 640, pixel 312.
  EXPECT_EQ(Draw(DrawTextCentred, "A", 0.5f), "33:312-328 ");
  // Two: sum 16 / 320, left at 0.475 (304), the second at 0.475 + 0.0275 (321.6 -> 322).
  EXPECT_EQ(Draw(DrawTextCentred, "AB", 0.5f), "33:304-320 34:322-338 ");
  EXPECT_EQ(Draw(DrawTextCentred, "", 0.5f), "");
  // Skipped characters count for nothing in the width either.
  EXPECT_EQ(Draw(DrawTextCentred, "A~", 0.5f), "33:312-328 ");
}

} // namespace
