// The PostgreSQL store: several servers may share one database. Each add is
// one call of a server-side function that takes a lock per game type,
// inserts and returns the table in one round trip and one transaction, so
// concurrent adds from any number of servers are ordered the same for all.
#include "server/srv_Store.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <functional>
#include <mutex>

namespace {

// Advisory lock keys: one class for this program, a second key per game type
// (and one for creating the schema).
constexpr const char* LockClass = "1467572804";
constexpr const char* SchemaLockKey = "-1";
// Verdicts are given one at a time across servers: a play digest is looked
// up and taken in one go.
constexpr const char* VerdictLockKey = "-2";

// Columns 0 to 5 are id, name, score, state, the UTC time as text and a 0/1 flag, and LineOf reads
// them by position. With $3 = 1 only verified rows are kept. has_recording is 1 only for a
// verified entry that has a recording row.
const std::string TopSql =
    "SELECT id, name, score, state, to_char(added_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"') AS added, "
    "(state = 2 AND EXISTS(SELECT 1 FROM recordings r WHERE r.entry_id = s.id))::int AS has_recording FROM scores s "
    "WHERE mode = $1 AND level = $2 AND ($3 = 0 OR state = 2) ORDER BY score DESC, id";
// Prepared as "top". FetchRecording instead takes a single row of TopSql by offset.
const std::string TopTenSql = TopSql + " LIMIT 10";
constexpr const char* Now = "extract(epoch from now())::bigint";

// Runs as one text at every start, so each statement must be repeatable. In wyrd_add_entry, the
// lock class 1467572804, the 600 seconds and the limit of 3 repeat LockClass, AttachWindowSeconds
// and AwaitingPerAddress and must change with them. Example: when 10 verified entries already rank
// ahead, v_ahead is 10. The add is then not Added under VerifiedOnly, and no token is given in
// either mode.
const char* const Schema = R"(
CREATE TABLE IF NOT EXISTS scores(
  id BIGSERIAL PRIMARY KEY, -- order of arrival: the earlier entry ranks ahead on ties
  mode SMALLINT NOT NULL,
  level SMALLINT NOT NULL,
  name TEXT NOT NULL,
  score INTEGER NOT NULL,
  added_at TIMESTAMPTZ NOT NULL DEFAULT now());
CREATE INDEX IF NOT EXISTS scores_rank ON scores(mode, level, score DESC, id);
-- Columns a store made before recordings were kept lacks: added in place,
-- its entries then count as unverified without a recording.
ALTER TABLE scores ADD COLUMN IF NOT EXISTS address TEXT NOT NULL DEFAULT '';
ALTER TABLE scores ADD COLUMN IF NOT EXISTS state SMALLINT NOT NULL DEFAULT 0;
ALTER TABLE scores ADD COLUMN IF NOT EXISTS reason TEXT NOT NULL DEFAULT '';
ALTER TABLE scores ADD COLUMN IF NOT EXISTS claimed_by TEXT NOT NULL DEFAULT '';
ALTER TABLE scores ADD COLUMN IF NOT EXISTS claimed_until BIGINT NOT NULL DEFAULT 0; -- seconds since 1970
ALTER TABLE scores ADD COLUMN IF NOT EXISTS ms INTEGER NOT NULL DEFAULT 0; -- the round length the add claimed
ALTER TABLE scores ADD COLUMN IF NOT EXISTS play TEXT; -- a judged entry's play digest
ALTER TABLE scores ADD COLUMN IF NOT EXISTS token_hash TEXT NOT NULL DEFAULT ''; -- its unused upload token's hash
ALTER TABLE scores ADD COLUMN IF NOT EXISTS claim_turn BIGINT NOT NULL DEFAULT 0; -- when last claimed, in claims
CREATE INDEX IF NOT EXISTS scores_queue ON scores(state, id) WHERE state = 1;
-- One play, one entry, across every table; the token looked up by its hash;
-- the queue ordered by when each address was last served.
CREATE UNIQUE INDEX IF NOT EXISTS scores_play ON scores(play);
CREATE INDEX IF NOT EXISTS scores_token ON scores(token_hash) WHERE token_hash <> '';
CREATE INDEX IF NOT EXISTS scores_turns ON scores(address, claim_turn);
CREATE SEQUENCE IF NOT EXISTS wyrd_claim_turns;
CREATE TABLE IF NOT EXISTS recordings(
  entry_id BIGINT PRIMARY KEY REFERENCES scores(id) ON DELETE CASCADE,
  bytes BYTEA NOT NULL);
CREATE TABLE IF NOT EXISTS refused_addresses(address TEXT PRIMARY KEY);
CREATE OR REPLACE FUNCTION wyrd_add_entry(p_mode integer, p_level integer, p_name text, p_score integer,
                                          p_address text, p_ms integer, p_token_hash text, p_verified_only boolean)
RETURNS TABLE(new_id bigint, added boolean, tokened boolean, entry_name text, entry_score integer,
              entry_state smallint)
LANGUAGE plpgsql AS $$
DECLARE
  v_id bigint;
  v_ahead bigint;
  v_awaiting bigint;
  v_added boolean;
  v_tokened boolean := false;
BEGIN
  -- Adds to one game type wait for each other, so a new id follows every
  -- entry committed before it and the table read below is the one it entered.
  PERFORM pg_advisory_xact_lock(1467572804, p_mode * 32 + p_level);
  INSERT INTO scores(mode, level, name, score, address, ms)
    VALUES (p_mode, p_level, p_name, p_score, p_address, p_ms) RETURNING id INTO v_id;
  -- Places taken by verified entries ranked ahead of it.
  SELECT count(*) INTO v_ahead FROM scores s WHERE s.mode = p_mode AND s.level = p_level AND s.state = 2 AND
    (s.score > p_score OR (s.score = p_score AND s.id < v_id));
  IF p_verified_only THEN
    v_added := v_ahead < 10;
  ELSE
    v_added := EXISTS(SELECT 1 FROM (SELECT s.id FROM scores s WHERE s.mode = p_mode AND s.level = p_level
                                     ORDER BY s.score DESC, s.id LIMIT 10) t WHERE t.id = v_id);
  END IF;
  IF p_token_hash <> '' AND v_ahead < 10 AND v_added THEN
    -- Adds from one address, to any game type, count what awaits one at a time.
    PERFORM pg_advisory_xact_lock(hashtextextended('wyrd-address:' || p_address, 0));
    SELECT count(*) INTO v_awaiting FROM scores s WHERE s.address = p_address AND s.id <> v_id AND
      (s.state = 1 OR (s.token_hash <> '' AND s.added_at >= now() - interval '600 seconds'));
    IF v_awaiting < 3 THEN
      UPDATE scores SET token_hash = p_token_hash WHERE id = v_id;
      v_tokened := true;
    END IF;
  END IF;
  RETURN QUERY SELECT v_id, v_added, v_tokened, s.name, s.score, s.state FROM scores s
    WHERE s.mode = p_mode AND s.level = p_level AND (NOT p_verified_only OR s.state = 2)
    ORDER BY s.score DESC, s.id LIMIT 10;
  IF NOT FOUND THEN
    RETURN QUERY SELECT v_id, v_added, v_tokened, NULL::text, NULL::integer, NULL::smallint;
  END IF;
END $$;
)";

// Owns one libpq connection. Destroying it closes the connection, including one that failed to
// open.
struct TConn {
  PGconn* Pg = nullptr;
  ~TConn() { PQfinish(Pg); }
};

// Falls back to a fixed text when libpq gave no connection object at all. The newlines and blanks
// libpq appends are trimmed.
std::string PgError(PGconn* Pg) {
  std::string E = Pg ? PQerrorMessage(Pg) : "out of memory";
  while (!E.empty() && (E.back() == '\n' || E.back() == ' '))
    E.pop_back();
  return E;
}

// Runs one command; true when it succeeded. Result handed back when asked.
bool Run(PGresult* R, PGconn* Pg, std::string& Error) {
  // A null result counts as a failure and gets the connection's message. On success, Error is left
  // as it was.
  const ExecStatusType S = PQresultStatus(R);
  const bool Ok = S == PGRES_COMMAND_OK || S == PGRES_TUPLES_OK;
  if (!Ok)
    Error = R ? PQresultErrorMessage(R) : PgError(Pg);
  while (!Error.empty() && Error.back() == '\n')
    Error.pop_back();
  return Ok;
}

// Prepared statements belong to one session, so every new connection runs this before use. The
// names are the ones TopTen, Add and Healthy execute. The schema must exist first, since preparing
// checks the tables and function. "add" casts its booleans to int so that Number can read them.
bool Prepare(TConn& C, std::string& Error) {
  const struct {
    const char* Name;
    const char* Sql;
    int Params;
  } Statements[] = {
      {"top", TopTenSql.c_str(), 3},
      {"add",
       "SELECT new_id, added::int, tokened::int, entry_name, entry_score, entry_state, entry_name IS NULL "
       "FROM wyrd_add_entry($1, $2, $3, $4, $5, $6, $7, $8)",
       8},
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

// A NULL field reads as an empty string, and so as 0.
int64_t Number(PGresult* R, int Row, int Column) { return std::strtoll(PQgetvalue(R, Row, Column), nullptr, 10); }

// Uses the field's length, so binary recordings that contain zero bytes come through whole.
std::string Text(PGresult* R, int Row, int Column) {
  return std::string(PQgetvalue(R, Row, Column), static_cast<size_t>(PQgetlength(R, Row, Column)));
}

// A row of TopSql.
TScoreLine LineOf(PGresult* R, int Row) {
  // Column 0, the id, is not read here.
  TScoreLine L;
  L.Name = Text(R, Row, 1);
  L.Score = static_cast<int32_t>(Number(R, Row, 2));
  L.Verified = Number(R, Row, 3) == vsVerified;
  L.AddedAt = Text(R, Row, 4);
  L.HasRecording = Number(R, Row, 5) != 0;
  L.Pending = Number(R, Row, 3) == vsPending;
  return L;
}

// A parameter of a one-off statement; Binary for bytes.
struct TParam {
  std::string Value;
  bool Binary = false;
  // Integers are sent as decimal text. Only a parameter built with B true is sent in binary, as
  // the bytes themselves.
  TParam(std::string V, bool B = false) : Value(std::move(V)), Binary(B) {}
  TParam(const char* V) : Value(V) {}
  TParam(int64_t V) : Value(std::to_string(V)) {}
  TParam(int32_t V) : Value(std::to_string(V)) {}
};

// Runs one statement with its parameters and hands each row to Row. With
// BinaryResult every column comes as raw bytes (for bytea; cast the others
// to text in the statement).
bool Query(PGconn* Pg, const std::string& Sql, const std::vector<TParam>& Params,
           const std::function<void(PGresult*, int)>& Row, std::string& Error, bool BinaryResult = false) {
  // The three arrays run parallel to Params and point into its strings, which stay alive until
  // PQexecParams returns.
  std::vector<const char*> Values;
  std::vector<int> Lengths, Formats;
  for (const TParam& P : Params) {
    Values.push_back(P.Value.data());
    Lengths.push_back(static_cast<int>(P.Value.size()));
    Formats.push_back(P.Binary ? 1 : 0);
  }
  // Parameter types are left to the server to infer from the statement. The last argument asks for
  // every result column in binary, or every one in text.
  PGresult* R = PQexecParams(Pg, Sql.c_str(), static_cast<int>(Params.size()), nullptr, Values.data(), Lengths.data(),
                             Formats.data(), BinaryResult ? 1 : 0);
  const bool Ok = Run(R, Pg, Error);
  // Rows are handed out only on success. The result is freed afterwards, so Row must copy whatever
  // it keeps.
  if (Ok && Row)
    for (int I = 0; I < PQntuples(R); ++I)
      Row(R, I);
  PQclear(R);
  return Ok;
}

// Each call borrows a pooled connection through Lease. Only TopTen and Healthy go through Read and
// its single retry; every other call runs once.
class TPgStore : public TScoreStore {
public:
  explicit TPgStore(std::string Url) : Url(std::move(Url)) {}

  std::unique_ptr<TConn> Connect(std::string& Error) {
    auto C = std::make_unique<TConn>();
    // PQconnectdb can fail without giving a connection object. PQstatus then reports it as bad,
    // and PgError names the cause. On any failure the half-made TConn is destroyed, which closes
    // the connection.
    C->Pg = PQconnectdb(Url.c_str());
    if (PQstatus(C->Pg) != CONNECTION_OK) {
      Error = PgError(C->Pg);
      return nullptr;
    }
    // "already exists, skipping" at every start says nothing worth a line.
    PQsetNoticeProcessor(C->Pg, [](void*, const char*) {}, nullptr);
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
    // Error keeps the schema's failure, and the lock is released whether the schema succeeded or
    // not.
    const bool Ok = Exec(Schema, Error);
    std::string Ignored;
    Exec(Unlock, Ignored); // also released when the connection closes
    return Ok;
  }

  bool TopTen(TGameType G, bool VerifiedOnly, std::vector<TScoreLine>& Table, std::string& Error) override {
    const std::string Mode = std::to_string(G.Mode), Level = std::to_string(G.Level);
    const char* Values[] = {Mode.c_str(), Level.c_str(), VerifiedOnly ? "1" : "0"};
    return Read(
        [&](PGconn* Pg) {
          PGresult* R = PQexecPrepared(Pg, "top", 3, Values, nullptr, nullptr, 0);
          const bool Ok = Run(R, Pg, Error);
          // Cleared on each attempt, so a retry does not append to the rows of a failed one. A
          // failed read leaves the table empty.
          Table.clear();
          for (int Row = 0; Ok && Row < PQntuples(R); ++Row)
            Table.push_back(LineOf(R, Row));
          PQclear(R);
          return Ok;
        },
        Error);
  }

  bool Add(const TAddRequest& A, std::vector<TScoreLine>& Table, bool& Added, bool& Tokened,
           std::string& Error) override {
    // Runs once only: retrying after a connection breaks could add an entry that is already
    // committed a second time.
    TLease<TConn> L = Lease(Error);
    if (!L.C)
      return false;
    const std::string Mode = std::to_string(A.GameType.Mode), Level = std::to_string(A.GameType.Level),
                      Points = std::to_string(A.Score), Ms = std::to_string(A.Ms);
    // All eight values are sent as text, and the server converts them to the function's integer,
    // text and boolean parameters.
    const char* Values[] = {Mode.c_str(),      Level.c_str(),     A.Name.c_str(),
                            Points.c_str(),    A.Address.c_str(), Ms.c_str(),
                            A.TokenHash.c_str(), A.VerifiedOnly ? "true" : "false"};
    // A single statement outside any transaction block commits on its own
    // before the result comes back: the add is durable once this returns.
    PGresult* R = PQexecPrepared(L.C->Pg, "add", 8, Values, nullptr, nullptr, 0);
    // wyrd_add_entry always returns at least one row, so zero rows count as a failure.
    const bool Ok = Run(R, L.C->Pg, Error) && PQntuples(R) > 0;
    if (Ok) {
      Table.clear();
      // Every row carries the same added and tokened values, so row 0 gives them.
      Added = Number(R, 0, 1) != 0;
      Tokened = Number(R, 0, 2) != 0;
      for (int Row = 0; Row < PQntuples(R); ++Row) {
        // Column 6 is the text form of entry_name IS NULL. It is "t" only on the filler row the
        // function returns for an empty table, since stored names are never null.
        if (Text(R, Row, 6) == "t") // an empty table
          break;
        TScoreLine Line;
        Line.Name = Text(R, Row, 3);
        Line.Score = static_cast<int32_t>(Number(R, Row, 4));
        Line.Verified = Number(R, Row, 5) == vsVerified;
        Line.Pending = Number(R, Row, 5) == vsPending;
        Table.push_back(Line);
      }
    } else if (Error.empty()) {
      Error = "add returned no table";
    }
    PQclear(R);
    return Ok;
  }

  // One statement on a borrowed connection; reads are tried again once on a
  // fresh connection, as Read does.
  bool Do(const std::string& Sql, const std::vector<TParam>& Params, const std::function<void(PGresult*, int)>& Row,
          std::string& Error, bool BinaryResult = false) {
    TLease<TConn> L = Lease(Error);
    return L.C && Query(L.C->Pg, Sql, Params, Row, Error, BinaryResult);
  }

  bool AttachRecording(TGameType G, const std::string& Name, int32_t Score, int32_t Ms,
                       const std::string& TokenHash, const std::string& Recording, bool& Found,
                       std::string& Error) override {
    // Found stays false when nothing matches. That happens with a wrong token, name, score or
    // round length, with an entry added more than AttachWindowSeconds ago (say 700 seconds), or
    // with one that already has a recording. The state moves to pending only from 0; any other
    // state is kept while the token is cleared.
    Found = false;
    // One statement, so one transaction: the entry is locked while its
    // recording goes in, and a second upload with the token finds it used.
    return Do("WITH e AS (SELECT id FROM scores s WHERE token_hash = $1 AND token_hash <> '' AND mode = $2 AND "
              "level = $3 AND name = $4 AND score = $5 AND ms = $6 AND added_at >= now() - make_interval(secs => $7) "
              "AND NOT EXISTS(SELECT 1 FROM recordings r WHERE r.entry_id = s.id) FOR UPDATE), "
              "r AS (INSERT INTO recordings(entry_id, bytes) SELECT id, $8 FROM e ON CONFLICT DO NOTHING "
              "RETURNING entry_id) "
              "UPDATE scores SET state = CASE WHEN state = 0 THEN 1 ELSE state END, token_hash = '' FROM r "
              "WHERE scores.id = r.entry_id RETURNING scores.id",
              {TokenHash, G.Mode, G.Level, Name, Score, Ms, AttachWindowSeconds, TParam(Recording, true)},
              [&](PGresult*, int) { Found = true; }, Error);
  }

  bool FetchRecording(TGameType G, int32_t Place, bool VerifiedOnly, TScoreLine& Line, std::string& Recording,
                      bool& Found, std::string& Error) override {
    // Place p reads row p of TopSql through OFFSET p-1, so it ranks exactly as TopTen lists; place
    // 3 is OFFSET 2. The join and the state filter give no row, and so Found false, when that row
    // is unverified or has no recording. Numbers are cast to text because the whole result comes
    // in binary.
    Found = false;
    return Do("SELECT t.id::text, t.name, t.score::text, t.state::text, t.added, t.has_recording::text, r.bytes FROM (" +
                  TopSql + " LIMIT 1 OFFSET $4) t JOIN recordings r ON r.entry_id = t.id WHERE t.state = 2",
              {G.Mode, G.Level, VerifiedOnly ? 1 : 0, Place - 1},
              [&](PGresult* R, int Row) {
                Line = LineOf(R, Row);
                Recording = Text(R, Row, 6);
                Found = true;
              },
              Error, true);
  }

  bool ClaimJob(const std::string& Worker, int32_t LeaseSeconds, TVerifyJob& Job, bool& Found,
                std::string& Error) override {
    // Example: if address A's entries were last claimed at turn 7 and B's at turn 3, B's oldest
    // pending entry goes first. An address whose entries were never claimed has turn 0 and goes
    // ahead of both. The new nextval makes this address the most recently served.
    Found = false;
    // SKIP LOCKED: servers sharing the store claim different rows at once.
    return Do(std::string("UPDATE scores s SET claimed_by = $1, claimed_until = ") + Now +
                  " + $2, claim_turn = nextval('wyrd_claim_turns') FROM recordings r WHERE s.id = (SELECT q.id FROM "
                  "scores q WHERE q.state = 1 AND q.claimed_until < " +
                  Now +
                  " ORDER BY (SELECT max(t.claim_turn) FROM scores t WHERE t.address = q.address), q.id LIMIT 1 "
                  "FOR UPDATE SKIP LOCKED) AND r.entry_id = s.id "
                  "RETURNING s.id::text, s.mode::text, s.level::text, s.name, s.score::text, s.ms::text, r.bytes",
              {Worker, LeaseSeconds},
              [&](PGresult* R, int Row) {
                Job.Id = Number(R, Row, 0);
                Job.GameType = {static_cast<int32_t>(Number(R, Row, 1)), static_cast<int32_t>(Number(R, Row, 2))};
                Job.Name = Text(R, Row, 3);
                Job.Score = static_cast<int32_t>(Number(R, Row, 4));
                Job.Ms = static_cast<int32_t>(Number(R, Row, 5));
                Job.Recording = Text(R, Row, 6);
                Found = true;
              },
              Error, true);
  }

  bool RenewJob(int64_t Id, const std::string& Worker, int32_t LeaseSeconds, bool& Held, std::string& Error) override {
    // The end of the lease is not checked. A lapsed lease that no other worker took is renewed,
    // while a claim by another worker, a verdict or a removal leaves Held false.
    Held = false;
    return Do(std::string("UPDATE scores SET claimed_until = ") + Now +
                  " + $3 WHERE id = $1 AND state = 1 AND claimed_by = $2 RETURNING id",
              {Id, Worker, LeaseSeconds}, [&](PGresult*, int) { Held = true; }, Error);
  }

  bool Leases(std::vector<std::pair<int64_t, std::string>>& Held, std::string& Error) override {
    // A released or finished job has its holder cleared and drops out of this list. A lapsed lease
    // still shows its last holder until the job is claimed again.
    Held.clear();
    return Do("SELECT id, claimed_by FROM scores WHERE state = 1 AND claimed_by <> ''", {},
              [&](PGresult* R, int Row) { Held.push_back({Number(R, Row, 0), Text(R, Row, 1)}); }, Error);
  }

  // Runs in one transaction under VerdictLockKey, so two verdicts with the same play cannot both
  // find it free. Any failed step rolls everything back.
  bool FinishJob(int64_t Id, const std::string& Worker, const TJobVerdict& V, std::string& Error) override {
    TLease<TConn> L = Lease(Error);
    if (!L.C)
      return false;
    PGconn* Pg = L.C->Pg;
    auto Exec = [Pg](const std::string& Sql, std::string& Why) {
      PGresult* R = PQexec(Pg, Sql.c_str());
      const bool Ok = Run(R, Pg, Why);
      PQclear(R);
      return Ok;
    };
    // Mine tells whether this worker still held the job. When it did not, the transaction commits
    // with nothing changed and true is returned.
    bool Mine = false;
    int64_t Other = 0;
    bool Ok = Exec("BEGIN", Error) &&
              Exec(std::string("SELECT pg_advisory_xact_lock(") + LockClass + ", " + VerdictLockKey + ")", Error) &&
              Query(Pg,
                    "UPDATE scores SET state = $1, reason = $2, claimed_by = '', claimed_until = 0 "
                    "WHERE id = $3 AND state = 1 AND claimed_by = $4 RETURNING id",
                    {static_cast<int32_t>(V.State), V.Reason, Id, Worker}, [&](PGresult*, int) { Mine = true; },
                    Error);
    if (Ok && Mine && V.State == vsVerified && !V.Play.empty()) {
      Ok = Query(Pg, "SELECT id FROM scores WHERE play = $1", {V.Play},
                 [&](PGresult* R, int Row) { Other = Number(R, Row, 0); }, Error);
      // The earlier add keeps the play; the later one is its copy.
      const int64_t Keeper = Other != 0 && Other < Id ? Other : Id;
      const int64_t Copy = Other == 0 ? 0 : Other < Id ? Id : Other;
      if (Ok && Copy != 0) {
        TGameType G;
        int64_t Place = 0;
        // The place counts the keeper itself and the verified entries of its table ranked ahead of
        // it, leaving out the copy, which is about to stop counting. A keeper with none ahead gets
        // place 1.
        Ok = Query(Pg,
                   "SELECT mode, level, (SELECT count(*) FROM scores t WHERE t.mode = s.mode AND "
                   "t.level = s.level AND t.state = 2 AND t.id <> $2 AND "
                       "(t.score > s.score OR (t.score = s.score AND t.id <= s.id))) "
                   "FROM scores s WHERE id = $1",
                   {Keeper, Copy},
                   [&](PGresult* R, int Row) {
                     G = {static_cast<int32_t>(Number(R, Row, 0)), static_cast<int32_t>(Number(R, Row, 1))};
                     Place = Number(R, Row, 2);
                   },
                   Error) &&
             Query(Pg, "UPDATE scores SET state = 3, reason = $1, play = NULL WHERE id = $2",
                   {CopyReason(G, Place), Copy}, nullptr, Error);
      }
      // The copy's play is cleared before this, so giving the play to the keeper does not collide
      // on the unique play index.
      Ok = Ok && Query(Pg, "UPDATE scores SET play = $1 WHERE id = $2", {V.Play, Keeper}, nullptr, Error);
    }
    // A failed COMMIT also ends in the ROLLBACK below, whose own outcome is ignored.
    if (Ok && Exec("COMMIT", Error))
      return true;
    std::string Ignored;
    Exec("ROLLBACK", Ignored);
    return false;
  }

  bool ReleaseJob(int64_t Id, const std::string& Worker, int32_t AfterSeconds, std::string& Error) override {
    // Clearing the holder and moving claimed_until to now + AfterSeconds hides the job from
    // ClaimJob until then. With 0, the job is free again from the next second, because ClaimJob
    // needs claimed_until to be below now.
    return Do(std::string("UPDATE scores SET claimed_by = '', claimed_until = ") + Now +
                  " + $3 WHERE id = $1 AND state = 1 AND claimed_by = $2",
              {Id, Worker, AfterSeconds}, nullptr, Error);
  }

  bool QueueLength(int64_t& Count, std::string& Error) override {
    // Counts every pending recording, whether or not it is leased.
    return Do("SELECT count(*) FROM scores WHERE state = 1", {},
              [&](PGresult* R, int Row) { Count = Number(R, Row, 0); }, Error);
  }

  bool ListEntries(TGameType G, std::vector<TAdminLine>& Lines, std::string& Error) override {
    Lines.clear();
    // Unlike TopSql, this lists every state, refused entries included, and shows the play as empty
    // when none is kept.
    return Do("SELECT id, name, score, to_char(added_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), "
              "address, state, reason, EXISTS(SELECT 1 FROM recordings r WHERE r.entry_id = s.id)::int, ms, "
              "coalesce(play, '') "
              "FROM scores s WHERE mode = $1 AND level = $2 ORDER BY score DESC, id",
              {G.Mode, G.Level},
              [&](PGresult* R, int Row) {
                Lines.push_back({Number(R, Row, 0), Text(R, Row, 1), static_cast<int32_t>(Number(R, Row, 2)),
                                 Text(R, Row, 3), Text(R, Row, 4), static_cast<TVerifyState>(Number(R, Row, 5)),
                                 Text(R, Row, 6), Number(R, Row, 7) != 0, static_cast<int32_t>(Number(R, Row, 8)),
                                 Text(R, Row, 9)});
              },
              Error);
  }

  bool RemoveEntry(int64_t Id, bool& Found, std::string& Error) override {
    Found = false;
    // The schema's cascade removes the entry's recording along with it.
    return Do("DELETE FROM scores WHERE id = $1 RETURNING id", {Id}, [&](PGresult*, int) { Found = true; }, Error);
  }

  bool RefuseAddress(const std::string& Address, std::string& Error) override {
    // Refusing an address a second time succeeds and keeps a single row.
    return Do("INSERT INTO refused_addresses(address) VALUES($1) ON CONFLICT DO NOTHING", {Address}, nullptr, Error);
  }

  bool AddressRefused(const std::string& Address, bool& Refused, std::string& Error) override {
    Refused = false;
    return Do("SELECT 1 FROM refused_addresses WHERE address = $1", {Address}, [&](PGresult*, int) { Refused = true; },
              Error);
  }

  bool PruneRecordings(int64_t& Count, std::string& Error) override {
    Count = 0;
    // An entry keeps its recording when it is in the best ten of its table, or in the best ten
    // among verified entries (the window ranks verified and other entries separately), or is still
    // pending or unjudged. Every other recording is deleted and counted.
    return Do("DELETE FROM recordings WHERE entry_id NOT IN (SELECT id FROM (SELECT id, "
              "row_number() OVER (PARTITION BY mode, level ORDER BY score DESC, id) AS place, "
              "row_number() OVER (PARTITION BY mode, level, state = 2 ORDER BY score DESC, id) AS vplace, "
              "state FROM scores) k WHERE place <= 10 OR (state = 2 AND vplace <= 10) OR state IN (1, 4)) RETURNING entry_id",
              {}, [&](PGresult*, int) { ++Count; }, Error);
  }

  bool Healthy(std::string& Error) override {
    // The probe returns no rows but still needs the scores table and a working connection. Because
    // it goes through Read, it survives one restart of the database.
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
    // A pooled connection is reused only while libpq still reports it as open. Otherwise a new one
    // gets its session setting and prepared statements before use. Error is written only when such
    // a new connection fails.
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
    // The broken connection goes back to the end of the pool when L ends. The next Lease therefore
    // takes that same connection, finds it broken and opens a new one. A failure on a connection
    // that is still open is an error in the query itself and is not retried.
    for (int Try = 0;; ++Try) {
      TLease<TConn> L = Lease(Error);
      if (!L.C)
        return false;
      const bool Ok = Query(L.C->Pg);
      if (Ok || Try > 0 || PQstatus(L.C->Pg) == CONNECTION_OK)
        return Ok;
    }
  }

  // Kept so that Lease can open a connection whenever the pool has none it can use.
  std::string Url;
  TConnPool<TConn> Pool;
};

} // namespace

// The first connection creates the schema before preparing, since the statements name its tables
// and function. It then becomes the pool's first free connection. On any failure, null is returned
// with Error set.
std::unique_ptr<TScoreStore> OpenPgStore(const std::string& Url, std::string& Error) {
  auto Store = std::make_unique<TPgStore>(Url);
  std::unique_ptr<TConn> First = Store->Connect(Error);
  if (!First || !Store->CreateSchema(*First, Error) || !Prepare(*First, Error))
    return nullptr;
  Store->Pool.Give(std::move(First));
  return Store;
}
