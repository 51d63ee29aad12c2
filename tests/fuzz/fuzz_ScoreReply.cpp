// A score server's reply as the client takes it apart: the status line and
// the table markers.
#include "tests/fuzz/FuzzSupport.h"

#include "scores/unt_HTTP.h"
#include "scores/unt_PHPScore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string Reply(reinterpret_cast<const char*>(Data), Size);
  HttpStatusOK(Reply);
  TScoresTable Scores;
  Scores[0].Name = "KEPT";
  const bool OK = ParseScoresReply(Reply, Scores);
  FuzzCheck(OK || Scores[0].Name == "KEPT", "a refused reply changed the table");
  if (!OK)
    return 0;
  for (const TScores& S : Scores) {
    FuzzCheck(S.Name.size() <= Size && S.Score.size() <= Size, "a value longer than the reply");
    FuzzCheck(S.Name.find('\\') == std::string::npos && S.Score.find('\\') == std::string::npos,
              "a value runs past its backslash");
    FuzzCheck(S.Name.find('\x7f') == std::string::npos, "an escaped space left in a name");
  }
  return 0;
}
