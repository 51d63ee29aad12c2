// The generated data.pak as the game reads it: every picture the game loads
// comes out of the archive through ResolvePath and LoadImage, with its mask
// and colour key, and looks the way its loader relies on.
#include "tests/TestSupport.h"

#include "enemies/unt_Ennemy.h"
#include "enemies/unt_Level.h"
#include "game/unt_DataFiles.h"
#include "platform/unt_Fonts.h"
#include "platform/wrp_Graphics.h"
#include "platform/wrp_Packer.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace {

class ContentPackTest : public TempDirTest {
protected:
  void SetUp() override {
    TempDirTest::SetUp();
    const std::filesystem::path Pak = WYRD_GENERATED_PAK;
    ASSERT_TRUE(std::filesystem::exists(Pak)) << "build the wyrd_content target first: " << Pak;
    std::filesystem::copy_file(Pak, Dir / "data.pak");
    OpenArchive();
    ASSERT_TRUE(ArchiveAvailable);
  }
  void TearDown() override {
    CloseArchive();
    TempDirTest::TearDown();
  }
};

bool NearKey(const TGfxImage& Img, size_t Pixel, int32_t Margin) {
  for (size_t c = 0; c < 3; ++c)
    if (std::abs(static_cast<int32_t>(Img.RGB[Pixel * 3 + c]) - static_cast<int32_t>(Img.RGB[c])) > Margin)
      return false;
  return true;
}

TEST_F(ContentPackTest, EveryPictureLoadsWithItsMaskAndKey) {
  for (const TPictureFile& P : AllPictureFiles()) {
    SCOPED_TRACE(P.File);
    TGfxImage Img;
    ASSERT_TRUE(LoadImage(P.File, P.Mask, Img));
    ASSERT_GT(Img.Width, 0);
    ASSERT_GT(Img.Height, 0);
    const size_t N = static_cast<size_t>(Img.Width) * static_cast<size_t>(Img.Height);
    // The key is read before keying turns the corner black.
    bool Fringe = false;
    if (P.ColourKey)
      for (size_t i = 0; i < N && !Fringe; ++i)
        Fringe = NearKey(Img, i, 40) && !NearKey(Img, i, 3);
    EXPECT_FALSE(Fringe) << "a keyed picture has pixels close to its key colour: they show as a coloured fringe";
    if (P.ColourKey)
      ApplyColourKey(Img);
    size_t Visible = 0, Clear = 0;
    for (size_t i = 0; i < N; ++i) {
      Visible += Img.Alpha[i] > 0;
      Clear += Img.Alpha[i] == 0;
    }
    EXPECT_GT(Visible, 0u) << "nothing of the picture shows";
    const bool Sprite = P.File.rfind("data/ennemies/", 0) == 0 || P.File.rfind("data/explosion/", 0) == 0 ||
                        P.File.rfind("data/bullets/", 0) == 0;
    if (P.ColourKey || (Sprite && P.Mask == P.File)) {
      EXPECT_EQ(Img.Alpha[0], 0) << "a sprite's corner must be see-through";
      EXPECT_GT(Clear, 0u);
    }
  }
}

// A picture whose copy was extracted last is decoded from memory, the others
// from their files: both must give the same planes as the same file loose.
TEST_F(ContentPackTest, PicturesFromTheArchiveAreTheirLooseFiles) {
  namespace fs = std::filesystem;
  for (const TPictureFile& P : AllPictureFiles()) {
    SCOPED_TRACE(P.File);
    TGfxImage Packed, Loose;
    ASSERT_TRUE(LoadImage(P.File, P.Mask, Packed));
    for (const std::string& Name : {P.File, P.Mask})
      if (!Name.empty() && !fs::exists("loose/" + Name)) {
        fs::create_directories(fs::path("loose/" + Name).parent_path());
        fs::copy_file(ResolvePath(Name), "loose/" + Name);
      }
    ASSERT_TRUE(LoadImage("loose/" + P.File, P.Mask.empty() ? "" : "loose/" + P.Mask, Loose));
    ASSERT_EQ(Packed.Width, Loose.Width);
    ASSERT_EQ(Packed.Height, Loose.Height);
    const size_t N = static_cast<size_t>(Loose.Width) * static_cast<size_t>(Loose.Height);
    EXPECT_TRUE(std::equal(Packed.RGB.get(), Packed.RGB.get() + 3 * N, Loose.RGB.get()));
    EXPECT_TRUE(std::equal(Packed.Alpha.get(), Packed.Alpha.get() + N, Loose.Alpha.get()));
  }
}

// The shipped campaign: every line a valid script line naming real kinds,
// its files in the archive, every level but the last opening the next one
// within TIME ATTACK's two minutes, a boss on every level, and every kind met
// somewhere.
TEST_F(ContentPackTest, LevelCataloguePlays) {
  const std::string Text = "\n" + ReadFile(ResolvePath(DataLevelCatalogue));
  size_t ScriptLines = 0;
  for (size_t At = Text.find("\nAction_"); At != std::string::npos; At = Text.find("\nAction_", At + 1))
    ++ScriptLines;
  LoadLevels();
  ASSERT_EQ(Levels.size(), static_cast<size_t>(LevelPlaceCount)) << "one level per place";
  size_t Parsed = 0;
  std::set<int32_t> Met; // ordinary kinds, bosses counted as theirs
  for (size_t N = 0; N < Levels.size(); ++N) {
    const LevelStuff& L = Levels[N];
    SCOPED_TRACE(L.Name);
    EXPECT_FALSE(L.Name.empty());
    EXPECT_TRUE(std::filesystem::exists(ResolvePath(L.Bitmap))) << L.Bitmap;
    EXPECT_TRUE(std::filesystem::exists(ResolvePath(L.Music))) << L.Music;
    EXPECT_GE(L.SurvivalEnemy, 0);
    EXPECT_LT(L.SurvivalEnemy, EnemyKindCount);
    bool Opens = false, Boss = false;
    for (const TLevelAction& A : L.Actions) {
      Parsed += A.Command != lcNone;
      if (A.Command == lcNextLevelAppear) {
        Opens = true;
        EXPECT_GT(A.Time, 0);
        EXPECT_LT(A.Time, 120000) << "TIME ATTACK ends at two minutes and could never open the next level";
      }
      if (A.Command == lcSetEnemyFlow) {
        EXPECT_GE(A.Kind, 0);
        EXPECT_LT(A.Kind, EnemyKindCount);
        if (A.Kind >= 0 && A.Kind < EnemyKindCount && A.Interval >= 0) {
          Boss = Boss || A.Kind >= BossOffset;
          Met.insert(A.Kind % BossOffset);
        }
      }
    }
    EXPECT_EQ(Opens, N + 1 < Levels.size());
    EXPECT_TRUE(Boss) << "every level ends in a boss";
  }
  EXPECT_EQ(Parsed, ScriptLines) << "a script line that does not parse does nothing";
  EXPECT_EQ(Met.size(), static_cast<size_t>(BossOffset)) << "a kind the campaign never sends";
}

TEST_F(ContentPackTest, FontCutsIntoGlyphsOfOneHeight) {
  TBitmapFont Font;
  LoadFont(DataFont, DataFontMask, Font);
  const int32_t Height = Font[0].Height;
  EXPECT_GE(Height, 10) << "letters too small to read at 640 x 480";
  EXPECT_LE(Height, 16) << "a score row is 0.07 of the screen high: taller glyphs overlap the next row";
  for (int32_t i = 0; i < 93; ++i) {
    SCOPED_TRACE(std::string(1, static_cast<char>(32 + i)));
    EXPECT_GT(Font[static_cast<size_t>(i)].Width, 0);
    EXPECT_EQ(Font[static_cast<size_t>(i)].Height, Height);
  }
  // Letters are wider than the space and the bar, so the cut followed the
  // markers rather than running glyphs together.
  EXPECT_GT(Font['W' - 32].Width, Font['|' - 32].Width);
  EXPECT_GT(Font['M' - 32].Width, Font[' ' - 32].Width);
  EXPECT_EQ(Font[93].Width, 0);
}

TEST_F(ContentPackTest, HaloAndDeathMaskAreClearInTheMiddleAndDarkOutside) {
  for (const char* Name : {DataHalo, DataDeathMask}) {
    SCOPED_TRACE(Name);
    TGfxImage Img;
    ASSERT_TRUE(LoadImage(Name, Name, Img));
    const size_t Centre = static_cast<size_t>(Img.Height / 2) * static_cast<size_t>(Img.Width) + Img.Width / 2;
    EXPECT_EQ(Img.Alpha[Centre], 0);
    EXPECT_EQ(Img.Alpha[0], 255);
  }
  // The death mask's edge meets the black bands drawn around it: fully dark
  // all the way round.
  TGfxImage Mask;
  ASSERT_TRUE(LoadImage(DataDeathMask, DataDeathMask, Mask));
  for (int32_t x = 0; x < Mask.Width; ++x) {
    EXPECT_EQ(Mask.Alpha[static_cast<size_t>(x)], 255);
    EXPECT_EQ(Mask.Alpha[static_cast<size_t>(Mask.Height - 1) * Mask.Width + x], 255);
  }
}

TEST_F(ContentPackTest, MistLayersJoinSeamlesslyAcross) {
  for (const char* Name : DataMist) {
    SCOPED_TRACE(Name);
    TGfxImage Img;
    ASSERT_TRUE(LoadImage(Name, Name, Img));
    // Drawn twice side by side: the right edge must flow into the left one.
    int32_t WorstStep = 0;
    for (int32_t y = 0; y < Img.Height; ++y) {
      const size_t Row = static_cast<size_t>(y) * static_cast<size_t>(Img.Width);
      WorstStep = std::max(WorstStep, std::abs(Img.Alpha[Row] - Img.Alpha[Row + Img.Width - 1]));
    }
    EXPECT_LE(WorstStep, 12);
  }
}

} // namespace
