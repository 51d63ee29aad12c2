// The SQLite store: one database file in WAL mode, one connection per
// worker thread at a time (a small pool), adds written by one thread of the
// process at a time and ordered across processes by SQLite's write lock.
#include "server/srv_Store.h"

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <variant>

namespace {

// scores ranks by score descending and then id, and scores_rank covers that order within a mode
// and level. A recording is removed with its entry through ON DELETE CASCADE, which works only
// because Connect turns foreign keys on. Because address is the key of refused_addresses, a
// repeated refusal is a no-op under INSERT OR IGNORE.
const char* const Schema = R"(
CREATE TABLE IF NOT EXISTS scores(
  id INTEGER PRIMARY KEY AUTOINCREMENT, -- order of arrival: the earlier entry ranks ahead on ties
  mode INTEGER NOT NULL,
  level INTEGER NOT NULL,
  name TEXT NOT NULL,
  score INTEGER NOT NULL,
  added_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')));
CREATE INDEX IF NOT EXISTS scores_rank ON scores(mode, level, score DESC, id);
CREATE TABLE IF NOT EXISTS recordings(
  entry_id INTEGER PRIMARY KEY REFERENCES scores(id) ON DELETE CASCADE,
  bytes BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS refused_addresses(address TEXT PRIMARY KEY);
)";

// Columns a store made before recordings were kept lacks: added in place,
// its entries then count as unverified without a recording.
const char* const NewColumns[][2] = {
    {"address", "TEXT NOT NULL DEFAULT ''"},
    {"state", "INTEGER NOT NULL DEFAULT 0"},
    {"reason", "TEXT NOT NULL DEFAULT ''"},
    {"claimed_by", "TEXT NOT NULL DEFAULT ''"},
    {"claimed_until", "INTEGER NOT NULL DEFAULT 0"}, // seconds since 1970
    {"ms", "INTEGER NOT NULL DEFAULT 0"},            // the round length the add claimed
    {"play", "TEXT"},                                // a judged entry's play digest
    {"token_hash", "TEXT NOT NULL DEFAULT ''"},      // its unused upload token's hash
    {"claim_turn", "INTEGER NOT NULL DEFAULT 0"},    // when it was last claimed, in claims
};

// Unix seconds as SQL text, pasted into statements and compared with claimed_until, which is also
// in seconds.
constexpr const char* Now = "CAST(strftime('%s', 'now') AS INTEGER)";
// Only a verified entry's recording is offered.
const std::string TopSql = "SELECT id, name, score, state, added_at, "
                           "state = 2 AND EXISTS(SELECT 1 FROM recordings r WHERE r.entry_id = s.id) FROM scores s "
                           "WHERE mode = ?1 AND level = ?2 AND (?3 = 0 OR state = 2) ORDER BY score DESC, id";

// One connection and the statements prepared once on it. SQLITE_OPEN_NOMUTEX leaves SQLite
// unserialized, so each TConn must be used by one thread at a time through a lease.
struct TConn {
  sqlite3* Db = nullptr;
  sqlite3_stmt* Top = nullptr;
  sqlite3_stmt* Insert = nullptr;
  sqlite3_stmt* Begin = nullptr;
  sqlite3_stmt* Commit = nullptr;
  sqlite3_stmt* Rollback = nullptr;
  sqlite3_stmt* Probe = nullptr;

  // A statement left null by a failed Connect is passed to sqlite3_finalize, which accepts null.
  // Statements are finalized before the connection closes.
  ~TConn() {
    for (sqlite3_stmt* S : {Top, Insert, Begin, Commit, Rollback, Probe})
      sqlite3_finalize(S);
    sqlite3_close_v2(Db);
  }
};

// Only the top ten are read per call. FetchRecording builds on the unlimited TopSql with its own
// LIMIT and OFFSET instead.
const std::string TopTenSql = TopSql + " LIMIT 10";

// Runs every statement in Sql in turn. The error is SQLite's own message when it gives one, else
// the connection's last error.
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

// A value bound to a one-off statement: a number, text, or bytes.
struct TBlob {
  // Bound with SQLITE_STATIC, so the string must outlive the statement. Query finalizes before it
  // returns, so keeping the string alive through that call is enough.
  const std::string* Bytes;
};
using TBind = std::variant<int64_t, std::string, TBlob>;

// Prepares Sql, binds ?1.. in order, and calls Row for each row. For the
// rarer statements; the hot ones are prepared once per connection.
bool Query(TConn& C, const std::string& Sql, const std::vector<TBind>& Binds,
           const std::function<void(sqlite3_stmt*)>& Row, std::string& Error) {
  sqlite3_stmt* S = nullptr;
  if (sqlite3_prepare_v2(C.Db, Sql.c_str(), -1, &S, nullptr) != SQLITE_OK) {
    Error = sqlite3_errmsg(C.Db);
    return false;
  }
  for (size_t I = 0; I < Binds.size(); ++I) {
    const int N = static_cast<int>(I + 1);
    if (const int64_t* V = std::get_if<int64_t>(&Binds[I]))
      sqlite3_bind_int64(S, N, *V);
    else if (const std::string* T = std::get_if<std::string>(&Binds[I]))
      sqlite3_bind_text(S, N, T->data(), static_cast<int>(T->size()), SQLITE_TRANSIENT);
    else
      sqlite3_bind_blob64(S, N, std::get<TBlob>(Binds[I]).Bytes->data(), std::get<TBlob>(Binds[I]).Bytes->size(),
                          SQLITE_STATIC);
  }
  // Row may be null for statements that only write. The statement is finalized on every path, and
  // success is a finished run (SQLITE_DONE).
  int Rc;
  while ((Rc = sqlite3_step(S)) == SQLITE_ROW)
    if (Row)
      Row(S);
  if (Rc != SQLITE_DONE)
    Error = sqlite3_errmsg(C.Db);
  sqlite3_finalize(S);
  return Rc == SQLITE_DONE;
}

// A NULL column gives an empty string. The length comes from sqlite3_column_bytes, read after the
// text conversion.
std::string TextAt(sqlite3_stmt* S, int Column) {
  const unsigned char* Text = sqlite3_column_text(S, Column);
  return Text ? std::string(reinterpret_cast<const char*>(Text), static_cast<size_t>(sqlite3_column_bytes(S, Column)))
              : std::string();
}

// A row of TopSql.
TScoreLine LineOf(sqlite3_stmt* S) {
  // Column 0 (id) is skipped here. Column 5 is TopSql's "state 2 with a recording" expression.
  // FetchRecording's t.* keeps this order, which is why it can use LineOf too.
  TScoreLine L;
  L.Name = TextAt(S, 1);
  L.Score = sqlite3_column_int(S, 2);
  L.Verified = sqlite3_column_int(S, 3) == vsVerified;
  L.AddedAt = TextAt(S, 4);
  L.HasRecording = sqlite3_column_int(S, 5) != 0;
  L.Pending = sqlite3_column_int(S, 3) == vsPending;
  return L;
}

// Reads the columns scores has and adds only the missing ones, so a current store gets no ALTER
// and running it again is harmless. play has no default, and SQLite treats NULLs in a UNIQUE index
// as distinct, so entries without a play never collide.
bool Upgrade(TConn& C, std::string& Error) {
  std::vector<std::string> Have;
  if (!Query(C, "SELECT name FROM pragma_table_info('scores')", {}, [&](sqlite3_stmt* S) { Have.push_back(TextAt(S, 0)); },
             Error))
    return false;
  for (const auto& Column : NewColumns)
    if (std::find(Have.begin(), Have.end(), Column[0]) == Have.end() &&
        !Exec(C.Db, (std::string("ALTER TABLE scores ADD COLUMN ") + Column[0] + " " + Column[1]).c_str(), Error))
      return false;
  // One play, one entry, across every table; the token looked up by its hash;
  // the queue ordered by when each address was last served.
  return Exec(C.Db,
              "CREATE INDEX IF NOT EXISTS scores_queue ON scores(state, id) WHERE state = 1;"
              "CREATE UNIQUE INDEX IF NOT EXISTS scores_play ON scores(play);"
              "CREATE INDEX IF NOT EXISTS scores_token ON scores(token_hash) WHERE token_hash <> '';"
              "CREATE INDEX IF NOT EXISTS scores_turns ON scores(address, claim_turn);"
              "CREATE INDEX IF NOT EXISTS scores_turn ON scores(claim_turn);",
              Error);
}

class TSqliteStore : public TScoreStore {
public:
  // The path is kept because each new pooled connection opens it again.
  explicit TSqliteStore(std::string Path) : Path(std::move(Path)) {}

  // Only the first connection, from OpenSqliteStore, passes CreateSchema. Connections opened later
  // by Lease pass false and assume the tables exist.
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
    // Schema work must come before preparing. Insert names address and ms, which a store made
    // before them gets only from Upgrade.
    if (CreateSchema && (!Exec(C->Db, Schema, Error) || !Upgrade(*C, Error)))
      return nullptr;
    // A per-connection setting, so every pooled connection sets it for RemoveEntry's cascade to
    // reach recordings.
    if (!Exec(C->Db, "PRAGMA foreign_keys=ON;", Error))
      return nullptr;
    const struct {
      sqlite3_stmt** Stmt;
      const char* Sql;
    } Statements[] = {
        {&C->Top, TopTenSql.c_str()},
        {&C->Insert, "INSERT INTO scores(mode, level, name, score, address, ms) VALUES(?1, ?2, ?3, ?4, ?5, ?6)"},
        {&C->Begin, "BEGIN IMMEDIATE"},
        {&C->Commit, "COMMIT"},
        {&C->Rollback, "ROLLBACK"},
        {&C->Probe, "SELECT count(*) FROM sqlite_schema WHERE name = 'scores'"},
    };
    // On any failure the returned nullptr drops C, and its destructor finalizes the statements
    // already prepared.
    for (const auto& S : Statements)
      if (sqlite3_prepare_v3(C->Db, S.Sql, -1, SQLITE_PREPARE_PERSISTENT, S.Stmt, nullptr) != SQLITE_OK) {
        Error = sqlite3_errmsg(C->Db);
        return nullptr;
      }
    return C;
  }

  // Id -1 never matches an AUTOINCREMENT id, so the found count is ignored.
  bool TopTen(TGameType G, bool VerifiedOnly, std::vector<TScoreLine>& Table, std::string& Error) override {
    TLease<TConn> L = Lease(Error);
    if (!L.C)
      return false;
    int64_t Ignored;
    return ReadTop(*L.C, G, VerifiedOnly, -1, Table, Ignored, Error);
  }

  // Adds that arrive while another is being written wait and go together
  // into the next transaction: one synced commit for the lot, each add
  // still ranked exactly as if it had been alone, in arrival order.
  bool Add(const TAddRequest& Request, std::vector<TScoreLine>& Table, bool& Added, bool& Tokened,
           std::string& Error) override {
    // Me lives on this thread's stack. Queue may hold its address safely, because this call
    // returns only after Done is set under QueueLock.
    TPendingAdd Me{&Request, &Table, &Added, &Tokened, &Error};
    std::unique_lock<std::mutex> L(QueueLock);
    Queue.push_back(&Me);
    // Whichever waiter finds Writing false writes everything queued, its own add included. For
    // example: A writes alone while B and C queue. When A notifies, B takes the batch [B, C], and
    // C then wakes to find Done already true.
    while (!Me.Done) {
      if (Writing) {
        QueueReady.wait(L);
        continue;
      }
      Writing = true;
      std::vector<TPendingAdd*> Batch;
      Batch.swap(Queue);
      // The lock is released during the write so new adds can queue for the next batch.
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


  // One write transaction on a pooled connection, ordered against the
  // add batches and other processes by SQLite's write lock.
  bool Write(const std::function<bool(TConn&, std::string&)>& Body, std::string& Error) {
    // BEGIN IMMEDIATE takes SQLite's write lock up front, waiting up to the busy timeout. A Body
    // that returns false, or a failed commit, rolls everything back.
    TLease<TConn> L = Lease(Error);
    if (!L.C)
      return false;
    if (!Step(L.C->Db, L.C->Begin, Error))
      return false;
    if (Body(*L.C, Error) && Step(L.C->Db, L.C->Commit, Error))
      return true;
    // SQLite may already have rolled back on some errors. A rollback is attempted only while a
    // transaction is still open.
    std::string Ignored;
    if (!sqlite3_get_autocommit(L.C->Db))
      Step(L.C->Db, L.C->Rollback, Ignored);
    return false;
  }

  bool Read(const std::string& Sql, const std::vector<TBind>& Binds, const std::function<void(sqlite3_stmt*)>& Row,
            std::string& Error) {
    TLease<TConn> L = Lease(Error);
    return L.C && Query(*L.C, Sql, Binds, Row, Error);
  }

  bool AttachRecording(TGameType G, const std::string& Name, int32_t Score, int32_t Ms,
                       const std::string& TokenHash, const std::string& Recording, bool& Found,
                       std::string& Error) override {
    // Found tells a caller apart whose token matched nothing (true is returned with Found false)
    // from a store error.
    Found = false;
    return Write(
        [&](TConn& C, std::string& Why) {
          int64_t Id = 0;
          // The upload token must be unspent, match the claimed mode, level, name, score and
          // length, and have been issued within the attach window. Both added_at and the bound are
          // the same fixed ISO format, so text comparison is chronological. With an
          // AttachWindowSeconds of 600, ?7 is "-600 seconds". If several rows match, the last one
          // read wins.
          if (!Query(C,
                     "SELECT id FROM scores s WHERE token_hash = ?1 AND token_hash <> '' AND mode = ?2 AND "
                     "level = ?3 AND name = ?4 AND score = ?5 AND ms = ?6 AND "
                     "added_at >= strftime('%Y-%m-%dT%H:%M:%fZ', 'now', ?7) AND "
                     "NOT EXISTS(SELECT 1 FROM recordings r WHERE r.entry_id = s.id)",
                     {TokenHash, G.Mode, G.Level, Name, Score, Ms,
                      "-" + std::to_string(AttachWindowSeconds) + " seconds"},
                     [&](sqlite3_stmt* S) { Id = sqlite3_column_int64(S, 0); }, Why))
            return false;
          if (Id == 0)
            return true;
          Found = true;
          // The recording is stored, then the entry is queued (state 1) and its token cleared so
          // it can attach only once. state = 0 leaves an entry already past that state unchanged.
          return Query(C, "INSERT INTO recordings(entry_id, bytes) VALUES(?1, ?2)", {Id, TBlob{&Recording}}, nullptr,
                       Why) &&
                 Query(C, "UPDATE scores SET state = 1, token_hash = '' WHERE id = ?1 AND state = 0", {Id}, nullptr,
                       Why);
        },
        Error);
  }

  bool FetchRecording(TGameType G, int32_t Place, bool VerifiedOnly, TScoreLine& Line, std::string& Recording,
                      bool& Found, std::string& Error) override {
    // Place is 1-based. OFFSET picks that place in the ranked list before the join, so a place
    // without a recording, or not in state 2, gives Found false rather than the next entry.
    Found = false;
    return Read("SELECT t.*, r.bytes FROM (" + TopSql +
                    " LIMIT 1 OFFSET ?4) t JOIN recordings r ON r.entry_id = t.id WHERE t.state = 2",
                {G.Mode, G.Level, VerifiedOnly ? 1 : 0, Place - 1},
                [&](sqlite3_stmt* S) {
                  Line = LineOf(S);
                  Recording.assign(static_cast<const char*>(sqlite3_column_blob(S, 6)),
                                   static_cast<size_t>(sqlite3_column_bytes(S, 6)));
                  Found = true;
                },
                Error);
  }

  // The select and the claim run in one write transaction, so two workers never take the same
  // entry.
  bool ClaimJob(const std::string& Worker, int32_t LeaseSeconds, TVerifyJob& Job, bool& Found,
                std::string& Error) override {
    Found = false;
    return Write(
        [&](TConn& C, std::string& Why) {
          // A queued entry with a recording is eligible once its lease time has passed;
          // never-claimed ones hold 0. Addresses served longest ago go first. For example: address
          // A last claimed at turn 7 and address B never claimed (max 0), so B's entry comes
          // first, with ties broken by id.
          if (!Query(C,
                     std::string("SELECT s.id, mode, level, name, score, ms, r.bytes FROM scores s JOIN recordings r "
                                 "ON r.entry_id = s.id WHERE state = 1 AND claimed_until < ") +
                         Now +
                         " ORDER BY (SELECT max(t.claim_turn) FROM scores t WHERE t.address = s.address), s.id "
                         "LIMIT 1",
                     {},
                     [&](sqlite3_stmt* S) {
                       Job.Id = sqlite3_column_int64(S, 0);
                       Job.GameType = {sqlite3_column_int(S, 1), sqlite3_column_int(S, 2)};
                       Job.Name = TextAt(S, 3);
                       Job.Score = sqlite3_column_int(S, 4);
                       Job.Ms = sqlite3_column_int(S, 5);
                       Job.Recording.assign(static_cast<const char*>(sqlite3_column_blob(S, 6)),
                                            static_cast<size_t>(sqlite3_column_bytes(S, 6)));
                       Found = true;
                     },
                     Why))
            return false;
          // Nothing found commits an empty transaction. Otherwise the entry is leased until now
          // plus LeaseSeconds, and claim_turn one past the highest puts its address last in line.
          return !Found || Query(C,
                                 std::string("UPDATE scores SET claimed_by = ?1, claimed_until = ") + Now +
                                     " + ?2, claim_turn = (SELECT max(claim_turn) + 1 FROM scores) WHERE id = ?3",
                                 {Worker, LeaseSeconds, Job.Id}, nullptr, Why);
        },
        Error);
  }

  // Extends the lease only while the entry is still queued and held by Worker. Held reports
  // whether the UPDATE touched a row.
  bool RenewJob(int64_t Id, const std::string& Worker, int32_t LeaseSeconds, bool& Held, std::string& Error) override {
    Held = false;
    return Write(
        [&](TConn& C, std::string& Why) {
          const bool Ok = Query(C,
                                std::string("UPDATE scores SET claimed_until = ") + Now +
                                    " + ?3 WHERE id = ?1 AND state = 1 AND claimed_by = ?2",
                                {Id, Worker, LeaseSeconds}, nullptr, Why);
          Held = sqlite3_changes(C.Db) > 0;
          return Ok;
        },
        Error);
  }

  // Lists every queued entry with a holder, so the caller can release leases whose holder is gone.
  bool Leases(std::vector<std::pair<int64_t, std::string>>& Held, std::string& Error) override {
    Held.clear();
    return Read("SELECT id, claimed_by FROM scores WHERE state = 1 AND claimed_by <> ''", {},
                [&](sqlite3_stmt* S) { Held.push_back({sqlite3_column_int64(S, 0), TextAt(S, 1)}); }, Error);
  }

  // Applies the verdict only if Worker still holds the entry. If its lease ran out and another
  // worker took the entry, nothing changes and true is returned.
  bool FinishJob(int64_t Id, const std::string& Worker, const TJobVerdict& V, std::string& Error) override {
    return Write(
        [&](TConn& C, std::string& Why) {
          if (!Query(C,
                     "UPDATE scores SET state = ?1, reason = ?2, claimed_by = '', claimed_until = 0 "
                     "WHERE id = ?3 AND state = 1 AND claimed_by = ?4",
                     {V.State, V.Reason, Id, Worker}, nullptr, Why))
            return false;
          // Deduplication by play digest applies only to a verdict that changed a row, is
          // verified, and carries a digest.
          if (sqlite3_changes(C.Db) == 0 || V.State != vsVerified || V.Play.empty())
            return true;
          // The unique index on play allows at most one holder, so Other is that entry or 0.
          int64_t Other = 0;
          if (!Query(C, "SELECT id FROM scores WHERE play = ?1", {V.Play},
                     [&](sqlite3_stmt* S) { Other = sqlite3_column_int64(S, 0); }, Why))
            return false;
          // The earlier add keeps the play; the later one is its copy.
          const int64_t Keeper = Other != 0 && Other < Id ? Other : Id;
          // For example: Id 50 finishing while 12 holds the play gives Keeper 12 and Copy 50. If
          // 80 holds it, Keeper is 50 and Copy is 80. If nobody holds it, Keeper is 50 and there
          // is no copy.
          const int64_t Copy = Other == 0 ? 0 : Other < Id ? Id : Other;
          // Place counts state 2 entries of the keeper's mode and level ranked at or ahead of it,
          // leaving Copy out. The keeper counts itself only when it is in state 2.
          if (Copy != 0) {
            TGameType G;
            int64_t Place = 0;
            if (!Query(C,
                       "SELECT mode, level, (SELECT count(*) FROM scores t WHERE t.mode = s.mode AND "
                       "t.level = s.level AND t.state = 2 AND t.id <> ?2 AND "
                       "(t.score > s.score OR (t.score = s.score AND t.id <= s.id))) "
                       "FROM scores s WHERE id = ?1",
                       {Keeper, Copy},
                       [&](sqlite3_stmt* S) {
                         G = {sqlite3_column_int(S, 0), sqlite3_column_int(S, 1)};
                         Place = sqlite3_column_int64(S, 2);
                       },
                       Why) ||
                !Query(C, "UPDATE scores SET state = 3, reason = ?1, play = NULL WHERE id = ?2",
                       {CopyReason(G, Place), Copy}, nullptr, Why))
              return false;
          }
          // When Copy was the older holder, its play was set to NULL just above, so this write
          // cannot break the unique index. When Copy is Id, this rewrites the keeper's own value.
          return Query(C, "UPDATE scores SET play = ?1 WHERE id = ?2", {V.Play, Keeper}, nullptr, Why);
        },
        Error);
  }

  // The entry becomes claimable once now passes claimed_until. For example: released at second
  // 1000 with 30, ClaimJob takes it from 1031. With 0, it is free from the next second.
  bool ReleaseJob(int64_t Id, const std::string& Worker, int32_t AfterSeconds, std::string& Error) override {
    return Write(
        [&](TConn& C, std::string& Why) {
          return Query(C,
                       std::string("UPDATE scores SET claimed_by = '', claimed_until = ") + Now +
                           " + ?3 WHERE id = ?1 AND state = 1 AND claimed_by = ?2",
                       {Id, Worker, AfterSeconds}, nullptr, Why);
        },
        Error);
  }

  // Counts queued entries, whether leased or not.
  bool QueueLength(int64_t& Count, std::string& Error) override {
    Count = 0;
    return Read("SELECT count(*) FROM scores WHERE state = 1", {},
                [&](sqlite3_stmt* S) { Count = sqlite3_column_int64(S, 0); }, Error);
  }

  // Every entry of the mode and level in every state, ranked like TopSql. A NULL play shows as
  // empty.
  bool ListEntries(TGameType G, std::vector<TAdminLine>& Lines, std::string& Error) override {
    Lines.clear();
    return Read("SELECT id, name, score, added_at, address, state, reason, "
                "EXISTS(SELECT 1 FROM recordings r WHERE r.entry_id = s.id), ms, coalesce(play, '') FROM scores s "
                "WHERE mode = ?1 AND level = ?2 ORDER BY score DESC, id",
                {G.Mode, G.Level},
                [&](sqlite3_stmt* S) {
                  Lines.push_back({sqlite3_column_int64(S, 0), TextAt(S, 1), sqlite3_column_int(S, 2), TextAt(S, 3),
                                   TextAt(S, 4), static_cast<TVerifyState>(sqlite3_column_int(S, 5)), TextAt(S, 6),
                                   sqlite3_column_int(S, 7) != 0, sqlite3_column_int(S, 8), TextAt(S, 9)});
                },
                Error);
  }

  // Found is false when no row had that id. The cascade removes its recording.
  bool RemoveEntry(int64_t Id, bool& Found, std::string& Error) override {
    return Write(
        [&](TConn& C, std::string& Why) {
          const bool Ok = Query(C, "DELETE FROM scores WHERE id = ?1", {Id}, nullptr, Why);
          Found = sqlite3_changes(C.Db) > 0;
          return Ok;
        },
        Error);
  }

  bool RefuseAddress(const std::string& Address, std::string& Error) override {
    return Write(
        [&](TConn& C, std::string& Why) {
          return Query(C, "INSERT OR IGNORE INTO refused_addresses(address) VALUES(?1)", {Address}, nullptr, Why);
        },
        Error);
  }

  // A matching row only sets Refused; no row leaves it false.
  bool AddressRefused(const std::string& Address, bool& Refused, std::string& Error) override {
    Refused = false;
    return Read("SELECT 1 FROM refused_addresses WHERE address = ?1", {Address},
                [&](sqlite3_stmt*) { Refused = true; }, Error);
  }

  // A recording is kept when its entry places in the top ten overall, in the top ten of state 2
  // entries (ranked apart by partitioning on state = 2), or is in state 1 or 4. For example: an
  // entry twelfth overall but seventh among state 2 keeps its recording. Count is the number
  // deleted.
  bool PruneRecordings(int64_t& Count, std::string& Error) override {
    return Write(
        [&](TConn& C, std::string& Why) {
          const bool Ok =
              Query(C,
                    "DELETE FROM recordings WHERE entry_id NOT IN (SELECT id FROM (SELECT id, "
                    "row_number() OVER (PARTITION BY mode, level ORDER BY score DESC, id) AS place, "
                    "row_number() OVER (PARTITION BY mode, level, state = 2 ORDER BY score DESC, id) AS vplace, "
                    "state FROM scores) WHERE place <= 10 OR (state = 2 AND vplace <= 10) OR state IN (1, 4))",
                    {}, nullptr, Why);
          Count = sqlite3_changes(C.Db);
          return Ok;
        },
        Error);
  }

  // The count is 1 only if the scores table exists. Any other value, or a step error, is reported
  // as unhealthy.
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
  // The check lambda accepts every connection. The maker opens a new one without schema work and
  // leaves its failure text in Error.
  TLease<TConn> Lease(std::string& Error) {
    return TLease<TConn>(Pool, [](TConn&) { return true; }, [&] { return Connect(false, Error); });
  }

  // Reads the best ten; Found counts rows whose id is Id.
  bool ReadTop(TConn& C, TGameType G, bool VerifiedOnly, int64_t Id, std::vector<TScoreLine>& Table, int64_t& Found,
               std::string& Error) {
    // Reuses the prepared Top statement with fresh binds and resets it after. Under VerifiedOnly,
    // rows outside state 2 are filtered out, so a new unverified add leaves Found at 0.
    Table.clear();
    Found = 0;
    sqlite3_bind_int(C.Top, 1, G.Mode);
    sqlite3_bind_int(C.Top, 2, G.Level);
    sqlite3_bind_int(C.Top, 3, VerifiedOnly ? 1 : 0);
    int Rc;
    while ((Rc = sqlite3_step(C.Top)) == SQLITE_ROW) {
      if (sqlite3_column_int64(C.Top, 0) == Id)
        ++Found;
      Table.push_back(LineOf(C.Top));
    }
    sqlite3_reset(C.Top);
    if (Rc != SQLITE_DONE) {
      Error = sqlite3_errmsg(C.Db);
      return false;
    }
    return true;
  }

public:
  // Public so that OpenSqliteStore can hand in the schema-making first connection.
  TConnPool<TConn> Pool;

private:
  // Pointers into a waiting Add call's arguments. WriteBatch writes results through them, and Ok
  // and Done are read back by that call.
  struct TPendingAdd {
    const TAddRequest* Request;
    std::vector<TScoreLine>* Table;
    bool* Added;
    bool* Tokened;
    std::string* Error;
    bool Ok = false;
    bool Done = false;
  };

  // A single transaction for the whole batch: a failure anywhere rolls back every add, and each
  // gets the same error.
  void WriteBatch(std::vector<TPendingAdd*>& Batch) {
    std::string Error;
    TLease<TConn> L = Lease(Error);
    bool Ok = L.C != nullptr;
    TConn* C = L.C.get();
    // Begins only after another process's writer lets go (busy time-out).
    Ok = Ok && Step(C->Db, C->Begin, Error);
    // Stops at the first failure; the rows already inserted in this batch go with the rollback.
    for (size_t I = 0; Ok && I < Batch.size(); ++I) {
      TPendingAdd& P = *Batch[I];
      const TAddRequest& R = *P.Request;
      sqlite3_bind_int(C->Insert, 1, R.GameType.Mode);
      sqlite3_bind_int(C->Insert, 2, R.GameType.Level);
      sqlite3_bind_text(C->Insert, 3, R.Name.data(), static_cast<int>(R.Name.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int(C->Insert, 4, R.Score);
      sqlite3_bind_text(C->Insert, 5, R.Address.data(), static_cast<int>(R.Address.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int(C->Insert, 6, R.Ms);
      Ok = Step(C->Db, C->Insert, Error);
      // Read even after a failed step, but used only while Ok holds.
      const int64_t Id = sqlite3_last_insert_rowid(C->Db);
      int64_t Found = 0;
      // Runs inside the open transaction, so it sees this batch's earlier adds. That makes each
      // add ranked as if it arrived alone.
      Ok = Ok && ReadTop(*C, R.GameType, R.VerifiedOnly, Id, *P.Table, Found, Error);
      // Places taken by verified entries ranked ahead of it.
      int64_t Ahead = 0;
      // Ahead counts state 2 entries ranked ahead of the new one. Under VerifiedOnly it is added
      // when fewer than ten are ahead. For example, 9 ahead means it would be tenth once verified.
      Ok = Ok && Query(*C,
                       "SELECT count(*) FROM scores WHERE mode = ?1 AND level = ?2 AND state = 2 AND "
                       "(score > ?3 OR (score = ?3 AND id < ?4))",
                       {R.GameType.Mode, R.GameType.Level, R.Score, Id},
                       [&](sqlite3_stmt* S) { Ahead = sqlite3_column_int64(S, 0); }, Error);
      *P.Added = R.VerifiedOnly ? Ahead < 10 : Found > 0;
      *P.Tokened = false;
      // A token is issued only to an add that placed and could enter the verified ten. Its address
      // must also have fewer than AwaitingPerAddress other entries that are queued or hold an
      // unexpired token.
      if (Ok && !R.TokenHash.empty() && Ahead < 10 && *P.Added) {
        int64_t Awaiting = 0;
        Ok = Query(*C,
                   "SELECT count(*) FROM scores WHERE address = ?1 AND id <> ?2 AND (state = 1 OR "
                   "(token_hash <> '' AND added_at >= strftime('%Y-%m-%dT%H:%M:%fZ', 'now', ?3)))",
                   {R.Address, Id, "-" + std::to_string(AttachWindowSeconds) + " seconds"},
                   [&](sqlite3_stmt* S) { Awaiting = sqlite3_column_int64(S, 0); }, Error);
        *P.Tokened = Awaiting < AwaitingPerAddress;
        if (Ok && *P.Tokened)
          Ok = Query(*C, "UPDATE scores SET token_hash = ?1 WHERE id = ?2", {R.TokenHash, Id}, nullptr, Error);
      }
    }
    // A commit that fails still rolls back, so no add is acknowledged without its synced commit.
    Ok = Ok && Step(C->Db, C->Commit, Error);
    if (!Ok && C) {
      std::string Ignored;
      if (!sqlite3_get_autocommit(C->Db))
        Step(C->Db, C->Rollback, Ignored);
    }
    // Every add in the batch gets the batch's single outcome.
    for (TPendingAdd* P : Batch) {
      P->Ok = Ok;
      if (!Ok)
        *P->Error = Error;
    }
  }

  // Guards Queue, Writing and each pending add's Done flag.
  std::mutex QueueLock;
  std::condition_variable QueueReady;
  std::vector<TPendingAdd*> Queue;
  bool Writing = false;
};

} // namespace

// The first connection creates or upgrades the schema and goes into the pool for the first lease
// to reuse. Any failure names the path.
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
