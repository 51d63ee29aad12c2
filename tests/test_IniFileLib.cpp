#include "tests/TestSupport.h"

#include "textfiles/tqx_IniFileLib.h"

namespace {

class KeyFileTest : public TempDirTest {
protected:
  TTQX_TextFile Open(const std::string& Text) {
    WriteFile("k.txt", Text);
    TTQX_TextFile TF;
    EXPECT_TRUE(KeyFileOpen("k.txt", TF));
    return TF;
  }
  std::string Str(const TTQX_TextFile& TF, const std::string& Section, const std::string& Key) {
    std::string V;
    KeyFileReadString(TF, Section, Key, "DEF", V);
    return V;
  }
};

TEST_F(KeyFileTest, ValuesCommentsAndSectionEnds) {
  const TTQX_TextFile TF = Open("Orphan = before any header\n"
                                "[Level 0]\n"
                                "Name =   Graveyard  ; where it all starts\n"
                                "Music=\n"
                                "Bitmap = a;b\n"
                                "Twice = ; only a comment\n"
                                "Twice = second\n"
                                "Dup = first\n"
                                "Dup = later\n"
                                "  NUMBEROFLEVELS  = 12\n"
                                "; a comment line\n"
                                "\n"
                                "[Level 1]\n"
                                "OnlyHere = 1\n"
                                "  [  definition ] \n"
                                "Case = KeepsCase\n");
  struct TCase {
    const char* Section;
    const char* Key;
    const char* Want;
  } Cases[] = {
      {"Level 0", "Name", "Graveyard"},         // comment and blanks cut off
      {"Level 0", "Music", "DEF"},              // nothing after "="
      {"Level 0", "Bitmap", "a"},               // value ends at the first ";"
      {"Level 0", "Twice", "second"},           // an empty commented entry lets the next one speak
      {"Level 0", "Dup", "first"},              // the first entry wins
      {"Level 0", "NumberOfLevels", "12"},      // keys match whatever their case and blanks
      {"Level 0", "OnlyHere", "DEF"},           // the search stops at the next header
      {"level 1", "onlyhere", "1"},             // section names match regardless of case
      {"Definition", "Case", "KeepsCase"},      // header with blanks inside the brackets; values keep case
      {"", "Orphan", "DEF"},                    // lines before the first header belong to no section
      {"Missing", "Name", "DEF"},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(Str(TF, C.Section, C.Key), C.Want) << C.Section << " / " << C.Key;
}

TEST_F(KeyFileTest, Integers) {
  const TTQX_TextFile TF = Open("[S]\nA=45000\nB=-1\nC=1.5\nD=7a\nE=--3\nF=2147483648\nG= 12 ; twelve\n");
  struct TCase {
    const char* Key;
    int32_t Want;
  } Cases[] = {{"A", 45000}, {"B", -1}, {"C", 99}, {"D", 99}, {"E", 99}, {"F", 99}, {"G", 12}, {"Missing", 99}};
  for (const TCase& C : Cases)
    EXPECT_EQ(KeyFileReadInteger(TF, "S", C.Key, 99), C.Want) << C.Key;
}

TEST_F(KeyFileTest, LookupsDoNotMoveTheCallersCursor) {
  TTQX_TextFile TF = Open("[S]\nA=1\n");
  std::string L;
  TextFileReadLine(TF, L);
  KeyFileReadInteger(TF, "S", "A", 0);
  EXPECT_EQ(TF.Cursor, 1);
}

TEST_F(KeyFileTest, MissingFileGivesDefaultsAndCloseRewritesWithCrLf) {
  TTQX_TextFile Missing;
  ASSERT_TRUE(KeyFileOpen("none.txt", Missing));
  EXPECT_EQ(Str(Missing, "S", "A"), "DEF");
  KeyFileClose(Missing);

  TTQX_TextFile TF = Open("[S]\nA=1\n");
  KeyFileClose(TF);
  EXPECT_FALSE(TF.Opened);
  EXPECT_EQ(ReadFile("k.txt"), "[S]\r\nA=1\r\n");
}

TEST_F(KeyFileTest, ClosedRecordGivesDefaults) {
  TTQX_TextFile TF;
  EXPECT_EQ(Str(TF, "S", "A"), "DEF");
  EXPECT_EQ(KeyFileReadInteger(TF, "S", "A", 7), 7);
}

} // namespace
