// Loading pictures and masks of every BMP depth, the colour key, and the
// software renderer's drawing through the real frame (SDL's dummy driver).
#include "platform/wrp_Graphics.h"
#include "tests/TestSupport.h"
#include "tests/test_ImagesBmp.h"

#include <cstring>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

// Every channel a value whose low bits the 15- and 16-bit forms drop.
const std::vector<TBmpPixel> Sample = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255},
                                       {200, 100, 50}, {7, 130, 252}, {255, 255, 255}};

TBmpPixel Pixel(const TGfxImage& Img, int X, int Y) {
  const uint8_t* P = &Img.RGB[static_cast<size_t>(Y * Img.Width + X) * 3];
  return {P[2], P[1], P[0]};
}

using ImageLoad = TempDirTest;

struct TDepthCase {
  int Depth;
  int RBits, GBits, BBits; // bits each channel keeps; 0: the colour comes out black
};

class LoadDepth : public TempDirTest, public ::testing::WithParamInterface<TDepthCase> {};

TEST_P(LoadDepth, ReadsEveryChannelWithItsLoss) {
  const TDepthCase& C = GetParam();
  WriteFile("pic.bmp", MakeBmp(C.Depth, 3, 2, Sample));
  TGfxImage Img;
  ASSERT_TRUE(LoadImage("pic.bmp", "", Img));
  ASSERT_EQ(Img.Width, 3);
  ASSERT_EQ(Img.Height, 2);
  auto Keep = [](uint8_t V, int Bits) { return static_cast<uint8_t>(Bits == 0 ? 0 : V >> (8 - Bits) << (8 - Bits)); };
  for (int Y = 0; Y < 2; ++Y)
    for (int X = 0; X < 3; ++X) {
      const TBmpPixel& In = Sample[static_cast<size_t>(Y * 3 + X)];
      EXPECT_EQ(Pixel(Img, X, Y), (TBmpPixel{Keep(In.R, C.RBits), Keep(In.G, C.GBits), Keep(In.B, C.BBits)}))
          << "pixel " << X << "," << Y;
      EXPECT_EQ(Img.Alpha[static_cast<size_t>(Y * 3 + X)], 255); // no mask: opaque
    }
}

INSTANTIATE_TEST_SUITE_P(Bmp, LoadDepth,
                         ::testing::Values(TDepthCase{8, 0, 0, 0}, TDepthCase{15, 5, 5, 5}, TDepthCase{16, 5, 6, 5},
                                           TDepthCase{24, 8, 8, 8}, TDepthCase{32, 8, 8, 8}),
                         [](const ::testing::TestParamInfo<TDepthCase>& I) {
                           return std::to_string(I.param.Depth) + "bit";
                         });

struct TMaskCase {
  const char* Name;
  int Depth;
  std::vector<TBmpPixel> Mask;
  std::vector<uint8_t> Alpha;
};

class LoadMask : public TempDirTest, public ::testing::WithParamInterface<TMaskCase> {};

TEST_P(LoadMask, AlphaIsTheMasksFirstStoredByte) {
  const TMaskCase& C = GetParam();
  WriteFile("pic.bmp", MakeBmp(24, 3, 2, Sample));
  WriteFile("mask.bmp", MakeBmp(C.Depth, 3, 2, C.Mask));
  TGfxImage Img;
  ASSERT_TRUE(LoadImage("pic.bmp", "mask.bmp", Img));
  EXPECT_EQ(std::vector<uint8_t>(Img.Alpha.get(), Img.Alpha.get() + 6), C.Alpha);
  EXPECT_EQ(Pixel(Img, 0, 1), Sample[3]); // the colour is the picture's
}

INSTANTIATE_TEST_SUITE_P(
    Bmp, LoadMask,
    ::testing::Values(
        // A 24-bit mask gives its blue channel, whatever red and green say.
        TMaskCase{"Colour24", 24, {{255, 255, 0}, {0, 0, 255}, {9, 9, 128}, {1, 2, 3}, {0, 0, 0}, {255, 255, 254}},
                  {0, 255, 128, 3, 0, 254}},
        // An 8-bit grey mask gives its grey level.
        TMaskCase{"Grey8", 8, {{0, 0, 0}, {0, 64, 0}, {0, 128, 0}, {0, 192, 0}, {0, 255, 0}, {0, 1, 0}},
                  {0, 64, 128, 192, 255, 1}}),
    [](const ::testing::TestParamInfo<TMaskCase>& I) { return std::string(I.param.Name); });

TEST_F(ImageLoad, PictureAsItsOwnMaskFollowsItsBlueByte) {
  WriteFile("halo.bmp", MakeBmp(24, 3, 2, Sample));
  TGfxImage Img;
  ASSERT_TRUE(LoadImage("halo.bmp", "halo.bmp", Img));
  const uint8_t Expected[6] = {0, 0, 255, 50, 252, 255};
  for (int I = 0; I < 6; ++I)
    EXPECT_EQ(Img.Alpha[I], Expected[I]) << I;
}

TEST_F(ImageLoad, SmallerMaskLeavesTheRestOpaque) {
  WriteFile("pic.bmp", MakeBmp(24, 3, 2, Sample));
  WriteFile("mask.bmp", MakeBmp(24, 2, 1, {{0, 0, 10}, {0, 0, 20}}));
  TGfxImage Img;
  ASSERT_TRUE(LoadImage("pic.bmp", "mask.bmp", Img));
  EXPECT_EQ(std::vector<uint8_t>(Img.Alpha.get(), Img.Alpha.get() + 6), (std::vector<uint8_t>{10, 20, 255, 255, 255, 255}));
}

TEST_F(ImageLoad, MissingMaskMeansOpaqueAndSaysNothing) {
  WriteFile("pic.bmp", MakeBmp(24, 3, 2, Sample));
  TGfxImage Img;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(LoadImage("pic.bmp", "nomask.bmp", Img));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  for (int I = 0; I < 6; ++I)
    EXPECT_EQ(Img.Alpha[I], 255);
}

struct TBadCase {
  const char* Name;
  std::string Bytes; // empty: no file at all
};

class LoadFailure : public TempDirTest, public ::testing::WithParamInterface<TBadCase> {};

TEST_P(LoadFailure, SaysSoOnOneLineAndKeepsTheRecord) {
  if (!GetParam().Bytes.empty())
    WriteFile("bad.bmp", GetParam().Bytes);
  WriteFile("mask.bmp", MakeBmp(24, 3, 2, Sample));
  TGfxImage Img;
  CreateImage(2, 2, Img);
  Img.RGB[0] = 77;
  const TGfxImage Before = Img;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(LoadImage("bad.bmp", "mask.bmp", Img));
  const std::string Said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(Said.rfind("Error: Couldn't load bad.bmp : ", 0), 0u) << Said;
  EXPECT_GT(Said.size(), std::string("Error: Couldn't load bad.bmp : \n").size()) << "SDL's reason is missing";
  EXPECT_EQ(Said.find('\n'), Said.size() - 1) << Said;
  EXPECT_EQ(Img.RGB, Before.RGB);
  EXPECT_EQ(Img.Width, 2);
  EXPECT_EQ(Img.RGB[0], 77);
}

std::string Truncated() {
  std::string S = MakeBmp(24, 40, 40, std::vector<TBmpPixel>(1600, {1, 2, 3}));
  return S.substr(0, 14); // the file header and nothing after it
}

void PutField(std::string& S, size_t Offset, int Bytes, int64_t Value) {
  for (int I = 0; I < Bytes; ++I)
    S[Offset + I] = static_cast<char>((static_cast<uint64_t>(Value) >> (8 * I)) & 0xff);
}

// A small 8-bit picture whose header is then changed at Offset (Bytes bytes,
// little-endian) to Value, the pixel data left as small as it was.
std::string Declaring(size_t Offset, int Bytes, int64_t Value) {
  std::string S = MakeBmp(8, 4, 4, std::vector<TBmpPixel>(16, {9, 9, 9}));
  PutField(S, Offset, Bytes, Value);
  return S;
}

// A 12000 x 12000 picture in run-length form whose data ends at once: a
// kilobyte on disk for which a decoder would allocate 144 MB.
std::string HugeRle() {
  std::string S = MakeBmp(8, 4, 4, std::vector<TBmpPixel>(16, {9, 9, 9}));
  const size_t Data = static_cast<uint8_t>(S[10]) | static_cast<size_t>(static_cast<uint8_t>(S[11])) << 8;
  S.resize(Data);
  S += std::string("\x00\x01", 2); // end of picture
  PutField(S, 2, 4, static_cast<int64_t>(S.size()));
  PutField(S, 18, 4, 12000);
  PutField(S, 22, 4, 12000);
  PutField(S, 30, 4, 1); // run-length coded, 8 bits
  PutField(S, 34, 4, 2);
  return S;
}

// A whole PNG picture (one pixel), the name and the game's expectations
// notwithstanding.
std::string OnePixelPng() {
  const unsigned char Bytes[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00,
      0x0A, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x0D, 0x0A, 0x2D,
      0xB4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  return std::string(reinterpret_cast<const char*>(Bytes), sizeof Bytes);
}

INSTANTIATE_TEST_SUITE_P(Bmp, LoadFailure,
                         ::testing::Values(TBadCase{"Missing", ""}, TBadCase{"NotAPicture", "hello, this is text"},
                                           TBadCase{"CutAfterHeader", Truncated()},
                                           TBadCase{"HugeRunLength", HugeRle()},
                                           TBadCase{"WiderThanTheCap", Declaring(18, 4, MaxPictureSide + 1)},
                                           TBadCase{"TallerThanTheCapTopFirst", Declaring(22, 4, -(MaxPictureSide + 1))},
                                           TBadCase{"NoWidth", Declaring(18, 4, 0)},
                                           TBadCase{"NoSuchDepth", Declaring(28, 2, 7)},
                                           TBadCase{"PngNamedBmp", OnePixelPng()}),
                         [](const ::testing::TestParamInfo<TBadCase>& I) { return std::string(I.param.Name); });

// A run-length picture of Side x Side whose data ends at once.
std::string EmptyRle(int32_t Side) {
  std::string S = HugeRle();
  PutField(S, 18, 4, Side);
  PutField(S, 22, 4, Side);
  return S;
}

TEST_F(ImageLoad, PicturesUpToTheCapLoad) {
  struct {
    const char* Name;
    std::string Bytes;
    int32_t W, H;
  } Cases[] = {
      {"wide.bmp", MakeBmp(24, MaxPictureSide, 1, std::vector<TBmpPixel>(MaxPictureSide, {1, 2, 3})),
       MaxPictureSide, 1},
      {"square.bmp", EmptyRle(MaxPictureSide), MaxPictureSide, MaxPictureSide},
  };
  for (const auto& C : Cases) {
    WriteFile(C.Name, C.Bytes);
    TGfxImage Img;
    ASSERT_TRUE(LoadImage(C.Name, "", Img)) << C.Name;
    EXPECT_EQ(Img.Width, C.W) << C.Name;
    EXPECT_EQ(Img.Height, C.H) << C.Name;
  }
}

// Exits 0 when loading Name with room for the decoder's 16 MB of 8-bit
// pixels but none for the 64 MB of planes fails cleanly.
[[noreturn]] void LoadWithLittleMemory(const char* Name) {
  std::ifstream Statm("/proc/self/statm");
  uint64_t Pages = 0;
  Statm >> Pages;
  const rlim_t Limit = Pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) + (32u << 20);
  const rlimit R{Limit, Limit};
  setrlimit(RLIMIT_AS, &R);
  TGfxImage Img;
  std::exit(LoadImage(Name, "", Img) || Img.RGB ? 1 : 0);
}

// Memory that runs out while a picture loads is a picture that cannot be
// loaded: said, and the game goes on.
TEST_F(ImageLoad, RunningOutOfMemoryIsCouldntLoad) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit leaves";
#endif
  WriteFile("big.bmp", EmptyRle(MaxPictureSide));
  EXPECT_EXIT(LoadWithLittleMemory("big.bmp"), ::testing::ExitedWithCode(0),
              "Couldn't load big.bmp : out of memory for 4096 x 4096 pixels");
}

TEST_F(ImageLoad, DamagedPixelDataNeverCrashes) {
  // A picture whose rows stop early: SDL_image may refuse it or fill it; either
  // way the game goes on.
  const std::string Whole = MakeBmp(24, 40, 40, std::vector<TBmpPixel>(1600, {1, 2, 3}));
  WriteFile("cut.bmp", Whole.substr(0, Whole.size() / 2));
  TGfxImage Img;
  ::testing::internal::CaptureStderr();
  if (LoadImage("cut.bmp", "cut.bmp", Img)) {
    EXPECT_EQ(Img.Width, 40);
    EXPECT_EQ(Img.Height, 40);
  }
  ::testing::internal::GetCapturedStderr();
}

// ---- Colour key ----

struct TKeyCase {
  const char* Name;
  TBmpPixel Colour;
  uint8_t MaskAlpha;
  bool Transparent;
};

class ColourKey : public ::testing::TestWithParam<TKeyCase> {};

TEST_P(ColourKey, ClearsNearColoursAndOpensTheRest) {
  const TKeyCase& C = GetParam();
  TGfxImage Img;
  CreateImage(2, 1, Img);
  const uint8_t Key[3] = {10, 10, 10}; // blue, green, red of the top-left pixel
  std::memcpy(&Img.RGB[0], Key, 3);
  Img.RGB[3] = C.Colour.B;
  Img.RGB[4] = C.Colour.G;
  Img.RGB[5] = C.Colour.R;
  Img.Alpha[0] = 255;
  Img.Alpha[1] = C.MaskAlpha;
  ApplyColourKey(Img);
  EXPECT_EQ(Img.Alpha[0], 0); // the key pixel itself
  EXPECT_EQ(Pixel(Img, 0, 0), (TBmpPixel{0, 0, 0}));
  EXPECT_EQ(Img.Alpha[1], C.Transparent ? 0 : 255);
  EXPECT_EQ(Pixel(Img, 1, 0), (C.Transparent ? TBmpPixel{0, 0, 0} : C.Colour));
}

INSTANTIATE_TEST_SUITE_P(Images, ColourKey,
                         ::testing::Values(TKeyCase{"WithinThreeEachWay", {13, 10, 7}, 255, true},
                                           TKeyCase{"FourOnRedIsOpaque", {14, 10, 10}, 0, false},
                                           TKeyCase{"FourOnBlueIsOpaque", {10, 10, 6}, 0, false},
                                           TKeyCase{"ExactKey", {10, 10, 10}, 255, true},
                                           TKeyCase{"FarColour", {200, 0, 90}, 17, false}),
                         [](const ::testing::TestParamInfo<TKeyCase>& I) { return std::string(I.param.Name); });

TEST(Images, NextPowerOfTwoIsAtLeastTwo) {
  const int32_t In[] = {0, 1, 2, 3, 64, 65, 100, 50};
  const int32_t Out[] = {2, 2, 2, 4, 64, 128, 128, 64};
  for (size_t I = 0; I < std::size(In); ++I)
    EXPECT_EQ(NextPowerOfTwo(In[I]), Out[I]) << In[I];
}

} // namespace
