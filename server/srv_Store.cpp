#include "server/srv_Store.h"

std::unique_ptr<TScoreStore> OpenStore(const std::string& Db, std::string& Error) {
  if (Db.starts_with("postgresql://") || Db.starts_with("postgres://"))
    return OpenPgStore(Db, Error);
  return OpenSqliteStore(Db, Error);
}
