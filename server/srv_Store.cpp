/*
 * Holds the store helpers that do not depend on a database: choosing a backend by URL prefix,
 * reading every table through TopTen, and making upload tokens and their hashes. A token is random
 * bytes written as lowercase hex, and the store keeps only UploadTokenHash's SHA-256 hex of it.
 * Callers must treat an empty string from either function as a failure.
 */
#include "server/srv_Store.h"

#include <openssl/evp.h>

#include <cerrno>
#include <sys/random.h>

namespace {

// Writes two lowercase digits per byte, high nibble first: 0xA5 gives "a5".
std::string HexOf(const unsigned char* Bytes, size_t Size) {
  static const char Digits[] = "0123456789abcdef";
  std::string Out;
  for (size_t I = 0; I < Size; ++I) {
    Out += Digits[Bytes[I] >> 4];
    Out += Digits[Bytes[I] & 15];
  }
  return Out;
}

} // namespace

std::unique_ptr<TScoreStore> OpenStore(const std::string& Db, std::string& Error) {
  if (Db.starts_with("postgresql://") || Db.starts_with("postgres://"))
    return OpenPgStore(Db, Error);
  return OpenSqliteStore(Db, Error);
}

bool AllTables(TScoreStore& Store, bool VerifiedOnly, std::vector<std::pair<TGameType, std::vector<TScoreLine>>>& Out,
               std::string& Error) {
  Out.clear();
  // Walks every pair of mode and level. An error stops the walk and leaves Out holding the tables
  // read so far.
  for (int32_t Mode = 0; Mode < GameModeCount; ++Mode)
    for (int32_t Level = 0; Level < LevelCount; ++Level) {
      std::vector<TScoreLine> Table;
      if (!Store.TopTen({Mode, Level}, VerifiedOnly, Table, Error))
        return false;
      if (!Table.empty())
        Out.push_back({{Mode, Level}, std::move(Table)});
    }
  return true;
}

std::string NewUploadToken() {
  // Uses half as many bytes as hex characters, since HexOf doubles the length.
  unsigned char Bytes[UploadTokenLength / 2];
  size_t Have = 0;
  // getrandom may return fewer bytes than asked, so the loop keeps filling. An interrupted call is
  // retried, and any other failure or a zero return gives an empty token.
  while (Have < sizeof Bytes) {
    const ssize_t N = getrandom(Bytes + Have, sizeof Bytes - Have, 0);
    if (N < 0 && errno == EINTR)
      continue;
    if (N <= 0)
      return "";
    Have += static_cast<size_t>(N);
  }
  return HexOf(Bytes, sizeof Bytes);
}

std::string UploadTokenHash(const std::string& Token) {
  unsigned char Digest[EVP_MAX_MD_SIZE];
  unsigned int Length = 0;
  if (EVP_Digest(Token.data(), Token.size(), Digest, &Length, EVP_sha256(), nullptr) != 1)
    return "";
  return HexOf(Digest, Length);
}

std::string CopyReason(TGameType GameType, int64_t Place) {
  return "copy: the same play as place " + std::to_string(Place) + " of table " + GameTypeText(GameType);
}
