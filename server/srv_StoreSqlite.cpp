// The SQLite store: one database file in WAL mode, one connection per
// worker thread at a time (a small pool), adds written by one thread of the
// process at a time and ordered across processes by SQLite's write lock.
#include "server/srv_Store.h"

#include <sqlite3.h>

#include <condition_variable>
#include <mutex>

namespace {

const char* const Schema = R"(
CREATE TABLE IF NOT EXISTS scores(
  id INTEGER PRIMARY KEY AUTOINCREMENT, -- order of arrival: the earlier entry ranks ahead on ties
  mode INTEGER NOT NULL,
  level INTEGER NOT NULL,
  name TEXT NOT NULL,
  score INTEGER NOT NULL,
  added_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')));
CREATE INDEX IF NOT EXISTS scores_rank ON scores(mode, level, score DESC, id);
)";

struct TConn {
  sqlite3* Db = nullptr;
  sqlite3_stmt* Top = nullptr;
  sqlite3_stmt* Insert = nullptr;
  sqlite3_stmt* Begin = nullptr;
  sqlite3_stmt* Commit = nullptr;
  sqlite3_stmt* Rollback = nullptr;
  sqlite3_stmt* Probe = nullptr;

  ~TConn() {
    for (sqlite3_stmt* S : {Top, Insert, Begin, Commit, Rollback, Probe})
      sqlite3_finalize(S);
    sqlite3_close_v2(Db);
  }
};

bool Exec(sqlite3* Db, const char* Sql, std::string& Error) {
  char* Message = nullptr;
  if (sqlite3_exec(Db, Sql, nullptr, nullptr, &Message) == SQLITE_OK)
    return true;
  Error = Message ? Message : sqlite3_errmsg(Db);
  sqlite3_free(Message);
  return false;
}

// Runs a prepared statement that returns no rows, and resets it.
bool Step(sqlite3* Db, sqlite3_stmt* S, std::string& Error) {
  const int Rc = sqlite3_step(S);
  sqlite3_reset(S);
  if (Rc == SQLITE_DONE || Rc == SQLITE_ROW)
    return true;
  Error = sqlite3_errmsg(Db);
  return false;
}

class TSqliteStore : public TScoreStore {
public:
  explicit TSqliteStore(std::string Path) : Path(std::move(Path)) {}

  std::unique_ptr<TConn> Connect(bool CreateSchema, std::string& Error) {
    auto C = std::make_unique<TConn>();
    if (sqlite3_open_v2(Path.c_str(), &C->Db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      Error = C->Db ? sqlite3_errmsg(C->Db) : "out of memory";
      return nullptr;
    }
    sqlite3_busy_timeout(C->Db, 5000); // another process on the same file holds the write lock briefly
    // FULL makes a commit survive a power cut, not only a crash of this
    // process: only then is an add acknowledged. The setting is per connection.
    if (!Exec(C->Db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", Error))
      return nullptr;
    if (CreateSchema && !Exec(C->Db, Schema, Error))
      return nullptr;
    const struct {
      sqlite3_stmt** Stmt;
      const char* Sql;
    } Statements[] = {
        {&C->Top, "SELECT id, name, score FROM scores WHERE mode = ?1 AND level = ?2 ORDER BY score DESC, id LIMIT 10"},
        {&C->Insert, "INSERT INTO scores(mode, level, name, score) VALUES(?1, ?2, ?3, ?4)"},
        {&C->Begin, "BEGIN IMMEDIATE"},
        {&C->Commit, "COMMIT"},
        {&C->Rollback, "ROLLBACK"},
        {&C->Probe, "SELECT count(*) FROM sqlite_schema WHERE name = 'scores'"},
    };
    for (const auto& S : Statements)
      if (sqlite3_prepare_v3(C->Db, S.Sql, -1, SQLITE_PREPARE_PERSISTENT, S.Stmt, nullptr) != SQLITE_OK) {
        Error = sqlite3_errmsg(C->Db);
        return nullptr;
      }
    return C;
  }

  bool TopTen(TGameType G, std::vector<TScoreLine>& Table, std::string& Error) override {
    TLease<TConn> L = Lease(Error);
    if (!L.C)
      return false;
    int64_t Ignored;
    return ReadTop(*L.C, G, -1, Table, Ignored, Error);
  }

  // Adds that arrive while another is being written wait and go together
  // into the next transaction: one synced commit for the lot, each add
  // still ranked exactly as if it had been alone, in arrival order.
  bool Add(TGameType G, const std::string& Name, int32_t Score, std::vector<TScoreLine>& Table, bool& Added,
           std::string& Error) override {
    TPendingAdd Me{G, &Name, Score, &Table, &Added, &Error};
    std::unique_lock<std::mutex> L(QueueLock);
    Queue.push_back(&Me);
    while (!Me.Done) {
      if (Writing) {
        QueueReady.wait(L);
        continue;
      }
      Writing = true;
      std::vector<TPendingAdd*> Batch;
      Batch.swap(Queue);
      L.unlock();
      WriteBatch(Batch);
      L.lock();
      for (TPendingAdd* P : Batch)
        P->Done = true;
      Writing = false;
      QueueReady.notify_all();
    }
    return Me.Ok;
  }

  bool Healthy(std::string& Error) override {
    TLease<TConn> L = Lease(Error);
    if (!L.C)
      return false;
    const int Rc = sqlite3_step(L.C->Probe);
    const bool Ok = Rc == SQLITE_ROW && sqlite3_column_int(L.C->Probe, 0) == 1;
    if (!Ok)
      Error = Rc == SQLITE_ROW ? "scores table missing" : sqlite3_errmsg(L.C->Db);
    sqlite3_reset(L.C->Probe);
    return Ok;
  }

  std::string Path;

private:
  TLease<TConn> Lease(std::string& Error) {
    return TLease<TConn>(Pool, [](TConn&) { return true; }, [&] { return Connect(false, Error); });
  }

  // Reads the best ten; Found counts rows whose id is Id.
  bool ReadTop(TConn& C, TGameType G, int64_t Id, std::vector<TScoreLine>& Table, int64_t& Found,
               std::string& Error) {
    Table.clear();
    Found = 0;
    sqlite3_bind_int(C.Top, 1, G.Mode);
    sqlite3_bind_int(C.Top, 2, G.Level);
    int Rc;
    while ((Rc = sqlite3_step(C.Top)) == SQLITE_ROW) {
      if (sqlite3_column_int64(C.Top, 0) == Id)
        ++Found;
      const unsigned char* Text = sqlite3_column_text(C.Top, 1);
      Table.push_back({Text ? reinterpret_cast<const char*>(Text) : "", sqlite3_column_int(C.Top, 2)});
    }
    sqlite3_reset(C.Top);
    if (Rc != SQLITE_DONE) {
      Error = sqlite3_errmsg(C.Db);
      return false;
    }
    return true;
  }

public:
  TConnPool<TConn> Pool;

private:
  struct TPendingAdd {
    TGameType GameType;
    const std::string* Name;
    int32_t Score;
    std::vector<TScoreLine>* Table;
    bool* Added;
    std::string* Error;
    bool Ok = false;
    bool Done = false;
  };

  void WriteBatch(std::vector<TPendingAdd*>& Batch) {
    std::string Error;
    TLease<TConn> L = Lease(Error);
    bool Ok = L.C != nullptr;
    TConn* C = L.C.get();
    // Begins only after another process's writer lets go (busy time-out).
    Ok = Ok && Step(C->Db, C->Begin, Error);
    for (size_t I = 0; Ok && I < Batch.size(); ++I) {
      TPendingAdd& P = *Batch[I];
      sqlite3_bind_int(C->Insert, 1, P.GameType.Mode);
      sqlite3_bind_int(C->Insert, 2, P.GameType.Level);
      sqlite3_bind_text(C->Insert, 3, P.Name->data(), static_cast<int>(P.Name->size()), SQLITE_TRANSIENT);
      sqlite3_bind_int(C->Insert, 4, P.Score);
      Ok = Step(C->Db, C->Insert, Error);
      int64_t Found = 0;
      Ok = Ok && ReadTop(*C, P.GameType, sqlite3_last_insert_rowid(C->Db), *P.Table, Found, Error);
      *P.Added = Found > 0;
    }
    Ok = Ok && Step(C->Db, C->Commit, Error);
    if (!Ok && C) {
      std::string Ignored;
      if (!sqlite3_get_autocommit(C->Db))
        Step(C->Db, C->Rollback, Ignored);
    }
    for (TPendingAdd* P : Batch) {
      P->Ok = Ok;
      if (!Ok)
        *P->Error = Error;
    }
  }

  std::mutex QueueLock;
  std::condition_variable QueueReady;
  std::vector<TPendingAdd*> Queue;
  bool Writing = false;
};

} // namespace

std::unique_ptr<TScoreStore> OpenSqliteStore(const std::string& Path, std::string& Error) {
  auto Store = std::make_unique<TSqliteStore>(Path);
  std::unique_ptr<TConn> First = Store->Connect(true, Error);
  if (!First) {
    Error = Path + ": " + Error;
    return nullptr;
  }
  Store->Pool.Give(std::move(First));
  return Store;
}
