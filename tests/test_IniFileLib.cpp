/*
 * Tests the key-file reader over TTQX_TextFile in two forms: lookups that scan the lines on every
 * call, and an index built once by KeyFileBuildIndex whose reads must give the same answers. The
 * KeyFileTest fixture writes text to "k.txt" in a temporary directory, opens it with KeyFileOpen
 * and reads strings with the default "DEF", so a missing or empty value can be told apart from a
 * real one. A seeded random generator builds files from awkward pieces and checks the index
 * against the scan for every section and key pair. Other tests cover integer parsing, the caller's
 * cursor, defaults for missing or closed files, and the CRLF rewrite on close.
 */
#include "tests/TestSupport.h"

#include "textfiles/tqx_IniFileLib.h"

#include <random>

namespace {

class KeyFileTest : public TempDirTest {
protected:
  // A failed open is only recorded by EXPECT_TRUE; the record is still returned, so the test goes
  // on and its later checks fail with their own messages.
  TTQX_TextFile Open(const std::string& Text) {
    WriteFile("k.txt", Text);
    TTQX_TextFile TF;
    EXPECT_TRUE(KeyFileOpen("k.txt", TF));
    return TF;
  }
  // With "DEF" as the default, an entry like "Music=" that has nothing after "=" reads back as
  // "DEF" instead of an empty string.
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
  // Each failure names its section and key, so one run reports every case that misses.
  for (const TCase& C : Cases)
    EXPECT_EQ(Str(TF, C.Section, C.Key), C.Want) << C.Section << " / " << C.Key;
}

// A line holding nothing but "]" starts no section yet ends the one before it,
// in the scan and in the index alike: entries after it belong to no section.
TEST_F(KeyFileTest, ALoneClosingBracketEndsTheSection) {
  struct TCase {
    const char* Why;
    const char* Text;
  } Cases[] = {
      {"bare", "[S]\nBefore = 1\n]\nAfter = 2\n"},
      {"with blanks", "[S]\nBefore = 1\n  ]\t\nAfter = 2\n"},
      {"at the file's end", "[S]\nBefore = 1\n]"},
      {"before a second entry of the same key", "[S]\nBefore = 1\n]\nBefore = 3\nAfter = 2\n"},
  };
  // Each case checks that the scan and the index agree. "Before" still reads 1, so the bracket
  // only ends the scope of the lines after it. In the fourth case "Before = 3" lies outside S,
  // which is why 1 is still the answer.
  for (const TCase& C : Cases) {
    const TTQX_TextFile TF = Open(C.Text);
    TKeyFileIndex Index;
    KeyFileBuildIndex(TF, Index);
    std::string Indexed;
    KeyFileIndexReadString(Index, "S", "After", "DEF", Indexed);
    EXPECT_EQ(Str(TF, "S", "After"), "DEF") << C.Why;
    EXPECT_EQ(Indexed, "DEF") << C.Why;
    EXPECT_EQ(Str(TF, "S", "Before"), "1") << C.Why;
    EXPECT_EQ(KeyFileIndexReadInteger(Index, "S", "Before", 99), 1) << C.Why;
  }
}

TEST_F(KeyFileTest, Integers) {
  // Only an optional minus followed by digits that fit in int32 is parsed. 2147483648 is one past
  // the int32 maximum, so it falls back to 99. G shows that the blanks and comment are cut off
  // before parsing.
  const TTQX_TextFile TF = Open("[S]\nA=45000\nB=-1\nC=1.5\nD=7a\nE=--3\nF=2147483648\nG= 12 ; twelve\n");
  struct TCase {
    const char* Key;
    int32_t Want;
  } Cases[] = {{"A", 45000}, {"B", -1}, {"C", 99}, {"D", 99}, {"E", 99}, {"F", 99}, {"G", 12}, {"Missing", 99}};
  for (const TCase& C : Cases)
    EXPECT_EQ(KeyFileReadInteger(TF, "S", C.Key, 99), C.Want) << C.Key;
}

// Reading one line moves the cursor to 1, and a lookup must scan without moving it.
TEST_F(KeyFileTest, LookupsDoNotMoveTheCallersCursor) {
  TTQX_TextFile TF = Open("[S]\nA=1\n");
  std::string L;
  TextFileReadLine(TF, L);
  KeyFileReadInteger(TF, "S", "A", 0);
  EXPECT_EQ(TF.Cursor, 1);
}

// A file that does not exist still opens as an empty record, and every lookup on it gives the
// default.
TEST_F(KeyFileTest, MissingFileGivesDefaultsAndCloseRewritesWithCrLf) {
  TTQX_TextFile Missing;
  ASSERT_TRUE(KeyFileOpen("none.txt", Missing));
  EXPECT_EQ(Str(Missing, "S", "A"), "DEF");
  KeyFileClose(Missing);

  // Closing writes the lines back with CRLF endings and clears Opened.
  TTQX_TextFile TF = Open("[S]\nA=1\n");
  KeyFileClose(TF);
  EXPECT_FALSE(TF.Opened);
  EXPECT_EQ(ReadFile("k.txt"), "[S]\r\nA=1\r\n");
}

// A default-constructed record is not opened, so both readers return their defaults.
TEST_F(KeyFileTest, ClosedRecordGivesDefaults) {
  TTQX_TextFile TF;
  EXPECT_EQ(Str(TF, "S", "A"), "DEF");
  EXPECT_EQ(KeyFileReadInteger(TF, "S", "A", 7), 7);
}

// Random key files built from the pieces that decide a lookup: headers with
// odd blanks, case and stray brackets, repeated sections and keys, comments,
// empty values, lines without "=", numbers and near-numbers.
std::vector<std::string> RandomKeyFile(std::mt19937& Gen, std::vector<std::string>& Names,
                                       std::vector<std::string>& Keys) {
  const std::vector<std::string> SectionNames = {"Level 0", "level 1", " LEVEL 2 ", "Definition", "a", ""};
  const std::vector<std::string> KeyNames = {"Name", "NAME", " name ", "Action_0", "Action_1", "n", "x y", ""};
  const std::vector<std::string> Values = {"", " ", "12", "-1", "1.5", "7a", "--3", "2147483648", "Zombie, 40",
                                           " spaced  out ", "a=b", "0"};
  const std::vector<std::string> Comments = {"", ";", "; note", " ;x", ";;"};
  // Draws one element uniformly; every list passed in must be non-empty.
  auto Pick = [&Gen](const std::vector<std::string>& From) {
    return From[std::uniform_int_distribution<size_t>(0, From.size() - 1)(Gen)];
  };
  std::vector<std::string> Lines;
  const int32_t Count = std::uniform_int_distribution<int32_t>(0, 60)(Gen);
  for (int32_t I = 0; I < Count; ++I) {
    switch (std::uniform_int_distribution<int32_t>(0, 9)(Gen)) {
    case 0:
    case 1:
      // Header lines start with a blank and may carry a trailing comment, which exercises trimming
      // around the brackets.
      Lines.push_back(" [" + Pick(SectionNames) + "]" + Pick(Comments));
      break;
    case 2: // stray brackets: they end a section without starting one
      Lines.push_back(Pick({"]x[", "a = [b", "c ] = d", "[open", "] [two] [three]"}));
      break;
    case 3:
      Lines.push_back(Pick({"", "; comment", "no equals here", "\t"}));
      break;
    default:
      Lines.push_back(Pick(KeyNames) + Pick({"=", " = ", "\t=  "}) + Pick(Values) + Pick(Comments));
    }
  }
  // The query lists are the generator's own names, each with "Missing" added, so absent lookups
  // are checked as well.
  Names = SectionNames;
  Names.push_back("Missing");
  Keys = KeyNames;
  Keys.push_back("Missing");
  return Lines;
}

TEST(KeyFileIndex, GivesTheScansValuesOnGeneratedFiles) {
  // The fixed seed makes every one of the 400 rounds repeatable, and each failure message names
  // its round.
  std::mt19937 Gen(20261215);
  for (int32_t Round = 0; Round < 400; ++Round) {
    std::vector<std::string> Names, Keys;
    TTQX_TextFile TF;
    *TF.Lines = RandomKeyFile(Gen, Names, Keys);
    TF.Opened = true;
    TKeyFileIndex Index;
    KeyFileBuildIndex(TF, Index);
    for (const std::string& Section : Names)
      for (const std::string& Key : Keys) {
        std::string Scan, Fast;
        KeyFileReadString(TF, Section, Key, "DEF", Scan);
        KeyFileIndexReadString(Index, Section, Key, "DEF", Fast);
        ASSERT_EQ(Fast, Scan) << "round " << Round << " [" << Section << "] " << Key;
        // The integer readers are compared too, using 99 as the default, so near-numbers must fall
        // back the same way in both.
        ASSERT_EQ(KeyFileIndexReadInteger(Index, Section, Key, 99), KeyFileReadInteger(TF, Section, Key, 99))
            << "round " << Round << " [" << Section << "] " << Key;
      }
  }
}

TEST(KeyFileIndex, ClosedFileGivesDefaults) {
  TTQX_TextFile TF;
  TKeyFileIndex Index;
  // Building from a record that was never opened leaves the index unopened, and its reads fall
  // back to the default.
  KeyFileBuildIndex(TF, Index);
  EXPECT_FALSE(Index.Opened);
  EXPECT_EQ(KeyFileIndexReadInteger(Index, "S", "A", 7), 7);
}

} // namespace
