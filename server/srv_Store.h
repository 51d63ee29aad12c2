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

// Where an entry stands with its recording. A verdict, once given, stays.
enum TVerifyState : int32_t { vsNone = 0, vsPending = 1, vsVerified = 2, vsRefused = 3 };

// A pending recording a worker has claimed.
struct TVerifyJob {
  int64_t Id = 0;
  TGameType GameType;
  std::string Name;
  int32_t Score = 0;
  std::string Recording;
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
};

// A recording is kept only for an add from the same address at most this long ago.
constexpr int32_t AttachWindowSeconds = 600;

class TScoreStore {
public:
  virtual ~TScoreStore() = default;
  // The best ten of a game type (fewer while the table is not full); only
  // verified entries when VerifiedOnly.
  virtual bool TopTen(TGameType GameType, bool VerifiedOnly, std::vector<TScoreLine>& Table, std::string& Error) = 0;
  // Keeps one submission and gives the table after it, and whether the
  // submission is in it. Under VerifiedOnly the table lists verified entries
  // and Added says whether the submission would rank in the best ten among
  // the verified and pending entries once its recording is verified.
  virtual bool Add(TGameType GameType, const std::string& Name, int32_t Score, const std::string& Address,
                   bool VerifiedOnly, std::vector<TScoreLine>& Table, bool& Added, std::string& Error) = 0;
  // Keeps Recording for the latest entry without one that the address added
  // with this game type, name and score within AttachWindowSeconds; it
  // then waits for verification. Found is false when there is none.
  virtual bool AttachRecording(TGameType GameType, const std::string& Name, int32_t Score, const std::string& Address,
                               const std::string& Recording, bool& Found, std::string& Error) = 0;
  // The recording behind place 1..10 of the table as TopTen lists it; Found
  // false when the place is empty or its entry has none.
  virtual bool FetchRecording(TGameType GameType, int32_t Place, bool VerifiedOnly, TScoreLine& Line,
                              std::string& Recording, bool& Found, std::string& Error) = 0;
  // Claims the oldest pending recording whose lease is free or expired, for
  // LeaseSeconds and LeasePerByte seconds for each byte of the recording.
  // Found is false when none waits.
  virtual bool ClaimJob(const std::string& Worker, int32_t LeaseSeconds, double LeasePerByte, TVerifyJob& Job,
                        bool& Found, std::string& Error) = 0;
  // The verdict on a claimed job. Nothing changes when the lease passed to
  // another worker meanwhile, or a verdict is already given.
  virtual bool FinishJob(int64_t Id, const std::string& Worker, bool Verified, const std::string& Reason,
                         std::string& Error) = 0;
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
