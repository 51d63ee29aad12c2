// Helpers for the score-server tests: a wyrd-scored child process on a free
// loopback port, the game's exact request bytes over a plain socket, the
// game's way of reading a reply, and a private PostgreSQL server.
#pragma once

#include "tests/TestSupport.h"

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

constexpr const char* GameKey = "5e0c7a91f3d24b68a0e1c9d7342f6b85";

struct TScoredProcess {
  pid_t Pid = -1;
  int Port = 0;
  std::string Dir; // where its access.log and err.log go
};

// Starts wyrd-scored with Args (plus --port 0) in Dir and waits until it
// listens. False with the error log's text when it ended instead.
bool StartScored(const std::string& Dir, const std::vector<std::string>& Args, TScoredProcess& P, std::string& Log);
// Sends a signal and waits for the exit; the exit code, or 128 + signal.
int StopScored(TScoredProcess& P, int Signal);
// Runs wyrd-scored to its end (for option errors); its exit code.
int RunScored(const std::string& Dir, const std::vector<std::string>& Args);

// The game's request for Path?Query, exactly its bytes, read until the
// server closes. Empty when no connection or nothing within 5 s.
std::string GameGet(int Port, const std::string& Path, const std::string& Query);
// A connected socket to the loopback port (reads time out after 5 s), or -1.
int ConnectLoopback(int Port);
// Any raw bytes to the server, read until it closes.
std::string RawExchange(int Port, const std::string& Request);
// A socket bound to From (any address of 127/8 is this machine's) and
// connected to the loopback port (reads time out after 5 s), or -1.
int ConnectFrom(int Port, const std::string& From);
// RawExchange from the address From.
std::string ExchangeFrom(int Port, const std::string& From, const std::string& Request);

// A reply read the way the game reads it.
struct TGameReply {
  bool Ok = false; // a 2xx status with a reason phrase and the Final marker
  int Status = 0;
  std::string Names[10];
  std::string Scores[10];
  std::string Added; // "Yes", "No" or empty when absent
};
TGameReply ReadLikeGame(const std::string& Reply);

// A PostgreSQL server of its own in a temporary folder; stopped and removed
// on destruction. Url is empty and Why says why when it could not start.
struct TTestPostgres {
  TTestPostgres();
  ~TTestPostgres();
  // Stops the server ("fast": closing its sessions; "immediate": as a crash
  // would) and starts it again on the same port.
  bool Stop(const char* How = "fast");
  bool Start();

  std::string Url; // postgresql://postgres@127.0.0.1:PORT/wyrd
  std::string Why;
  std::string Dir;
  std::string Bin;
  std::string Port;
  bool AsPostgresUser = false;

private:
  int Run(std::vector<std::string> Argv); // as the postgres user when we are root
};

// A test run once per store ("sqlite", "postgresql"): the PostgreSQL server
// of its own when asked for, skipped when it cannot start (failed under
// WYRD_REQUIRE_POSTGRES=1).
class TStoreTest : public TempDirTest, public ::testing::WithParamInterface<const char*> {
protected:
  void SetUp() override;
  void TearDown() override;
  // The --db value of the store.
  std::string Db() const;

  std::unique_ptr<TTestPostgres> Pg;
};
