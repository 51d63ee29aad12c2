// srv_Protocol: the score server's side of the game's two queries. Takes a
// raw query text apart into a checked request, and builds the plain-text
// reply the game searches for its markers. No I/O: the fuzz target and the
// tests drive it directly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class TMode { mdDownload, mdAdd, mdHealth };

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
};

// Checks a query ("mode=add&key=...&gametype=0_3&name=TOM%7FHOOD&score=1200")
// against the server's key. Percent escapes are decoded; byte 127 and "+" are
// taken as they come ("+" is not a name character, so it is refused).
TParsed ParseQuery(std::string_view Query, std::string_view Key);

std::string GameTypeText(TGameType GameType);

// The reply body: ten Name_i / Score_i pairs (missing places empty and 0,
// spaces as byte 127), the Added marker when given, and the Final marker.
std::string BuildReply(const std::vector<TScoreLine>& Table, std::optional<bool> Added);
