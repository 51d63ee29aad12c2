#include "scores/unt_PHPScore.h"

#include "platform/wrp_System.h"

std::string ScoreKey() { return BuildSetting("WYRD_SCORE_KEY", WYRD_DEFAULT_SCORE_KEY); }

std::string ScorePort() { return BuildSetting("WYRD_SCORE_PORT", WYRD_DEFAULT_SCORE_PORT); }

// Stand-ins until the HTTP client lands: every exchange fails at once, as it
// does without a server.
bool ScoresDownload(const std::string&, const std::string&, const std::string&, TScoresTable&) { return false; }

bool ScoresAdd(const std::string&, const std::string&, const std::string&, const std::string&, const std::string&,
               TScoresTable&) {
  return false;
}

std::string ReplaceChar(const std::string& Text, char From, char To) {
  std::string Out = Text;
  for (char& C : Out)
    if (C == From)
      C = To;
  return Out;
}
