// srv_Store: where the score server keeps every accepted submission. A table
// is the best ten of a game type, higher scores first, the earlier entry
// ahead on ties. Implementations are safe to call from many threads at once
// and acknowledge an add only once it is committed.
#pragma once

#include "server/srv_Protocol.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Where an entry stands with its recording. A verdict stays once given,
// but for one case: a verified entry whose play an earlier add turns out to
// have too is refused as its copy. Unjudged: the playback could not read the
// recording's older format, so it is neither verified nor refused.
enum TVerifyState : int32_t { vsNone = 0, vsPending = 1, vsVerified = 2, vsRefused = 3, vsUnjudged = 4 };

// A pending recording a worker has claimed.
struct TVerifyJob {
  int64_t Id = 0;
  TGameType GameType;
  std::string Name;
  int32_t Score = 0;
  int32_t Ms = 0; // the round length the add claimed
  std::string Recording;
};

// The verdict a worker gives a claimed job.
struct TJobVerdict {
  TVerifyState State = vsRefused; // vsVerified, vsRefused or vsUnjudged
  std::string Reason;
  std::string Play; // a verified playback's play digest
};

// One add and what comes of it.
struct TAddRequest {
  TGameType GameType;
  std::string Name;
  int32_t Score = 0;
  int32_t Ms = 0;
  std::string Address;
  bool VerifiedOnly = false;
  // Not empty: the hash of an upload token the entry takes when it may
  // await verification (it would rank among the verified entries, and its
  // address has fewer than AwaitingPerAddress entries awaiting).
  std::string TokenHash;
};

// One entry as the admin tool lists it.
struct TAdminLine {
  int64_t Id = 0;
  std::string Name;
  int32_t Score = 0;
  std::string AddedAt;
  std::string Address;
  TVerifyState State = vsNone;
  std::string Reason;
  bool HasRecording = false;
  int32_t Ms = 0;
  std::string Play;
};

// An upload token is good this long after its add.
constexpr int32_t AttachWindowSeconds = 600;
// Entries of one address that may await verification at once (a token
// given and not yet used, or a recording pending).
constexpr int32_t AwaitingPerAddress = 3;

// A fresh upload token: 128 bits from the kernel's random source, empty
// when it has none to give.
std::string NewUploadToken();
// The reason a later entry with an earlier one's play is refused with;
// Place is the earlier one's among the verified entries of its table.
std::string CopyReason(TGameType GameType, int64_t Place);
// What the store keeps of a token: its SHA-256, in hex.
std::string UploadTokenHash(const std::string& Token);

class TScoreStore {
public:
  virtual ~TScoreStore() = default;
  // The best ten of a game type (fewer while the table is not full); only
  // verified entries when VerifiedOnly.
  virtual bool TopTen(TGameType GameType, bool VerifiedOnly, std::vector<TScoreLine>& Table, std::string& Error) = 0;
  // Keeps one submission and gives the table after it, and whether the
  // submission is in it. Under VerifiedOnly the table lists verified entries
  // and Added says whether the submission would rank in the best ten among
  // them: pending entries reserve no place. Tokened says whether the entry
  // took the add's token hash.
  virtual bool Add(const TAddRequest& Request, std::vector<TScoreLine>& Table, bool& Added, bool& Tokened,
                   std::string& Error) = 0;
  // Keeps Recording for the entry that took the token whose hash is
  // TokenHash, when it has this game type, name, score and round length, was
  // added within AttachWindowSeconds and has no recording yet; the token is
  // used up and the recording waits for verification. Found is false when
  // there is no such entry.
  virtual bool AttachRecording(TGameType GameType, const std::string& Name, int32_t Score, int32_t Ms,
                               const std::string& TokenHash, const std::string& Recording, bool& Found,
                               std::string& Error) = 0;
  // The recording behind place 1..10 of the table as TopTen lists it; Found
  // false when the place is empty or its entry is not verified.
  virtual bool FetchRecording(TGameType GameType, int32_t Place, bool VerifiedOnly, TScoreLine& Line,
                              std::string& Recording, bool& Found, std::string& Error) = 0;
  // Claims a pending recording whose lease is free or expired, for
  // LeaseSeconds: of the addresses with one waiting, the one served least
  // lately, and its oldest. Found is false when none waits.
  virtual bool ClaimJob(const std::string& Worker, int32_t LeaseSeconds, TVerifyJob& Job, bool& Found,
                        std::string& Error) = 0;
  // Extends a claimed job's lease to LeaseSeconds from now; Held is false
  // when it passed to another worker.
  virtual bool RenewJob(int64_t Id, const std::string& Worker, int32_t LeaseSeconds, bool& Held,
                        std::string& Error) = 0;
  // Every pending job's lease holder (empty when free), by entry id.
  virtual bool Leases(std::vector<std::pair<int64_t, std::string>>& Held, std::string& Error) = 0;
  // The verdict on a claimed job. Nothing changes when the lease passed to
  // another worker meanwhile, or a verdict is already given. A verified
  // play another entry holds goes to the earlier add of the two; the later
  // one is refused with "copy:" naming the table and place it copies.
  virtual bool FinishJob(int64_t Id, const std::string& Worker, const TJobVerdict& Verdict, std::string& Error) = 0;
  // Hands a claimed job back without a verdict (the verifier could not run,
  // or the machine was too busy); it waits AfterSeconds before the next claim.
  virtual bool ReleaseJob(int64_t Id, const std::string& Worker, int32_t AfterSeconds, std::string& Error) = 0;
  virtual bool QueueLength(int64_t& Count, std::string& Error) = 0;
  // For the admin tool: every entry of a game type, best first.
  virtual bool ListEntries(TGameType GameType, std::vector<TAdminLine>& Lines, std::string& Error) = 0;
  virtual bool RemoveEntry(int64_t Id, bool& Found, std::string& Error) = 0;
  // Adds and recordings from a refused address are turned away.
  virtual bool RefuseAddress(const std::string& Address, std::string& Error) = 0;
  virtual bool AddressRefused(const std::string& Address, bool& Refused, std::string& Error) = 0;
  // Drops the recordings of entries in neither the best ten nor the best
  // verified ten of their game type; Count says how many.
  virtual bool PruneRecordings(int64_t& Count, std::string& Error) = 0;
  // True while the store answers.
  virtual bool Healthy(std::string& Error) = 0;
};

// Every game type with entries and its best ten, for the board.
bool AllTables(TScoreStore& Store, bool VerifiedOnly, std::vector<std::pair<TGameType, std::vector<TScoreLine>>>& Out,
               std::string& Error);

// "postgresql://..." or "postgres://..." opens PostgreSQL; anything else is an
// SQLite file path. The schema is created when missing. Null with a reason on
// failure.
std::unique_ptr<TScoreStore> OpenStore(const std::string& Db, std::string& Error);

// Defined by each store's own file.
std::unique_ptr<TScoreStore> OpenSqliteStore(const std::string& Path, std::string& Error);
std::unique_ptr<TScoreStore> OpenPgStore(const std::string& Url, std::string& Error);

// Open connections of a store, each used by one thread at a time.
template <typename TConn> struct TConnPool {
  std::mutex Lock;
  std::vector<std::unique_ptr<TConn>> Free;

  void Give(std::unique_ptr<TConn> C) {
    std::lock_guard<std::mutex> G(Lock);
    Free.push_back(std::move(C));
  }
};

// A connection borrowed for one call: a pooled one that Usable accepts, else
// a new one from Open (null when that fails); back to the pool afterwards.
template <typename TConn> struct TLease {
  template <typename FUsable, typename FOpen> TLease(TConnPool<TConn>& P, FUsable Usable, FOpen Open) : Pool(P) {
    {
      std::lock_guard<std::mutex> G(P.Lock);
      if (!P.Free.empty()) {
        C = std::move(P.Free.back());
        P.Free.pop_back();
      }
    }
    if (C && !Usable(*C))
      C.reset();
    if (!C)
      C = Open();
  }
  ~TLease() {
    if (C)
      Pool.Give(std::move(C));
  }
  TLease(const TLease&) = delete;
  TLease& operator=(const TLease&) = delete;

  TConnPool<TConn>& Pool;
  std::unique_ptr<TConn> C;
};
