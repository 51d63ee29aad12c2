#include "server/srv_Store.h"

std::unique_ptr<TScoreStore> OpenStore(const std::string& Db, std::string& Error) {
  if (Db.starts_with("postgresql://") || Db.starts_with("postgres://"))
    return OpenPgStore(Db, Error);
  return OpenSqliteStore(Db, Error);
}

bool AllTables(TScoreStore& Store, bool VerifiedOnly, std::vector<std::pair<TGameType, std::vector<TScoreLine>>>& Out,
               std::string& Error) {
  Out.clear();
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
