/*
 * Checks how the game reads its settings file Wyrd.cfg and reads and writes the 32-byte level
 * progress file status.dat, and how key chords are parsed from text. Each fixture test runs in a
 * fresh temporary directory with the shell globals reset, writes a file, calls LoadSettings,
 * LoadProgress or SaveProgress, and compares the globals Settings or UnlockedLevels with what it
 * expects. Cfg builds a settings file line by line, and ExpectSettings compares every checked
 * field of Settings against a TExpect, tagged with the case name.
 */
#include "tests/TestSupport.h"

#include "game/unt_GameGlobals.h"
#include "textfiles/tqx_TextFileLib.h"

#include <map>
#include <sys/stat.h>

namespace {

class SettingsTest : public TempDirTest {
protected:
  // Resetting after the base set-up means each test starts from the game's defaults, not from
  // whatever the previous test loaded.
  void SetUp() override {
    TempDirTest::SetUp();
    ResetShellGlobals();
  }
};

// The file as the configuration tool writes it when none exists, with some
// lines replaced.
std::string Cfg(const std::map<int, std::string>& Replace = {}) {
  // Index 0 is the header and 1 to 9 are the setting lines in file order, so the keys in Replace
  // must stay within 0 to 10. Lines end in CRLF.
  std::vector<std::string> Lines = {"############# CONFIG FOR WYRDHOLLOW ############",
                                    "FULLSCREEN = 1",
                                    "SMOOTHING =  0",
                                    "MIST =       0",
                                    "SCREENRESX = 640",
                                    "SCREENRESY = 480",
                                    "GRAPHICS =   OGL",
                                    "SOUNDS =     DSD",
                                    "IPHIGHSC =   DIS",
                                    "TIMEOUT  =   DISAB",
                                    "## IF YOU CHANGE THIS MANUALLY IT MIGHT CRASH ##"};
  for (const auto& [Line, Text] : Replace)
    Lines[Line] = Text;
  std::string Out;
  for (const std::string& L : Lines)
    Out += L + "\r\n";
  return Out;
}

// The fields are in the order ExpectSettings checks them, so the brace lists read: width, height,
// fullscreen, smoothing, mist, renderer, sound, server, time-out.
struct TExpect {
  int32_t W, H;
  bool Full, Smooth, Mist;
  uint8_t Renderer;
  int32_t Sound;
  bool Server;
  int32_t Timeout;
};

void ExpectSettings(const TExpect& E, const std::string& Why) {
  // Every failure below names its case, since RowsOfTheFile checks many cases in one test.
  SCOPED_TRACE(Why);
  EXPECT_EQ(Settings.ScreenWidth, E.W);
  EXPECT_EQ(Settings.ScreenHeight, E.H);
  EXPECT_EQ(Settings.Fullscreen, E.Full);
  EXPECT_EQ(Settings.Smoothing, E.Smooth);
  EXPECT_EQ(Settings.Mist, E.Mist);
  EXPECT_EQ(Settings.Renderer, E.Renderer);
  EXPECT_EQ(Settings.SoundOutput, E.Sound);
  EXPECT_EQ(Settings.ScoreServerEnabled, E.Server);
  EXPECT_EQ(Settings.ScoreServerTimeout, E.Timeout);
}

TEST_F(SettingsTest, MissingFileGivesTheGamesOwnDefaults) {
  LoadSettings();
  ExpectSettings({800, 600, true, false, false, 1, -1, false, 0}, "no Wyrd.cfg");
  EXPECT_FALSE(std::filesystem::exists("Wyrd.cfg")); // reading never creates it
}

// A settings file that is no file to read gives the defaults at once, and is left as it was.
TEST_F(SettingsTest, FifoOrHugeSettingsFileGivesTheDefaults) {
  const TExpect Defaults = {800, 600, true, false, false, 1, -1, false, 0};
  // Each pass removes the previous pass's file first, because mkfifo fails on an existing path.
  // The huge file is one short line padded with zero bytes to 100 MB.
  for (const char* What : {"fifo", "100 MB"}) {
    std::filesystem::remove("Wyrd.cfg");
    if (std::string(What) == "fifo") {
      ASSERT_EQ(mkfifo("Wyrd.cfg", 0600), 0);
    } else {
      WriteFile("Wyrd.cfg", "FULLSCREEN = 0\r\n");
      std::filesystem::resize_file("Wyrd.cfg", 100u << 20);
    }
    testing::internal::CaptureStderr();
    LoadSettings();
    // The loader must return and name the file on stderr.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Wyrd.cfg"), std::string::npos) << What;
    ExpectSettings(Defaults, What);
  }
  // The last pass left the 100 MB file behind, and its unchanged size shows that loading neither
  // truncated nor rewrote it.
  EXPECT_EQ(std::filesystem::file_size("Wyrd.cfg"), 100u << 20);
}

TEST_F(SettingsTest, RowsOfTheFile) {
  // The unedited file gives 640 x 480 full screen, renderer 1 and sound 2.
  const TExpect NewFile = {640, 480, true, false, false, 1, 2, false, 0};
  struct TCase {
    const char* Why;
    std::map<int, std::string> Lines;
    TExpect Want;
  } Cases[] = {
      {"new file", {}, NewFile},
      {"320x240", {{5, "SCREENRESY = 240"}}, {320, 240, true, false, false, 1, 2, false, 0}},
      {"800x600", {{5, "SCREENRESY = 600"}}, {800, 600, true, false, false, 1, 2, false, 0}},
      {"1024x768", {{4, "SCREENRESX = 1024"}, {5, "SCREENRESY = 768"}}, {1024, 768, true, false, false, 1, 2, false, 0}},
      {"unlisted height", {{5, "SCREENRESY = 720"}}, NewFile},
      {"window", {{1, "FULLSCREEN = 0"}}, {640, 480, false, false, false, 1, 2, false, 0}},
      {"only '1' is on", {{1, "FULLSCREEN = y"}, {2, "SMOOTHING =  1"}, {3, "MIST =       1"}},
       {640, 480, false, true, true, 1, 2, false, 0}},
      {"software", {{6, "GRAPHICS =   SFT"}}, {640, 480, true, false, false, 2, 2, false, 0}},
      {"lower-case ogl is not OpenGL", {{6, "GRAPHICS =   ogl"}}, {640, 480, true, false, false, 2, 2, false, 0}},
      {"multimedia sound", {{7, "SOUNDS =     WMD"}}, {640, 480, true, false, false, 1, 1, false, 0}},
      {"no sound", {{7, "SOUNDS =     OFF"}}, {640, 480, true, false, false, 1, 0, false, 0}},
      {"DIS with a time-out", {{9, "TIMEOUT  =   10000"}}, NewFile},
      {"ENA with 10000", {{8, "IPHIGHSC =   ENA"}, {9, "TIMEOUT  =   10000"}}, {640, 480, true, false, false, 1, 2, true, 10000}},
      {"ENA with 00500", {{8, "IPHIGHSC =   ENA"}, {9, "TIMEOUT  =   00500"}}, {640, 480, true, false, false, 1, 2, true, 500}},
      {"ENA with DISAB", {{8, "IPHIGHSC =   ENA"}}, NewFile},
      {"ENA with a short time-out line", {{8, "IPHIGHSC =   ENA"}, {9, "TIMEOUT  =   50"}}, NewFile},
      // Lines too short for their value take the values of a missing file.
      {"short resolution line", {{5, "SCREENRESY = 6"}}, {800, 600, true, false, false, 1, 2, false, 0}},
      {"short fullscreen line", {{1, "FULLSCREEN"}}, NewFile},
      {"short graphics line", {{6, "GRAPHICS"}}, {640, 480, true, false, false, 1, 2, false, 0}},
      {"short sound line", {{7, ""}}, {640, 480, true, false, false, 1, -1, false, 0}},
  };
  // In these cases the height picks the resolution: SCREENRESY = 240 alone gives 320 x 240, and an
  // unlisted 720 keeps 640 x 480. Only '1' switches a flag on, and GRAPHICS must match OGL
  // exactly. A time-out is taken only with IPHIGHSC = ENA and a five-digit value; otherwise the
  // server stays off.
  for (const TCase& C : Cases) {
    WriteFile("Wyrd.cfg", Cfg(C.Lines));
    LoadSettings();
    ExpectSettings(C.Want, C.Why);
  }
}

TEST_F(SettingsTest, FileWithFewerLinesKeepsDefaultsForTheRest) {
  // These three lines cover only the header, FULLSCREEN and SMOOTHING, so resolution, graphics and
  // sound keep the missing-file values.
  WriteFile("Wyrd.cfg", "header\r\nFULLSCREEN = 0\r\nSMOOTHING =  1\r\n");
  LoadSettings();
  ExpectSettings({800, 600, false, true, false, 1, -1, false, 0}, "three lines");
  const std::string Before = ReadFile("Wyrd.cfg");
  EXPECT_EQ(Before, "header\r\nFULLSCREEN = 0\r\nSMOOTHING =  1\r\n"); // never rewritten
}

TEST_F(SettingsTest, ProgressFirstRunAndRoundTrip) {
  // With no status.dat, only level 0 starts open.
  LoadProgress();
  std::array<uint8_t, 32> Want{};
  Want[0] = 1;
  EXPECT_EQ(UnlockedLevels, Want);
  UnlockedLevels[1] = 1; // a script unlocked the next level
  SaveProgress();
  const std::string Bytes = ReadFile("status.dat");
  ASSERT_EQ(Bytes.size(), 32u);
  EXPECT_EQ(Bytes, std::string("\x01\x01", 2) + std::string(30, '\0'));
  // Filling with 7 ensures the next load overwrites every byte, not just the ones that changed.
  UnlockedLevels.fill(7);
  LoadProgress();
  Want[1] = 1;
  EXPECT_EQ(UnlockedLevels, Want);
}

TEST_F(SettingsTest, ShortOrLongProgressFile) {
  // A three-byte file sets only the first three flags and leaves the rest zero, so here level 0
  // ends up closed.
  WriteFile("status.dat", std::string("\x00\x01\x01", 3));
  LoadProgress();
  std::array<uint8_t, 32> Want{};
  Want[1] = Want[2] = 1; // read bytes replace the preset, flag 0 included
  EXPECT_EQ(UnlockedLevels, Want);

  // A 40-byte file still loads and fills all 32 flags.
  WriteFile("status.dat", std::string(40, '\x01'));
  LoadProgress();
  Want.fill(1);
  EXPECT_EQ(UnlockedLevels, Want);
}

TEST_F(SettingsTest, SaveBeforeLoadKeepsTheStoredProgress) {
  const std::string Stored = std::string(5, '\x01') + std::string(27, '\0');
  WriteFile("status.dat", Stored);
  SaveProgress(); // as a shut-down right after a failed video start does
  EXPECT_EQ(ReadFile("status.dat"), Stored);
}

TEST_F(SettingsTest, InterruptedProgressSaveKeepsTheOldFile) {
  const std::string Stored = std::string(3, '\x01') + std::string(29, '\0');
  WriteFile("status.dat", Stored);
  LoadProgress();
  UnlockedLevels[3] = 1;
  FileWriteFault(10); // the disk fills up part-way
  SaveProgress();
  FileWriteFault(-1);
  // The failed save leaves the old file whole. Once faults are turned off with -1, the next save
  // writes the fourth flag.
  EXPECT_EQ(ReadFile("status.dat"), Stored);
  SaveProgress();
  EXPECT_EQ(ReadFile("status.dat"), std::string(4, '\x01') + std::string(28, '\0'));
}

// Commas separate alternative keys within one step and plus signs separate steps, with spaces
// ignored. An empty step, a non-number or a code outside the key array yields an empty chord.
TEST(KeyChordTest, Parsing) {
  struct TCase {
    const char* Text;
    TKeyChord Want;
  } Cases[] = {
      {"303,304+311,312+279", {{303, 304}, {311, 312}, {279}}},
      {" 308 + 285 ", {{308}, {285}}},
      {"", {}},
      {"303++279", {}},
      {"12+x", {}},
      {"999", {}}, // outside the key array
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(ParseKeyChord(C.Text), C.Want) << "'" << C.Text << "'";
}

} // namespace
