/*
 * Tests for the level catalogue reader and the script-line parser. ReplaceEnemyKeywords turns
 * enemy names into kind numbers inside a string. ParseLevelAction turns one script line into a
 * time, a command, a kind and an interval. LoadLevels reads data/level/levels.txt into Levels. The
 * catalogue tests write that file relative to the working folder before each LoadLevels call, so
 * each case reads only its own text.
 */
#include "tests/TestSupport.h"

#include "enemies/unt_Ennemy.h"
#include "enemies/unt_Level.h"

#include <filesystem>

namespace {

// Longer keywords win over the shorter ones they contain. Matching is case-sensitive and happens
// even inside longer words, so "ZOMBIES" becomes "2S".
TEST(EnemyKeywords, LongestFirstCaseSensitiveInsideWords) {
  struct TCase {
    const char* In;
    const char* Want;
  } Cases[] = {
      {"BOSS_ZOMBIESTUMP", "17"}, // no trace of a shorter keyword
      {"FATZOMBIE", "5"},
      {"ZOMBIESTUMP", "8"},
      {"BOSS_ZOMBIE", "11"},
      {"BOSS_FATZOMBIE", "14"},
      {"BOSS_WITCH BOSS_GHOST WITCH GHOST", "15 16 6 7"},
      {"zombie", "zombie"}, // case-sensitive
      {"ZOMBIES", "2S"},    // inside longer words too
      {"SKELETONPUMPKINMUDMANGOBLIN", "0134"},
      {"TIME 5: NOTHING HERE", "TIME 5: NOTHING HERE"},
      {"", ""},
  };
  // The input is copied because ReplaceEnemyKeywords edits its argument in place; streaming C.In
  // names the failing case.
  for (const TCase& C : Cases) {
    std::string S = C.In;
    ReplaceEnemyKeywords(S);
    EXPECT_EQ(S, C.Want) << C.In;
  }
}

// The TIME and command words are read in any case and with extra blanks. The kind may be a name or
// a number, and an unknown name gives kind -1 but keeps the interval. An empty or malformed
// interval gives -1. Any line off the format yields lcNone, time 0, and kind and interval -1.
TEST(LevelScript, ParsesScriptLines) {
  struct TCase {
    const char* Line;
    int32_t Time;
    TLevelCommand Command;
    int32_t Kind, Interval;
  } Cases[] = {
      {"TIME 0: SETENEMYFLOW ZOMBIE, 4000", 0, lcSetEnemyFlow, 2, 4000},
      {"TIME 60000: SETENEMYFLOW zombie, -1", 60000, lcSetEnemyFlow, 2, -1},
      {"time 500: setenemyflow boss_ghost, 20000", 500, lcSetEnemyFlow, 16, 20000},
      {"  TIME   90000 :   SETENEMYFLOW   BOSS_WITCH ,  60000  ", 90000, lcSetEnemyFlow, 15, 60000},
      {"TIME500: SETENEMYFLOW 7, 9000", 500, lcSetEnemyFlow, 7, 9000}, // no blank after TIME
      {"TIME 120000: NEXTLEVELAPPEAR", 120000, lcNextLevelAppear, -1, -1},
      {"TIME 1000: SETENEMYFLOW ZOMBIE,", 1000, lcSetEnemyFlow, 2, -1},    // empty interval: off
      {"TIME 1000: SETENEMYFLOW ZOMBIE 3000", 1000, lcSetEnemyFlow, -1, -1}, // no comma: no arguments
      {"TIME 1000: SETENEMYFLOW", 1000, lcSetEnemyFlow, -1, -1},
      {"TIME 1000: SETENEMYFLOW VAMPIRE, 3000", 1000, lcSetEnemyFlow, -1, 3000},
      {"TIME 1000: SETENEMYFLOW 40, 3000", 1000, lcSetEnemyFlow, 40, 3000}, // kept; spawns nothing
      {"TIME -5: SETENEMYFLOW 1, 2", -5, lcSetEnemyFlow, 1, 2},
      {"TIME +5: SETENEMYFLOW 1, 2x", 5, lcSetEnemyFlow, 1, -1},
      // Not the format: the empty action.
      {"", 0, lcNone, -1, -1},
      {"SETENEMYFLOW ZOMBIE, 3000", 0, lcNone, -1, -1},          // no TIME part
      {"TIME: SETENEMYFLOW ZOMBIE, 3000", 0, lcNone, -1, -1},    // no time
      {"TIME 10 SETENEMYFLOW ZOMBIE, 3000", 0, lcNone, -1, -1},  // no colon
      {"TIME 1.5: SETENEMYFLOW ZOMBIE, 3000", 0, lcNone, -1, -1}, // not an integer
      {"TIME 99999999999: NEXTLEVELAPPEAR", 0, lcNone, -1, -1},  // beyond 32 bits
      {"TIME 10: SPAWN ZOMBIE, 3000", 0, lcNone, -1, -1},        // unknown command
      {"TIM 10: NEXTLEVELAPPEAR", 0, lcNone, -1, -1},
      {"TIME 10:", 0, lcNone, -1, -1},
  };
  // Every parsed action, well-formed or not, must come back with Done false.
  for (const TCase& C : Cases) {
    const TLevelAction A = ParseLevelAction(C.Line);
    EXPECT_EQ(A.Time, C.Time) << C.Line;
    EXPECT_EQ(A.Command, C.Command) << C.Line;
    EXPECT_EQ(A.Kind, C.Kind) << C.Line;
    EXPECT_EQ(A.Interval, C.Interval) << C.Line;
    EXPECT_FALSE(A.Done) << C.Line;
  }
}

// Creates the folder and writes the catalogue text but does not load it, so each test calls
// LoadLevels itself.
class LevelCatalogueTest : public TempDirTest {
protected:
  void Catalogue(const std::string& Text) {
    std::filesystem::create_directories("data/level");
    WriteFile("data/level/levels.txt", Text);
  }
};

// The text mixes a count above the sections present, comments after ';', a lowercase survival
// name, bonus intervals of 0 and of a non-number, action numbers with gaps up to 1025, a malformed
// action, a header with blanks inside its brackets, and a section past the count.
TEST_F(LevelCatalogueTest, ReadsLevelsWithDefaultsAndGaps) {
  Catalogue("[Definition]\n"
            "NumberOfLevels = 3 ; the third section is missing\n"
            "[Level 0]\n"
            "Name = The Graveyard\n"
            "Bitmap = data/level/graveyard.bmp\n"
            "Music = data/music/graveyard.xm\n"
            "SurvivalEnemy = boss_zombie\n"
            "SurvivalBonusInterval = 20000\n"
            "ArcadeBonusInterval = 0\n"
            "TimeAttackBonusInterval = oops\n"
            "Action_0 = TIME 0: SETENEMYFLOW ZOMBIE, 4000 ; zombies from the start\n"
            "Action_7 = TIME 30000: NEXTLEVELAPPEAR\n"
            "Action_1024 = time 1: setenemyflow ghost, 5\n"
            "Action_1025 = TIME 1: SETENEMYFLOW GHOST, 5\n"
            "Action_3 = not a script line\n"
            "[ level 1 ]\n"
            "SurvivalEnemy = 4\n"
            "[Level 3]\n"
            "Name = beyond the count\n");
  LoadLevels();
  ASSERT_EQ(Levels.size(), 3u);
  const LevelStuff& L = Levels[0];
  EXPECT_EQ(L.Name, "The Graveyard");
  EXPECT_EQ(L.Bitmap, "data/level/graveyard.bmp");
  EXPECT_EQ(L.Music, "data/music/graveyard.xm");
  // "boss_zombie" in lowercase still gives kind 11, so survival names are matched regardless of
  // case.
  EXPECT_EQ(L.SurvivalEnemy, 11);
  EXPECT_EQ(L.SurvivalBonusInterval, 20000);
  EXPECT_EQ(L.ArcadeBonusInterval, 0);
  // A value that is not a number falls back to the default of 30000, while an explicit 0 is kept.
  EXPECT_EQ(L.TimeAttackBonusInterval, 30000);
  EXPECT_EQ(L.Actions[0].Command, lcSetEnemyFlow);
  EXPECT_EQ(L.Actions[0].Kind, 2);
  EXPECT_EQ(L.Actions[0].Interval, 4000);
  EXPECT_EQ(L.Actions[7].Command, lcNextLevelAppear);
  EXPECT_EQ(L.Actions[7].Time, 30000);
  // The lowercase line Action_1024 parses like its uppercase form, with GHOST giving kind 7.
  EXPECT_EQ(L.Actions[1024].Kind, 7);
  EXPECT_EQ(L.Actions[3].Command, lcNone);
  // Action numbers absent from the file stay empty: lcNone with kind -1.
  EXPECT_EQ(L.Actions[1].Command, lcNone);
  EXPECT_EQ(L.Actions[1].Kind, -1);

  // "[ level 1 ]", with blanks and a lowercase word, is still read as section 1.
  EXPECT_EQ(Levels[1].SurvivalEnemy, 4);
  // A missing section: empty names, the default numbers, no actions.
  const LevelStuff& Gap = Levels[2];
  // Defaults: empty name, survival enemy 0, survival bonus interval -1, arcade 45000, time attack
  // 30000.
  EXPECT_EQ(Gap.Name, "");
  EXPECT_EQ(Gap.SurvivalEnemy, 0);
  EXPECT_EQ(Gap.SurvivalBonusInterval, -1);
  EXPECT_EQ(Gap.ArcadeBonusInterval, 45000);
  EXPECT_EQ(Gap.TimeAttackBonusInterval, 30000);
  for (const TLevelAction& A : Gap.Actions)
    ASSERT_EQ(A.Command, lcNone);
  // The catalogue is only read: never rewritten.
  EXPECT_EQ(ReadFile("data/level/levels.txt").find('\r'), std::string::npos);
}

// An unknown name gives 0, a name in any case gives its kind, and numbers are kept as written even
// when negative or past the named kinds.
TEST_F(LevelCatalogueTest, SurvivalKinds) {
  Catalogue("[Definition]\nNumberOfLevels=4\n"
            "[Level 0]\nSurvivalEnemy = vampire\n"
            "[Level 1]\nSurvivalEnemy = Ghost\n"
            "[Level 2]\nSurvivalEnemy = 17\n"
            "[Level 3]\nSurvivalEnemy = -3\n");
  LoadLevels();
  ASSERT_EQ(Levels.size(), 4u);
  EXPECT_EQ(Levels[0].SurvivalEnemy, 0);
  EXPECT_EQ(Levels[1].SurvivalEnemy, 7);
  EXPECT_EQ(Levels[2].SurvivalEnemy, 17);
  EXPECT_EQ(Levels[3].SurvivalEnemy, -3); // kept; spawns nothing
}

// A missing, empty, unreadable or count-less file leaves no levels. A count above 32 is cut to 32,
// so a section numbered 32 is never read.
TEST_F(LevelCatalogueTest, BrokenCataloguesLeaveFewOrNoLevels) {
  struct TCase {
    const char* Text; // nullptr: no file at all
    size_t Want;
  } Cases[] = {
      {nullptr, 0},
      {"", 0},
      {"\x01\x02\xff garbage [[[ ===", 0},
      {"[Definition]\nNumberOfLevels = -4\n", 0},
      {"[Definition]\nNumberOfLevels = many\n", 0},
      {"[Definition]\nNumberOfLevels = 2000000000\n", 32}, // progress tracks 32 levels
      {"[Definition]\nNumberOfLevels = 33\n[Level 32]\nName=lost\n", 32},
  };
  for (const TCase& C : Cases) {
    // Each case starts without a data folder, so no earlier case's file can be loaded.
    std::filesystem::remove_all("data");
    if (C.Text)
      Catalogue(C.Text);
    LoadLevels();
    EXPECT_EQ(Levels.size(), C.Want) << (C.Text ? C.Text : "(no file)");
    if (!C.Text) {
      EXPECT_FALSE(std::filesystem::exists("data/level/levels.txt")); // not created empty
    }
  }
}

} // namespace
