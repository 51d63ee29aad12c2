// The score server client: the HTTP exchange and the score protocol, against
// a loopback server of the test's own.
#include "tests/LoopbackServer.h"
#include "tests/TestSupport.h"

#include "game/unt_GameGlobals.h"
#include "scores/unt_HTTP.h"
#include "scores/unt_PHPScore.h"
#include "scores/wrp_Network.h"

#include <chrono>
#include <stdlib.h>

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

class ScoreClientTest : public TempDirTest {
protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ResetShellGlobals();
    unsetenv("WYRD_SCORE_KEY");
    unsetenv("WYRD_SCORE_PORT");
    ASSERT_TRUE(NetInit(2));
  }
  void TearDown() override {
    NetQuit();
    unsetenv("WYRD_SCORE_PORT");
    TempDirTest::TearDown();
  }
  // Internet scores on, talking to Server.
  void UseServer(const TLoopbackServer& Server, int32_t TimeoutMs = 2000) {
    Settings.ScoreServerEnabled = true;
    Settings.ScoreServerTimeout = TimeoutMs;
    setenv("WYRD_SCORE_PORT", Server.PortText().c_str(), 1);
  }
};

const std::vector<std::string> TenNames = {"ANN", "BOB", "CAT", "DAN", "EVE", "FAY", "GUS", "HAL", "IVY", "JO"};

// ---- IsDigits and the status line -----------------------------------------

TEST(HttpText, PortTextsAndStatusLines) {
  struct {
    const char* Text;
    bool Digits;
  } Ports[] = {{"80", true}, {"0080", true}, {" 80", false}, {"80 ", false}, {"", false},
               {" ", false}, {"8a", false},  {"\t", false},  {"-80", false}};
  for (const auto& P : Ports)
    EXPECT_EQ(IsDigits(P.Text), P.Digits) << "'" << P.Text << "'";

  struct {
    const char* Reply;
    bool OK;
  } Status[] = {
      {"HTTP/1.1 200 OK\r\n\r\n", true},
      {"HTTP/1.0 204 No Content\r\n", true},
      {"HTTP/1.1 404 Not Found\r\n\r\nFinal\\\\", false},
      {"HTTP/1.1 200\r\n\r\n", false}, // no reason phrase: the code has no blank to end it
      {"HTTP/1.1 500 OK\r\n", false},
      {"HTTP/1.1 200 OK", false}, // no line end at all
      {"HTTP/1.1\r\n", false},
      {"HTTP/1.1  200 OK\r\n", false}, // two blanks: the code is empty
      {"", false},
  };
  for (const auto& S : Status)
    EXPECT_EQ(HttpStatusOK(S.Reply), S.OK) << S.Reply;
}

// ---- The exchange ----------------------------------------------------------

TEST_F(ScoreClientTest, RequestIsExactlyTheGetLineAndTheHostLine) {
  TLoopbackServer Server(TLoopbackServer::Answer(HttpOk("hello")));
  std::string Reply;
  EXPECT_TRUE(HttpGet("127.0.0.1", Server.PortText(), "/s.php", "mode=x", 2000, Reply));
  EXPECT_EQ(Reply, HttpOk("hello"));
  ASSERT_EQ(Server.Requests().size(), 1u);
  EXPECT_EQ(Server.Requests()[0], "GET /s.php?mode=x HTTP/1.1\r\nHost: 127.0.0.1:" + Server.PortText() + "\r\n\r\n");
}

TEST_F(ScoreClientTest, StatusDecidesSuccessAndTheReplyIsHandedBackEitherWay) {
  struct {
    std::string Reply;
    bool OK;
  } Cases[] = {
      {"HTTP/1.1 200 OK\r\n\r\nbody", true},
      {"HTTP/1.1 404 Not Found\r\n\r\nmissing", false},
      {"HTTP/1.1 200\r\n\r\nbody", false},
  };
  for (const auto& C : Cases) {
    TLoopbackServer Server(TLoopbackServer::Answer(C.Reply));
    std::string Reply;
    EXPECT_EQ(HttpGet("127.0.0.1", Server.PortText(), "/s", "q", 2000, Reply), C.OK) << C.Reply;
    EXPECT_EQ(Reply, C.Reply);
  }
}

TEST_F(ScoreClientTest, LongReplyArrivesWholeChunkAfterChunk) {
  // Bytes that differ from their neighbours, so a repeated or stale buffer shows.
  std::string Body;
  for (int32_t I = 0; Body.size() < 3 * HttpRecvBufferSize + 500; ++I)
    Body += std::to_string(I) + ",";
  const std::string Full = HttpOk(Body);
  TLoopbackServer Server(TLoopbackServer::Answer(Full, 1500, 15));
  std::string Reply;
  EXPECT_TRUE(HttpGet("127.0.0.1", Server.PortText(), "/s", "q", 2000, Reply));
  EXPECT_EQ(Reply.size(), Full.size());
  EXPECT_TRUE(Reply == Full);
}

TEST_F(ScoreClientTest, RefusedBeforeAnyTraffic) {
  TLoopbackServer Server(TLoopbackServer::Answer(HttpOk("x")));
  const std::string P = Server.PortText();
  struct {
    const char* Why;
    std::string Host, Port, Path, Query;
  } Cases[] = {
      {"empty host", "", P, "/s", "q"},
      {"leading blank in port", "127.0.0.1", " " + P, "/s", "q"},
      {"empty port", "127.0.0.1", "", "/s", "q"},
      {"port out of range", "127.0.0.1", "99999", "/s", "q"},
      {"port 0", "127.0.0.1", "0", "/s", "q"},
      {"line break in path", "127.0.0.1", P, "/s\r\nX-Evil: 1", "q"},
      {"blank in host", "127.0.0.1 x", P, "/s", "q"},
      {"blank in query", "127.0.0.1", P, "/s", "a b"},
  };
  for (const auto& C : Cases) {
    std::string Reply = "stale";
    EXPECT_FALSE(HttpGet(C.Host, C.Port, C.Path, C.Query, 500, Reply)) << C.Why;
    EXPECT_EQ(Reply, "") << C.Why;
  }
  EXPECT_EQ(Server.Connections(), 0);
  // The same server, addressed properly, answers.
  std::string Reply;
  EXPECT_TRUE(HttpGet("127.0.0.1", P, "/s", "q", 2000, Reply));
}

TEST_F(ScoreClientTest, ClosedPortFails) {
  int32_t Port;
  {
    TLoopbackServer Gone(TLoopbackServer::Answer(""));
    Port = std::stoi(Gone.PortText());
  }
  std::string Reply;
  EXPECT_FALSE(HttpGet("127.0.0.1", std::to_string(Port), "/s", "q", 500, Reply));
}

// Servers that never finish: each exchange ends, fails, and hands back what came.
TEST_F(ScoreClientTest, StuckServersAreCutOff) {
  const int32_t Timeout = 300;
  struct {
    const char* Why;
    TLoopbackServer::THandler Handler;
    bool SomeReply;
    bool WaitsTimeout = false; // the client waits out the time-out for the first bytes
  } Cases[] = {
      {"accepts and never answers", [](TLoopbackServer& S, int Fd) { S.WaitForClientClose(Fd); }, false, true},
      {"closes without a byte", [](TLoopbackServer&, int) {}, false},
      {"stalls after the status line",
       [](TLoopbackServer& S, int Fd) {
         TLoopbackServer::SendAll(Fd, "HTTP/1.1 200 OK\r\n");
         S.WaitForClientClose(Fd);
       },
       true},
      {"drips a byte every 20 ms for ever",
       [](TLoopbackServer& S, int Fd) {
         TLoopbackServer::SendAll(Fd, "HTTP/1.1 200 OK\r\n\r\n");
         while (!S.Stopping() && TLoopbackServer::SendAll(Fd, "x"))
           std::this_thread::sleep_for(20ms);
       },
       true},
      {"floods without end",
       [](TLoopbackServer& S, int Fd) {
         const std::string Block = "HTTP/1.1 200 OK\r\n\r\n" + std::string(60000, 'y');
         while (!S.Stopping() && TLoopbackServer::SendAll(Fd, Block)) {
         }
       },
       true},
  };
  for (auto& C : Cases) {
    TLoopbackServer Server(C.Handler);
    std::string Reply;
    const TClock::time_point Start = TClock::now();
    EXPECT_FALSE(HttpGet("127.0.0.1", Server.PortText(), "/s", "q", Timeout, Reply)) << C.Why;
    const auto Took = TClock::now() - Start;
    EXPECT_EQ(!Reply.empty(), C.SomeReply) << C.Why;
    EXPECT_LE(Reply.size(), HttpMaxReplyBytes + HttpRecvBufferSize) << C.Why;
    // Never longer than the whole-exchange bound (with room for a busy machine).
    EXPECT_LT(Took, std::chrono::milliseconds(Timeout * HttpReplyTimeouts) + 5s) << C.Why;
    if (C.WaitsTimeout) {
      EXPECT_GE(Took, std::chrono::milliseconds(Timeout - 10)) << C.Why;
    }
  }
}

// ---- The score protocol ----------------------------------------------------

TEST_F(ScoreClientTest, QueriesAsSent) {
  TLoopbackServer Server(TLoopbackServer::Answer(HttpOk(ScoreTableBody(TenNames))));
  UseServer(Server);
  TScoresTable Scores;
  ASSERT_TRUE(ScoresDownload("127.0.0.1", "/scores", "1_0", Scores));
  ASSERT_TRUE(ScoresAdd("127.0.0.1", "/scores", "0_3", "TOM HOOD", "1200", Scores));
  setenv("WYRD_SCORE_KEY", "k", 1);
  ASSERT_TRUE(ScoresDownload("127.0.0.1", "/scores", "2_31", Scores));
  const std::string Host = " HTTP/1.1\r\nHost: 127.0.0.1:" + Server.PortText() + "\r\n\r\n";
  const std::vector<std::string> Want = {
      "GET /scores?mode=download&key=5e0c7a91f3d24b68a0e1c9d7342f6b85&gametype=1_0" + Host,
      "GET /scores?mode=add&key=5e0c7a91f3d24b68a0e1c9d7342f6b85&gametype=0_3&name=TOM\x7fHOOD&score=1200" + Host,
      "GET /scores?mode=download&key=k&gametype=2_31" + Host,
  };
  EXPECT_EQ(Server.Requests(), Want);
}

TEST_F(ScoreClientTest, NothingIsSentWithInternetScoresOff) {
  TLoopbackServer Server(TLoopbackServer::Answer(HttpOk(ScoreTableBody(TenNames))));
  UseServer(Server);
  Settings.ScoreServerEnabled = false;
  TScoresTable Scores;
  Scores[0].Name = "KEPT";
  EXPECT_FALSE(ScoresDownload("127.0.0.1", "/scores", "0_0", Scores));
  EXPECT_FALSE(ScoresAdd("127.0.0.1", "/scores", "0_0", "AL", "5", Scores));
  EXPECT_EQ(Server.Connections(), 0);
  EXPECT_EQ(Scores[0].Name, "KEPT");
}

TEST_F(ScoreClientTest, ReplyFillsTheTable) {
  std::vector<std::string> Names = TenNames;
  Names[2] = "TOM\x7fHOOD";
  TLoopbackServer Server(TLoopbackServer::Answer(HttpOk(ScoreTableBody(Names)), 7, 1));
  UseServer(Server);
  TScoresTable Scores;
  ASSERT_TRUE(ScoresAdd("127.0.0.1", "/scores", "0_0", "TOM HOOD", "998", Scores));
  for (int32_t I = 0; I < ScoreLineCount; ++I) {
    EXPECT_EQ(Scores[I].Name, I == 2 ? "TOM HOOD" : TenNames[I]);
    EXPECT_EQ(Scores[I].Score, std::to_string(1000 - I));
  }
}

TEST_F(ScoreClientTest, RefusedRepliesLeaveTheTableAlone) {
  struct {
    const char* Why;
    std::string Reply;
  } Cases[] = {
      {"no Final marker", HttpOk(ScoreTableBody(TenNames, false))},
      {"Final with one backslash", HttpOk(ScoreTableBody(TenNames, false) + "Final\\")},
      {"not found", "HTTP/1.1 404 Not Found\r\n\r\n" + ScoreTableBody(TenNames)},
      {"no reason phrase", "HTTP/1.1 200\r\n\r\n" + ScoreTableBody(TenNames)},
  };
  for (const auto& C : Cases) {
    TLoopbackServer Server(TLoopbackServer::Answer(C.Reply));
    UseServer(Server);
    TScoresTable Scores;
    Scores[0] = {"KEPT", "7"};
    EXPECT_FALSE(ScoresDownload("127.0.0.1", "/scores", "0_0", Scores)) << C.Why;
    EXPECT_EQ(Scores[0].Name, "KEPT") << C.Why;
    EXPECT_EQ(Scores[0].Score, "7") << C.Why;
  }
}

TEST(ScoreReply, MarkersAndValues) {
  struct {
    const char* Why;
    std::string Reply;
    bool OK;
    std::string Name1, Score1, Name10, Score10;
  } Cases[] = {
      {"Name_10 ahead of Name_1", "Name_10=TEN\\Score_10=10\\Name_1=ONE\\Score_1=1\\Final\\\\", true, "ONE", "1", "TEN",
       "10"},
      {"keys missing", "Final\\\\Name_1=A\\", true, "A", "", "", ""},
      {"no backslash after the value", "Final\\\\Score_1=5\\Name_1=AB", true, "", "5", "", ""},
      {"first occurrence wins", "Name_1=X\\Name_1=Y\\Final\\\\", true, "X", "", "", ""},
      {"only spaces escaped back", "Name_1=\x7f" "A\x7f\\Score_1=\x7f\\Final\\\\", true, " A ", "\x7f", "", ""},
      {"marker inside a value still counts", "Name_1=Final\\\\", true, "Final", "", "", ""},
      {"no marker", "Name_1=A\\Score_1=1\\", false, "", "", "", ""},
      {"empty", "", false, "", "", "", ""},
  };
  for (const auto& C : Cases) {
    TScoresTable Scores;
    EXPECT_EQ(ParseScoresReply(C.Reply, Scores), C.OK) << C.Why;
    EXPECT_EQ(Scores[0].Name, C.Name1) << C.Why;
    EXPECT_EQ(Scores[0].Score, C.Score1) << C.Why;
    EXPECT_EQ(Scores[9].Name, C.Name10) << C.Why;
    EXPECT_EQ(Scores[9].Score, C.Score10) << C.Why;
  }
}

} // namespace
