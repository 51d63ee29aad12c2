// wyrd-scored as a separate process on a free loopback port, spoken to with
// the game's own request bytes, on each store: SQLite and a private
// PostgreSQL server.
#include "game/unt_GameGlobals.h"
#include "scores/unt_PHPScore.h"
#include "scores/wrp_Network.h"
#include "tests/ScoreServerSupport.h"
#include "tests/TestSupport.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string K = GameKey;

std::string DownloadQuery(const std::string& GameType) { return "mode=download&key=" + K + "&gametype=" + GameType; }

// The game escapes spaces in names as byte 127 and nothing else.
std::string AddQuery(const std::string& GameType, std::string Name, const std::string& Score) {
  for (char& C : Name)
    if (C == ' ')
      C = 127;
  return "mode=add&key=" + K + "&gametype=" + GameType + "&name=" + Name + "&score=" + Score;
}

class ScoreServer : public TStoreTest {
protected:
  void TearDown() override {
    for (TScoredProcess* P : {&Server, &Second})
      if (P->Pid > 0)
        StopScored(*P, SIGKILL);
    TStoreTest::TearDown();
  }

  void Start(TScoredProcess& P, std::vector<std::string> Args = {}) {
    Args.insert(Args.end(), {"--db", Db(), "--adds-per-minute", "0"});
    std::string Log;
    ASSERT_TRUE(StartScored(Dir.string(), Args, P, Log)) << Log;
  }

  TGameReply Get(const std::string& Query, const TScoredProcess& P) {
    return ReadLikeGame(GameGet(P.Port, "/scores", Query));
  }
  TGameReply Get(const std::string& Query) { return Get(Query, Server); }

  TScoredProcess Server, Second;
};

// The game's own client, step after step on one server: the table each
// download or add hands the game.
TEST_P(ScoreServer, AnswersTheGamesClient) {
  Start(Server);
  ResetShellGlobals();
  ASSERT_TRUE(NetInit(2));
  Settings.ScoreServerEnabled = true;
  Settings.ScoreServerTimeout = 5000;
  setenv("WYRD_SCORE_PORT", std::to_string(Server.Port).c_str(), 1);
  struct TStep {
    const char* What;
    const char* GameType;
    std::optional<std::pair<std::string, std::string>> Add; // name and score; none: a download
    std::vector<std::pair<std::string, std::string>> Top;    // first places expected; the rest empty and 0
  };
  const std::vector<TStep> Steps = {
      {"an empty table", "0_0", std::nullopt, {}},
      {"the last level of the last mode, empty", "2_31", std::nullopt, {}},
      {"a name with a space", "0_3", {{"TOM HOOD", "1200"}}, {{"TOM HOOD", "1200"}}},
      {"a higher score goes first", "0_3", {{"ANNE", "1500"}}, {{"ANNE", "1500"}, {"TOM HOOD", "1200"}}},
      {"a tie ranks after the earlier entry", "0_3", {{"BOB", "1200"}},
       {{"ANNE", "1500"}, {"TOM HOOD", "1200"}, {"BOB", "1200"}}},
      {"the download sees the same table", "0_3", std::nullopt,
       {{"ANNE", "1500"}, {"TOM HOOD", "1200"}, {"BOB", "1200"}}},
      {"other levels are untouched", "0_4", std::nullopt, {}},
      {"an empty name is a name", "2_31", {{"", "7"}}, {{"", "7"}}},
      {"ten letters are kept whole", "2_31", {{"ABCDEFGHIJ", "2147483647"}}, {{"ABCDEFGHIJ", "2147483647"}, {"", "7"}}},
      {"a score of 0 enters an empty table", "1_0", {{"ZERO", "0"}}, {{"ZERO", "0"}}},
      {"the first level of the last mode", "2_0", {{"EDGE", "83456"}}, {{"EDGE", "83456"}}},
      {"the last level of the first mode", "0_31", {{"Mixed Case", "5"}}, {{"Mixed Case", "5"}}},
  };
  for (const TStep& S : Steps) {
    SCOPED_TRACE(S.What);
    TScoresTable T;
    const bool Ok = S.Add ? ScoresAdd("127.0.0.1", "/scores", S.GameType, S.Add->first, S.Add->second, T)
                          : ScoresDownload("127.0.0.1", "/scores", S.GameType, T);
    ASSERT_TRUE(Ok);
    for (size_t I = 0; I < T.size(); ++I) {
      EXPECT_EQ(T[I].Name, I < S.Top.size() ? S.Top[I].first : "") << "place " << I + 1;
      EXPECT_EQ(T[I].Score, I < S.Top.size() ? S.Top[I].second : "0") << "place " << I + 1;
    }
  }
  // A name the server refuses fails the exchange as the game expects, and
  // leaves the game's table as it was.
  TScoresTable Kept;
  Kept[0].Name = "KEPT";
  EXPECT_FALSE(ScoresAdd("127.0.0.1", "/scores", "0_3", "TOO LONG NAME", "1", Kept));
  EXPECT_EQ(Kept[0].Name, "KEPT");
  NetQuit();
  unsetenv("WYRD_SCORE_PORT");
}

// The Added marker, which the game reads but does not act on, and health.
TEST_P(ScoreServer, MarksWhetherAnAddEnteredTheTable) {
  Start(Server);
  EXPECT_EQ(Get(DownloadQuery("2_0")).Added, "");
  // A full table: only a result above the tenth enters; the tenth drops out.
  for (int I = 1; I <= 9; ++I)
    ASSERT_EQ(Get(AddQuery("2_0", "P" + std::to_string(I), std::to_string(I * 100))).Added, "Yes");
  EXPECT_EQ(Get(AddQuery("2_0", "TENTH", "50")).Added, "Yes");
  EXPECT_EQ(Get(AddQuery("2_0", "EQUAL", "50")).Added, "No");
  EXPECT_EQ(Get(AddQuery("2_0", "BELOW", "49")).Added, "No");
  const TGameReply Full = Get(AddQuery("2_0", "NEWTOP", "1000"));
  EXPECT_EQ(Full.Added, "Yes");
  EXPECT_EQ(Full.Names[0], "NEWTOP");
  EXPECT_EQ(Full.Names[9], "P1");
  EXPECT_EQ(Full.Scores[9], "100");

  const std::string Health = GameGet(Server.Port, "/scores", "mode=health");
  EXPECT_EQ(Health.substr(0, 15), "HTTP/1.1 200 OK");
}

// Each bad request gets its 4xx and a message, and none of them changes a table.
TEST_P(ScoreServer, RefusesBadRequestsAndChangesNothing) {
  Start(Server);
  const std::string Add = "mode=add&key=" + K + "&gametype=0_5&";
  struct TCase {
    const char* What;
    std::string Request; // whole request, or a query when it starts with "mode" / "?"
    int Status;
  };
  const std::vector<TCase> Cases = {
      {"no key", "mode=add&gametype=0_5&name=A&score=1", 403},
      {"wrong key", "mode=add&key=00000000000000000000000000000000&gametype=0_5&name=A&score=1", 403},
      {"key in capitals", "mode=add&key=5E0C7A91F3D24B68A0E1C9D7342F6B85&gametype=0_5&name=A&score=1", 403},
      {"unknown mode", "mode=delete&key=" + K + "&gametype=0_5", 400},
      {"no mode", "key=" + K + "&gametype=0_5", 400},
      {"mode 3", "mode=download&key=" + K + "&gametype=3_0", 400},
      {"level 32", "mode=download&key=" + K + "&gametype=0_32", 400},
      {"leading zero in the level", "mode=download&key=" + K + "&gametype=0_05", 400},
      {"negative mode", "mode=download&key=" + K + "&gametype=-0_5", 400},
      {"no level", "mode=download&key=" + K + "&gametype=0_", 400},
      {"no game type", "mode=download&key=" + K, 400},
      {"eleven letters", Add + "name=ABCDEFGHIJK&score=1", 400},
      {"a backslash", Add + "name=A%5CB&score=1", 400},
      {"a quote", Add + "name=A'B&score=1", 400},
      {"a byte above 127", Add + "name=A\xC3\xA9&score=1", 400},
      {"no name", Add + "score=1", 400},
      {"negative score", Add + "name=A&score=-1", 400},
      {"score over the largest", Add + "name=A&score=2147483648", 400},
      {"score with letters", Add + "name=A&score=12a", 400},
      {"score with a sign", Add + "name=A&score=%2B5", 400},
      {"empty score", Add + "name=A&score=", 400},
      {"huge score", Add + "name=A&score=99999999999999999999999", 400},
      {"no score", Add + "name=A", 400},
      {"a parameter twice", Add + "name=A&score=1&score=2", 400},
      {"a broken escape", Add + "name=A%G1&score=1", 400},
      {"query over 2 KB", Add + "name=A&score=1&pad=" + std::string(3000, 'x'), 414},
      {"request line over 8 KB", Add + "name=A&score=1&pad=" + std::string(9000, 'x'), 414},
      {"another path", "GET /other?" + Add + "name=A&score=1 HTTP/1.1\r\nHost: h:80\r\n\r\n", 404},
      {"POST", "POST /scores?" + Add + "name=A&score=1 HTTP/1.1\r\nHost: h:80\r\nContent-Length: 0\r\n\r\n", 405},
      {"not HTTP at all", "\x01\x02garbage\r\n\r\n", 400},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    const bool Query = C.Request.starts_with("mode") || C.Request.starts_with("key");
    const std::string Reply = Query ? GameGet(Server.Port, "/scores", C.Request) : RawExchange(Server.Port, C.Request);
    const TGameReply R = ReadLikeGame(Reply);
    EXPECT_EQ(R.Status, C.Status) << Reply.substr(0, 80);
    EXPECT_FALSE(R.Ok);
    // A message in the body says what was wrong.
    const size_t Body = Reply.find("\r\n\r\n");
    ASSERT_NE(Body, std::string::npos);
    EXPECT_GT(Reply.size(), Body + 5);
  }
  const TGameReply After = Get(DownloadQuery("0_5"));
  ASSERT_TRUE(After.Ok);
  EXPECT_EQ(After.Names[0], "");
  EXPECT_EQ(After.Scores[0], "0");

  // One access-log line per request, and the key in none of them.
  ASSERT_EQ(StopScored(Server, SIGTERM), 0);
  const std::string Log = ReadFile("access.log");
  EXPECT_EQ(std::count(Log.begin(), Log.end(), '\n'), static_cast<long>(Cases.size() + 1));
  EXPECT_EQ(Log.find(K), std::string::npos);
  EXPECT_EQ(Log.find("5E0C7A91"), std::string::npos);
  EXPECT_NE(Log.find("status=403"), std::string::npos);
}

// More adds in a minute than allowed from one address: 429, nothing stored,
// downloads still answered.
TEST_P(ScoreServer, LimitsAddsPerAddress) {
  std::string Log;
  ASSERT_TRUE(StartScored(Dir.string(), {"--db", Db(), "--adds-per-minute", "3"}, Server, Log)) << Log;
  for (int I = 0; I < 3; ++I)
    ASSERT_TRUE(Get(AddQuery("1_7", "R" + std::to_string(I), "10")).Ok);
  const std::string Refused = GameGet(Server.Port, "/scores", AddQuery("1_7", "R3", "99"));
  EXPECT_EQ(ReadLikeGame(Refused).Status, 429);
  EXPECT_NE(Refused.find("Retry-After: 60"), std::string::npos);
  const TGameReply Table = Get(DownloadQuery("1_7"));
  ASSERT_TRUE(Table.Ok);
  EXPECT_EQ(Table.Names[0], "R0");
  EXPECT_EQ(Table.Names[2], "R2");
  EXPECT_EQ(Table.Names[3], "");
}

// Adds from several clients at once, the server killed with SIGKILL in the
// middle, then restarted on the same store: every acknowledged add is there.
TEST_P(ScoreServer, KeepsEveryAcknowledgedAddThroughKill9) {
  Start(Server);
  // Spread over all 96 game types, at most ten each, so every add stays visible in a table.
  constexpr int MaxAdds = 900;
  std::atomic<int> Next{0};
  std::atomic<bool> Killed{false};
  std::mutex Lock;
  std::map<std::string, std::set<std::pair<std::string, std::string>>> Acked;
  std::atomic<int> AckCount{0};
  auto Client = [&] {
    for (int I; (I = Next++) < MaxAdds;) {
      const std::string GameType = std::to_string(I % 3) + "_" + std::to_string(I / 3 % 32);
      const std::string Name = "D" + std::to_string(I), Score = std::to_string(I);
      const TGameReply R = Get(AddQuery(GameType, Name, Score));
      if (!R.Ok)
        break; // the server is gone
      std::lock_guard<std::mutex> G(Lock);
      Acked[GameType].insert({Name, Score});
      ++AckCount;
    }
  };
  std::vector<std::thread> Clients;
  for (int C = 0; C < 4; ++C)
    Clients.emplace_back(Client);
  while (AckCount < 200 && Next < MaxAdds)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(StopScored(Server, SIGKILL), 128 + SIGKILL);
  for (std::thread& T : Clients)
    T.join();
  ASSERT_GE(AckCount, 200);

  Start(Server);
  int Found = 0;
  for (const auto& [GameType, Entries] : Acked) {
    const TGameReply R = Get(DownloadQuery(GameType));
    ASSERT_TRUE(R.Ok);
    std::set<std::pair<std::string, std::string>> Table;
    for (int I = 0; I < 10; ++I)
      Table.insert({R.Names[I], R.Scores[I]});
    for (const auto& E : Entries) {
      EXPECT_TRUE(Table.count(E)) << GameType << " lost " << E.first;
      Found += static_cast<int>(Table.count(E));
    }
  }
  EXPECT_EQ(Found, AckCount.load());
}

// Two servers on one store: adds through either, interleaved and at once,
// and both answer the same table.
TEST_P(ScoreServer, TwoServersShareOneStore) {
  Start(Server);
  Start(Second);
  ASSERT_TRUE(Get(AddQuery("0_9", "FIRST", "300"), Server).Ok);
  ASSERT_TRUE(Get(AddQuery("0_9", "SECOND", "300"), Second).Ok);
  const TGameReply Third = Get(AddQuery("0_9", "THIRD", "500"), Server);
  ASSERT_TRUE(Third.Ok);
  EXPECT_EQ(Third.Names[0], "THIRD");
  EXPECT_EQ(Third.Names[1], "FIRST");
  EXPECT_EQ(Third.Names[2], "SECOND");

  // Forty adds at once through both, ten to each of four tables, equal
  // scores included: none lost, and both servers rank them the same.
  std::atomic<int> Next{0};
  auto Client = [&](const TScoredProcess* Via) {
    for (int I; (I = Next++) < 40;) {
      const TGameReply R =
          Get(AddQuery("1_" + std::to_string(10 + I % 4), "C" + std::to_string(I), std::to_string(1 + I % 3)), *Via);
      EXPECT_TRUE(R.Ok);
      EXPECT_EQ(R.Added, "Yes");
    }
  };
  std::vector<std::thread> Clients;
  for (int C = 0; C < 4; ++C)
    Clients.emplace_back(Client, C % 2 ? &Server : &Second);
  for (std::thread& T : Clients)
    T.join();
  for (int Table = 0; Table < 4; ++Table) {
    const std::string GameType = "1_" + std::to_string(10 + Table);
    const TGameReply A = Get(DownloadQuery(GameType), Server), B = Get(DownloadQuery(GameType), Second);
    ASSERT_TRUE(A.Ok && B.Ok);
    std::set<std::string> Names;
    for (int I = 0; I < 10; ++I) {
      EXPECT_EQ(A.Names[I], B.Names[I]);
      EXPECT_EQ(A.Scores[I], B.Scores[I]);
      const int Number = std::atoi(A.Names[I].c_str() + 1);
      EXPECT_EQ(Number % 4, Table) << A.Names[I];
      EXPECT_EQ(A.Scores[I], std::to_string(1 + Number % 3)) << A.Names[I];
      if (I > 0) {
        EXPECT_GE(A.Scores[I - 1], A.Scores[I]);
      }
      Names.insert(A.Names[I]);
    }
    EXPECT_EQ(Names.size(), 10u) << GameType;
  }
}

// SIGTERM while a request is half sent: the server still answers it, then
// stops with exit code 0.
TEST_P(ScoreServer, StopsGracefullyAfterRequestsInFlight) {
  Start(Server);
  const int Fd = ConnectLoopback(Server.Port);
  ASSERT_GE(Fd, 0);
  const std::string Request = "GET /scores?" + AddQuery("2_2", "LATE", "42") + " HTTP/1.1\r\nHost: h:80\r\n\r\n";
  send(Fd, Request.data(), 20, MSG_NOSIGNAL);
  std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the server has taken the connection
  kill(Server.Pid, SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  send(Fd, Request.data() + 20, Request.size() - 20, MSG_NOSIGNAL);
  std::string Reply;
  char Buf[4096];
  for (ssize_t N; (N = recv(Fd, Buf, sizeof Buf, 0)) > 0;)
    Reply.append(Buf, static_cast<size_t>(N));
  close(Fd);
  const TGameReply R = ReadLikeGame(Reply);
  EXPECT_TRUE(R.Ok);
  EXPECT_EQ(R.Names[0], "LATE");
  EXPECT_EQ(StopScored(Server, 0), 0);
  EXPECT_NE(ReadFile("err.log").find("stopped"), std::string::npos);
  // Nothing listens any more.
  EXPECT_EQ(GameGet(Server.Port, "/scores", DownloadQuery("2_2")), "");
}

INSTANTIATE_TEST_SUITE_P(Stores, ScoreServer, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& Info) { return std::string(Info.param); });

// The database lost under a running server: it says so (503, health
// included) without stopping, and serves again once the database is back.
class ScoreServerOnPostgres : public ScoreServer {};

TEST_P(ScoreServerOnPostgres, ReportsALostDatabaseAndRecovers) {
  Start(Server);
  ASSERT_TRUE(Get(AddQuery("0_1", "BEFORE", "10")).Ok);
  ASSERT_TRUE(Pg->Stop());
  for (const std::string& Query : {std::string("mode=health"), DownloadQuery("0_1"), AddQuery("0_1", "DURING", "20")})
    EXPECT_EQ(ReadLikeGame(GameGet(Server.Port, "/scores", Query)).Status, 503) << Query.substr(0, 14);
  ASSERT_TRUE(Pg->Start());
  EXPECT_EQ(ReadLikeGame(GameGet(Server.Port, "/scores", "mode=health")).Status, 200);
  const TGameReply Table = Get(DownloadQuery("0_1"));
  ASSERT_TRUE(Table.Ok);
  EXPECT_EQ(Table.Names[0], "BEFORE");
  EXPECT_EQ(Table.Names[1], "");
  EXPECT_TRUE(Get(AddQuery("0_1", "AFTER", "30")).Ok);
  EXPECT_NE(ReadFile("err.log").find("store:"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Stores, ScoreServerOnPostgres, ::testing::Values("postgresql"),
                         [](const auto& Info) { return std::string(Info.param); });

// Start-up failures end with a code a service manager can act on and a message.
TEST_F(TempDirTest, ScoredStartupFailuresHaveExitCodes) {
  TScoredProcess Holder;
  std::string Log;
  ASSERT_TRUE(StartScored(Dir.string(), {"--db", "held.db"}, Holder, Log)) << Log;
  struct TCase {
    const char* What;
    std::vector<std::string> Args;
    int Code;
    const char* Says;
  };
  const std::vector<TCase> Cases = {
      {"help", {"--help"}, 0, ""},
      {"unknown option", {"--colour", "red"}, 64, "unknown option --colour"},
      {"bad port", {"--port", "70000"}, 64, "--port"},
      {"missing value", {"--db"}, 64, "missing value"},
      {"bad path", {"--path", "scores"}, 64, "--path"},
      {"port taken", {"--db", "x.db", "--port", std::to_string(Holder.Port)}, 69, "cannot listen"},
      {"store folder missing", {"--db", "no/such/folder/x.db", "--port", "0"}, 74, "cannot open the score store"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(RunScored(Dir.string(), C.Args), C.Code);
    EXPECT_NE(ReadFile("err.log").find(C.Says), std::string::npos) << ReadFile("err.log");
    std::filesystem::remove("err.log");
  }
  StopScored(Holder, SIGTERM);
  const std::string Help = ReadFile("out.log");
  for (const char* Env : {"WYRD_SCORED_LISTEN", "WYRD_SCORED_PORT", "WYRD_SCORED_PATH", "WYRD_SCORED_DB",
                          "WYRD_SCORED_KEY", "WYRD_SCORED_ADDS_PER_MINUTE"})
    EXPECT_NE(Help.find(Env), std::string::npos) << Env;
}

} // namespace
