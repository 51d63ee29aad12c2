// "scores.dat" as the game loads it at start-up and writes it back after a
// result enters: whatever the file held, the save is whole and keeps every
// byte that carried a meaning or none.
#include "tests/fuzz/FuzzSupport.h"

#include "game/unt_GameGlobals.h"
#include "scores/unt_Hiscore.h"

#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string ReadBack() {
  std::ifstream In("scores.dat", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

// What the save must write at byte I: the byte read, or 0 past the end of a
// short file, with a name length above nine read as nine.
uint8_t Expected(const uint8_t* Data, size_t Size, size_t I) {
  const uint8_t B = I < Size ? Data[I] : 0;
  return I % ScoreEntryBytes == 0 && B > ScoreNameMax ? ScoreNameMax : B;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzUseTempDir();
  ResetShellGlobals(); // internet scores off: a submission stays local
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzWriteFile("scores.dat", Data, Size);
  ResetHiscores();
  LoadLocalScores();
  FuzzCheck(SaveLocalScores(), "the save failed");
  const std::string Saved = ReadBack();
  FuzzCheck(Saved.size() == static_cast<size_t>(ScoreFileBytes), "the saved file is not 15360 bytes");
  for (size_t I = 0; I < Saved.size(); ++I)
    FuzzCheck(static_cast<uint8_t>(Saved[I]) == Expected(Data, Size, I), "a byte changed on its way back");

  // A result entering one of the tables the file chose, as the name entry
  // submits it, moves the others down and still saves the file whole.
  if (Size >= 6) {
    const int32_t Mode = Data[0] % ScoreModeCount, Level = Data[1] % ScoreLevelCount;
    const int32_t Result = static_cast<int32_t>(static_cast<uint32_t>(Data[2]) | static_cast<uint32_t>(Data[3]) << 8 |
                                                static_cast<uint32_t>(Data[4]) << 16 |
                                                static_cast<uint32_t>(Data[5]) << 24);
    const TScoreTable Before = LocalScores[Mode][Level];
    const int32_t Place = ScorePlace(Before, Result);
    SubmitScore(Mode, Level, "FUZZ NAME", Result);
    const TScoreTable& After = LocalScores[Mode][Level];
    if (Place >= 0) {
      FuzzCheck(After[Place].Name == "FUZZ NAME" && After[Place].Score == Result, "the result is not at its place");
      for (int32_t P = Place + 1; P < ScorePlaceCount; ++P)
        FuzzCheck(After[P].Score == Before[P - 1].Score && After[P].Name == Before[P - 1].Name,
                  "an entry below did not move down by one");
    }
    FuzzCheck(ReadBack().size() == static_cast<size_t>(ScoreFileBytes), "the file after a submission is not whole");
  }
  return 0;
}
