/*
 * Builds the score server's query strings, sends them through unt_HTTP and reads its replies of
 * backslash-separated Key=value fields. Downloads and adds go through Exchange, a GET that ends
 * early once ScoreReplyComplete sees a whole table; an upload POSTs the recording with the add's
 * token; a fetch GETs a raw body and reads the entry from headers. Every exchange returns false
 * without sending anything when internet scores are off.
 */
#include "scores/unt_PHPScore.h"

#include "game/unt_GameGlobals.h"
#include "platform/wrp_System.h"
#include "scores/unt_HTTP.h"

#include <algorithm>

namespace {

// Spaces travel as this byte: the query is sent without percent-encoding.
constexpr char EscapedSpace = 127;

// Sends the query and reads the table from the reply; Scores and Added change only on success.
bool Exchange(const std::string& Host, const std::string& Path, const std::string& Query, TScoresTable& Scores,
              bool* Added = nullptr, std::string* Token = nullptr) {
  if (!Settings.ScoreServerEnabled)
    return false;
  std::string Reply;
  // ScoreReplyComplete lets the read stop as soon as the table and marker have come, instead of
  // waiting for the server to close.
  if (!HttpGet(Host, ScorePort(), Path, Query, Settings.ScoreServerTimeout, Reply, ScoreReplyComplete))
    return false;
  // ParseScoresReply writes Scores only after finding the marker, so a refused reply leaves the
  // table as it was.
  if (!ParseScoresReply(Reply, Scores))
    return false;
  if (Added)
    *Added = ReplyValue(Reply, "\\Added=") == "Yes";
  // A token that is not 32 lowercase hex digits is dropped here, so UploadQuery never receives it.
  if (Token) {
    *Token = ReplyValue(Reply, "\\Upload=");
    if (!UploadTokenValid(*Token))
      Token->clear();
  }
  return true;
}

// The query of a result: the add's, or the upload's behind it.
std::string ResultQuery(const char* Mode, const std::string& GameType, const std::string& PlayerName,
                        const std::string& ScoreText) {
  // Only spaces are replaced; the score text and game type go in as given.
  return std::string("mode=") + Mode + "&key=" + ScoreKey() + "&gametype=" + GameType + "&name=" +
         ReplaceChar(PlayerName, ' ', EscapedSpace) + "&score=" + ScoreText;
}

} // namespace

std::string ScoreKey() { return BuildSetting("WYRD_SCORE_KEY", WYRD_DEFAULT_SCORE_KEY); }

std::string ScorePort() { return BuildSetting("WYRD_SCORE_PORT", WYRD_DEFAULT_SCORE_PORT); }

std::string DownloadQuery(const std::string& GameType) {
  return "mode=download&key=" + ScoreKey() + "&gametype=" + GameType;
}

std::string AddQuery(const std::string& GameType, const std::string& PlayerName, const std::string& ScoreText,
                     int32_t RoundMs) {
  std::string Q = ResultQuery("add", GameType, PlayerName, ScoreText);
  // A round of 61250 ms appends "&ms=61250"; the default -1 appends nothing.
  if (RoundMs >= 0)
    Q += "&ms=" + std::to_string(RoundMs);
  return Q;
}

std::string UploadQuery(const std::string& GameType, const std::string& PlayerName, const std::string& ScoreText,
                        const std::string& Token, int32_t RoundMs) {
  std::string Q = ResultQuery("replay", GameType, PlayerName, ScoreText);
  // Without a valid token the query differs from the add's only in its mode, and carries no
  // length.
  if (UploadTokenValid(Token)) {
    Q += "&upload=" + Token;
    if (RoundMs >= 0)
      Q += "&ms=" + std::to_string(RoundMs);
  }
  return Q;
}

bool UploadTokenValid(const std::string& Token) {
  // Uppercase hex digits fail, as does any other length.
  return Token.size() == 32 &&
         std::all_of(Token.begin(), Token.end(), [](char C) { return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'f'); });
}

std::string ReplyValue(const std::string& Reply, const std::string& Key) {
  // Only the first occurrence counts: for "\Name_1=BOB\Score_1=500\" and key "Name_1=" the value
  // is "BOB".
  const size_t At = Reply.find(Key);
  if (At == std::string::npos)
    return "";
  const size_t First = At + Key.size();
  const size_t End = Reply.find('\\', First);
  if (End == std::string::npos)
    return "";
  return Reply.substr(First, End - First);
}

bool ScoreReplyComplete(const std::string& Reply) {
  // The greatest offset among the first occurrences of the twenty keys; the marker must come after
  // it.
  size_t LastKey = 0;
  for (int32_t I = 1; I <= ScoreLineCount; ++I)
    for (const char* Kind : {"Name_", "Score_"}) {
      // Any key not yet received means more must be read, whatever else has come.
      const size_t At = Reply.find(Kind + std::to_string(I) + "=");
      if (At == std::string::npos)
        return false;
      LastKey = std::max(LastKey, At);
    }
  // The marker's backslashes end the last value, so nothing read later can change the table.
  return Reply.find("Final\\\\", LastKey) != std::string::npos;
}

bool ParseScoresReply(const std::string& Reply, TScoresTable& Scores) {
  if (Reply.find("Final\\\\") == std::string::npos)
    return false;
  for (int32_t I = 0; I < ScoreLineCount; ++I) {
    // The '=' is part of the key, so Name_1= is never found inside Name_10=.
    const std::string Number = std::to_string(I + 1);
    Scores[I].Name = ReplaceChar(ReplyValue(Reply, "Name_" + Number + "="), EscapedSpace, ' ');
    Scores[I].Score = ReplyValue(Reply, "Score_" + Number + "=");
    // This key carries its leading backslash, so it matches only where a field begins.
    Scores[I].Verified = ReplyValue(Reply, "\\Verified_" + Number + "=") == "Yes";
  }
  return true;
}

bool ScoresDownload(const std::string& Host, const std::string& Path, const std::string& GameType,
                    TScoresTable& Scores) {
  return Exchange(Host, Path, DownloadQuery(GameType), Scores);
}

bool ScoresAdd(const std::string& Host, const std::string& Path, const std::string& GameType,
               const std::string& PlayerName, const std::string& ScoreText, TScoresTable& Scores, bool* Added,
               int32_t RoundMs, std::string* Token) {
  // Cleared before sending, since Exchange leaves them alone on failure.
  if (Added)
    *Added = false;
  if (Token)
    Token->clear();
  return Exchange(Host, Path, AddQuery(GameType, PlayerName, ScoreText, RoundMs), Scores, Added, Token);
}

bool ScoresUpload(const std::string& Host, const std::string& Path, const std::string& GameType,
                  const std::string& PlayerName, const std::string& ScoreText, const std::string& Recording,
                  const std::string& Token, int32_t RoundMs) {
  if (!Settings.ScoreServerEnabled || Recording.empty())
    return false;
  std::string Reply;
  // The reply's body is discarded: only the status decides.
  return HttpPost(Host, ScorePort(), Path, UploadQuery(GameType, PlayerName, ScoreText, Token, RoundMs), Recording,
                  Settings.ScoreServerTimeout, Reply);
}

std::string FetchQuery(const std::string& GameType, int32_t Place) {
  return "mode=fetch&gametype=" + GameType + "&place=" + std::to_string(Place);
}

bool ScoresFetch(const std::string& Host, const std::string& Path, const std::string& GameType, int32_t Place,
                 TFetchedRound& Round) {
  // Reset first, so a failed fetch leaves no part of an earlier round.
  Round = TFetchedRound();
  if (!Settings.ScoreServerEnabled)
    return false;
  std::string Reply;
  if (!HttpGetBody(Host, ScorePort(), Path, FetchQuery(GameType, Place), Settings.ScoreServerTimeout, FetchMaxBytes,
                   Reply, Round.Recording))
    return false;
  Round.Name = HttpHeader(Reply, "X-Wyrd-Name");
  Round.Score = HttpHeader(Reply, "X-Wyrd-Score");
  // A missing X-Wyrd-Name header still succeeds with an empty name; a missing score or empty body
  // does not.
  return !Round.Recording.empty() && !Round.Score.empty();
}

std::string ReplaceChar(const std::string& Text, char From, char To) {
  std::string Out = Text;
  for (char& C : Out)
    if (C == From)
      C = To;
  return Out;
}
