/*
 * Keeps the local and internet best-ten tables in memory, moves the local ones to and from a
 * fixed-size file of 16-byte entries, and reads the server's host and path from a second file of
 * 256-byte blocks. The score screens call DownloadScores, SubmitScore and FetchInternetRound; each
 * draws one message frame, then blocks on an exchange through the unt_PHPScore functions. The
 * first two set the shared flags ScoreServerOK, ScoreServerNotAnswering and, for a submission,
 * RoundNotSent, which the two Draw notice functions read on later frames. Server lines become
 * entries through TakeServerTable.
 */
#include "scores/unt_Hiscore.h"

#include "game/unt_GameGlobals.h"
#include "platform/unt_Fonts.h"
#include "platform/wrp_Graphics.h"
#include "scores/unt_PHPScore.h"
#include "textfiles/tqx_TextFileLib.h"

#include <algorithm>
#include <fstream>
#include <iterator>

TScoreTables LocalScores;
TScoreTables InternetScores;
bool ScoreServerOK = false;
bool ScoreServerNotAnswering = false;
bool RoundNotSent = false;
std::string PlayerName;
std::string ScoreHost, ScorePath;

namespace {

constexpr const char* ScoreFile = "scores.dat";
constexpr const char* ServerFile = "server.dat";
// Two blocks are read, one for the host and one for the path, so the file needs at most 512 bytes.
constexpr size_t ServerBlockBytes = 256;

// A whole small file; a missing or unreadable one gives no bytes.
std::string ReadSmallFile(const char* Name, size_t MaxBytes) {
  std::ifstream In(Name, std::ios::binary);
  if (!In)
    return {};
  // The buffer starts at MaxBytes and shrinks to what was actually read; a longer file is cut at
  // MaxBytes, and a failed read leaves gcount at 0 and so gives an empty string.
  std::string Bytes(MaxBytes, '\0');
  In.read(Bytes.data(), static_cast<std::streamsize>(MaxBytes));
  Bytes.resize(static_cast<size_t>(std::max<std::streamsize>(In.gcount(), 0)));
  return Bytes;
}

// One block of "server.dat": a length byte, then characters XOR-ed with their
// 1-based position. Only the bytes that are there are read.
std::string ServerText(const std::string& File, size_t Block) {
  // Block 1 starts at byte 256 and its length byte sits there; a file shorter than that gives an
  // empty path.
  const size_t Start = Block * ServerBlockBytes;
  if (Start >= File.size())
    return {};
  const size_t Length = static_cast<uint8_t>(File[Start]);
  std::string Text;
  // Stops at the file's end as well as at the length, so a block whose length byte says 20 but
  // which has only 12 bytes after it yields 12 characters.
  for (size_t I = 1; I <= Length && Start + I < File.size(); ++I)
    Text += static_cast<char>(static_cast<uint8_t>(File[Start + I]) ^ static_cast<uint8_t>(I));
  return Text;
}

size_t EntryOffset(int32_t Mode, int32_t Level, int32_t Place) {
  // Entries lie mode by mode, then level, then place: mode 1, level 2, place 3 is entry
  // (1*32+2)*10+3 = 343, at byte 343*16 = 5488.
  return static_cast<size_t>(((Mode * ScoreLevelCount + Level) * ScorePlaceCount + Place) * ScoreEntryBytes);
}

bool HasTable(int32_t Mode, int32_t Level) {
  return Mode >= 0 && Mode < ScoreModeCount && Level >= 0 && Level < ScoreLevelCount;
}

// A short file fills the entries it covers; an entry cut off part-way keeps
// zeros for its missing bytes.
void ReadEntry(const std::string& File, size_t Offset, TScoreEntry& E) {
  // Zero-filled first, so an entry wholly past the file's end reads as an empty name with score 0
  // and a zeroed name buffer.
  uint8_t B[ScoreEntryBytes] = {};
  if (Offset < File.size())
    std::copy_n(File.begin() + static_cast<std::ptrdiff_t>(Offset),
                std::min<size_t>(ScoreEntryBytes, File.size() - Offset), B);
  // All nine name bytes go into NameBuffer, but Name takes only the first Length of them; Verified
  // is not touched.
  const size_t Length = std::min<size_t>(B[0], ScoreNameMax);
  std::copy_n(B + 1, ScoreNameMax, E.NameBuffer.begin());
  E.Name.assign(reinterpret_cast<const char*>(B + 1), Length);
  E.Unused = {B[10], B[11]};
  // Bytes 12 to 15, least significant first, reassembled and then reinterpreted as signed.
  E.Score = static_cast<int32_t>(static_cast<uint32_t>(B[12]) | static_cast<uint32_t>(B[13]) << 8 |
                                 static_cast<uint32_t>(B[14]) << 16 | static_cast<uint32_t>(B[15]) << 24);
}

void WriteEntry(const TScoreEntry& E, std::string& File, size_t Offset) {
  const size_t Length = std::min<size_t>(E.Name.size(), ScoreNameMax);
  // File must already hold ScoreFileBytes bytes; SaveLocalScores sizes it so every offset fits.
  uint8_t* B = reinterpret_cast<uint8_t*>(File.data() + Offset);
  B[0] = static_cast<uint8_t>(Length);
  // The buffer goes first and the current name over its start, so the bytes past the name keep
  // whatever the buffer held.
  std::copy_n(E.NameBuffer.begin(), ScoreNameMax, B + 1);
  std::copy_n(E.Name.begin(), Length, B + 1);
  B[10] = E.Unused[0];
  B[11] = E.Unused[1];
  const uint32_t S = static_cast<uint32_t>(E.Score);
  for (int32_t I = 0; I < 4; ++I)
    B[12 + I] = static_cast<uint8_t>(S >> (8 * I));
}

// The one frame shown while an exchange blocks the game.
void ShowMessageFrame(const std::string& Text) {
  // Only this frame is drawn: the exchange that follows blocks until it returns.
  BeginFrame();
  ClearScreen(0, 0, 0);
  DrawTextCentred(Text, Settings.Smoothing ? 1 : 0, GameFont, 0.5f, 0.5f);
  EndFrame();
}

// A one-line notice below the tenth line of a score table.
void DrawNotice(const std::string& Text) {
  DrawTextCentred(Text, Settings.Smoothing ? 1 : 0, GameFont, 0.5f, 0.945f);
}

std::string UpperAscii(std::string S) {
  for (char& C : S)
    if (C >= 'a' && C <= 'z')
      C = static_cast<char>(C - 'a' + 'A');
  return S;
}

// A score text that is not a whole number in range becomes 0, so a damaged line still fills its
// place.
void TakeServerTable(const TScoresTable& Lines, TScoreTable& Table) {
  for (int32_t P = 0; P < ScorePlaceCount; ++P) {
    SetScoreName(Table[P], InternetName(Lines[P].Name));
    Table[P].Score = ScoreFromText(Lines[P].Score);
    Table[P].Verified = Lines[P].Verified;
  }
}

} // namespace

void ResetHiscores() {
  LocalScores = TScoreTables();
  InternetScores = TScoreTables();
  ScoreServerOK = false;
  ScoreServerNotAnswering = false;
  RoundNotSent = false;
  PlayerName.clear();
  ScoreHost.clear();
  ScorePath.clear();
}

void ReadServerFile() {
  // Block 0 is the host and block 1 the path.
  const std::string File = ReadSmallFile(ServerFile, 2 * ServerBlockBytes);
  ScoreHost = ServerText(File, 0);
  ScorePath = ServerText(File, 1);
}

void LoadLocalScores() {
  const std::string File = ReadSmallFile(ScoreFile, ScoreFileBytes);
  // A missing or empty file returns before touching LocalScores; otherwise every entry of every
  // table is overwritten.
  if (File.empty())
    return;
  for (int32_t M = 0; M < ScoreModeCount; ++M)
    for (int32_t L = 0; L < ScoreLevelCount; ++L)
      for (int32_t P = 0; P < ScorePlaceCount; ++P)
        ReadEntry(File, EntryOffset(M, L, P), LocalScores[M][L][P]);
}

bool SaveLocalScores() {
  // Zero-filled and then written entry by entry, so each of its bytes comes from some entry.
  std::string File(ScoreFileBytes, '\0');
  for (int32_t M = 0; M < ScoreModeCount; ++M)
    for (int32_t L = 0; L < ScoreLevelCount; ++L)
      for (int32_t P = 0; P < ScorePlaceCount; ++P)
        WriteEntry(LocalScores[M][L][P], File, EntryOffset(M, L, P));
  return FileWriteWhole(ScoreFile, File);
}

int32_t ScorePlace(const TScoreTable& Table, int32_t Result) {
  // Strictly lower, so a tie ranks below the older entry: with scores 500, 400, 300, a result of
  // 400 gets place 2, and a result no higher than place 9's gets -1.
  for (int32_t P = 0; P < ScorePlaceCount; ++P)
    if (Table[P].Score < Result)
      return P;
  return -1;
}

bool ScoreQualifies(int32_t Mode, int32_t Level, int32_t Result) {
  return HasTable(Mode, Level) && ScorePlace(LocalScores[Mode][Level], Result) >= 0;
}

void SetScoreName(TScoreEntry& Entry, const std::string& Name) {
  Entry.Name = Name.substr(0, ScoreNameMax);
  std::copy(Entry.Name.begin(), Entry.Name.end(), Entry.NameBuffer.begin());
}

int32_t ScoreFromText(const std::string& Text) {
  int32_t Value = 0;
  // A failed parse gives 0, whatever ParseWholeInteger left in Value.
  return ParseWholeInteger(Text, Value) ? Value : 0;
}

// Upper-cased before the cut, so at most nine characters are kept either way.
std::string InternetName(const std::string& ServerName) { return UpperAscii(ServerName).substr(0, ScoreNameMax); }

std::string ScoreGameType(int32_t Mode, int32_t Level) { return std::to_string(Mode) + "_" + std::to_string(Level); }

void DownloadScores(int32_t Mode, int32_t Level) {
  if (Settings.ScoreServerEnabled)
    ShowMessageFrame("LOADING INTERNET SCORE");
  TScoresTable Lines;
  ScoreServerOK = ScoresDownload(ScoreHost, ScorePath, ScoreGameType(Mode, Level), Lines);
  // With internet scores off nothing is sent and ScoreServerOK comes back false, but no notice is
  // due.
  ScoreServerNotAnswering = Settings.ScoreServerEnabled && !ScoreServerOK;
  if (ScoreServerOK && HasTable(Mode, Level))
    TakeServerTable(Lines, InternetScores[Mode][Level]);
}

void SubmitScore(int32_t Mode, int32_t Level, const std::string& Name, int32_t Result, const std::string& Recording,
                 int32_t RoundMs) {
  if (Settings.ScoreServerEnabled)
    ShowMessageFrame("SYNCHRONISING INTERNET SCORE");
  TScoresTable Lines;
  bool Added = false;
  std::string Token;
  const std::string GameType = ScoreGameType(Mode, Level), ResultText = std::to_string(Result);
  ScoreServerOK = ScoresAdd(ScoreHost, ScorePath, GameType, Name, ResultText, Lines, &Added, RoundMs, &Token);
  ScoreServerNotAnswering = Settings.ScoreServerEnabled && !ScoreServerOK;
  // Still behind the same frame. The add has answered for the server: a
  // failed upload costs the entry its mark and nothing else.
  RoundNotSent = Added && !ScoresUpload(ScoreHost, ScorePath, GameType, Name, ResultText, Recording, Token, RoundMs);
  // The flags above are set even for a mode or level without a table; only the table updates are
  // skipped.
  if (!HasTable(Mode, Level))
    return;
  if (ScoreServerOK)
    TakeServerTable(Lines, InternetScores[Mode][Level]);

  TScoreTable& Table = LocalScores[Mode][Level];
  const int32_t Place = ScorePlace(Table, Result);
  if (Place < 0)
    return;
  // The entries below move down whole, leftovers and all, as records do.
  std::move_backward(Table.begin() + Place, Table.end() - 1, Table.end());
  // move_backward has copied the old place-9 entry away and the place's arrays stay behind, so the
  // new entry keeps that NameBuffer past its name and its Verified mark.
  SetScoreName(Table[Place], Name);
  Table[Place].Score = Result;
  // A failed save loses only this entry on disk; the game goes on with it in memory.
  SaveLocalScores();
}

bool FetchInternetRound(int32_t Mode, int32_t Level, int32_t Place, TFetchedRound& Round) {
  if (Settings.ScoreServerEnabled)
    ShowMessageFrame("LOADING INTERNET SCORE");
  // Place is 0-based here and 1-based on the server: place 0 asks for place 1. A mode or level
  // with no table sends nothing, though the message frame has already been drawn.
  return HasTable(Mode, Level) && ScoresFetch(ScoreHost, ScorePath, ScoreGameType(Mode, Level), Place + 1, Round);
}

void DrawScoreServerNotice() {
  if (ScoreServerNotAnswering)
    DrawNotice("SCORE SERVER NOT ANSWERING");
}

void DrawRoundNotSentNotice() {
  if (!RoundNotSent)
    return;
  // The internet table's picture has a line of its own down there: a dark
  // band keeps the notice readable over it.
  DrawImage(Settings.Smoothing ? 1 : 0, ImgBlack, 0, 0.943f, 1, 0.07f, 1, 0.9f);
  // Drawn after the band so the text sits on top of it.
  DrawNotice("ROUND COULD NOT BE SENT");
}
