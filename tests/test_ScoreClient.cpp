// The score server client: the HTTP exchange and the score protocol, against
// a loopback server of the test's own.
#include "tests/LoopbackServer.h"
#include "tests/TestSupport.h"

#include "game/unt_GameGlobals.h"
#include "scores/unt_HTTP.h"
#include "scores/unt_Hiscore.h"
#include "scores/unt_PHPScore.h"
#include "scores/wrp_Network.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

class ScoreClientTest : public TempDirTest {
protected:
  // Each test starts from reset shell globals and with both score variables unset, so a key or
  // port left in the environment by the shell or by an earlier test cannot steer the client; the
  // network layer must come up before any exchange is tried.
  void SetUp() override {
    TempDirTest::SetUp();
    ResetShellGlobals();
    unsetenv("WYRD_SCORE_KEY");
    unsetenv("WYRD_SCORE_PORT");
    ASSERT_TRUE(NetInit(2));
  }
  // Networking is shut down before the temporary directory goes, and the port variable is cleared
  // again because UseServer and the closed-port case set it.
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

// Ten names fill a whole table, so "JO" is place 10 and is checked to show the last line arrived.
const std::vector<std::string> TenNames = {"ANN", "BOB", "CAT", "DAN", "EVE", "FAY", "GUS", "HAL", "IVY", "JO"};

// The time an exchange took, printed so a run shows how close it came to its bound.
std::chrono::milliseconds Measured(const char* What, TClock::time_point Start) {
  // Returns the elapsed time as well as printing it, so callers can compare it with their bound in
  // the same expression.
  const auto Took = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - Start);
  std::printf("[ measured ] %s: %lld ms\n", What, static_cast<long long>(Took.count()));
  return Took;
}

// A status line and the blank line that ends the headers: whatever is appended is the body from
// its first byte, which makes the expected lengths below easy to add up.
const std::string StatusOnly = "HTTP/1.1 200 OK\r\n\r\n";

// ---- IsDigits and the status line -----------------------------------------

TEST(HttpText, PortTextsAndStatusLines) {
  // IsDigits accepts only text made wholly of digits: leading zeros pass, while any blank, sign,
  // letter or tab fails, and so does an empty string.
  struct {
    const char* Text;
    bool Digits;
  } Ports[] = {{"80", true}, {"0080", true}, {" 80", false}, {"80 ", false}, {"", false},
               {" ", false}, {"8a", false},  {"\t", false},  {"-80", false}};
  for (const auto& P : Ports)
    EXPECT_EQ(IsDigits(P.Text), P.Digits) << "'" << P.Text << "'";

  // A reply is OK only with a 200 or 204 code, a blank after the code and a line end; "500 OK"
  // fails on the code alone, whatever the reason phrase says.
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
  // HttpOk wraps a body in a successful reply; the reply must come back byte for byte as the
  // server sent it.
  TLoopbackServer Server(TLoopbackServer::Answer(HttpOk("hello")));
  std::string Reply;
  EXPECT_TRUE(HttpGet("127.0.0.1", Server.PortText(), "/s.php", "mode=x", 2000, Reply));
  EXPECT_EQ(Reply, HttpOk("hello"));
  ASSERT_EQ(Server.Requests().size(), 1u);
  // The request carries nothing but the GET line, with the path and query joined by '?', and a
  // Host line naming the port; a third header or a different order fails this comparison.
  EXPECT_EQ(Server.Requests()[0], "GET /s.php?mode=x HTTP/1.1\r\nHost: 127.0.0.1:" + Server.PortText() + "\r\n\r\n");
}

// Success depends on the status line alone, but the caller gets the raw reply in every case,
// including the failed ones.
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
  // Numbers separated by commas make every stretch of the body different, and the loop stops only
  // past three receive buffers plus 500 bytes, so the client has to read at least four times.
  for (int32_t I = 0; Body.size() < 3 * HttpRecvBufferSize + 500; ++I)
    Body += std::to_string(I) + ",";
  const std::string Full = HttpOk(Body);
  TLoopbackServer Server(TLoopbackServer::Answer(Full, 1500, 15));
  std::string Reply;
  EXPECT_TRUE(HttpGet("127.0.0.1", Server.PortText(), "/s", "q", 2000, Reply));
  EXPECT_EQ(Reply.size(), Full.size());
  // The sizes are compared first so that a mismatch prints two lengths instead of a dump of the
  // whole body.
  EXPECT_TRUE(Reply == Full);
}

// Every malformed argument has to be refused before the client connects; the server's connection
// count proves that nothing went out.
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
    // Reply starts out non-empty, so each case also shows that a refusal clears the caller's reply
    // string.
    std::string Reply = "stale";
    EXPECT_FALSE(HttpGet(C.Host, C.Port, C.Path, C.Query, 500, Reply)) << C.Why;
    EXPECT_EQ(Reply, "") << C.Why;
  }
  EXPECT_EQ(Server.Connections(), 0);
  // The same server, addressed properly, answers.
  std::string Reply;
  // This control call shows that the refusals came from the arguments and not from a dead server.
  EXPECT_TRUE(HttpGet("127.0.0.1", P, "/s", "q", 2000, Reply));
}

TEST_F(ScoreClientTest, ClosedPortFails) {
  int32_t Port;
  {
    // The server lives only inside this block; once it is destroyed its port is expected to have
    // no listener, so the connection attempt is refused.
    TLoopbackServer Gone(TLoopbackServer::Answer(""));
    Port = std::stoi(Gone.PortText());
  }
  std::string Reply;
  EXPECT_FALSE(HttpGet("127.0.0.1", std::to_string(Port), "/s", "q", 500, Reply));
}

// Servers that never finish: each exchange ends, fails, and hands back what came.
TEST_F(ScoreClientTest, StuckServersAreCutOff) {
  // The same short time-out for every case keeps the whole test quick, while the bound still has
  // to hold for servers that never stop sending.
  const int32_t Timeout = 300;
  struct {
    const char* Why;
    TLoopbackServer::THandler Handler;
    bool SomeReply;
    // Only servers that send nothing at all make the client wait out the full time-out; one that
    // closes at once fails quickly, so that case leaves the flag false.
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
         // Each byte arrives well within the 300 ms time-out, so a wait per receive never expires;
         // only a bound on the whole exchange can end this one.
         while (!S.Stopping() && TLoopbackServer::SendAll(Fd, "x"))
           std::this_thread::sleep_for(20ms);
       },
       true},
      {"floods without end",
       [](TLoopbackServer& S, int Fd) {
         const std::string Block = "HTTP/1.1 200 OK\r\n\r\n" + std::string(60000, 'y');
         // An endless stream tests the cap on the reply's size as well as the time bound.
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
    // The client hands back whatever arrived before it gave up: a partial reply when bytes came,
    // an empty string when none did.
    EXPECT_EQ(!Reply.empty(), C.SomeReply) << C.Why;
    // The cap may be passed by at most one receive buffer, because it is checked after each read,
    // not within one.
    EXPECT_LE(Reply.size(), HttpMaxReplyBytes + HttpRecvBufferSize) << C.Why;
    // Never longer than the whole-exchange bound (with room for a busy machine).
    EXPECT_LT(Took, std::chrono::milliseconds(Timeout * HttpReplyTimeouts) + 5s) << C.Why;
    if (C.WaitsTimeout) {
      // Ten milliseconds of slack absorb clock granularity: a wait shorter than the time-out by
      // more than that would mean the client gave up early.
      EXPECT_GE(Took, std::chrono::milliseconds(Timeout - 10)) << C.Why;
    }
  }
}

// A body larger than a table comes whole or not at all.
TEST_F(ScoreClientTest, BodiesComeWholeOrNotAtAll) {
  // 200 KB fits under the 256 KB limit passed below, but two of them (409600 bytes) do not; a
  // declared 300000 is also over it.
  const std::string Big(200 * 1024, 'r'); // over HttpRecvBufferSize and the table limit's chunks
  const std::string Headers = "HTTP/1.1 200 OK\r\nX-Wyrd-Name: ann lee\r\n";
  struct {
    const char* Why;
    TLoopbackServer::THandler Handler;
    bool OK;
    std::string Body;
  } Cases[] = {
      {"declared, in pieces", TLoopbackServer::Answer(Headers + "Content-Length: 204800\r\n\r\n" + Big, 50000, 5), true,
       Big},
      {"declared, with bytes after it", TLoopbackServer::Answer(Headers + "Content-Length: 3\r\n\r\nabcdef"), true, "abc"},
      {"undeclared, ended by the close", TLoopbackServer::Answer(Headers + "\r\n" + Big), true, Big},
      {"declared above the limit", TLoopbackServer::Answer(Headers + "Content-Length: 300000\r\n\r\nabc"), false, ""},
      {"undeclared, past the limit", TLoopbackServer::Answer(Headers + "\r\n" + Big + Big), false, ""},
      {"closed before its length", TLoopbackServer::Answer(Headers + "Content-Length: 10\r\n\r\nabc"), false, ""},
      {"closed within the headers", TLoopbackServer::Answer("HTTP/1.1 200 OK\r\nContent-"), false, ""},
      {"not found", TLoopbackServer::Answer("HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nno"), false, ""},
  };
  // On failure Body comes back empty, never partial; on success the headers stay readable from
  // Reply.
  for (auto& C : Cases) {
    TLoopbackServer Server(C.Handler);
    std::string Reply, Body;
    EXPECT_EQ(HttpGetBody("127.0.0.1", Server.PortText(), "/s", "q", 2000, 256 * 1024, Reply, Body), C.OK) << C.Why;
    EXPECT_TRUE(Body == C.Body) << C.Why << ": " << Body.size() << " bytes";
    if (C.OK) {
      // The header is looked up with its name in lower case and still found, so the match ignores
      // case.
      EXPECT_EQ(HttpHeader(Reply, "x-wyrd-name"), "ann lee") << C.Why;
    }
  }
  // Lines after the blank line belong to the body, so a header-shaped line there is not found.
  EXPECT_EQ(HttpHeader("HTTP/1.1 200 OK\r\n\r\nX-Wyrd-Name: body\r\n", "X-Wyrd-Name"), "") << "a body is no header";
}

// ---- Bounded exchanges -------------------------------------------------------

TEST(HttpText, WhenAReplyIsComplete) {
  // HttpCompleteLength returns how many leading bytes form a finished reply, or npos while more
  // must be read; ScoreReplyComplete lets the score table end a reply that declares no length.
  const std::string Table = ScoreTableBody(TenNames);
  std::string Reversed; // every key present, in the opposite order, then the marker
  // The keys are written from Score_10 down to Score_1 to show completeness does not depend on the
  // order they arrive in.
  for (int32_t I = ScoreLineCount; I >= 1; --I)
    Reversed += "Score_" + std::to_string(I) + "=" + std::to_string(I) + "\\Name_" + std::to_string(I) + "=N\\";
  // The table is cut just before Name_10, so one line is missing although the marker is there.
  const std::string NineKeys = Table.substr(0, Table.find("Name_10=")) + "Final\\\\";
  // The last seven bytes of the table are where its seven-byte marker sits; the marker is moved to
  // the front, so every key follows it.
  const std::string MarkerTooEarly = "Final\\\\" + Table.substr(0, Table.size() - 7);
  const size_t Open = std::string::npos;
  struct {
    const char* Why;
    std::string Reply;
    size_t Want;
  } Cases[] = {
      {"headers not ended", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n", Open},
      {"declared length not reached", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabcd", Open},
      {"declared length reached", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabcde", 43},
      {"bytes past the declared length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabcdeXYZ", 43},
      {"header name in any case, blanks around the value", "HTTP/1.1 200 OK\r\ncontent-LENGTH:  2 \r\n\r\nab", 42},
      {"declared empty body", "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n", 46},
      {"unreadable length: the table decides", "HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\n" + Table, 38 + Table.size()},
      {"declared length wins over a whole table", "HTTP/1.1 200 OK\r\nContent-Length: 999\r\n\r\n" + Table, Open},
      {"whole table, no length", StatusOnly + Table, StatusOnly.size() + Table.size()},
      {"keys in reverse order", StatusOnly + Reversed + "Final\\\\", StatusOnly.size() + Reversed.size() + 7},
      {"nine of ten lines", StatusOnly + NineKeys, Open},
      {"marker before the keys", StatusOnly + MarkerTooEarly, Open},
      {"table without the marker", StatusOnly + ScoreTableBody(TenNames, false), Open},
      {"marker with one backslash", StatusOnly + ScoreTableBody(TenNames, false) + "Final\\", Open},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(HttpCompleteLength(C.Reply, ScoreReplyComplete), C.Want) << C.Why;
  // Without a rule for the body only the length or the close ends a reply.
  EXPECT_EQ(HttpCompleteLength(StatusOnly + Table, nullptr), Open);
}

// A reply that is whole ends the exchange, though the server keeps the
// connection open: the 500 ms the settings dialog offers is enough.
TEST_F(ScoreClientTest, CompleteReplyEndsTheExchangeWhileTheServerStaysOpen) {
  // The server sends its reply and then holds the connection open, so without recognising a
  // finished reply the client would wait out the time-out.
  const int32_t Timeout = 500;
  const std::string Body = ScoreTableBody(TenNames);
  const std::string WithLength =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(Body.size()) + "\r\n\r\n" + Body;
  struct {
    const char* Why;
    std::string Sent;
  } Cases[] = {
      {"Content-Length", WithLength},
      {"Content-Length, then stray bytes", WithLength + "garbage"},
      {"the table's marker, no length", HttpOk(Body)},
  };
  for (const auto& C : Cases) {
    // C is captured by reference; each server is destroyed at the end of its pass through the
    // loop, while C is still in scope.
    TLoopbackServer Server([&C](TLoopbackServer& S, int Fd) {
      TLoopbackServer::SendAll(Fd, C.Sent);
      S.WaitForClientClose(Fd);
    });
    UseServer(Server, Timeout);
    TScoresTable Scores;
    const TClock::time_point Start = TClock::now();
    EXPECT_TRUE(ScoresDownload("127.0.0.1", "/s", "0_0", Scores)) << C.Why;
    // A bound of the time-out plus a second: the exchange must end on the finished reply, not on
    // the server closing.
    EXPECT_LT(Measured(C.Why, Start), std::chrono::milliseconds(Timeout) + 1s) << C.Why;
    EXPECT_EQ(Scores[9].Name, "JO") << C.Why;
    // ScoreTableBody gives place i the score 1000 − i, so place 10 (index 9) holds 991.
    EXPECT_EQ(Scores[9].Score, "991") << C.Why;
  }
}

// Servers that misbehave after the connection is made: each exchange fails
// within its bound, and the table stays as it was.
TEST_F(ScoreClientTest, BadServersFailWithinTheBound) {
  struct {
    const char* Why;
    int32_t Timeout;
    // The allowed duration is C.Timeout times this count, plus a second of room for a busy
    // machine.
    int32_t BoundTimeouts; // the bound, in time-outs
    TLoopbackServer::THandler Handler;
  } Cases[] = {
      {"nothing sent", 500, 1, [](TLoopbackServer& S, int Fd) { S.WaitForClientClose(Fd); }},
      // Each byte within the time-out, so only the whole exchange's bound ends it.
      {"one byte a second", 1200, HttpReplyTimeouts,
       [](TLoopbackServer& S, int Fd) {
         const std::string Reply = HttpOk(ScoreTableBody(TenNames));
         // Each pass of the inner loop sleeps 50 × 20 ms = 1 s, below the 1200 ms time-out, so
         // every wait for a byte succeeds; the short ticks let the server notice Stopping within
         // 20 ms when the test ends.
         for (size_t I = 0; I < Reply.size() && !S.Stopping() && TLoopbackServer::SendAll(Fd, Reply.substr(I, 1)); ++I)
           for (int Tick = 0; Tick < 50 && !S.Stopping(); ++Tick)
             std::this_thread::sleep_for(20ms);
       }},
      {"reset after the request", 500, 1,
       [](TLoopbackServer&, int Fd) {
         // A linger time of zero makes the socket's close send a reset instead of an orderly end,
         // so the client sees an error, not end of file.
         const linger Abort{1, 0}; // closing now sends a reset
         setsockopt(Fd, SOL_SOCKET, SO_LINGER, &Abort, sizeof Abort);
       }},
      {"reset after half the table", 500, 1,
       [](TLoopbackServer&, int Fd) {
         TLoopbackServer::SendAll(Fd, HttpOk(ScoreTableBody({"ANN", "BOB", "CAT", "DAN", "EVE"}, false)));
         // The pause gives the first half of the table time to reach the client before the reset
         // arrives.
         std::this_thread::sleep_for(50ms);
         const linger Abort{1, 0};
         setsockopt(Fd, SOL_SOCKET, SO_LINGER, &Abort, sizeof Abort);
       }},
      {"closed before the declared length", 500, 1,
       [](TLoopbackServer&, int Fd) {
         // Content-Length 900 exceeds the table, and the handler returns without sending more.
         TLoopbackServer::SendAll(Fd, "HTTP/1.1 200 OK\r\nContent-Length: 900\r\n\r\n" + ScoreTableBody(TenNames));
       }},
  };
  for (auto& C : Cases) {
    TLoopbackServer Server(C.Handler);
    UseServer(Server, C.Timeout);
    TScoresTable Scores;
    // A line filled in beforehand must survive each failure, which shows that a failed exchange
    // writes nothing into the table.
    Scores[0] = {"KEPT", "7"};
    const TClock::time_point Start = TClock::now();
    EXPECT_FALSE(ScoresDownload("127.0.0.1", "/s", "0_0", Scores)) << C.Why;
    EXPECT_LT(Measured(C.Why, Start), std::chrono::milliseconds(C.Timeout * C.BoundTimeouts) + 1s) << C.Why;
    EXPECT_EQ(Scores[0].Name, "KEPT") << C.Why;
  }
}

// A listener that never accepts and whose queue is full: the system drops
// the connection's handshake and would retry for minutes.
TEST_F(ScoreClientTest, ConnectToAFullAcceptQueueFailsWithinTheTimeout) {
  // The listener binds port 0 so the system picks a free one; getsockname then reads back which
  // port that is.
  const int Listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in Addr{};
  Addr.sin_family = AF_INET;
  Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Len = sizeof Addr;
  ASSERT_EQ(bind(Listener, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr), 0);
  // A backlog of 0 keeps the accept queue as short as the system allows, and nothing ever calls
  // accept.
  ASSERT_EQ(listen(Listener, 0), 0);
  ASSERT_EQ(getsockname(Listener, reinterpret_cast<sockaddr*>(&Addr), &Len), 0);
  std::vector<int> Fillers;
  bool Hangs = false;
  // Non-blocking connects are issued until one has not completed after 300 ms, meaning the system
  // dropped its handshake; 64 attempts is the limit before the test gives up.
  while (!Hangs && Fillers.size() < 64) {
    const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    Fillers.push_back(Fd);
    connect(Fd, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr);
    pollfd P{Fd, POLLOUT, 0};
    // poll returning 0 means the socket never became writable, so its connection was not
    // established within the wait.
    Hangs = poll(&P, 1, 300) == 0;
  }
  ASSERT_TRUE(Hangs) << "the queue never filled";

  const int32_t Timeout = 500;
  std::string Reply;
  const TClock::time_point Start = TClock::now();
  EXPECT_FALSE(HttpGet("127.0.0.1", std::to_string(ntohs(Addr.sin_port)), "/s", "q", Timeout, Reply));
  const auto Took = Measured("accept queue full", Start);
  // The client must wait its full time-out and then stop: it should not hang for the minutes the
  // system spends retrying the handshake.
  EXPECT_GE(Took, std::chrono::milliseconds(Timeout - 10));
  EXPECT_LT(Took, std::chrono::milliseconds(Timeout) + 1s);
  // The filler sockets are closed only after the measurement so the queue stays full during the
  // exchange.
  for (int Fd : Fillers)
    close(Fd);
  close(Listener);
}

// A resolver of the test's own stands in for the machine's: it hangs until
// released, as one whose server drops packets does.
std::atomic<bool> ResolverReleased{false};
// Both atomics are shared with the lookup thread and outlive each test, so the test resets them
// before use.
std::atomic<int32_t> ResolverCalls{0};

// Spins in 5 ms steps until released, counting each call, then answers with the loopback address
// so a released lookup really connects to the server.
bool HangingResolver(const std::string&, uint32_t& Address) {
  ++ResolverCalls;
  while (!ResolverReleased)
    std::this_thread::sleep_for(5ms);
  Address = htonl(INADDR_LOOPBACK);
  return true;
}

// A host name, not an address, forces a lookup through the test's resolver.
TEST_F(ScoreClientTest, HungLookupIsAbandonedAndNeverPiledUp) {
  TLoopbackServer Server(TLoopbackServer::Answer(HttpOk("x")));
  ResolverReleased = false;
  ResolverCalls = 0;
  SetNetResolver(HangingResolver);
  std::string Reply;

  const int32_t Timeout = 300;
  TClock::time_point Start = TClock::now();
  EXPECT_FALSE(HttpGet("scores.example", Server.PortText(), "/s", "q", Timeout, Reply));
  auto Took = Measured("lookup that hangs", Start);
  EXPECT_GE(Took, std::chrono::milliseconds(Timeout - 10));
  EXPECT_LT(Took, std::chrono::milliseconds(Timeout) + 1s);
  // Once the exchange has given up, the lookup is still running in its own thread; the client
  // reports it as busy, not finished.
  EXPECT_TRUE(NetLookupBusy());
  // A busy machine may start the lookup's thread late.
  for (int I = 0; I < 500 && ResolverCalls == 0; ++I)
    std::this_thread::sleep_for(10ms);

  // With that lookup still running the next exchange fails at once, well
  // before its own time-out, and starts no second lookup.
  Start = TClock::now();
  // A 3000 ms time-out that ends in under a second shows the client refuses outright while the
  // abandoned lookup is busy.
  EXPECT_FALSE(HttpGet("scores.example", Server.PortText(), "/s", "q", 3000, Reply));
  EXPECT_LT(Measured("lookup while one is abandoned", Start), 1s);
  std::this_thread::sleep_for(100ms);
  // The 100 ms pause gives a second lookup time to start if one were started; the count must stay
  // at one.
  EXPECT_EQ(ResolverCalls, 1);

  ResolverReleased = true;
  // Polls for up to 5 s until the released lookup's thread ends.
  for (int I = 0; I < 500 && NetLookupBusy(); ++I)
    std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(NetLookupBusy());
  // Once it has ended, lookups run again; a name reaches the server.
  EXPECT_TRUE(HttpGet("scores.example", Server.PortText(), "/s", "q", 5000, Reply));
  EXPECT_EQ(ResolverCalls, 2);
  // Only the last exchange got an address, so it is the one connection the server sees.
  EXPECT_EQ(Server.Connections(), 1);
  // The test's resolver is cleared so later tests do not reach a function that waits on this flag.
  SetNetResolver(nullptr);
}

// A time-out of 0 is no time-out of 0: a server that answers after a pause is heard.
TEST_F(ScoreClientTest, ZeroTimeoutWaitsTheDefault) {
  TLoopbackServer Server([](TLoopbackServer&, int Fd) {
    // The 300 ms pause only matters if a time-out of 0 were taken literally; it stands for
    // HttpZeroTimeoutMs.
    std::this_thread::sleep_for(300ms);
    TLoopbackServer::SendAll(Fd, HttpOk("late"));
  });
  std::string Reply;
  EXPECT_TRUE(HttpGet("127.0.0.1", Server.PortText(), "/s", "q", 0, Reply));
  EXPECT_EQ(Reply, HttpOk("late"));
}

// ---- The score protocol ----------------------------------------------------

TEST_F(ScoreClientTest, QueriesAsSent) {
  TLoopbackServer Server(TLoopbackServer::Answer(HttpOk(ScoreTableBody(TenNames))));
  UseServer(Server);
  TScoresTable Scores;
  // No WYRD_SCORE_KEY is set for the first two calls, so they carry the built-in key; the third
  // carries the variable's value.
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
  // Turned off after UseServer so everything but the switch is in place; the switch alone must
  // stop both calls.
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
  // The name as the server stores it, with byte 0x7F for the blank; the parser must turn it back
  // into a space.
  Names[2] = "TOM\x7fHOOD";
  TLoopbackServer Server(TLoopbackServer::Answer(HttpOk(ScoreTableBody(Names)), 7, 1));
  UseServer(Server);
  TScoresTable Scores;
  ASSERT_TRUE(ScoresAdd("127.0.0.1", "/scores", "0_0", "TOM HOOD", "998", Scores));
  for (int32_t I = 0; I < ScoreLineCount; ++I) {
    // Only place 3 (index 2) differs; every place scores 1000 minus its index.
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
    // Both fields are set so the test shows that neither the name nor the score is overwritten.
    Scores[0] = {"KEPT", "7"};
    EXPECT_FALSE(ScoresDownload("127.0.0.1", "/scores", "0_0", Scores)) << C.Why;
    EXPECT_EQ(Scores[0].Name, "KEPT") << C.Why;
    EXPECT_EQ(Scores[0].Score, "7") << C.Why;
  }
}

// The add's reply says whether the result went into the table; only that
// reply's "Added=Yes" does, and nothing of a failed exchange.
TEST_F(ScoreClientTest, AddTellsWhetherTheResultWentIn) {
  // The table without its leading "\Added=Yes\", so each case can place its own Added key.
  const std::string Table = ScoreTableBody(TenNames).substr(std::string("\\Added=Yes\\").size());
  struct {
    const char* Why;
    std::string Reply;
    bool OK, Added;
  } Cases[] = {
      {"yes, before the table", HttpOk("\\Added=Yes\\" + Table), true, true},
      {"yes, after the table", HttpOk(Table.substr(0, Table.size() - 7) + "Added=Yes\\Final\\\\"), true, true},
      {"no", HttpOk("\\Added=No\\" + Table), true, false},
      {"in another case", HttpOk("\\Added=yes\\" + Table), true, false},
      {"not said", HttpOk(Table), true, false},
      {"said in a refused reply", "HTTP/1.1 404 Not Found\r\n\r\n\\Added=Yes\\" + Table, false, false},
  };
  for (const auto& C : Cases) {
    TLoopbackServer Server(TLoopbackServer::Answer(C.Reply));
    UseServer(Server);
    TScoresTable Scores;
    // Added starts as the opposite of the expected value, so the check shows ScoresAdd wrote it.
    bool Added = !C.Added;
    EXPECT_EQ(ScoresAdd("127.0.0.1", "/scores", "0_0", "AL", "5", Scores, &Added), C.OK) << C.Why;
    EXPECT_EQ(Added, C.Added) << C.Why;
  }
}

// ---- The recorded round behind a result ----------------------------------------

// The time-out plus a second for every 64 KB begun, never past 30 s; a
// time-out of 0 counts as the default.
TEST(HttpText, BodyExchangeBound) {
  // The bound is the time-out plus 1000 ms for every 65536 bytes begun, capped at 30000; for
  // example 65537 bytes begin two blocks, 2000 + 2000 = 4000, and 819200 bytes (12.5 blocks) begin
  // 13, 500 + 13000 = 13500.
  struct {
    int32_t Timeout;
    size_t Bytes;
    int32_t Bound;
  } Cases[] = {
      {2000, 0, 2000},          {2000, 1, 3000},          {2000, 65536, 3000},          {2000, 65537, 4000},
      {500, 819200, 13500},     {0, 20000, HttpZeroTimeoutMs + 1000}, {25000, 10u << 20, 30000},
      {30000, 0, 30000},        {99999, 1, 30000},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(HttpBodyExchangeMs(C.Timeout, C.Bytes), C.Bound) << C.Timeout << " ms, " << C.Bytes << " bytes";
}

// A recording of bytes of every value, larger than a socket's buffers.
std::string SomeRecording(size_t Bytes) {
  std::string R(Bytes, '\0');
  // Seven times the index, plus a term that shifts every 251 bytes, wrapped to a byte, gives every
  // byte value in a pattern that does not repeat at socket-buffer sizes, so a lost or doubled
  // chunk shows.
  for (size_t I = 0; I < Bytes; ++I)
    R[I] = static_cast<char>((I * 7 + I / 251) & 0xFF);
  return R;
}

TEST_F(ScoreClientTest, UploadIsOnePostOfTheRecordingAfterTheAddsQuery) {
  TLoopbackServer Server(TLoopbackServer::Answer(HttpOk("attached\n")));
  UseServer(Server);
  const std::string Recording = SomeRecording(300000);
  EXPECT_TRUE(ScoresUpload("127.0.0.1", "/scores", "0_3", "TOM HOOD", "1200", Recording));
  ASSERT_EQ(Server.Requests().size(), 1u);
  // The upload is a POST with mode=replay and the same key, gametype, name and score as an add,
  // then a binary content type and the recording's exact length.
  const std::string Want = "POST /scores?mode=replay&key=5e0c7a91f3d24b68a0e1c9d7342f6b85&gametype=0_3&name=TOM\x7fHOOD"
                           "&score=1200 HTTP/1.1\r\nHost: 127.0.0.1:" +
                           Server.PortText() +
                           "\r\nContent-Type: application/octet-stream\r\nContent-Length: 300000\r\n\r\n";
  const std::string Got = Server.Requests()[0];
  EXPECT_EQ(Got.substr(0, Want.size()), Want);
  // The comparison is made with == so a mismatch in 300000 binary bytes prints the message, not
  // the bytes.
  EXPECT_TRUE(Got.substr(Want.size()) == Recording) << "the body is the recording, whole";

  // Nothing goes out with internet scores off or without a recording.
  Settings.ScoreServerEnabled = false;
  EXPECT_FALSE(ScoresUpload("127.0.0.1", "/scores", "0_3", "TOM HOOD", "1200", Recording));
  Settings.ScoreServerEnabled = true;
  EXPECT_FALSE(ScoresUpload("127.0.0.1", "/scores", "0_3", "TOM HOOD", "1200", ""));
  // Only the first upload connected; both refusals happened before any traffic.
  EXPECT_EQ(Server.Connections(), 1);
}

// The add's reply may carry an upload token right after Added=Yes: the
// upload then carries it and the round's length. Anything but 32 lowercase
// hexadecimal digits is no token, so a hostile reply never writes into the
// query; a reply without one is an older server's, and the upload goes as
// it always did.
TEST_F(ScoreClientTest, TheUploadCarriesTheAddsToken) {
  // The only valid token form: 32 lowercase hexadecimal digits.
  const std::string Good = "0123456789abcdef0123456789abcdef";
  const std::string Table = ScoreTableBody(TenNames).substr(std::string("\\Added=Yes\\").size());
  struct {
    const char* Why;
    std::string Key; // the reply's Upload= part, "" for none
    bool Taken;
  } Cases[] = {
      {"a token", "Upload=" + Good + "\\", true},
      {"none: an older server", "", false},
      {"empty", "Upload=\\", false},
      {"one digit too many", "Upload=" + Good + "0\\", false},
      {"one digit too few", "Upload=" + Good.substr(1) + "\\", false},
      {"a kilobyte", "Upload=" + std::string(1024, 'a') + "\\", false},
      {"upper case", "Upload=0123456789ABCDEF0123456789ABCDEF\\", false},
      {"a query of its own", "Upload=0123456789abcdef&score=99999&n=xx\\", false},
      {"spaces", "Upload=0123456789abcdef 123456789abcdef\\", false},
      {"a line break", "Upload=0123456789abcdef\r\nX: 56789abcdef\\", false},
      {"escaped", "Upload=%26score%3D99999%26n%3Dxxxxxxxxxxxxxxxx\\", false},
  };
  const std::string Recording = SomeRecording(1000);
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Why);
    TLoopbackServer Server(TLoopbackServer::Answer(HttpOk("\\Added=Yes\\" + C.Key + Table)));
    UseServer(Server);
    TScoresTable Scores;
    bool Added = false;
    // Token starts with other text so the test shows ScoresAdd overwrites it, with the empty
    // string when the reply holds no valid token.
    std::string Token = "left over";
    // 61234 is the round's length, sent on the add as &ms=.
    ASSERT_TRUE(ScoresAdd("127.0.0.1", "/scores", "0_3", "TOM HOOD", "1200", Scores, &Added, 61234, &Token));
    EXPECT_TRUE(Added) << "a token is no part of the table";
    EXPECT_EQ(Token, C.Taken ? Good : "");
    ASSERT_TRUE(ScoresUpload("127.0.0.1", "/scores", "0_3", "TOM HOOD", "1200", Recording, Token, 61234));
    const std::vector<std::string> Got = Server.Requests();
    ASSERT_EQ(Got.size(), 2u);
    // Contains a %s for the mode; snprintf fills it in, and nothing else in the string is a format
    // directive.
    const std::string Query = "?mode=%s&key=5e0c7a91f3d24b68a0e1c9d7342f6b85&gametype=0_3&name=TOM\x7fHOOD&score=1200";
    auto Line = [&](const char* Method, const char* Mode, const std::string& Tail) {
      char Buf[256];
      std::snprintf(Buf, sizeof Buf, Query.c_str(), Mode);
      return std::string(Method) + " /scores" + Buf + Tail + " HTTP/1.1\r\n";
    };
    EXPECT_EQ(Got[0].substr(0, Got[0].find('\n') + 1), Line("GET", "add", "&ms=61234"));
    EXPECT_EQ(Got[1].substr(0, Got[1].find('\n') + 1),
              Line("POST", "replay", C.Taken ? "&upload=" + Good + "&ms=61234" : ""));
  }
  // Nor does a token handed to the upload directly reach its query unless it is one.
  for (const std::string& Bad : {Good + " ", "&upload=" + Good.substr(8), Good.substr(0, 31) + "g"})
    EXPECT_EQ(UploadQuery("0_3", "A", "5", Bad, 7), UploadQuery("0_3", "A", "5")) << Bad;
}

// The game's submission: the round's length on the add, and the add's token
// with it on the upload behind it.
TEST_F(ScoreClientTest, ASubmittedRoundIsUploadedWithItsToken) {
  const std::string Good = "fedcba9876543210fedcba9876543210";
  std::string Body = ScoreTableBody(TenNames);
  // The token goes right after the leading "\Added=Yes\", where the add's reply carries it.
  Body.insert(std::string("\\Added=Yes\\").size(), "Upload=" + Good + "\\");
  TLoopbackServer Server(TLoopbackServer::Answer(HttpOk(Body)));
  UseServer(Server);
  ScoreHost = "127.0.0.1";
  ScorePath = "/scores";
  // The same value, 45678, appears as both the score and the round's length; the request lines
  // below expect it in both places.
  SubmitScore(1, 3, "ANN", 45678, SomeRecording(500), 45678);
  const std::vector<std::string> Got = Server.Requests();
  ASSERT_EQ(Got.size(), 2u);
  EXPECT_NE(Got[0].find("mode=add&"), std::string::npos);
  EXPECT_NE(Got[0].find("&score=45678&ms=45678 HTTP/1.1"), std::string::npos) << Got[0];
  EXPECT_NE(Got[1].find("mode=replay&"), std::string::npos);
  EXPECT_NE(Got[1].find("&score=45678&upload=" + Good + "&ms=45678 HTTP/1.1"), std::string::npos) << Got[1];
  // After a successful add and upload, RoundNotSent is left false.
  EXPECT_FALSE(RoundNotSent);
}

// Servers that do not take the recording: each upload fails, within its
// bound however long the body.
TEST_F(ScoreClientTest, UploadToBadServersFailsWithinItsBound) {
  const int32_t Timeout = 300;
  // 200000 bytes is a little over three 64 KB blocks, so four are begun: 300 + 4 × 1000 = 4300 ms.
  const std::string Recording = SomeRecording(200000); // four chunks: a bound of 4.3 s
  struct {
    const char* Why;
    TLoopbackServer::THandler Handler;
    // With no server to pass, UseServer cannot be used, so the closed case sets the port variable
    // and the settings by hand.
    bool Closed = false; // nobody listens on the port
  } Cases[] = {
      {"closed port", nullptr, true},
      {"not found", TLoopbackServer::Answer("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")},
      {"too large", TLoopbackServer::Answer("HTTP/1.1 413 Payload Too Large\r\n\r\n")},
      {"takes it and never answers", [](TLoopbackServer& S, int Fd) { S.WaitForClientClose(Fd); }},
      {"answers and keeps the reply open",
       [](TLoopbackServer& S, int Fd) {
         TLoopbackServer::SendAll(Fd, "HTTP/1.1 200 OK\r\n\r\nattached\n");
         S.WaitForClientClose(Fd);
       }},
      {"one byte every 200 ms",
       [](TLoopbackServer& S, int Fd) {
         const std::string Reply = HttpOk("attached\n");
         // Each byte arrives within the 300 ms time-out, so only the bound on the whole upload
         // ends the exchange.
         for (size_t I = 0; I < Reply.size() && !S.Stopping() && TLoopbackServer::SendAll(Fd, Reply.substr(I, 1)); ++I)
           std::this_thread::sleep_for(200ms);
       }},
  };
  for (auto& C : Cases) {
    std::unique_ptr<TLoopbackServer> Server;
    if (C.Closed) {
      // The server is made only to take a free port and is destroyed at once, leaving the port
      // with nobody listening.
      Server = std::make_unique<TLoopbackServer>(TLoopbackServer::Answer(""));
      const std::string Port = Server->PortText();
      Server.reset();
      setenv("WYRD_SCORE_PORT", Port.c_str(), 1);
      Settings.ScoreServerEnabled = true;
      Settings.ScoreServerTimeout = Timeout;
    } else {
      Server = std::make_unique<TLoopbackServer>(C.Handler);
      UseServer(*Server, Timeout);
    }
    const TClock::time_point Start = TClock::now();
    EXPECT_FALSE(ScoresUpload("127.0.0.1", "/scores", "0_0", "AL", "5", Recording)) << C.Why;
    // The bound grows with the body's size, plus two seconds of room; sending the 200000 bytes
    // counts against it.
    EXPECT_LT(Measured(C.Why, Start), std::chrono::milliseconds(HttpBodyExchangeMs(Timeout, Recording.size())) + 2s)
        << C.Why;
  }
}

// ParseScoresReply reads a body, not a whole HTTP reply: it succeeds when the two-backslash marker
// appears anywhere and fills whichever Name_i and Score_i keys it finds.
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

// Verified_i=Yes marks place i; nothing else marks anything, and a server
// that sends no such keys marks nothing.
TEST(ScoreReply, VerifiedMarks) {
  // The table without its marker, so the marks can go between it and the marker added below.
  const std::string Table = ScoreTableBody(TenNames, false);
  struct {
    const char* Why;
    std::string Marks;
    // Places count from 1; the table's index is the place minus one.
    std::vector<int32_t> Marked; // places from 1
  } Cases[] = {
      {"an older server", "", {}},
      {"as the server sends them",
       "Verified_1=Yes\\Verified_2=No\\Verified_3=Yes\\Verified_4=No\\Verified_5=No\\Verified_6=No\\"
       "Verified_7=No\\Verified_8=No\\Verified_9=No\\Verified_10=Yes\\",
       {1, 3, 10}},
      {"Verified_1 is not found inside Verified_10", "Verified_10=Yes\\", {10}},
      {"only Yes", "Verified_1=yes\\Verified_2=YES\\Verified_3=1\\Verified_4=Yes \\", {}},
      {"no backslash after the value", "Verified_1=Yes", {}},
  };
  for (const auto& C : Cases) {
    TScoresTable Scores;
    // The marker last: a value with no backslash after it runs into it.
    const std::string Reply = Table + C.Marks + "Final\\\\";
    ASSERT_TRUE(ParseScoresReply(Reply, Scores)) << C.Why;
    for (int32_t I = 0; I < ScoreLineCount; ++I)
      EXPECT_EQ(Scores[I].Verified, std::count(C.Marked.begin(), C.Marked.end(), I + 1) == 1)
          << C.Why << ": place " << I + 1;
    // Marks must not disturb the names; place 10 still holds JO.
    EXPECT_EQ(Scores[9].Name, "JO") << C.Why;
  }
}

} // namespace
