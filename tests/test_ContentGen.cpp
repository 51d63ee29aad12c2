// The content generator's own rules: the names it writes, the BMP bytes, the
// colour key, tiling noise, and the same bytes on every run.
#include "tests/TestSupport.h"

#include "content/gen_Bmp.h"
#include "content/gen_Figure.h"
#include "content/gen_Image.h"
#include "content/gen_Jobs.h"
#include "content/gen_Random.h"
#include "game/unt_DataFiles.h"

#include <cstring>
#include <set>

namespace {

uint32_t LE(const std::string& B, size_t At, int32_t N) {
  uint32_t V = 0;
  for (int32_t i = 0; i < N; ++i)
    V |= static_cast<uint32_t>(static_cast<uint8_t>(B[At + static_cast<size_t>(i)])) << (8 * i);
  return V;
}

TEST(ContentNames, FrameNumbersFollowTheLoaders) {
  struct TCase {
    TFrameRun Run;
    int32_t Index;
    const char* Name;
  };
  const TEnemyMedia& Pumpkin = EnemyMedia[1];
  const TCase Cases[] = {
      {Pumpkin.Groups[egWalk], 0, "data/ennemies/pumpkin/pumpkin_walk_000.bmp"},
      {Pumpkin.Groups[egWalk], 14, "data/ennemies/pumpkin/pumpkin_walk_028.bmp"},
      {Pumpkin.Groups[egDeath], 0, "data/ennemies/pumpkin/pumpkin_death_030.bmp"},
      {Pumpkin.Groups[egDeath], 14, "data/ennemies/pumpkin/pumpkin_death_058.bmp"},
      {EnemyMedia[0].Groups[egWalk], 0, "data/ennemies/skeleton/Skeleton Walk_0001.bmp"},
      {EnemyMedia[0].Groups[egDeath], 15, "data/ennemies/skeleton/Skeleton Die_0016.bmp"},
      {EnemyMedia[3].Groups[egSpawn], 69, "data/ennemies/mudman/climbout_0070.bmp"},
      {PlayerLegsRun, 0, "data/player/legs/player_legs_0001.bmp"},
      {PlayerLegsRun, 18, "data/player/legs/player_legs_0019.bmp"},
      {PlayerBodyRun, 9, "data/player/shoot_body/player_body_0010.bmp"},
      {ExplosionMedia[2].Frames, 0, "data/explosion/nuke/12001.bmp"},
      {ExplosionMedia[2].Frames, 14, "data/explosion/nuke/12015.bmp"},
      {ExplosionMedia[4].Frames, 3, "data/explosion/mudsplat/mud4.bmp"},
      {ExplosionMedia[0].Frames, 7, "data/explosion/explo2/8.bmp"},
      // Outside the run there is no file.
      {PlayerLegsRun, 19, ""},
      {PlayerLegsRun, -1, ""},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(FrameFileName(C.Run, C.Index), C.Name);
}

TEST(ContentNames, EnemyGroupsFollowEachOther) {
  const TEnemyMedia& Mud = EnemyMedia[3];
  EXPECT_EQ(EnemyFrameTotal(Mud), 172);
  EXPECT_EQ(EnemyGroupStart(Mud, egSpawn), 102);
  EXPECT_EQ(EnemyGroupStart(EnemyMedia[6], egAttack), 38 + 30);
  EXPECT_EQ(EnemyGroupStart(EnemyMedia[8], egHit), 29 + 12);
}

TEST(ContentNames, EveryPictureIsListedOnceWithItsAlphaRule) {
  std::set<std::string> Seen;
  size_t Ghost = 0, Enemy = 0;
  for (const TPictureFile& P : AllPictureFiles()) {
    EXPECT_TRUE(Seen.insert(P.File).second) << P.File << " listed twice";
    EXPECT_EQ(P.File.rfind("data/", 0), 0u) << P.File;
    if (P.File.rfind("data/ennemies/", 0) == 0) {
      ++Enemy;
      const bool IsGhost = P.File.rfind("data/ennemies/ghost/", 0) == 0;
      Ghost += IsGhost;
      EXPECT_EQ(P.ColourKey, !IsGhost) << P.File;
      EXPECT_EQ(P.Mask, IsGhost ? P.File : std::string()) << P.File;
    }
  }
  EXPECT_EQ(Ghost, 24u + 17u + 24u);
  EXPECT_EQ(Enemy, 46u + 30u + 60u + 172u + 43u + 78u + 88u + 65u + 41u);
  // The places the level catalogue can name, one background each.
  for (const char* Place : LevelPlaces)
    EXPECT_TRUE(Seen.count(LevelBackgroundFile(Place))) << Place;
}

TEST(ContentBmp, RowsAreStoredBottomUpAndPaddedToFourBytes) {
  for (int32_t W = 1; W <= 5; ++W) {
    SCOPED_TRACE(W);
    const int32_t H = 2;
    std::vector<uint8_t> BGR(static_cast<size_t>(W * H * 3));
    for (size_t i = 0; i < BGR.size(); ++i)
      BGR[i] = static_cast<uint8_t>(i + 1);
    const std::string B = EncodeBmp24(W, H, BGR.data());
    const size_t Stride = (static_cast<size_t>(W) * 3 + 3) / 4 * 4;
    ASSERT_EQ(B.size(), 54 + Stride * H);
    EXPECT_EQ(B.substr(0, 2), "BM");
    EXPECT_EQ(LE(B, 2, 4), B.size());
    EXPECT_EQ(LE(B, 10, 4), 54u);
    EXPECT_EQ(LE(B, 18, 4), static_cast<uint32_t>(W));
    EXPECT_EQ(LE(B, 22, 4), static_cast<uint32_t>(H));
    EXPECT_EQ(LE(B, 28, 2), 24u);
    EXPECT_EQ(LE(B, 30, 4), 0u);
    // The first stored row is the picture's bottom row, then padding zeros.
    EXPECT_EQ(std::memcmp(B.data() + 54, BGR.data() + W * 3, static_cast<size_t>(W) * 3), 0);
    for (size_t p = static_cast<size_t>(W) * 3; p < Stride; ++p)
      EXPECT_EQ(B[54 + p], '\0');
    EXPECT_EQ(std::memcmp(B.data() + 54 + Stride, BGR.data(), static_cast<size_t>(W) * 3), 0);
  }
}

class ContentKeyTest : public TempDirTest {};

TEST_F(ContentKeyTest, HalfCoveredPixelsKeepTheirColourAndTheRestTakeTheKey) {
  SetOutputRoot(Dir);
  TCanvas C(4, 1);
  // Pixel 0: opaque orange; 1: 60 % coverage; 2: 40 % coverage; 3: a
  // magenta the key would swallow.
  cairo_set_operator(C.Cr, CAIRO_OPERATOR_SOURCE);
  const double Alpha[4] = {1.0, 0.6, 0.4, 1.0};
  const TColour Colour[4] = {{1.0, 0.5, 0.0}, {0.2, 0.4, 0.6}, {0.2, 0.4, 0.6}, {1.0, 0.0, 1.0}};
  for (int32_t x = 0; x < 4; ++x) {
    SetColour(C.Cr, Colour[x], Alpha[x]);
    cairo_rectangle(C.Cr, x, 0, 1, 1);
    cairo_fill(C.Cr);
  }
  SaveKeyed(C, "k.bmp");
  const std::string B = ReadFile("k.bmp");
  ASSERT_EQ(B.size(), 54u + 12u);
  auto Pixel = [&](int32_t x) {
    return std::array<int32_t, 3>{static_cast<uint8_t>(B[54 + x * 3 + 2]), static_cast<uint8_t>(B[54 + x * 3 + 1]),
                                  static_cast<uint8_t>(B[54 + x * 3])};
  };
  // The top-left pixel is always the key, whatever was drawn there.
  EXPECT_EQ(Pixel(0), (std::array<int32_t, 3>{255, 0, 255}));
  // Kept at full strength, not darkened by its coverage.
  const auto P1 = Pixel(1);
  EXPECT_NEAR(P1[0], 51, 2);
  EXPECT_NEAR(P1[1], 102, 2);
  EXPECT_NEAR(P1[2], 153, 2);
  EXPECT_EQ(Pixel(2), (std::array<int32_t, 3>{255, 0, 255}));
  const auto P3 = Pixel(3);
  EXPECT_GT(P3[1], 3) << "a drawn magenta must not vanish into the key";
}

TEST(ContentNoise, TilingNoiseRepeatsAcrossItsPeriod) {
  for (double Y : {0.0, 1.3, 7.77})
    for (double X : {0.0, 0.25, 2.5, 3.9}) {
      EXPECT_NEAR(FractalNoise(X, Y, 40, 4, 4), FractalNoise(X + 4, Y, 40, 4, 4), 1e-12);
      const double V = FractalNoise(X, Y, 40, 4);
      EXPECT_GE(V, 0.0);
      EXPECT_LE(V, 1.0);
    }
  // Without a period it does not repeat there.
  EXPECT_NE(FractalNoise(0.3, 0.3, 40, 4), FractalNoise(4.3, 0.3, 40, 4));
}

class ContentRunTest : public TempDirTest {};

TEST_F(ContentRunTest, TwoRunsWriteTheSameBytes) {
  for (const char* Out : {"one", "two"}) {
    TGenOptions Options;
    Options.Output = Dir / Out;
    Options.Only = {"font", "enemy:pumpkin", "bonuses", "mist"};
    std::string Error;
    ASSERT_TRUE(RunGenerator(Options, Error)) << Error;
  }
  size_t Files = 0;
  for (const auto& Entry : std::filesystem::recursive_directory_iterator(Dir / "one")) {
    if (!Entry.is_regular_file())
      continue;
    ++Files;
    const auto Rel = std::filesystem::relative(Entry.path(), Dir / "one");
    EXPECT_EQ(ReadFile(Entry.path().string()), ReadFile((Dir / "two" / Rel).string())) << Rel;
  }
  EXPECT_EQ(Files, 2u + 30u + 6u + 2u);
}

// Jobs share their two threads: drawing state that one job leaves behind (as
// a level background leaves its rim width) must not reach the next picture.
TEST_F(ContentRunTest, PicturesDoNotDependOnTheJobBefore) {
  std::vector<std::string> Kinds;
  for (const TEnemyMedia& M : EnemyMedia)
    if (M.Folder != EnemyMedia[3].Folder) // the mud man alone takes longer than the rest
      Kinds.push_back(std::string("enemy:") + M.Folder);
  for (const char* Out : {"fresh", "after"}) {
    TGenOptions Options;
    Options.Output = Dir / Out;
    Options.Only = Kinds;
    // This thread runs jobs too; it now looks as if a job had just changed the rim.
    RimWidth = std::string(Out) == "after" ? 0.5 : DefaultRimWidth;
    std::string Error;
    ASSERT_TRUE(RunGenerator(Options, Error)) << Error;
  }
  RimWidth = DefaultRimWidth;
  for (const auto& Entry : std::filesystem::recursive_directory_iterator(Dir / "fresh"))
    if (Entry.is_regular_file()) {
      const auto Rel = std::filesystem::relative(Entry.path(), Dir / "fresh");
      ASSERT_EQ(ReadFile(Entry.path().string()), ReadFile((Dir / "after" / Rel).string())) << Rel;
    }
}

} // namespace
