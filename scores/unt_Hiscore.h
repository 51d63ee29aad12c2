// unt_Hiscore: the local and internet best-ten tables, the local score file
// "scores.dat", the score server's location "server.dat", and the three
// operations behind the score screens.
#pragma once

#include <array>
#include <cstdint>
#include <string>

constexpr int32_t ScoreModeCount = 3;   // ARCADE, SURVIVAL, TIME ATTACK
constexpr int32_t ScoreLevelCount = 32; // as many levels as the progress file tracks
constexpr int32_t ScorePlaceCount = 10; // place 0 is the best
constexpr int32_t ScoreNameMax = 9;
// One entry of "scores.dat": name length, nine name bytes, two unused bytes,
// the score as a signed 32-bit little-endian number.
constexpr int32_t ScoreEntryBytes = 16;
constexpr int32_t ScoreFileBytes = ScoreModeCount * ScoreLevelCount * ScorePlaceCount * ScoreEntryBytes; // 15360

struct TScoreEntry {
  std::string Name;  // at most ScoreNameMax characters
  int32_t Score = 0; // points, or milliseconds survived in SURVIVAL
  // The file's bytes that carry no meaning: the name buffer past the name's
  // length (leftovers of an older name) and the two unused bytes. Kept so a
  // save writes back what it read; the name buffer follows every new name.
  std::array<uint8_t, ScoreNameMax> NameBuffer{};
  std::array<uint8_t, 2> Unused{};
  // Internet tables only: the server verified the entry by playing its
  // recording again (its reply's Verified_i=Yes). No part of "scores.dat".
  bool Verified = false;
};

// Sorted best first.
using TScoreTable = std::array<TScoreEntry, ScorePlaceCount>;
// Indexed by mode, level, place.
using TScoreTables = std::array<std::array<TScoreTable, ScoreLevelCount>, ScoreModeCount>;

extern TScoreTables LocalScores;
extern TScoreTables InternetScores;
// The network start-up's result until the first exchange, then the result of
// the last download or submission.
extern bool ScoreServerOK;
// The last exchange failed with internet scores on: the screen that follows it
// (the local table after a submission, the title after a download) says so for
// that visit, and clears this when the visit ends.
extern bool ScoreServerNotAnswering;
// The notice, centred near the bottom of the frame being drawn, when due.
void DrawScoreServerNotice();
// The server took the last result for its table but not the recorded round
// behind it, so its entry cannot be verified: the internet table says so
// until that visit of it ends (or, with no internet table shown, until the
// title is left).
extern bool RoundNotSent;
void DrawRoundNotSentNotice();
// The name typed last on the name-entry screen.
extern std::string PlayerName;
// From "server.dat"; both empty without it, and every exchange then fails.
extern std::string ScoreHost, ScorePath;

// Every table zeroed, no player name, no server location, ScoreServerOK false.
void ResetHiscores();

// Reads "server.dat" in the current folder into ScoreHost and ScorePath. A
// missing file leaves both empty; a short one gives what it holds, never a
// byte from outside the file.
void ReadServerFile();
// Reads "scores.dat" in the current folder over LocalScores. A missing file
// leaves the tables zeroed; from a short one the bytes present are used; a
// name length above 9 is read as 9.
void LoadLocalScores();
// Writes LocalScores whole to "scores.dat" through a temporary file, so a
// failed save leaves the file as it was. False when the save failed.
bool SaveLocalScores();

// The place a result would take in Table: the first place whose score is
// strictly lower, or -1 when there is none.
int32_t ScorePlace(const TScoreTable& Table, int32_t Result);
// A result enters the local table of a mode and level when it is strictly
// above at least one of its ten entries. False for a mode or level that has
// no table.
bool ScoreQualifies(int32_t Mode, int32_t Level, int32_t Result);
// Stores a name (its first nine characters) in an entry, keeping the
// leftovers of the longer names it held before in the name buffer.
void SetScoreName(TScoreEntry& Entry, const std::string& Name);
// A score text of a server reply as a number: 0 unless it is a whole
// decimal number within the 32-bit range.
int32_t ScoreFromText(const std::string& Text);
// A name from the score server as the internet tables keep it: ASCII
// letters upper-cased, its first nine characters.
std::string InternetName(const std::string& ServerName);
// The game type of the score server: mode and level joined by "_" ("1_0").
std::string ScoreGameType(int32_t Mode, int32_t Level);

// Fetches the internet table of a mode and level into InternetScores, showing
// "LOADING INTERNET SCORE" while it runs when internet scores are on; sets
// ScoreServerOK.
void DownloadScores(int32_t Mode, int32_t Level);
// Sends a result to the score server (showing "SYNCHRONISING INTERNET SCORE"
// while it runs when internet scores are on) and takes back its table, then
// inserts the result into the local table and saves "scores.dat" when it
// entered. The server sees the whole name, the local table its first nine
// characters. When the server says the result goes into its table, the
// round's Recording follows it behind the same frame, with the add's upload
// token when the server gave one; whether it was taken changes only
// RoundNotSent. RoundMs, when not negative, is the round's length in game
// milliseconds: the add and the upload carry it.
void SubmitScore(int32_t Mode, int32_t Level, const std::string& Name, int32_t Result,
                 const std::string& Recording = {}, int32_t RoundMs = -1);
// Fetches the recording behind place Place (0 is the best) of an internet
// table, showing "LOADING INTERNET SCORE" while it runs. Changes no table
// and not ScoreServerOK: a fetch is no exchange of scores. False as
// ScoresFetch fails.
struct TFetchedRound;
bool FetchInternetRound(int32_t Mode, int32_t Level, int32_t Place, TFetchedRound& Round);
