// unt_PHPScore: the score server's queries (download a best-ten table, add a
// result, send the recorded round behind a result) and the reading of its
// replies.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// One table line as the server sends it.
struct TScores {
  std::string Name;  // byte 127 already turned back into a space
  std::string Score; // decimal text
  // The server played the entry's recording again and it gave this result
  // (Verified_i=Yes); false from a server that sends no such keys.
  bool Verified = false;
};

constexpr int32_t ScoreLineCount = 10;
// Index 0 is the best.
using TScoresTable = std::array<TScores, ScoreLineCount>;

// The access key sent with every request: WYRD_SCORE_KEY when set, else the
// build's default. Never logged or shown.
std::string ScoreKey();
// The server's port as decimal text: WYRD_SCORE_PORT when set, else the
// build's default ("80").
std::string ScorePort();

// The table of one game type ("m_l"). False, with Scores untouched, when the
// exchange fails, the reply is refused, or internet scores are off (then
// nothing is sent).
bool ScoresDownload(const std::string& Host, const std::string& Path, const std::string& GameType,
                    TScoresTable& Scores);
// Submits one result and fills Scores with the table after it; fails as
// ScoresDownload does. Added, when given, says whether the server took the
// result for its table (its reply's Added=Yes); false on failure. RoundMs,
// when not negative, is the round's length in game milliseconds, sent as
// &ms=. Token, when given, receives the reply's Upload= token when it is one
// (UploadTokenValid), else "": an older server's reply has none.
bool ScoresAdd(const std::string& Host, const std::string& Path, const std::string& GameType,
               const std::string& PlayerName, const std::string& ScoreText, TScoresTable& Scores,
               bool* Added = nullptr, int32_t RoundMs = -1, std::string* Token = nullptr);
// Sends the recorded round behind a result just added, with the add's game
// type, name and score, and with the add's upload token and the round's
// length when the add gave a token (without one, as to an older server).
// False when it was not taken (any failure or status but 2xx), when
// internet scores are off or there is no recording (then nothing is sent).
bool ScoresUpload(const std::string& Host, const std::string& Path, const std::string& GameType,
                  const std::string& PlayerName, const std::string& ScoreText, const std::string& Recording,
                  const std::string& Token = "", int32_t RoundMs = -1);
// The server's upload token: 32 lowercase hexadecimal digits and nothing
// else. Anything else a reply says is taken as no token, so it never
// reaches a query.
bool UploadTokenValid(const std::string& Token);

// The queries as sent, the key included; the add query's name has its
// spaces turned into byte 127 and nothing else escaped.
std::string DownloadQuery(const std::string& GameType);
// RoundMs negative: no &ms=. An upload query carries &upload= and &ms= only
// with a valid token.
std::string AddQuery(const std::string& GameType, const std::string& PlayerName, const std::string& ScoreText,
                     int32_t RoundMs = -1);
std::string UploadQuery(const std::string& GameType, const std::string& PlayerName, const std::string& ScoreText,
                        const std::string& Token = "", int32_t RoundMs = -1);

// The text after the first Key in Reply up to the next backslash; empty when
// the key is missing or no backslash follows it.
std::string ReplyValue(const std::string& Reply, const std::string& Key);
// Takes a reply apart: false without the "Final\\" marker; otherwise the ten
// Name_i= and Score_i= values, names with byte 127 turned back into spaces
// and a missing key giving an empty value, and the Verified_i= marks (only
// "Yes" marks an entry).
bool ParseScoresReply(const std::string& Reply, TScoresTable& Scores);

// A reply without Content-Length is whole once the "Final\\" marker has come
// after every one of the twenty Name_i= and Score_i= keys, in whatever order
// they came: the exchange need not wait for the server to close.
bool ScoreReplyComplete(const std::string& Reply);

// A recorded round fetched from the table: the recording and the entry it
// belongs to, as the server names it.
struct TFetchedRound {
  std::string Recording;
  std::string Name;  // X-Wyrd-Name
  std::string Score; // X-Wyrd-Score, decimal text
};
// The largest recording a fetch takes: the server keeps none larger.
constexpr size_t FetchMaxBytes = 2 * 1024 * 1024;

// The recording of the entry at Place (1..10) of a game type's table; false
// when the exchange fails (bounded as HttpGetBody bounds it), the server has
// none (404), the reply names no entry or carries no recording, or internet
// scores are off (then nothing is sent).
bool ScoresFetch(const std::string& Host, const std::string& Path, const std::string& GameType, int32_t Place,
                 TFetchedRound& Round);
// The fetch query as sent: no key, the board links to it.
std::string FetchQuery(const std::string& GameType, int32_t Place);

// Text with every From replaced by To.
std::string ReplaceChar(const std::string& Text, char From, char To);
