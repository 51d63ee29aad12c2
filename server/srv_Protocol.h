// srv_Protocol: the score server's side of the game's queries. Takes a raw
// query text apart into a checked request, and builds the plain-text reply
// the game searches for its markers. No I/O: the fuzz target and the tests
// drive it directly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// replay: a recording sent (POST) for an entry just added; fetch: the
// recording behind a place of a table; board: the tables as a web page.
enum class TMode { mdDownload, mdAdd, mdHealth, mdReplay, mdFetch, mdBoard };

// Game mode 0..2 and level 0..31, written "m_l" on the wire.
struct TGameType {
  int32_t Mode = 0;
  int32_t Level = 0;
};

constexpr int32_t GameModeCount = 3;
constexpr int32_t LevelCount = 32;
constexpr size_t NameMaxLength = 10;
// The game's longest query is under 100 bytes; anything far beyond is refused unread.
constexpr size_t QueryMaxLength = 2048;

struct TRequest {
  TMode Mode = TMode::mdDownload;
  TGameType GameType;
  std::string Name; // spaces as spaces; the wire's byte 127 is undone
  int32_t Score = 0;
  int32_t Place = 0; // fetch: 1..10
  // add and replay: the round's length in game milliseconds; 0 when the
  // game sent none (an older game, whose entries cannot be verified).
  int32_t Ms = 0;
  // replay: the token the add's reply gave, 32 lowercase hex digits; empty
  // when the request carried none.
  std::string Upload;
};

// Outcome of ParseQuery: Status 200 with a request, or a 4xx status and a
// message that never repeats the key.
struct TParsed {
  int Status = 200;
  std::string Error;
  TRequest Request;
};

// One place of a table as the store ranks it.
struct TScoreLine {
  std::string Name;
  int32_t Score = 0;
  bool Verified = false;
  // For the board and the admin tool; the game's reply leaves them out.
  std::string AddedAt = {}; // UTC, "YYYY-MM-DDTHH:MM:SS..."
  bool HasRecording = false; // a recording anyone may fetch: only a verified entry's
  bool Pending = false;      // its recording waits for verification
};

// An upload token: 128 random bits as 32 lowercase hex digits.
constexpr size_t UploadTokenLength = 32;
bool IsUploadToken(std::string_view Text);

// Checks a query ("mode=add&key=...&gametype=0_3&name=TOM%7FHOOD&score=1200")
// against the server's key. Percent escapes are decoded; byte 127 and "+" are
// taken as they come ("+" is not a name character, so it is refused). fetch
// and board need no key: anyone reading the board may follow its links.
TParsed ParseQuery(std::string_view Query, std::string_view Key);

std::string GameTypeText(TGameType GameType);

// The reply body: ten Name_i / Score_i pairs (missing places empty and 0,
// spaces as byte 127), the Added marker when given, then the Upload token
// when one is given, ten Verified_i marks (an empty place is No), a
// Pending_i=Yes mark for each place whose recording waits for verification
// when MarkPending, and the Final marker. Older games look for each key by
// name, so the marks after the keys they know pass them by.
std::string BuildReply(const std::vector<TScoreLine>& Table, std::optional<bool> Added,
                       const std::string& Upload = "", bool MarkPending = false);
