/*
 * Checks the game's query strings and builds the reply it reads. ParseQuery splits the query on
 * '&', percent-decodes each name and value and refuses repeats. It then checks by mode in a fixed
 * order: the key before gametype, and gametype before the place or the name, score, ms and upload.
 * BuildReply writes a table back as backslash-ended fields and turns spaces into byte 127, the
 * reverse of ParseQuery. NameChar and IsUploadToken decide what may pass in either direction.
 */
#include "server/srv_Protocol.h"

#include <array>

namespace {

constexpr char NameSpaceByte = 127; // the game sends spaces in names as this byte

int HexValue(char C) {
  if (C >= '0' && C <= '9')
    return C - '0';
  if (C >= 'a' && C <= 'f')
    return C - 'a' + 10;
  if (C >= 'A' && C <= 'F')
    return C - 'A' + 10;
  return -1;
}

// "TOM%7FHOOD" decodes to TOM, byte 127, HOOD. A '%' without two hex digits after it, such as a
// trailing "%7", refuses the whole text. "+" is kept as it is.
bool PercentDecode(std::string_view In, std::string& Out) {
  Out.clear();
  for (size_t I = 0; I < In.size(); ++I) {
    if (In[I] != '%') {
      Out += In[I];
      continue;
    }
    if (I + 2 >= In.size())
      return false;
    const int Hi = HexValue(In[I + 1]), Lo = HexValue(In[I + 2]);
    if (Hi < 0 || Lo < 0)
      return false;
    Out += static_cast<char>(Hi * 16 + Lo);
    I += 2;
  }
  return true;
}

// Compares without stopping at the first difference, so response times say
// nothing about how much of a guessed key was right.
bool SameKey(std::string_view A, std::string_view B) {
  unsigned char Diff = A.size() == B.size() ? 0 : 1;
  const size_t N = A.size() < B.size() ? A.size() : B.size();
  for (size_t I = 0; I < N; ++I)
    Diff |= static_cast<unsigned char>(A[I] ^ B[I]);
  return Diff == 0;
}

// A decimal number without sign or leading zeros, at most MaxDigits long.
bool ParseSmall(std::string_view S, size_t MaxDigits, int32_t& Value) {
  if (S.empty() || S.size() > MaxDigits || (S.size() > 1 && S[0] == '0'))
    return false;
  Value = 0;
  for (char C : S) {
    if (C < '0' || C > '9')
      return false;
    Value = Value * 10 + (C - '0');
  }
  return true;
}

// "1_12" gives Mode 1 and Level 12. The mode takes one digit and the level two, then both are
// bounded by the counts, so "3_0", "0_32" and "0_05" are refused.
bool ParseGameType(std::string_view S, TGameType& G) {
  const size_t Sep = S.find('_');
  if (Sep == std::string_view::npos)
    return false;
  return ParseSmall(S.substr(0, Sep), 1, G.Mode) && ParseSmall(S.substr(Sep + 1), 2, G.Level) &&
         G.Mode < GameModeCount && G.Level < LevelCount;
}

// Digits only, 0 .. 2147483647; leading zeros are harmless.
bool ParseScore(std::string_view S, int32_t& Score) {
  if (S.empty())
    return false;
  // The 64-bit total is checked after every digit, so "2147483648" is refused before it could
  // wrap, and any run of leading zeros stays 0.
  int64_t Value = 0;
  for (char C : S) {
    if (C < '0' || C > '9')
      return false;
    Value = Value * 10 + (C - '0');
    if (Value > INT32_MAX)
      return false;
  }
  Score = static_cast<int32_t>(Value);
  return true;
}

bool NameChar(char C) {
  return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == ' ' ||
         C == NameSpaceByte;
}

// The order must match ParamNames, since a name's position there is its index into Params.
enum TParam { paMode, paKey, paGameType, paName, paScore, paPlace, paMs, paUpload, paCount };
constexpr std::array<std::string_view, paCount> ParamNames = {"mode",  "key", "gametype", "name",
                                                              "score", "place", "ms",     "upload"};

TParsed Refuse(int Status, std::string Error) {
  TParsed P;
  P.Status = Status;
  P.Error = std::move(Error);
  return P;
}

} // namespace

TParsed ParseQuery(std::string_view Query, std::string_view Key) {
  // Checked before any splitting or decoding, so an oversized query costs no more work.
  if (Query.size() > QueryMaxLength)
    return Refuse(414, "query too long");

  std::array<std::optional<std::string>, paCount> Params;
  std::vector<std::string> Others; // unknown names, only to catch repeats
  std::string Name, Value;
  size_t Start = 0;
  // A '&' at the end or two in a row leaves an empty pair, which is skipped. The loop ends when
  // Start passes Query.size().
  while (Start <= Query.size()) {
    size_t End = Query.find('&', Start);
    if (End == std::string_view::npos)
      End = Query.size();
    const std::string_view Pair = Query.substr(Start, End - Start);
    Start = End + 1;
    if (Pair.empty())
      continue;
    const size_t Eq = Pair.find('=');
    // Names are compared after decoding, so "m%6Fde" is the same parameter as "mode". A pair
    // without '=' gets an empty value.
    if (!PercentDecode(Pair.substr(0, Eq), Name) ||
        !PercentDecode(Eq == std::string_view::npos ? std::string_view() : Pair.substr(Eq + 1), Value))
      return Refuse(400, "malformed percent escape");
    size_t Index = 0;
    while (Index < paCount && ParamNames[Index] != Name)
      ++Index;
    if (Index < paCount) {
      if (Params[Index])
        return Refuse(400, "parameter given twice");
      Params[Index] = Value;
    } else {
      for (const std::string& O : Others)
        if (O == Name)
          return Refuse(400, "parameter given twice");
      Others.push_back(Name);
    }
  }

  TParsed P;
  if (!Params[paMode])
    return Refuse(400, "missing mode");
  const std::string& Mode = *Params[paMode];
  // health and board need nothing but the mode: they return before the key is checked.
  if (Mode == "health") {
    P.Request.Mode = TMode::mdHealth;
    return P;
  }
  if (Mode == "board") {
    P.Request.Mode = TMode::mdBoard;
    return P;
  }
  if (Mode == "download")
    P.Request.Mode = TMode::mdDownload;
  else if (Mode == "add")
    P.Request.Mode = TMode::mdAdd;
  else if (Mode == "replay")
    P.Request.Mode = TMode::mdReplay;
  else if (Mode == "fetch")
    P.Request.Mode = TMode::mdFetch;
  else
    return Refuse(400, "unknown mode");

  // fetch needs no key, while download, add and replay need it, and a wrong key is reported before
  // any gametype error.
  if (P.Request.Mode != TMode::mdFetch && (!Params[paKey] || !SameKey(*Params[paKey], Key)))
    return Refuse(403, "wrong or missing key");
  if (!Params[paGameType])
    return Refuse(400, "missing gametype");
  if (!ParseGameType(*Params[paGameType], P.Request.GameType))
    return Refuse(400, "bad gametype: expected m_l with m 0..2 and l 0..31");
  if (P.Request.Mode == TMode::mdDownload)
    return P;
  if (P.Request.Mode == TMode::mdFetch) {
    if (!Params[paPlace])
      return Refuse(400, "missing place");
    // Two digits at most with no leading zero, then 1..10: "10" passes, "0" and "010" do not.
    if (!ParseSmall(*Params[paPlace], 2, P.Request.Place) || P.Request.Place < 1 || P.Request.Place > 10)
      return Refuse(400, "bad place: 1 to 10");
    return P;
  }

  if (!Params[paName])
    return Refuse(400, "missing name");
  std::string& PlayerName = *Params[paName];
  // The length is taken after decoding, so "%7F" counts as one character of the ten.
  if (PlayerName.size() > NameMaxLength)
    return Refuse(400, "bad name: at most 10 letters, digits or spaces");
  // Byte 127 becomes a space in place, so "TOM%7FHOOD" is stored as "TOM HOOD".
  for (char& C : PlayerName) {
    if (!NameChar(C))
      return Refuse(400, "bad name: at most 10 letters, digits or spaces");
    if (C == NameSpaceByte)
      C = ' ';
  }
  P.Request.Name = PlayerName;
  if (!Params[paScore])
    return Refuse(400, "missing score");
  if (!ParseScore(*Params[paScore], P.Request.Score))
    return Refuse(400, "bad score: a whole number from 0 to 2147483647");
  // Older games send no length; they still add, but cannot be verified.
  if (Params[paMs] && (!ParseScore(*Params[paMs], P.Request.Ms) || P.Request.Ms == 0))
    return Refuse(400, "bad ms: a whole number from 1 to 2147483647");
  // Only replay reads the token; an add's upload parameter is accepted but ignored.
  if (P.Request.Mode == TMode::mdReplay && Params[paUpload]) {
    if (!IsUploadToken(*Params[paUpload]))
      return Refuse(400, "bad upload token: 32 lowercase hex digits");
    P.Request.Upload = *Params[paUpload];
  }
  return P;
}

bool IsUploadToken(std::string_view Text) {
  if (Text.size() != UploadTokenLength)
    return false;
  for (char C : Text)
    if (!((C >= '0' && C <= '9') || (C >= 'a' && C <= 'f')))
      return false;
  return true;
}

std::string GameTypeText(TGameType GameType) {
  return std::to_string(GameType.Mode) + "_" + std::to_string(GameType.Level);
}

// Table[0] {"TOM HOOD", 1200} yields "Name_1=TOM" byte 127 "HOOD\Score_1=1200\"; a table of three
// rows still gives ten pairs, the last seven empty and 0.
std::string BuildReply(const std::vector<TScoreLine>& Table, std::optional<bool> Added, const std::string& Upload,
                       bool MarkPending) {
  std::string Out;
  Out.reserve(480);
  for (size_t I = 0; I < 10; ++I) {
    const std::string Place = std::to_string(I + 1);
    Out += "Name_" + Place + "=";
    // Only name characters go out: a backslash would end the value early.
    if (I < Table.size())
      for (char C : Table[I].Name)
        if (NameChar(C))
          Out += C == ' ' ? NameSpaceByte : C;
    Out += "\\Score_" + Place + "=" + std::to_string(I < Table.size() ? Table[I].Score : 0) + "\\";
  }
  if (Added)
    Out += *Added ? "Added=Yes\\" : "Added=No\\";
  // Only a token of the right form goes out: anything else could end the value early.
  if (Added && *Added && IsUploadToken(Upload))
    Out += "Upload=" + Upload + "\\";
  for (size_t I = 0; I < 10; ++I)
    Out += "Verified_" + std::to_string(I + 1) + (I < Table.size() && Table[I].Verified ? "=Yes\\" : "=No\\");
  // Pending marks appear only for filled places, never for the empty ones past the table's end.
  if (MarkPending)
    for (size_t I = 0; I < Table.size() && I < 10; ++I)
      if (Table[I].Pending)
        Out += "Pending_" + std::to_string(I + 1) + "=Yes\\";
  // Ends with "Final", two backslashes and a newline.
  Out += "Final\\\\\n";
  return Out;
}
