/*
 * Tests for the run log. LogNameFor derives the log file name from the program path. StartLog and
 * StopLog each write one status line and flush it at once, and a new run replaces the old file.
 * SetLogClock swaps the time source so the stamp can be checked. A folder that cannot be written
 * leaves AppLog empty and reports the path on stderr.
 */
#include "tests/TestSupport.h"

#include "log/Logger.h"

#include <regex>

namespace {

class LoggerTest : public TempDirTest {};

// Only the text after the last dot is replaced; a name with no dot, or only a leading one, gets
// ".log" appended.
TEST(LogNameTest, ExtensionReplacedOrAppended) {
  const std::pair<const char*, const char*> Cases[] = {
      {"wyrdhollow", "wyrdhollow.log"},
      {"Wyrdhollow.exe", "Wyrdhollow.log"},
      {"game.bin.x", "game.bin.log"},
      {".hidden", ".hidden.log"},
      {"ab", "ab.log"}, // shorter than an extension: nothing is cut
  };
  for (const auto& [Program, Log] : Cases)
    EXPECT_EQ(LogNameFor(Program), Log) << Program;
}

TEST_F(LoggerTest, TwoLinesPerRunAndANewRunReplacesTheLog) {
  // Group 1 is the hour, limited to 00 through 23; group 2 is the message; group 3 is where it was
  // logged.
  const std::regex Line(R"(STATUS INFO : @ ([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9] MSG : (.*) IN : (.*))");
  for (int Run = 0; Run < 2; ++Run) {
    StartLog((Dir / "wyrdhollow").string());
    EXPECT_EQ(ReadLines("wyrdhollow.log").size(), 1u); // written at once, not buffered
    StopLog();
    const std::vector<std::string> Lines = ReadLines("wyrdhollow.log");
    ASSERT_EQ(Lines.size(), 2u) << "run " << Run;
    std::smatch M;
    ASSERT_TRUE(std::regex_match(Lines[0], M, Line)) << Lines[0];
    EXPECT_EQ(M[2], "Starting Application");
    EXPECT_EQ(M[3], "Initialization");
    ASSERT_TRUE(std::regex_match(Lines[1], M, Line)) << Lines[1];
    EXPECT_EQ(M[2], "Terminating Application");
    EXPECT_EQ(M[3], "Finalization");
    // The file's last line ends in CR LF.
    EXPECT_EQ(ReadFile("wyrdhollow.log").substr(ReadFile("wyrdhollow.log").size() - 2), "\r\n");
  }
}

// The time is the 24-hour clock's: an afternoon hour stays above 12 and the
// hour after midnight is 00, where a 12-hour clock would write 03 and 12.
TEST_F(LoggerTest, TimeOfDayOnTheTwentyFourHourClock) {
  struct TCase {
    int Hour, Minute, Second;
    const char* Want;
  };
  // Current is static so the captureless lambda can read it; each case sets it before StartLog.
  static TCase Current{};
  const TCase Cases[] = {{15, 4, 9, "15:04:09"}, {0, 7, 3, "00:07:03"}, {12, 0, 0, "12:00:00"}, {23, 59, 59, "23:59:59"}};
  for (const TCase& C : Cases) {
    Current = C;
    SetLogClock([] {
      std::tm T{};
      T.tm_hour = Current.Hour;
      T.tm_min = Current.Minute;
      T.tm_sec = Current.Second;
      return T;
    });
    StartLog((Dir / "wyrdhollow").string());
    StopLog();
    // Restores the real clock after each run so later tests stamp the actual time.
    SetLogClock(nullptr);
    const std::vector<std::string> Lines = ReadLines("wyrdhollow.log");
    ASSERT_EQ(Lines.size(), 2u);
    EXPECT_EQ(Lines[0], std::string("STATUS INFO : @ ") + C.Want + " MSG : Starting Application IN : Initialization");
    EXPECT_EQ(Lines[1], std::string("STATUS INFO : @ ") + C.Want + " MSG : Terminating Application IN : Finalization");
  }
}

TEST_F(LoggerTest, ProgramNameAndFolderComeFromTheProgramPath) {
  std::filesystem::create_directory("bin");
  // The log file is created beside the program, in its folder.
  TLogger Log("bin/Wyrdhollow.exe");
  EXPECT_EQ(Log.ProgramName, "Wyrdhollow.exe");
  EXPECT_EQ(Log.ProgramDir, "bin/");
  EXPECT_TRUE(std::filesystem::exists("bin/Wyrdhollow.log"));
}

TEST_F(LoggerTest, UnwritableFolderRunsWithoutALog) {
  testing::internal::CaptureStderr();
  StartLog("no-such-folder/wyrdhollow");
  StopLog();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no-such-folder/wyrdhollow.log"), std::string::npos);
  EXPECT_FALSE(AppLog);
}

} // namespace
