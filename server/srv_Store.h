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

class TScoreStore {
public:
  virtual ~TScoreStore() = default;
  // The best ten of a game type (fewer while the table is not full).
  virtual bool TopTen(TGameType GameType, std::vector<TScoreLine>& Table, std::string& Error) = 0;
  // Keeps one submission and gives the table after it, and whether the
  // submission is in it.
  virtual bool Add(TGameType GameType, const std::string& Name, int32_t Score, std::vector<TScoreLine>& Table,
                   bool& Added, std::string& Error) = 0;
  // True while the store answers.
  virtual bool Healthy(std::string& Error) = 0;
};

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
