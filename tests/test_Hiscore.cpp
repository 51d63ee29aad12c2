// The local best-ten tables: qualification, insertion, "scores.dat" byte for
// byte, "server.dat", and the score texts of server replies.
#include "tests/TestSupport.h"

#include "game/unt_GameGlobals.h"
#include "scores/unt_Hiscore.h"
#include "textfiles/tqx_TextFileLib.h"

#include <filesystem>

namespace {

class HiscoreTest : public TempDirTest {
protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ResetShellGlobals();
    ResetHiscores();
  }
  void TearDown() override {
    FileWriteFault(-1);
    TempDirTest::TearDown();
  }
};

// Mode 0, level 4 holding 1000, 900, ... 100 with names P0 .. P9.
void FillTable(TScoreTable& T) {
  for (int32_t P = 0; P < ScorePlaceCount; ++P) {
    SetScoreName(T[P], "P" + std::to_string(P));
    T[P].Score = 1000 - 100 * P;
  }
}

std::string Le32(int32_t V) {
  const uint32_t U = static_cast<uint32_t>(V);
  return {static_cast<char>(U), static_cast<char>(U >> 8), static_cast<char>(U >> 16), static_cast<char>(U >> 24)};
}

TEST_F(HiscoreTest, ResultsEnterAtTheirPlaceAndOlderEqualsStayAhead) {
  struct TCase {
    int32_t Result;
    int32_t Place; // -1: does not enter
  } Cases[] = {
      {100, -1},  // equal to the tenth
      {99, -1},   // below all
      {101, 9},   // just above the tenth
      {800, 3},   // equal to the third enters below it
      {1000, 1},  // equal to the best
      {1001, 0},
  };
  for (const TCase& C : Cases) {
    ResetHiscores();
    std::filesystem::remove("scores.dat");
    FillTable(LocalScores[0][4]);
    EXPECT_EQ(ScoreQualifies(0, 4, C.Result), C.Place >= 0) << C.Result;
    SubmitScore(0, 4, "NEW", C.Result);
    const TScoreTable& T = LocalScores[0][4];
    if (C.Place < 0) {
      EXPECT_FALSE(std::filesystem::exists("scores.dat")) << "nothing entered, nothing written";
      EXPECT_EQ(T[9].Name, "P9");
      continue;
    }
    EXPECT_EQ(T[C.Place].Name, "NEW") << C.Result;
    EXPECT_EQ(T[C.Place].Score, C.Result);
    for (int32_t P = 0; P < C.Place; ++P)
      EXPECT_EQ(T[P].Name, "P" + std::to_string(P));
    for (int32_t P = C.Place + 1; P < ScorePlaceCount; ++P)
      EXPECT_EQ(T[P].Name, "P" + std::to_string(P - 1)) << "moved down one place";
    EXPECT_EQ(ReadFile("scores.dat").size(), static_cast<size_t>(ScoreFileBytes));
  }
}

TEST_F(HiscoreTest, NothingEntersAnEmptyTableButAPositiveResult) {
  EXPECT_FALSE(ScoreQualifies(1, 0, 0));
  EXPECT_FALSE(ScoreQualifies(1, 0, -5));
  EXPECT_TRUE(ScoreQualifies(1, 0, 1));
  // Outside the tables: no mode 3, no level 32.
  EXPECT_FALSE(ScoreQualifies(3, 0, 50));
  EXPECT_FALSE(ScoreQualifies(0, 32, 50));
  EXPECT_FALSE(ScoreQualifies(-1, 0, 50));
  SubmitScore(0, 32, "X", 50); // no such table: nothing happens
  EXPECT_FALSE(std::filesystem::exists("scores.dat"));
  SubmitScore(1, 0, "ZERO", 0);
  EXPECT_EQ(LocalScores[1][0][0].Name, "");
  EXPECT_FALSE(std::filesystem::exists("scores.dat"));
}

TEST_F(HiscoreTest, EntryBytesInTheFile) {
  // A survival time, a ten-letter name, and the very last entry of the file.
  SubmitScore(gmSurvival, 0, "ABCDEFGHIJ", 83456);
  for (int32_t P = 0; P < 9; ++P)
    LocalScores[2][31][P].Score = 50;
  SubmitScore(2, 31, "ZED", 1); // enters at place 9
  const std::string F = ReadFile("scores.dat");
  ASSERT_EQ(F.size(), 15360u);
  const size_t Survival = static_cast<size_t>((1 * 32 + 0) * 10 + 0) * 16;
  EXPECT_EQ(F.substr(Survival, 16), std::string("\x09" "ABCDEFGHI" "\0\0", 12) + Le32(83456));
  EXPECT_EQ(LocalScores[gmSurvival][0][0].Name, "ABCDEFGHI");
  EXPECT_EQ(F.substr(15344, 16), std::string("\x03" "ZED\0\0\0\0\0\0" "\0\0", 12) + Le32(1));
  EXPECT_EQ(F.substr(15328, 16), std::string(12, '\0') + Le32(50)); // place 8
}

// A file of arbitrary bytes whose name lengths are all valid.
std::string NoisyScoreFile() {
  std::string F(ScoreFileBytes, '\0');
  uint32_t X = 12345;
  for (char& C : F) {
    X = X * 1103515245u + 12345u;
    C = static_cast<char>(X >> 16);
  }
  for (size_t E = 0; E < F.size(); E += 16)
    F[E] = static_cast<char>(static_cast<uint8_t>(F[E]) % 10);
  return F;
}

TEST_F(HiscoreTest, SaveWritesBackTheBytesItRead) {
  const std::string Before = NoisyScoreFile();
  WriteFile("scores.dat", Before);
  LoadLocalScores();
  ASSERT_TRUE(SaveLocalScores());
  EXPECT_EQ(ReadFile("scores.dat"), Before);
}

TEST_F(HiscoreTest, InsertedEntriesKeepLeftoversAndMovedOnesTheirBytes) {
  std::string F(ScoreFileBytes, '\0');
  // Mode 0, level 0: place 0 "ABCDEFGHI" 500 with unused bytes 7 8; place 1 "Q" 100.
  F.replace(0, 16, std::string("\x09" "ABCDEFGHI" "\x07\x08", 12) + Le32(500));
  F.replace(16, 16, std::string("\x01" "Q" "ZZZZZZZZ" "\x05\x06", 12) + Le32(100));
  WriteFile("scores.dat", F);
  LoadLocalScores();
  SubmitScore(0, 0, "XY", 900);
  const std::string G = ReadFile("scores.dat");
  // The new name over the old one's buffer; the unused bytes of the place stay.
  EXPECT_EQ(G.substr(0, 16), std::string("\x02" "XYCDEFGHI" "\x07\x08", 12) + Le32(900));
  // The old best moved down whole.
  EXPECT_EQ(G.substr(16, 16), F.substr(0, 16));
  EXPECT_EQ(G.substr(32, 16), F.substr(16, 16));
}

TEST_F(HiscoreTest, DamagedOrShortScoreFiles) {
  std::string F(40, '\0');
  F[0] = 200; // a name length far beyond the buffer reads as nine
  F.replace(1, 9, "LONGNAMES");
  F.replace(12, 4, Le32(-3));
  F[16] = 4;
  F.replace(17, 4, "ABCD");
  F.replace(28, 4, Le32(77)); // the second entry is whole
  F[32] = 2;                  // the third is cut after eight bytes
  F.replace(33, 2, "OK");
  WriteFile("scores.dat", F);
  LoadLocalScores();
  EXPECT_EQ(LocalScores[0][0][0].Name, "LONGNAMES");
  EXPECT_EQ(LocalScores[0][0][0].Score, -3);
  EXPECT_EQ(LocalScores[0][0][1].Name, "ABCD");
  EXPECT_EQ(LocalScores[0][0][1].Score, 77);
  EXPECT_EQ(LocalScores[0][0][2].Name, "OK");
  EXPECT_EQ(LocalScores[0][0][2].Score, 0);
  EXPECT_EQ(LocalScores[2][31][9].Name, "");

  // A missing file and an empty one leave the tables as they were.
  for (bool Empty : {false, true}) {
    ResetHiscores();
    std::filesystem::remove("scores.dat");
    if (Empty)
      WriteFile("scores.dat", "");
    LoadLocalScores();
    EXPECT_EQ(LocalScores[0][0][0].Score, 0);
    EXPECT_EQ(LocalScores[0][0][0].Name, "");
  }
}

TEST_F(HiscoreTest, InterruptedSaveLeavesTheOldFileWhole) {
  const std::string Before = NoisyScoreFile();
  WriteFile("scores.dat", Before);
  LoadLocalScores();
  LocalScores[0][0] = TScoreTable(); // so the new result surely enters
  for (int64_t FailAfter : {0, 1, 8000, 15359}) {
    FileWriteFault(FailAfter);
    SubmitScore(0, 0, "LOST", 5); // the game goes on: no crash, no message
    EXPECT_EQ(ReadFile("scores.dat"), Before) << "failed after " << FailAfter << " bytes";
    EXPECT_FALSE(std::filesystem::exists("scores.dat.tmp"));
    EXPECT_EQ(LocalScores[0][0][0].Name, "LOST") << "still in the table in memory";
  }
  FileWriteFault(-1);
  SubmitScore(0, 0, "KEPT", 6);
  const std::string After = ReadFile("scores.dat");
  ASSERT_EQ(After.size(), Before.size());
  EXPECT_EQ(After.substr(1, 4), "KEPT");
}

TEST_F(HiscoreTest, ServerFileUndoesThePositionXor) {
  auto Block = [](const std::string& Text, size_t Size) {
    std::string B(Size, '\x55');
    B[0] = static_cast<char>(Text.size());
    for (size_t I = 0; I < Text.size() && I + 1 < Size; ++I)
      B[I + 1] = static_cast<char>(Text[I] ^ static_cast<char>(I + 1));
    return B;
  };
  struct TCase {
    const char* What;
    std::string File;
    bool Present;
    std::string Host, Path;
  } Cases[] = {
      {"whole", Block("scores.example.org", 256) + Block("/wyrd/s.php", 256), true, "scores.example.org",
       "/wyrd/s.php"},
      {"longest", Block(std::string(255, 'h'), 256) + Block(std::string(255, 'p'), 256), true, std::string(255, 'h'),
       std::string(255, 'p')},
      {"path block cut short", Block("host", 256) + Block("/path", 4), true, "host", "/pa"},
      {"no path block", Block("host", 256), true, "host", ""},
      {"host length past the end", Block("hostname", 5), true, "host", ""},
      {"empty file", "", true, "", ""},
      {"no file", "", false, "", ""},
  };
  for (const TCase& C : Cases) {
    std::filesystem::remove("server.dat");
    if (C.Present)
      WriteFile("server.dat", C.File);
    ScoreHost = ScorePath = "stale";
    ReadServerFile();
    EXPECT_EQ(ScoreHost, C.Host) << C.What;
    EXPECT_EQ(ScorePath, C.Path) << C.What;
  }
}

TEST_F(HiscoreTest, ScoreTextsOfServerReplies) {
  struct TCase {
    const char* Text;
    int32_t Value;
  } Cases[] = {{"1200", 1200},         {"0", 0},           {"-5", -5},          {"2147483647", 2147483647},
               {"-2147483648", INT32_MIN}, {"2147483648", 0}, {"99999999999", 0}, {"12a", 0},
               {"", 0},                {" 5", 0},          {"1.5", 0},          {"-", 0}};
  for (const TCase& C : Cases)
    EXPECT_EQ(ScoreFromText(C.Text), C.Value) << '"' << C.Text << '"';
  EXPECT_EQ(ScoreGameType(1, 0), "1_0");
  EXPECT_EQ(ScoreGameType(2, 31), "2_31");
}

TEST_F(HiscoreTest, WithInternetScoresOffOnlyTheLocalTableChanges) {
  Settings.ScoreServerEnabled = false;
  ScoreServerOK = true; // as a successful network start leaves it
  SetScoreName(InternetScores[0][2][0], "NET");
  InternetScores[0][2][0].Score = 40;
  DownloadScores(0, 2);
  EXPECT_FALSE(ScoreServerOK);
  EXPECT_EQ(InternetScores[0][2][0].Name, "NET");
  ScoreServerOK = true;
  SubmitScore(0, 2, "ME", 30);
  EXPECT_FALSE(ScoreServerOK);
  EXPECT_EQ(InternetScores[0][2][0].Score, 40);
  EXPECT_EQ(LocalScores[0][2][0].Name, "ME");
}

} // namespace
