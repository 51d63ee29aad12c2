// The score server's query parser and reply builder on any bytes: the parser
// answers with a known status and never repeats the key; whatever it
// accepts, and any names at all, come out of the reply builder in a form
// the game's own reply reader takes back unchanged, verified marks included.
#include "tests/fuzz/FuzzSupport.h"

#include "scores/unt_PHPScore.h"
#include "server/srv_Protocol.h"

namespace {

const std::string Key = "5e0c7a91f3d24b68a0e1c9d7342f6b85";

// What the game should read back for a stored name: the name characters
// only (the builder leaves out anything that would break the reply).
std::string Readable(const std::string& Name) {
  std::string Out;
  for (char C : Name)
    if ((C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == ' ' || C == 127)
      Out += C == 127 ? ' ' : C;
  return Out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string Input(reinterpret_cast<const char*>(Data), Size);
  const TParsed P = ParseQuery(Input, Key);
  FuzzCheck(P.Status == 200 || P.Status == 400 || P.Status == 403 || P.Status == 414, "an unexpected status");
  FuzzCheck((P.Status == 200) == P.Error.empty(), "a refusal without a reason, or a reason without a refusal");
  FuzzCheck(P.Error.find(Key) == std::string::npos, "the key repeated in a message");

  std::vector<TScoreLine> Table;
  const TMode M = P.Request.Mode;
  if (P.Status == 200 && M == TMode::mdFetch)
    FuzzCheck(P.Request.Place >= 1 && P.Request.Place <= 10, "a place outside 1..10");
  // The board and a recording's fetch are open to anyone; everything else needs the key.
  if (P.Status == 200 && M != TMode::mdHealth && M != TMode::mdBoard && M != TMode::mdFetch) {
    const TGameType G = P.Request.GameType;
    FuzzCheck(G.Mode >= 0 && G.Mode < GameModeCount && G.Level >= 0 && G.Level < LevelCount,
              "a game type outside 0_0..2_31");
    FuzzCheck(Input.find("key=" + Key) != std::string::npos || Input.find("key=%") != std::string::npos ||
                  Input.find('%') != std::string::npos,
              "accepted without the key");
  }
  if (P.Status == 200 && (M == TMode::mdAdd || M == TMode::mdReplay)) {
    FuzzCheck(P.Request.Name.size() <= NameMaxLength, "a name over ten characters");
    FuzzCheck(Readable(P.Request.Name) == P.Request.Name, "a name with other characters than letters, digits, spaces");
    FuzzCheck(P.Request.Score >= 0, "a negative score");
    FuzzCheck(P.Request.Ms >= 0, "a negative round length");
    FuzzCheck(P.Request.Upload.empty() || IsUploadToken(P.Request.Upload), "an upload token of another form");
    Table.push_back({P.Request.Name, P.Request.Score});
  }
  // Further places named by slices of the input, whatever bytes they hold.
  for (size_t I = 0; Table.size() < 12 && I < Size; I += 7) {
    Table.push_back({Input.substr(I, 13), static_cast<int32_t>(I * 977 % 2147483647)});
    Table.back().Verified = Data[I] & 1;
  }

  const std::optional<bool> Added = Size % 3 == 0 ? std::nullopt : std::optional<bool>(Size % 3 == 1);
  // The token from the input (any bytes): only a real one goes out.
  const std::string Token = Input.substr(0, UploadTokenLength);
  for (size_t I = 0; I < Table.size(); I += 2)
    Table[I].Pending = true;
  const std::string Reply =
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n" + BuildReply(Table, Added, Token, Size % 2 == 0);
  TScoresTable Scores;
  FuzzCheck(ParseScoresReply(Reply, Scores), "the game refuses a built reply");
  for (size_t I = 0; I < Scores.size(); ++I) {
    const bool Filled = I < Table.size();
    FuzzCheck(Scores[I].Name == (Filled ? Readable(Table[I].Name) : ""), "a name read back changed");
    FuzzCheck(Scores[I].Score == std::to_string(Filled ? Table[I].Score : 0), "a score read back changed");
  }
  FuzzCheck(ReplyValue(Reply, "\\Added=") == (!Added ? "" : *Added ? "Yes" : "No"), "the Added marker read back changed");
  FuzzCheck(ReplyValue(Reply, "\\Upload=") == (Added && *Added && IsUploadToken(Token) ? Token : ""),
            "the upload token read back changed");
  for (size_t I = 0; I < 10; ++I)
    FuzzCheck(ReplyValue(Reply, "\\Verified_" + std::to_string(I + 1) + "=") ==
                  (I < Table.size() && Table[I].Verified ? "Yes" : "No"),
              "a verified mark read back changed");
  return 0;
}
