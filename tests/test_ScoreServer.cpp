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
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <sys/wait.h>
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


// The server as an attacker meets it, on SQLite (the store plays no part in
// what a request may take).
class ScoredUnderAttack : public TempDirTest {
protected:
  void TearDown() override {
    if (Server.Pid > 0)
      StopScored(Server, SIGKILL);
    TempDirTest::TearDown();
  }
  void Start(std::vector<std::string> Args = {}) {
    Args.insert(Args.end(), {"--db", "scores.db"});
    std::string Log;
    ASSERT_TRUE(StartScored(Dir.string(), Args, Server, Log)) << Log;
  }
  TScoredProcess Server;
};

double MsSince(std::chrono::steady_clock::time_point T) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - T).count();
}

// 64 clients on 64 addresses each send their request a byte a second: each
// is cut off with 408 at the head's deadline (5 s), and meanwhile downloads
// from another address are answered at once.
TEST_F(ScoredUnderAttack, TricklingClientsStarveNothing) {
  Start({"--adds-per-minute", "0", "--fetches-per-minute", "0"});
  for (int I = 1; I <= 10; ++I)
    ASSERT_TRUE(ReadLikeGame(GameGet(Server.Port, "/scores", AddQuery("0_3", "P" + std::to_string(I), "100"))).Ok);
  constexpr int Clients = 64;
  const std::string Request = "GET /scores?" + DownloadQuery("0_3") + " HTTP/1.1\r\nHost: 127.0.0.1:80\r\n\r\n";
  struct TTrickle {
    int Fd = -1;
    size_t Sent = 0;
    std::string Reply;
    double EndedMs = -1; // when the server closed, from the connection
  };
  std::vector<TTrickle> Trickles(Clients);
  const auto Began = std::chrono::steady_clock::now();
  for (int I = 0; I < Clients; ++I) {
    Trickles[I].Fd = ConnectFrom(Server.Port, "127.0.0." + std::to_string(I + 2));
    ASSERT_GE(Trickles[I].Fd, 0) << I;
  }
  std::atomic<bool> Trickling{true};
  std::thread Sender([&] {
    // One byte each a second; replies read as they come.
    auto NextByte = std::chrono::steady_clock::now();
    while (MsSince(Began) < 9000) {
      if (std::chrono::steady_clock::now() >= NextByte) {
        for (TTrickle& T : Trickles)
          if (T.EndedMs < 0 && T.Sent < Request.size() && send(T.Fd, Request.data() + T.Sent, 1, MSG_NOSIGNAL) == 1)
            ++T.Sent;
        NextByte += std::chrono::seconds(1);
      }
      std::vector<pollfd> Polls;
      for (TTrickle& T : Trickles)
        Polls.push_back({T.Fd, static_cast<short>(T.EndedMs < 0 ? POLLIN : 0), 0});
      poll(Polls.data(), Polls.size(), 20);
      bool Open = false;
      for (size_t I = 0; I < Polls.size(); ++I) {
        TTrickle& T = Trickles[I];
        if (Polls[I].revents & (POLLIN | POLLHUP | POLLERR)) {
          char Buf[4096];
          const ssize_t N = recv(T.Fd, Buf, sizeof Buf, MSG_DONTWAIT);
          if (N > 0)
            T.Reply.append(Buf, static_cast<size_t>(N));
          else if (N == 0 || (errno != EAGAIN && errno != EINTR))
            T.EndedMs = MsSince(Began);
        }
        Open = Open || T.EndedMs < 0;
      }
      if (!Open)
        break;
    }
    Trickling = false;
  });

  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::vector<double> Latency;
  while (Trickling && MsSince(Began) < 4500) {
    const auto T = std::chrono::steady_clock::now();
    const TGameReply R = ReadLikeGame(ExchangeFrom(Server.Port, "127.0.0.1", Request));
    Latency.push_back(MsSince(T));
    ASSERT_TRUE(R.Ok);
    ASSERT_EQ(R.Names[0], "P1");
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  Sender.join();
  ASSERT_GE(Latency.size(), 20u);
  std::sort(Latency.begin(), Latency.end());
  EXPECT_LT(Latency[Latency.size() / 2], 100.0) << "median download in ms";
  EXPECT_LT(Latency.back(), 1000.0) << "slowest download in ms";
  for (const TTrickle& T : Trickles) {
    close(T.Fd);
    EXPECT_EQ(ReadLikeGame(T.Reply).Status, 408) << T.Reply.substr(0, 60);
    EXPECT_GT(T.EndedMs, 4500) << "cut off before the deadline";
    EXPECT_LT(T.EndedMs, 7000) << "not cut off at the deadline";
  }
}

// Sends a body in chunks of 64 KB up to Total bytes, stopping as soon as
// the server answers; the reply, read until the server closes.
std::string ChunkedUpload(int Port, const std::string& Query, size_t Total, size_t& Sent) {
  const int Fd = ConnectLoopback(Port);
  if (Fd < 0)
    return "";
  std::string Out = "POST /scores?" + Query +
                    " HTTP/1.1\r\nHost: h\r\nContent-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string Chunk = "10000\r\n" + std::string(0x10000, 'r') + "\r\n";
  size_t Queued = 0, Done = 0;
  Sent = 0;
  std::string Reply;
  for (;;) {
    if (Done == Out.size() && Queued < Total) {
      Out = Chunk;
      Done = 0;
      Queued += 0x10000;
      if (Queued >= Total)
        Out += "0\r\n\r\n";
    }
    pollfd P{Fd, static_cast<short>(POLLIN | (Done < Out.size() ? POLLOUT : 0)), 0};
    if (poll(&P, 1, 5000) <= 0)
      break;
    if (P.revents & (POLLIN | POLLHUP | POLLERR))
      break; // answered: stop sending
    const ssize_t N = send(Fd, Out.data() + Done, Out.size() - Done, MSG_NOSIGNAL);
    if (N <= 0)
      break;
    Done += static_cast<size_t>(N);
    Sent += static_cast<size_t>(N);
  }
  char Buf[4096];
  for (ssize_t N; (N = recv(Fd, Buf, sizeof Buf, 0)) > 0;)
    Reply.append(Buf, static_cast<size_t>(N));
  close(Fd);
  return Reply;
}

// Chunked bodies past 2 MiB: 413 while they still arrive, nothing stored,
// and the entry still takes its real recording afterwards.
TEST_F(ScoredUnderAttack, RefusesChunkedBodiesPastTheLimit) {
  Start({"--adds-per-minute", "0"});
  ASSERT_EQ(ReadLikeGame(GameGet(Server.Port, "/scores", AddQuery("0_4", "ANNE", "500"))).Added, "Yes");
  const std::string Upload = "mode=replay&key=" + K + "&gametype=0_4&name=ANNE&score=500";
  for (const size_t Size : {size_t(3) << 20, size_t(20) << 20}) {
    SCOPED_TRACE(Size);
    size_t Sent = 0;
    const std::string Reply = ChunkedUpload(Server.Port, Upload, Size, Sent);
    EXPECT_EQ(ReadLikeGame(Reply).Status, 413) << Reply.substr(0, 80);
    if (Size > (size_t(8) << 20)) { // beyond what socket buffers hold
      EXPECT_LT(Sent, Size) << "the server read the whole body";
    }
  }
  EXPECT_LT(std::filesystem::file_size("scores.db") + std::filesystem::file_size("scores.db-wal"), 1u << 20);
  const std::string Small = "POST /scores?" + Upload +
                            " HTTP/1.1\r\nHost: h\r\nContent-Type: application/octet-stream\r\nContent-Length: 5\r\n\r\nWYRD!";
  // The server answers on: a small upload is judged by its token (none here,
  // since this server verifies nothing), not turned away as a big one.
  const std::string Attached = RawExchange(Server.Port, Small);
  EXPECT_EQ(ReadLikeGame(Attached).Status, 403) << Attached.substr(0, 200);
}

// Heads past their limits get their status, and the server goes on.
TEST_F(ScoredUnderAttack, RefusesOversizedHeads) {
  Start();
  const std::string Line = "GET /scores?" + DownloadQuery("0_1") + " HTTP/1.1\r\nHost: h:80\r\n";
  std::string Many;
  for (int I = 0; I < 100; ++I)
    Many += "X-H" + std::to_string(I) + ": 1\r\n";
  struct TCase {
    const char* What;
    std::string Request;
    int Status;
  };
  for (const TCase& C : std::vector<TCase>{
           {"100 headers", Line + Many + "\r\n", 431},
           {"a 20 KB header", Line + "Cookie: " + std::string(20000, 'c') + "\r\n\r\n", 431},
           {"a head that never ends", Line + std::string(100000, 'h'), 431},
           {"a 10 MB Content-Length", "POST /scores?x HTTP/1.1\r\nContent-Length: 10485760\r\n\r\n", 413},
       }) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(ReadLikeGame(RawExchange(Server.Port, C.Request)).Status, C.Status);
  }
  EXPECT_TRUE(ReadLikeGame(GameGet(Server.Port, "/scores", DownloadQuery("0_1"))).Ok);
}

// Behind a trusted proxy its X-Forwarded-For names the client; from anyone
// else it is ignored. An IPv6 /64 is one client, and an IPv4-mapped address
// is the IPv4 one.
TEST_F(ScoredUnderAttack, BelievesForwardingOnlyFromTrustedProxies) {
  Start({"--adds-per-minute", "2", "--trusted-proxy", "127.0.0.1"});
  struct TStep {
    const char* From;
    const char* Forwarded;
    int Status;
  };
  const std::vector<TStep> Steps = {
      {"127.0.0.1", "2001:db8:1:2::1", 200},
      {"127.0.0.1", "2001:db8:1:2::ffff", 200},
      {"127.0.0.1", "2001:db8:1:2:abcd::9", 429}, // the same /64
      {"127.0.0.1", "2001:db8:1:3::1", 200},      // the next one
      {"127.0.0.1", "198.51.100.7", 200},
      {"127.0.0.1", "::ffff:198.51.100.7", 200},
      {"127.0.0.1", "198.51.100.7", 429},
      {"127.0.0.1", "203.0.113.1, 198.51.100.9", 200}, // the right-most is the client
      {"127.0.0.1", "198.51.100.9", 200},
      {"127.0.0.1", "203.0.113.1, 198.51.100.9", 429},
      {"127.0.0.2", "203.0.113.21", 200}, // forged: the peer counts
      {"127.0.0.2", "203.0.113.22", 200},
      {"127.0.0.2", "203.0.113.23", 429},
  };
  int N = 0;
  for (const TStep& S : Steps) {
    SCOPED_TRACE(std::string(S.From) + " for " + S.Forwarded);
    const std::string Request = "GET /scores?" + AddQuery("0_6", "F" + std::to_string(N++), "10") +
                                " HTTP/1.1\r\nHost: h:80\r\nX-Forwarded-For: " + S.Forwarded + "\r\n\r\n";
    EXPECT_EQ(ReadLikeGame(ExchangeFrom(Server.Port, S.From, Request)).Status, S.Status);
  }
  ASSERT_EQ(StopScored(Server, SIGTERM), 0);
  const std::string Log = ReadFile("access.log");
  EXPECT_NE(Log.find("addr=2001:db8:1:2::ffff "), std::string::npos);
  EXPECT_NE(Log.find("addr=198.51.100.9 "), std::string::npos);
  EXPECT_NE(Log.find("addr=127.0.0.2 "), std::string::npos);
  EXPECT_EQ(Log.find("addr=203.0.113."), std::string::npos) << Log;
}

// The admin tool refuses a client as the server groups it: an IPv6 address
// stands for its /64, so its neighbours are turned away too and the next
// /64 is not; something that is no address is refused with a usage error.
TEST_F(ScoredUnderAttack, AdminRefusesAnAddressByItsGroup) {
  Start({"--adds-per-minute", "0", "--trusted-proxy", "127.0.0.1"});
  const auto Admin = [](const std::string& Args) {
    const int Status = std::system((std::string(WYRD_SCORESADMIN) + " --db scores.db " + Args + " >admin.out 2>&1").c_str());
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  };
  ASSERT_EQ(Admin("refuse 2001:db8:1:2::5"), 0) << ReadFile("admin.out");
  EXPECT_NE(ReadFile("admin.out").find("2001:db8:1:2::/64"), std::string::npos) << ReadFile("admin.out");
  ASSERT_EQ(Admin("refuse ::ffff:198.51.100.7"), 0) << ReadFile("admin.out");
  EXPECT_EQ(Admin("refuse 'x; rm -rf /'"), 64);
  struct TStep {
    const char* Forwarded;
    int Status;
  };
  int N = 0;
  for (const TStep& S : std::vector<TStep>{{"2001:db8:1:2::1", 403},
                                           {"2001:db8:1:2:ffff::9", 403},
                                           {"2001:db8:1:3::1", 200},
                                           {"198.51.100.7", 403},
                                           {"198.51.100.8", 200}}) {
    SCOPED_TRACE(S.Forwarded);
    const std::string Request = "GET /scores?" + AddQuery("0_6", "R" + std::to_string(N++), "10") +
                                " HTTP/1.1\r\nHost: h:80\r\nX-Forwarded-For: " + S.Forwarded + "\r\n\r\n";
    EXPECT_EQ(ReadLikeGame(ExchangeFrom(Server.Port, "127.0.0.1", Request)).Status, S.Status);
  }
}

// One address holds at most 16 connections; beyond, 429 at once, while
// other addresses are served.
TEST_F(ScoredUnderAttack, CapsConnectionsPerAddress) {
  Start();
  std::vector<int> Held;
  for (int I = 0; I < 16; ++I) {
    Held.push_back(ConnectFrom(Server.Port, "127.0.0.90"));
    ASSERT_GE(Held.back(), 0);
    send(Held.back(), "G", 1, MSG_NOSIGNAL);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100)); // all taken
  const auto T = std::chrono::steady_clock::now();
  const std::string Over = ExchangeFrom(Server.Port, "127.0.0.90", "GET /scores?" + DownloadQuery("0_2") + " HTTP/1.1\r\n\r\n");
  EXPECT_EQ(ReadLikeGame(Over).Status, 429) << Over.substr(0, 60);
  EXPECT_LT(MsSince(T), 1000);
  EXPECT_TRUE(ReadLikeGame(ExchangeFrom(Server.Port, "127.0.0.91", "GET /scores?" + DownloadQuery("0_2") + " HTTP/1.1\r\n\r\n")).Ok);
  for (int Fd : Held)
    close(Fd);
  std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the server has seen them go
  EXPECT_TRUE(ReadLikeGame(ExchangeFrom(Server.Port, "127.0.0.90", "GET /scores?" + DownloadQuery("0_2") + " HTTP/1.1\r\n\r\n")).Ok);
}


// Listening on "::" takes IPv4 and IPv6 alike: an IPv4 client is its IPv4
// address (not "::ffff:..."), an IPv6 one counts by its /64.
TEST_F(ScoredUnderAttack, ListensOnIPv6AndIPv4) {
  const int Probe = socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 A{};
  A.sin6_family = AF_INET6;
  A.sin6_addr = in6addr_loopback;
  const bool Have6 = Probe >= 0 && bind(Probe, reinterpret_cast<sockaddr*>(&A), sizeof A) == 0;
  if (Probe >= 0)
    close(Probe);
  if (!Have6)
    GTEST_SKIP() << "no IPv6 loopback here";
  Start({"--listen", "::", "--adds-per-minute", "1"});
  auto Add6 = [this](const std::string& Name) {
    const int Fd = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 To{};
    To.sin6_family = AF_INET6;
    To.sin6_addr = in6addr_loopback;
    To.sin6_port = htons(static_cast<uint16_t>(Server.Port));
    std::string Reply;
    if (connect(Fd, reinterpret_cast<sockaddr*>(&To), sizeof To) == 0) {
      const std::string R = "GET /scores?" + AddQuery("0_8", Name, "5") + " HTTP/1.1\r\nHost: h:80\r\n\r\n";
      send(Fd, R.data(), R.size(), MSG_NOSIGNAL);
      char Buf[4096];
      for (ssize_t N; (N = recv(Fd, Buf, sizeof Buf, 0)) > 0;)
        Reply.append(Buf, static_cast<size_t>(N));
    }
    close(Fd);
    return ReadLikeGame(Reply).Status;
  };
  EXPECT_EQ(Add6("SIX"), 200);
  EXPECT_EQ(Add6("SIXAGAIN"), 429);
  EXPECT_EQ(ReadLikeGame(GameGet(Server.Port, "/scores", AddQuery("0_8", "FOUR", "5"))).Status, 200);
  ASSERT_EQ(StopScored(Server, SIGTERM), 0);
  const std::string Log = ReadFile("access.log");
  EXPECT_NE(Log.find("addr=::1 "), std::string::npos) << Log;
  EXPECT_NE(Log.find("addr=127.0.0.1 "), std::string::npos) << Log;
}

} // namespace
