// The PostgreSQL store: several servers may share one database. Each add is
// one call of a server-side function that takes a lock per game type,
// inserts and returns the table in one round trip and one transaction, so
// concurrent adds from any number of servers are ordered the same for all.
#include "server/srv_Store.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <mutex>

namespace {

// Advisory lock keys: one class for this program, a second key per game type
// (and one for creating the schema).
constexpr const char* LockClass = "1467572804";
constexpr const char* SchemaLockKey = "-1";

const char* const Schema = R"(
CREATE TABLE IF NOT EXISTS scores(
  id BIGSERIAL PRIMARY KEY, -- order of arrival: the earlier entry ranks ahead on ties
  mode SMALLINT NOT NULL,
  level SMALLINT NOT NULL,
  name TEXT NOT NULL,
  score INTEGER NOT NULL,
  added_at TIMESTAMPTZ NOT NULL DEFAULT now());
CREATE INDEX IF NOT EXISTS scores_rank ON scores(mode, level, score DESC, id);
CREATE OR REPLACE FUNCTION wyrd_add_score(p_mode integer, p_level integer, p_name text, p_score integer)
RETURNS TABLE(new_id bigint, entry_id bigint, entry_name text, entry_score integer)
LANGUAGE plpgsql AS $$
DECLARE
  v_id bigint;
BEGIN
  -- Adds to one game type wait for each other, so a new id follows every
  -- entry committed before it and the table read below is the one it entered.
  PERFORM pg_advisory_xact_lock(1467572804, p_mode * 32 + p_level);
  INSERT INTO scores(mode, level, name, score) VALUES (p_mode, p_level, p_name, p_score) RETURNING id INTO v_id;
  RETURN QUERY SELECT v_id, s.id, s.name, s.score FROM scores s
    WHERE s.mode = p_mode AND s.level = p_level ORDER BY s.score DESC, s.id LIMIT 10;
END $$;
)";

struct TConn {
  PGconn* Pg = nullptr;
  ~TConn() { PQfinish(Pg); }
};

std::string PgError(PGconn* Pg) {
  std::string E = Pg ? PQerrorMessage(Pg) : "out of memory";
  while (!E.empty() && (E.back() == '\n' || E.back() == ' '))
    E.pop_back();
  return E;
}

// Runs one command; true when it succeeded. Result handed back when asked.
bool Run(PGresult* R, PGconn* Pg, std::string& Error) {
  const ExecStatusType S = PQresultStatus(R);
  const bool Ok = S == PGRES_COMMAND_OK || S == PGRES_TUPLES_OK;
  if (!Ok)
    Error = R ? PQresultErrorMessage(R) : PgError(Pg);
  while (!Error.empty() && Error.back() == '\n')
    Error.pop_back();
  return Ok;
}

bool Prepare(TConn& C, std::string& Error) {
  const struct {
    const char* Name;
    const char* Sql;
    int Params;
  } Statements[] = {
      {"top", "SELECT id, name, score FROM scores WHERE mode = $1 AND level = $2 ORDER BY score DESC, id LIMIT 10", 2},
      {"add", "SELECT new_id, entry_id, entry_name, entry_score FROM wyrd_add_score($1, $2, $3, $4)", 4},
      {"probe", "SELECT 1 FROM scores LIMIT 0", 0},
  };
  for (const auto& S : Statements) {
    PGresult* R = PQprepare(C.Pg, S.Name, S.Sql, S.Params, nullptr);
    const bool Ok = Run(R, C.Pg, Error);
    PQclear(R);
    if (!Ok)
      return false;
  }
  return true;
}

// Reads rows of (ranked id, name, score) starting at column First.
void ReadTable(PGresult* R, int First, std::vector<TScoreLine>& Table) {
  Table.clear();
  for (int Row = 0; Row < PQntuples(R); ++Row)
    Table.push_back({PQgetvalue(R, Row, First + 1),
                     static_cast<int32_t>(std::strtol(PQgetvalue(R, Row, First + 2), nullptr, 10))});
}

class TPgStore : public TScoreStore {
public:
  explicit TPgStore(std::string Url) : Url(std::move(Url)) {}

  std::unique_ptr<TConn> Connect(std::string& Error) {
    auto C = std::make_unique<TConn>();
    C->Pg = PQconnectdb(Url.c_str());
    if (PQstatus(C->Pg) != CONNECTION_OK) {
      Error = PgError(C->Pg);
      return nullptr;
    }
    // An add is answered only once it is on disk: a database that commits
    // without waiting for that waits in this session (stronger settings stay).
    PGresult* R = PQexec(C->Pg, "SELECT CASE WHEN current_setting('synchronous_commit') = 'off' "
                                "THEN set_config('synchronous_commit', 'local', false) END");
    const bool Ok = Run(R, C->Pg, Error);
    PQclear(R);
    return Ok ? std::move(C) : nullptr;
  }

  bool CreateSchema(TConn& C, std::string& Error) {
    // Servers starting together would otherwise race on CREATE ... IF NOT EXISTS.
    const std::string Lock = std::string("SELECT pg_advisory_lock(") + LockClass + ", " + SchemaLockKey + ")";
    const std::string Unlock = std::string("SELECT pg_advisory_unlock(") + LockClass + ", " + SchemaLockKey + ")";
    auto Exec = [&C](const std::string& Sql, std::string& Why) {
      PGresult* R = PQexec(C.Pg, Sql.c_str());
      const bool Ok = Run(R, C.Pg, Why);
      PQclear(R);
      return Ok;
    };
    if (!Exec(Lock, Error))
      return false;
    const bool Ok = Exec(Schema, Error);
    std::string Ignored;
    Exec(Unlock, Ignored); // also released when the connection closes
    return Ok;
  }

  bool TopTen(TGameType G, std::vector<TScoreLine>& Table, std::string& Error) override {
    const std::string Mode = std::to_string(G.Mode), Level = std::to_string(G.Level);
    const char* Values[] = {Mode.c_str(), Level.c_str()};
    return Read(
        [&](PGconn* Pg) {
          PGresult* R = PQexecPrepared(Pg, "top", 2, Values, nullptr, nullptr, 0);
          const bool Ok = Run(R, Pg, Error);
          if (Ok)
            ReadTable(R, 0, Table);
          PQclear(R);
          return Ok;
        },
        Error);
  }

  bool Add(TGameType G, const std::string& Name, int32_t Score, std::vector<TScoreLine>& Table, bool& Added,
           std::string& Error) override {
    TLease<TConn> L = Lease(Error);
    if (!L.C)
      return false;
    const std::string Mode = std::to_string(G.Mode), Level = std::to_string(G.Level), Points = std::to_string(Score);
    const char* Values[] = {Mode.c_str(), Level.c_str(), Name.c_str(), Points.c_str()};
    // A single statement outside any transaction block commits on its own
    // before the result comes back: the add is durable once this returns.
    PGresult* R = PQexecPrepared(L.C->Pg, "add", 4, Values, nullptr, nullptr, 0);
    const bool Ok = Run(R, L.C->Pg, Error) && PQntuples(R) > 0;
    if (Ok) {
      ReadTable(R, 1, Table);
      Added = false;
      for (int Row = 0; Row < PQntuples(R); ++Row)
        Added = Added || std::string_view(PQgetvalue(R, Row, 0)) == PQgetvalue(R, Row, 1);
    } else if (Error.empty()) {
      Error = "add returned no table";
    }
    PQclear(R);
    return Ok;
  }

  bool Healthy(std::string& Error) override {
    return Read(
        [&](PGconn* Pg) {
          PGresult* R = PQexecPrepared(Pg, "probe", 0, nullptr, nullptr, nullptr, 0);
          const bool Ok = Run(R, Pg, Error);
          PQclear(R);
          return Ok;
        },
        Error);
  }

  // A broken connection is opened afresh, with its session settings and
  // prepared statements.
  TLease<TConn> Lease(std::string& Error) {
    return TLease<TConn>(
        Pool, [](TConn& C) { return PQstatus(C.Pg) == CONNECTION_OK; },
        [&]() -> std::unique_ptr<TConn> {
          std::unique_ptr<TConn> C = Connect(Error);
          return C && Prepare(*C, Error) ? std::move(C) : nullptr;
        });
  }

  // Runs Query (true on success) on a borrowed connection; again once on a
  // fresh one when the first was found broken (the database restarted since
  // it was last used). Only for reads: an add may have committed before its
  // connection broke.
  template <typename FQuery> bool Read(FQuery Query, std::string& Error) {
    for (int Try = 0;; ++Try) {
      TLease<TConn> L = Lease(Error);
      if (!L.C)
        return false;
      const bool Ok = Query(L.C->Pg);
      if (Ok || Try > 0 || PQstatus(L.C->Pg) == CONNECTION_OK)
        return Ok;
    }
  }

  std::string Url;
  TConnPool<TConn> Pool;
};

} // namespace

std::unique_ptr<TScoreStore> OpenPgStore(const std::string& Url, std::string& Error) {
  auto Store = std::make_unique<TPgStore>(Url);
  std::unique_ptr<TConn> First = Store->Connect(Error);
  if (!First || !Store->CreateSchema(*First, Error) || !Prepare(*First, Error))
    return nullptr;
  Store->Pool.Give(std::move(First));
  return Store;
}
