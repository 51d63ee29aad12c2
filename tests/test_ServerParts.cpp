// The score server's parts on their own: the query parser, the reply as the
// game reads it, the per-address limit, the HTTP request reader and the
// client address rules, the options, and server.dat.
#include "server/srv_Board.h"
#include "server/srv_Limiter.h"
#include "server/srv_Listener.h"
#include "server/srv_Options.h"
#include "server/srv_Protocol.h"
#include "server/srv_ServerDat.h"
#include "server/srv_Verifier.h"
#include "tests/ScoreServerSupport.h"
#include "tests/TestSupport.h"

#include <cstdlib>
#include <map>
#include <sys/wait.h>

namespace {

// Runs the score server's pieces one at a time on tables of inputs and expected outcomes, each row
// under SCOPED_TRACE so a failure names its input. Query and reply tests pass K to ParseQuery as
// the expected key and read BuildReply's output back through ReadLikeGame, the way the game parses
// it. The limiter, HTTP reader and address tests drive state objects step by step: TLimiter keeps
// timestamps per address, and THttpReader takes bytes until it reaches rsDone or rsFailed. The
// options, server.dat, verifier and board tests call their functions directly, and the TempDirTest
// cases work on files by relative path.
const std::string K = GameKey;

// Each row names the mode and the two gametype numbers split at the underscore, the decoded name
// and the score. Fields may come in any order, empty pairs such as "&&" or a trailing "&" are
// skipped, and unknown fields like extra=1 are ignored. Byte 127, raw or escaped as %7F, comes
// back as a space, and a score of "000" reads as 0.
TEST(ServerQuery, AcceptsWhatTheGameSends) {
  struct TCase {
    std::string Query;
    TMode Mode;
    int32_t GameMode, Level;
    std::string Name;
    int32_t Score;
  };
  // Rows without key= (health, board, fetch) show the modes that parse without the key; the fetch
  // row also carries a place.
  const std::vector<TCase> Cases = {
      {"mode=download&key=" + K + "&gametype=1_0", TMode::mdDownload, 1, 0, "", 0},
      {"mode=download&key=" + K + "&gametype=2_31", TMode::mdDownload, 2, 31, "", 0},
      {"mode=add&key=" + K + "&gametype=0_3&name=TOM\x7fHOOD&score=1200", TMode::mdAdd, 0, 3, "TOM HOOD", 1200},
      {"mode=add&key=" + K + "&gametype=0_0&name=&score=0", TMode::mdAdd, 0, 0, "", 0},
      {"mode=add&key=" + K + "&gametype=0_10&name=ABCDEFGHIJ&score=2147483647", TMode::mdAdd, 0, 10, "ABCDEFGHIJ",
       2147483647},
      {"score=5&name=a%20b%7F9&gametype=1_1&key=" + K + "&mode=add", TMode::mdAdd, 1, 1, "a b 9", 5},
      {"mode=add&key=" + K + "&gametype=0_1&name=X&score=000", TMode::mdAdd, 0, 1, "X", 0},
      {"mode=download&key=" + K + "&gametype=0_1&&extra=1&", TMode::mdDownload, 0, 1, "", 0},
      {"mode=health", TMode::mdHealth, 0, 0, "", 0},
      {"mode=replay&key=" + K + "&gametype=1_3&name=ANNE&score=31820", TMode::mdReplay, 1, 3, "ANNE", 31820},
      {"mode=replay&key=" + K + "&gametype=1_3&name=ANNE&score=31820&ms=31820&upload=0123456789abcdef0123456789abcdef",
       TMode::mdReplay, 1, 3, "ANNE", 31820},
      {"mode=add&key=" + K + "&gametype=0_3&name=A&score=1&ms=2147483647", TMode::mdAdd, 0, 3, "A", 1},
      // The board links to recordings: no key needed.
      {"mode=fetch&gametype=2_31&place=10", TMode::mdFetch, 2, 31, "", 0},
      {"mode=board", TMode::mdBoard, 0, 0, "", 0},
  };
  // ASSERT_EQ returns from the whole test body, so the first row refused with a non-200 status
  // stops the later rows from being checked.
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Query);
    const TParsed P = ParseQuery(C.Query, K);
    ASSERT_EQ(P.Status, 200) << P.Error;
    EXPECT_EQ(P.Request.Mode, C.Mode);
    EXPECT_EQ(P.Request.GameType.Mode, C.GameMode);
    EXPECT_EQ(P.Request.GameType.Level, C.Level);
    EXPECT_EQ(P.Request.Name, C.Name);
    EXPECT_EQ(P.Request.Score, C.Score);
  }
  // The round's length and the upload token, when sent.
  const TParsed Up = ParseQuery("mode=replay&key=" + K +
                                    "&gametype=0_1&name=A&score=5&ms=62030&upload=0123456789abcdef0123456789abcdef",
                                K);
  // Ms and Upload are filled only when ms= and upload= are sent; the next line shows Ms stays 0
  // without ms=.
  EXPECT_EQ(Up.Request.Ms, 62030);
  EXPECT_EQ(Up.Request.Upload, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(ParseQuery("mode=add&key=" + K + "&gametype=0_1&name=A&score=5", K).Request.Ms, 0);
}

// Upload tokens: exactly 32 lowercase hex digits, nothing else; the token
// made for an add is one, a new one each time; its hash is not the token.
TEST(ServerQuery, UploadTokens) {
  // The query ends in "upload=", so each case's token becomes that field's whole value.
  const std::string Replay = "mode=replay&key=" + K + "&gametype=0_1&name=A&score=5&ms=9&upload=";
  const std::string Good = "0123456789abcdef0123456789abcdef";
  const struct {
    std::string Token;
    bool Ok;
  } Cases[] = {{Good, true},
               {Good.substr(1), false},
               {Good + "0", false},
               {"0123456789ABCDEF0123456789abcdef", false},
               {"0123456789abcdeg0123456789abcdef", false},
               {"%30" + Good.substr(1), true}, // an escaped digit is a digit
               {std::string(31, 'a') + "%00", false},
               {"", false},
               {std::string(32, ' '), false}};
  // A bad token refuses the whole query with 400, and IsUploadToken on the parsed Upload must
  // agree with the verdict, so a refused token is never left in the request as valid.
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Token);
    const TParsed P = ParseQuery(Replay + C.Token, K);
    EXPECT_EQ(P.Status, C.Ok ? 200 : 400) << P.Error;
    EXPECT_EQ(IsUploadToken(P.Request.Upload), C.Ok);
  }
  // Two calls must give different tokens, and each must pass the same check the parser uses.
  const std::string A = NewUploadToken(), B = NewUploadToken();
  EXPECT_TRUE(IsUploadToken(A));
  EXPECT_NE(A, B);
  // The hash is 64 characters, as hex text of SHA-256's 32 bytes would be, and must not contain
  // the token it came from.
  EXPECT_EQ(UploadTokenHash(A).size(), 64u);
  EXPECT_NE(UploadTokenHash(A), UploadTokenHash(B));
  EXPECT_EQ(UploadTokenHash(A).find(A), std::string::npos);
  // SHA-256 of "abc".
  EXPECT_EQ(UploadTokenHash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Status 403 is for a missing, wrong or value-less key; 400 is for anything malformed; 414 is for
// a query longer than QueryMaxLength. The gametype is checked after escapes decode, so "1_%31%32"
// is "1_12" and passes. A '+' is not read as a space, incomplete escapes like "%" or "%4" are
// refused, and a repeated field is refused even when it is unknown, as with x.
TEST(ServerQuery, RefusesWithStatusAndReason) {
  const std::string Add = "mode=add&key=" + K + "&gametype=0_1&";
  // Score limits: 2147483647, the largest int32_t, passes and 2147483648 is refused; hex,
  // exponents and trailing spaces are refused too. Place must be 1 to 10 with no sign or leading
  // zero.
  const std::vector<std::pair<std::string, int>> Cases = {
      {"", 400},
      {"mode=add&gametype=0_1&name=A&score=1", 403},
      {"mode=add&key=" + K + "x&gametype=0_1&name=A&score=1", 403},
      {"mode=add&key=" + K.substr(0, 31) + "&gametype=0_1&name=A&score=1", 403},
      {"mode=add&key&gametype=0_1&name=A&score=1", 403},
      {"mode=ADD&key=" + K, 400},
      {"mode=download&key=" + K + "&gametype=1", 400},
      {"mode=download&key=" + K + "&gametype=_1", 400},
      {"mode=download&key=" + K + "&gametype=1_1_1", 400},
      {"mode=download&key=" + K + "&gametype=1_100", 400},
      {"mode=download&key=" + K + "&gametype=01_1", 400},
      {"mode=download&key=" + K + "&gametype=1_%31%32", 200}, // escapes decode before the check
      {Add + "name=A%0AB&score=1", 400},
      {Add + "name=A+B&score=1", 400},
      {Add + "name=%FF&score=1", 400},
      {Add + "name=%&score=1", 400},
      {Add + "name=%4&score=1", 400},
      {Add + "name=A&score=1 ", 400},
      {Add + "name=A&score=0x10", 400},
      {Add + "name=A&score=1e3", 400},
      {Add + "name=A&score=2147483647", 200},
      {Add + "name=A&score=2147483648", 400},
      {Add + "name=A&name=B&score=1", 400},
      {Add + "x=1&x=2&name=A&score=1", 400},
      {Add + "name=A&score=1&z=" + std::string(QueryMaxLength, 'z'), 414},
      {"mode=replay&gametype=0_1&name=A&score=1", 403},
      {"mode=replay&key=" + K + "&gametype=0_1&name=A", 400},
      {"mode=fetch&gametype=0_1", 400},
      {"mode=fetch&gametype=0_1&place=0", 400},
      {"mode=fetch&gametype=0_1&place=11", 400},
      {"mode=fetch&gametype=0_1&place=01", 400},
      {"mode=fetch&gametype=0_1&place=-1", 400},
      {"mode=fetch&place=1", 400},
  };
  // The trace is cut to 100 characters because the 414 row carries QueryMaxLength extra bytes.
  for (const auto& [Query, Status] : Cases) {
    SCOPED_TRACE(Query.substr(0, 100));
    const TParsed P = ParseQuery(Query, K);
    EXPECT_EQ(P.Status, Status);
    // Every refusal must give a reason, and the reason must never contain the key, so a caller's
    // key is not echoed back.
    if (Status != 200) {
      EXPECT_FALSE(P.Error.empty());
      EXPECT_EQ(P.Error.find(K), std::string::npos);
    }
  }
}

// The table holds four lines, so slots 5 to 10 must read as an empty name with score "0". A name
// with a backslash loses it, because the game's reader ends a value at a backslash.
TEST(ServerReply, ReadsBackAsTheGameReadsIt) {
  const std::vector<TScoreLine> Table = {{"TOM HOOD", 1200}, {"", 7}, {"ABCDEFGHIJ", 2147483647}, {"A\\B", 3}};
  // The three cases are no Added field (nullopt), Added=Yes and Added=No.
  for (const std::optional<bool>& Added : {std::optional<bool>(), std::optional<bool>(true), std::optional<bool>(false)}) {
    const std::string Body = BuildReply(Table, Added);
    EXPECT_EQ(Body.find(' '), std::string::npos); // spaces travel as byte 127
    const TGameReply R = ReadLikeGame("HTTP/1.1 200 OK\r\n\r\n" + Body);
    ASSERT_TRUE(R.Ok);
    EXPECT_EQ(R.Names[0], "TOM HOOD");
    EXPECT_EQ(R.Scores[0], "1200");
    EXPECT_EQ(R.Names[1], "");
    EXPECT_EQ(R.Scores[1], "7");
    EXPECT_EQ(R.Names[2], "ABCDEFGHIJ");
    EXPECT_EQ(R.Scores[2], "2147483647");
    EXPECT_EQ(R.Names[3], "AB"); // a backslash would end the value: it never goes out
    EXPECT_EQ(R.Scores[3], "3");
    for (int I = 4; I < 10; ++I) {
      EXPECT_EQ(R.Names[I], "");
      EXPECT_EQ(R.Scores[I], "0");
    }
    // The nested conditional maps nullopt to "", true to "Yes" and false to "No".
    EXPECT_EQ(R.Added, !Added ? "" : *Added ? "Yes" : "No");
  }
  // The keys older games know keep their bytes and order; the marks come
  // after the last of them and before Final.
  std::vector<TScoreLine> Two = {{"TOM HOOD", 1200}, {"ANNE", 7}};
  // Only the second line is verified, so exactly one mark below reads Yes.
  Two[1].Verified = true;
  std::string Old;
  // The expected legacy part: Name_i and Score_i for all ten slots, the first two filled, the rest
  // with an empty name and score 0, and the space in "TOM HOOD" written as byte 127.
  for (int I = 1; I <= 10; ++I)
    Old += "Name_" + std::to_string(I) + "=" + (I == 1 ? "TOM\x7fHOOD" : I == 2 ? "ANNE" : "") + "\\Score_" +
           std::to_string(I) + "=" + (I == 1 ? "1200" : I == 2 ? "7" : "0") + "\\";
  // A Verified_i mark is written for every slot, including empty ones; only slot 2 is Yes.
  std::string Marks;
  for (int I = 1; I <= 10; ++I)
    Marks += "Verified_" + std::to_string(I) + (I == 2 ? "=Yes\\" : "=No\\");
  // The whole reply byte for byte: legacy keys, then Added if given, then the marks, then "Final"
  // followed by two backslashes and a newline.
  EXPECT_EQ(BuildReply(Two, std::nullopt), Old + Marks + "Final\\\\\n");
  EXPECT_EQ(BuildReply(Two, true), Old + "Added=Yes\\" + Marks + "Final\\\\\n");
  // The upload token right after Added=Yes; never after Added=No, never one
  // that is not a token; pending places marked after the verified marks.
  const std::string Token = "00112233445566778899aabbccddeeff";
  // A valid token goes right after Added=Yes as Upload=<token>, ending in a backslash like every
  // other field.
  EXPECT_EQ(BuildReply(Two, true, Token), Old + "Added=Yes\\Upload=" + Token + "\\" + Marks + "Final\\\\\n");
  // With Added=No the token is dropped, because nothing was stored for it.
  EXPECT_EQ(BuildReply(Two, false, Token), Old + "Added=No\\" + Marks + "Final\\\\\n");
  // A value that is not an upload token is left out entirely, so its backslashes never reach the
  // reply as extra fields.
  EXPECT_EQ(BuildReply(Two, true, "x\\Final\\\\"), Old + "Added=Yes\\" + Marks + "Final\\\\\n");
  // The fourth argument turns on Pending_i marks, written after the Verified marks; with false,
  // below, a pending line gets no mark.
  Two[0].Pending = true;
  EXPECT_EQ(BuildReply(Two, std::nullopt, "", true), Old + Marks + "Pending_1=Yes\\Final\\\\\n");
  EXPECT_EQ(BuildReply(Two, std::nullopt, "", false), Old + Marks + "Final\\\\\n");
  Two[0].Pending = false;

  // Name_1= is not found inside Name_10=, however the table is filled.
  std::vector<TScoreLine> Ten;
  // Scores run from 99 for P1 down to 90 for P10, so Scores[9] is 100 - 10 = 90.
  for (int I = 1; I <= 10; ++I)
    Ten.push_back({"P" + std::to_string(I), 100 - I});
  // Reading back through ReadLikeGame shows slot 1 is found at its own key rather than as the
  // start of Name_10=.
  const TGameReply R = ReadLikeGame("HTTP/1.1 200 OK\r\n\r\n" + BuildReply(Ten, std::nullopt));
  EXPECT_EQ(R.Names[0], "P1");
  EXPECT_EQ(R.Names[9], "P10");
  EXPECT_EQ(R.Scores[9], "90");
}

// Times in seconds of the adds one address sends and whether each is let through, at 3 per minute.
TEST(ServerLimiter, AllowsNPerSlidingMinute) {
  // With a limit of 3, an add passes only while fewer than three passed adds from the same address
  // lie less than 60 seconds back.
  TLimiter L;
  LimiterInit(L, 3);
  // Trace: 0, 1 and 2 pass; 3 and 59.9 are refused. At 60.0 the add at 0 is 60 seconds old and
  // drops out, so the window is {1, 2, 60}. Refused adds do not count, or 3 and 59.9 would still
  // block it. Then 60.1 is refused, 61.0 passes as 1 drops out, 62.5 passes as 2 drops out, and
  // 62.6 is refused against {60, 61, 62.5}.
  const std::vector<std::pair<double, bool>> Steps = {
      {0, true},    {1, true},    {2, true},    {3, false},   {59.9, false},
      {60.0, true}, // the add at 0 is a minute old
      {60.1, false}, {61.0, true}, {62.5, true}, {62.6, false}, {200, true},
  };
  for (const auto& [Time, Allowed] : Steps)
    EXPECT_EQ(LimiterAllow(L, "10.0.0.1", Time), Allowed) << "at " << Time;
  // Each address has its own minute.
  EXPECT_TRUE(LimiterAllow(L, "10.0.0.2", 200));
  // No limit at 0.
  LimiterInit(L, 0);
  // After LimiterInit with 0, a thousand adds at the same moment all pass: zero means no limit.
  for (int I = 0; I < 1000; ++I)
    ASSERT_TRUE(LimiterAllow(L, "10.0.0.1", 5));
  // Quiet addresses are forgotten.
  LimiterInit(L, 2);
  // A hundred addresses each add once at second 1; a single call at second 500 must drop all of
  // them from Recent, leaving only the new address.
  for (int I = 0; I < 100; ++I)
    LimiterAllow(L, "10.1.0." + std::to_string(I), 1);
  LimiterAllow(L, "10.2.0.1", 500);
  EXPECT_EQ(L.Recent.size(), 1u);
}

// The request reader on whole requests, fed in one piece and again a byte
// at a time (every boundary a packet could fall on).
TEST(ServerHttpReader, ReadsAndRefusesRequests) {
  // BodyMax is lowered to 100 so the chunk rows can land exactly on it and one byte past it.
  THttpLimits L = DefaultHttpLimits();
  L.BodyMax = 100; // small enough to cross in a table
  const std::string Get = "GET /scores?mode=download HTTP/1.1\r\nHost: h:80\r\n";
  const std::string Post = "POST /scores?mode=replay HTTP/1.1\r\nHost: h\r\n";
  auto Chunked = [&Post](const std::string& Chunks) { return Post + "Transfer-Encoding: chunked\r\n\r\n" + Chunks; };
  // Host plus HeaderCountMax - 1 X- headers make exactly HeaderCountMax headers; the "one too
  // many" row adds one more.
  std::string ManyHeaders = Get; // Host, then up to the limit
  for (size_t I = 1; I < L.HeaderCountMax; ++I)
    ManyHeaders += "X-" + std::to_string(I) + ": v\r\n";
  struct TCase {
    const char* What;
    std::string Bytes;
    // Zero means the request must be read whole; any other value is the status the reader must
    // fail with.
    int Status; // 0: read whole
    std::string Body;
  };
  // Chunk sizes are hex: 40 is 64 and 24 is 36, which adds up to exactly 100 and passes; 25 is 37,
  // making 101 and giving 413. The limit applies to the sum of all chunks, so 101 one-byte chunks
  // also give 413. Size "A " is 10 with trailing space allowed, ";x=y" extensions are skipped, and
  // trailer lines are read and dropped.
  const std::vector<TCase> Cases = {
      {"the game's download", Get + "\r\n", 0, ""},
      {"bare line feeds", "GET /x HTTP/1.0\nHost: h\n\n", 0, ""},
      {"empty lines before the request", "\r\n\r\n" + Get + "\r\n", 0, ""},
      {"a body by length", Post + "Content-Length: 5\r\n\r\nhello", 0, "hello"},
      {"the same length twice", Post + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello", 0, "hello"},
      {"chunks with extensions and a trailer", Chunked("3;x=y\r\nabc\r\nA \r\n0123456789\r\n0\r\nT: 1\r\n\r\n"), 0,
       "abc0123456789"},
      {"chunks up to the limit", Chunked("40\r\n" + std::string(64, 'a') + "\r\n24\r\n" + std::string(36, 'b') +
                                         "\r\n0\r\n\r\n"),
       0, std::string(64, 'a') + std::string(36, 'b')},
      {"chunks one byte past the limit",
       Chunked("40\r\n" + std::string(64, 'a') + "\r\n25\r\n" + std::string(37, 'b') + "\r\n0\r\n\r\n"), 413, ""},
      {"many small chunks past the limit", Chunked([] {
         // 101 chunks of one byte each, then the closing zero chunk.
         std::string S;
         for (int I = 0; I < 101; ++I)
           S += "1\r\nx\r\n";
         return S + "0\r\n\r\n";
       }()),
       413, ""},
      {"a chunk size that overflows", Chunked("ffffffffffffffffffff1\r\n"), 413, ""},
      {"a length past the limit", Post + "Content-Length: 101\r\n\r\n", 413, ""},
      {"a huge length", Post + "Content-Length: 99999999999999999999999\r\n\r\n", 400, ""},
      {"a negative length", Post + "Content-Length: -1\r\n\r\n", 400, ""},
      {"two different lengths", Post + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!", 400, ""},
      {"length and chunked", Post + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400, ""},
      {"chunked in HTTP/1.0", "POST /x HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400, ""},
      {"another transfer coding", Post + "Transfer-Encoding: gzip, chunked\r\n\r\n", 501, ""},
      {"chunked twice", Post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n", 501, ""},
      {"a chunk size that is not hex", Chunked("zz\r\n"), 400, ""},
      {"an empty chunk size", Chunked("\r\n"), 400, ""},
      {"a chunk longer than its size", Chunked("2\r\nabc\r\n0\r\n\r\n"), 400, ""},
      {"a chunk line without end", Chunked("1;" + std::string(300, 'e')), 400, ""},
      {"one header too many", ManyHeaders + "X-last: v\r\n\r\n", 431, ""},
      {"as many headers as allowed", ManyHeaders + "\r\n", 0, ""},
      {"a header line too long", Get + "X-Long: " + std::string(L.HeadMax, 'v') + "\r\n\r\n", 431, ""},
      {"a head that never ends", Get + std::string(L.HeadMax, 'v'), 431, ""},
      {"too many trailer fields", Chunked("0\r\n" + [&L] {
         // HeaderCountMax + 1 trailer lines, one past the header limit, which applies to trailers
         // as well.
         std::string S;
         for (size_t I = 0; I <= L.HeaderCountMax; ++I)
           S += "T: 1\r\n";
         return S;
       }() + "\r\n"),
       431, ""},
      {"a request line too long", "GET /" + std::string(L.RequestLineMax, 'x') + " HTTP/1.1\r\n\r\n", 414, ""},
      {"a request line that never ends", "GET /" + std::string(L.RequestLineMax, 'x'), 414, ""},
      {"a folded header", Get + "X-A: 1\r\n  2\r\n\r\n", 400, ""},
      {"a header without a colon", Get + "Nonsense\r\n\r\n", 400, ""},
      {"a header name with a space", Get + "X A: 1\r\n\r\n", 400, ""},
      {"HTTP/2.0", "GET / HTTP/2.0\r\n\r\n", 505, ""},
      {"no version", "GET /\r\n\r\n", 400, ""},
      {"two spaces", "GET  / HTTP/1.1\r\n\r\n", 400, ""},
      {"not a path", "GET scores HTTP/1.1\r\n\r\n", 400, ""},
      {"a control byte in the path", std::string("GET /a\x01 HTTP/1.1\r\n\r\n"), 400, ""},
      {"not HTTP at all", "\x01\x02garbage\r\n\r\n", 400, ""},
  };
  // Each row runs twice. Feeding one byte at a time checks that the reader keeps its state across
  // calls wherever a packet boundary falls.
  for (const TCase& C : Cases) {
    for (const bool Bytewise : {false, true}) {
      SCOPED_TRACE(std::string(C.What) + (Bytewise ? ", a byte at a time" : ", in one piece"));
      THttpReader R;
      size_t Taken = 0;
      if (Bytewise) {
        // Feeding stops once the reader is done or has failed; Taken adds up what each call says
        // it consumed.
        for (size_t I = 0; I < C.Bytes.size() && R.State != TReadState::rsDone && R.State != TReadState::rsFailed; ++I)
          Taken += ReaderFeed(R, C.Bytes.data() + I, 1, L);
      } else {
        Taken = ReaderFeed(R, C.Bytes.data(), C.Bytes.size(), L);
      }
      if (C.Status == 0) {
        ASSERT_EQ(R.State, TReadState::rsDone) << R.Status << " " << R.Error;
        // A completed read must have consumed every byte, with nothing left over.
        EXPECT_EQ(Taken, C.Bytes.size());
        EXPECT_EQ(R.Request.Body, C.Body);
      } else {
        ASSERT_EQ(R.State, TReadState::rsFailed);
        EXPECT_EQ(R.Status, C.Status) << R.Error;
        EXPECT_FALSE(R.Error.empty());
        EXPECT_TRUE(R.Request.Body.empty()); // nothing kept
      }
      // The body never grows past BodyMax, even partway through a request that ends up refused.
      EXPECT_LE(R.Request.Body.size(), L.BodyMax);
    }
  }
  // What the service reads of a request.
  THttpReader R;
  // A HEAD request with a query, an upper-case header name and a padded value, read in one piece.
  const std::string Bytes = "HEAD /scores?mode=board&x=1 HTTP/1.1\r\nHOST:  h:80 \r\nExpect: 100-continue\r\n\r\n";
  ReaderFeed(R, Bytes.data(), Bytes.size(), L);
  ASSERT_EQ(R.State, TReadState::rsDone);
  EXPECT_EQ(R.Request.Method, "HEAD");
  EXPECT_EQ(R.Request.Path, "/scores");
  EXPECT_EQ(R.Request.Target, "/scores?mode=board&x=1");
  // Header lookup ignores case, and the value is trimmed at both ends: "  h:80 " becomes "h:80".
  EXPECT_EQ(HeaderValue(R.Request, "Host"), "h:80");
  EXPECT_FALSE(R.ExpectContinue); // no body to wait for
  // A reader stops at the end of its request: what follows is not its business.
  THttpReader Two;
  // The second request, "GET / HTTP/1.1" with its blank line, is 14 + 4 = 18 bytes. ReaderFeed
  // returns only what the first request used, so the caller can hand the rest to the next reader.
  const std::string Pair = Post + "Content-Length: 2\r\n\r\nokGET / HTTP/1.1\r\n\r\n";
  EXPECT_EQ(ReaderFeed(Two, Pair.data(), Pair.size(), L), Pair.size() - 18);
  EXPECT_EQ(Two.Request.Body, "ok");
}

// The reply's bytes: HEAD gets the length without the body, and nothing a
// header value holds can start a header of its own.
TEST(ServerHttpReader, WritesReplies) {
  // A 404 with a header value holding CR LF, to check how ResponseBytes writes values.
  THttpResponse Res;
  Res.Status = 404;
  SetHeader(Res, "X-Wyrd-Name", "A\r\nSet-Cookie: x=1");
  SetContent(Res, "not found\n", "text/plain");
  // The CR and LF are removed, so the value stays on one header line. "not found\n" is 10 bytes,
  // and every reply ends with Connection: close.
  EXPECT_EQ(ResponseBytes(Res, false), "HTTP/1.1 404 Not Found\r\nX-Wyrd-Name: ASet-Cookie: x=1\r\nContent-Type: "
                                       "text/plain\r\nContent-Length: 10\r\nConnection: close\r\n\r\nnot found\n");
  // With HEAD the bytes stop at the blank line, but Content-Length still gives the body's 10
  // bytes.
  const std::string Head = ResponseBytes(Res, true);
  EXPECT_EQ(Head.substr(Head.size() - 4), "\r\n\r\n");
  EXPECT_NE(Head.find("Content-Length: 10\r\n"), std::string::npos);
}

// Addresses as the per-address rules see them: IPv4 whole (however it is
// written), IPv6 by /64.
TEST(ServerAddress, GroupsAndForwarding) {
  // Plain is the address as AddressText prints it; Group is the key AddressGroup gives.
  struct TGroupCase {
    const char* Text;
    const char* Plain;
    const char* Group;
  };
  // An IPv4-mapped address, in dotted or hex form and with or without brackets, comes out as plain
  // IPv4. IPv6 addresses group by their first 64 bits, so 2001:db8:1:2::1 and
  // 2001:db8:1:2:ffff:... share a group while 2001:db8:1:3::1 does not.
  for (const TGroupCase& C : std::vector<TGroupCase>{
           {"192.0.2.7", "192.0.2.7", "192.0.2.7"},
           {"::ffff:192.0.2.7", "192.0.2.7", "192.0.2.7"},
           {"[::ffff:c000:207]", "192.0.2.7", "192.0.2.7"},
           {"2001:db8:1:2::1", "2001:db8:1:2::1", "2001:db8:1:2::/64"},
           {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
           {"2001:db8:1:3::1", "2001:db8:1:3::1", "2001:db8:1:3::/64"},
           {"::1", "::1", "::/64"},
       }) {
    SCOPED_TRACE(C.Text);
    TAddrPrefix A;
    ASSERT_TRUE(ParseAddress(C.Text, false, A));
    EXPECT_EQ(AddressText(A), C.Plain);
    EXPECT_EQ(AddressGroup(A), C.Group);
  }
  TAddrPrefix A;
  // With false as the second argument no /prefix is accepted. Hostnames, a trailing space, a zone
  // index, a missing bracket and malformed dotted forms are refused.
  for (const char* Bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "example.org", "1.2.3.4/8", "2001:db8:::1", "[1.2.3.4",
                          "1.2.3.4 ", "::1%lo"})
    EXPECT_FALSE(ParseAddress(Bad, false, A)) << Bad;
  // With true a prefix is allowed, but its length must be a number within the family: at most 32
  // bits for IPv4 and 128 for IPv6.
  for (const char* Bad : {"1.2.3.4/33", "::/129", "1.2.3.4/", "1.2.3.4/x"})
    EXPECT_FALSE(ParseAddress(Bad, true, A)) << Bad;

  auto Parse = [](const char* T) {
    TAddrPrefix P;
    EXPECT_TRUE(ParseAddress(T, true, P)) << T;
    return P;
  };
  const std::vector<TAddrPrefix> Trusted = {Parse("127.0.0.1"), Parse("10.0.0.0/8"), Parse("2001:db8:ff::/48")};
  EXPECT_TRUE(AddressInPrefix(Parse("10.200.3.4"), Trusted[1]));
  // A mapped address is checked against IPv4 prefixes as IPv4.
  EXPECT_TRUE(AddressInPrefix(Parse("::ffff:10.1.1.1"), Trusted[1]));
  EXPECT_FALSE(AddressInPrefix(Parse("11.0.0.1"), Trusted[1]));
  // The IPv4-compatible form stays IPv6, so it falls outside an IPv4 prefix.
  EXPECT_FALSE(AddressInPrefix(Parse("::a00:1"), Trusted[1])); // IPv4-compatible is not IPv4
  struct TForwardCase {
    const char* What;
    const char* Peer;
    std::vector<std::string> Header;
    const char* Client;
  };
  const std::vector<TForwardCase> Cases = {
      {"an untrusted peer's header is ignored", "198.51.100.1", {"203.0.113.5"}, "198.51.100.1"},
      {"a trusted proxy names its client", "127.0.0.1", {"203.0.113.5"}, "203.0.113.5"},
      {"no header behind a proxy: the proxy", "127.0.0.1", {}, "127.0.0.1"},
      {"a forged entry left of the real one", "127.0.0.1", {"1.1.1.1, 203.0.113.5"}, "203.0.113.5"},
      {"through two trusted hops", "127.0.0.1", {"203.0.113.5, 10.1.2.3"}, "203.0.113.5"},
      {"hops spread over header lines", "10.0.0.9", {"198.51.100.4", "203.0.113.5", "10.1.2.3"}, "203.0.113.5"},
      {"every entry trusted: the left-most", "127.0.0.1", {"10.0.0.1,10.0.0.2"}, "10.0.0.1"},
      {"garbage next to the proxy: the proxy", "127.0.0.1", {"203.0.113.5, unknown"}, "127.0.0.1"},
      {"an empty header", "127.0.0.1", {""}, "127.0.0.1"},
      {"ports and brackets", "127.0.0.1", {"[2001:db8::5]:4711, 203.0.113.5:80"}, "203.0.113.5"},
      {"an IPv6 client", "2001:db8:ff:1::2", {"2001:db8:1:2::77"}, "2001:db8:1:2::77"},
      {"a mapped trusted peer", "::ffff:127.0.0.1", {"::ffff:203.0.113.5"}, "203.0.113.5"},
  };
  for (const TForwardCase& C : Cases) {
    SCOPED_TRACE(C.What);
    // ForwardedClient gets the header lines as a list, so lines are read in order as one list.
    EXPECT_EQ(AddressText(ForwardedClient(Parse(C.Peer), C.Header, Trusted)), C.Client);
  }
}

// Command-line values beat the environment: --db x.db wins over WYRD_SCORED_DB, while the other
// variables fill what the arguments left out. Both "--opt value" and "--opt=value" are accepted.
// Unknown flags, bad numbers (the "8O" has a letter O), an empty key and a path with a space all
// give orError.
TEST(ServerOptions, OptionsOverTheEnvironment) {
  struct TCase {
    std::vector<std::string> Args;
    std::map<std::string, std::string> Env;
    TOptionsResult Result;
    std::string Listen, Path, Db, Key;
    int32_t Port, Adds;
  };
  const std::vector<TCase> Cases = {
      {{}, {}, TOptionsResult::orRun, "127.0.0.1", "/scores", "wyrd-scored.db", DefaultScoreKey, 80, 20},
      {{"--port", "8080", "--path=/hi/s.php", "--key", "abc", "--adds-per-minute", "0"},
       {},
       TOptionsResult::orRun,
       "127.0.0.1",
       "/hi/s.php",
       "wyrd-scored.db",
       "abc",
       8080,
       0},
      {{"--db", "x.db"},
       {{"WYRD_SCORED_DB", "env.db"}, {"WYRD_SCORED_LISTEN", "::"}, {"WYRD_SCORED_PORT", "81"},
        {"WYRD_SCORED_KEY", "envkey"}},
       TOptionsResult::orRun,
       "::",
       "/scores",
       "x.db",
       "envkey",
       81,
       20},
      {{"--help"}, {}, TOptionsResult::orHelp, "", "", "", "", 0, 0},
      {{"--port", "-1"}, {}, TOptionsResult::orError, "", "", "", "", 0, 0},
      {{"--port", "8O"}, {}, TOptionsResult::orError, "", "", "", "", 0, 0},
      {{"--adds-per-minute", "many"}, {}, TOptionsResult::orError, "", "", "", "", 0, 0},
      {{"--key", ""}, {}, TOptionsResult::orError, "", "", "", "", 0, 0},
      {{"--path", "/a b"}, {}, TOptionsResult::orError, "", "", "", "", 0, 0},
      {{}, {{"WYRD_SCORED_PORT", "http"}}, TOptionsResult::orError, "", "", "", "", 0, 0},
      {{"--verbose"}, {}, TOptionsResult::orError, "", "", "", "", 0, 0},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(::testing::PrintToString(C.Args) + " " + ::testing::PrintToString(C.Env));
    TOptions O;
    std::string Error;
    // Returns the case's value, or nullptr when the name is not in the map, the same contract as
    // getenv.
    const auto GetEnv = [&C](const char* Name) -> const char* {
      const auto It = C.Env.find(Name);
      return It == C.Env.end() ? nullptr : It->second.c_str();
    };
    ASSERT_EQ(ParseOptions(C.Args, GetEnv, O, Error), C.Result) << Error;
    // An error must always come with a message.
    if (C.Result == TOptionsResult::orError) {
      EXPECT_FALSE(Error.empty());
    }
    // Only orRun fills O with values to compare; help and error rows stop here.
    if (C.Result != TOptionsResult::orRun)
      continue;
    EXPECT_EQ(O.Listen, C.Listen);
    EXPECT_EQ(O.Path, C.Path);
    EXPECT_EQ(O.Db, C.Db);
    EXPECT_EQ(O.Key, C.Key);
    EXPECT_EQ(O.Port, C.Port);
    EXPECT_EQ(O.AddsPerMinute, C.Adds);
  }
}

// Trusted proxies: repeated, in lists, from the environment first; anything
// but an address or a prefix refused. The connection cap beside them.
TEST(ServerOptions, TrustedProxiesAndConnections) {
  // The environment gives a comma-separated list with a space after the comma; entries are split
  // and trimmed.
  const auto Env = [](const char* Name) -> const char* {
    return std::string(Name) == "WYRD_SCORED_TRUSTED_PROXIES" ? "10.0.0.0/8, ::1" : nullptr;
  };
  TOptions O;
  std::string Error;
  ASSERT_EQ(ParseOptions({"--trusted-proxy", "192.0.2.1", "--trusted-proxy=2001:db8::/32,127.0.0.1"}, Env, O, Error),
            TOptionsResult::orRun)
      << Error;
  // Environment entries come first, then each --trusted-proxy in argument order, with comma lists
  // split in place.
  EXPECT_EQ(O.TrustedProxies, (std::vector<std::string>{"10.0.0.0/8", "::1", "192.0.2.1", "2001:db8::/32", "127.0.0.1"}));
  const auto NoEnv = [](const char*) -> const char* { return nullptr; };
  // O is reused, yet the list comes back empty, so ParseOptions does not keep values from an
  // earlier call.
  ASSERT_EQ(ParseOptions({}, NoEnv, O, Error), TOptionsResult::orRun);
  EXPECT_TRUE(O.TrustedProxies.empty());
  // The default is 16; 0 is accepted and a negative count is refused.
  EXPECT_EQ(O.ConnectionsPerAddress, 16);
  ASSERT_EQ(ParseOptions({"--connections-per-address", "0"}, NoEnv, O, Error), TOptionsResult::orRun);
  EXPECT_EQ(O.ConnectionsPerAddress, 0);
  EXPECT_EQ(ParseOptions({"--connections-per-address", "-3"}, NoEnv, O, Error), TOptionsResult::orError);
  // A hostname, a prefix that is too long, a trailing comma that leaves an empty entry, and a
  // short dotted form are each refused, and the message names the option.
  for (const char* Bad : {"proxy.example.org", "1.2.3.4/33", "10.0.0.1,", "::/200", "1.2.3"}) {
    EXPECT_EQ(ParseOptions({"--trusted-proxy", Bad}, NoEnv, O, Error), TOptionsResult::orError) << Bad;
    EXPECT_NE(Error.find("--trusted-proxy"), std::string::npos);
  }
}

// The verification options: what each sets, and what is refused.
TEST(ServerOptions, VerificationOptions) {
  // A bare --verified-only sets the flag; the other options take values in either argument form.
  const auto NoEnv = [](const char*) -> const char* { return nullptr; };
  TOptions O;
  std::string Error;
  ASSERT_EQ(ParseOptions({"--verified-only", "--verifier", "g", "--verifier-data=d.pak", "--verify-workers", "3",
                          "--verify-cpu-per-minute", "0.5", "--levels", "l.txt", "--fetches-per-minute", "0"},
                         NoEnv, O, Error),
            TOptionsResult::orRun)
      << Error;
  EXPECT_TRUE(O.VerifiedOnly);
  EXPECT_EQ(O.Verifier, "g");
  EXPECT_EQ(O.VerifierData, "d.pak");
  EXPECT_EQ(O.VerifyWorkers, 3);
  EXPECT_DOUBLE_EQ(O.VerifyCpuPerMinute, 0.5);
  EXPECT_EQ(O.Levels, "l.txt");
  EXPECT_EQ(O.FetchesPerMinute, 0);
  // WYRD_SCORED_VERIFIED_ONLY=1 also sets the flag, and VerifyWorkers stays 0 when not given.
  ASSERT_EQ(ParseOptions({}, [](const char* N) -> const char* { return std::string(N) == "WYRD_SCORED_VERIFIED_ONLY" ? "1" : nullptr; }, O, Error),
            TOptionsResult::orRun);
  EXPECT_TRUE(O.VerifiedOnly);
  EXPECT_EQ(O.VerifyWorkers, 0); // the cores less one, decided at start
  // --verifier and --verifier-data are each refused alone, so they go together. An explicit worker
  // count of 0 is refused even though 0 is the default, and 1000 is refused too. A negative or
  // non-numeric CPU share is refused, as is a value given to the bare flag.
  for (const std::vector<std::string>& Bad :
       {std::vector<std::string>{"--verifier", "g"}, {"--verifier-data", "d"}, {"--verify-workers", "0"},
        {"--verify-workers", "1000"}, {"--verify-cpu-per-minute", "-1"}, {"--verify-cpu-per-minute", "x"},
        {"--verified-only=2"}}) {
    SCOPED_TRACE(::testing::PrintToString(Bad));
    EXPECT_EQ(ParseOptions(Bad, NoEnv, O, Error), TOptionsResult::orError);
    EXPECT_FALSE(Error.empty());
  }
}

// The file is two 256-byte blocks: the host at offset 0 and the path at 256.
TEST(ServerDat, BytesOfTheFile) {
  const std::string Bytes = EncodeServerDat("ab", "/s");
  ASSERT_EQ(Bytes.size(), ServerDatSize);
  // Length, then character i XOR-ed with i; the rest of each block zero.
  EXPECT_EQ(Bytes.substr(0, 3), std::string("\x02") + static_cast<char>('a' ^ 1) + static_cast<char>('b' ^ 2));
  // For "/s", the block at 256 holds the length 2, then '/' XOR 1 and 's' XOR 2: positions count
  // from 1 after the length byte.
  EXPECT_EQ(Bytes.substr(256, 3), std::string("\x02") + static_cast<char>('/' ^ 1) + static_cast<char>('s' ^ 2));
  // After "ab", bytes 3 to 255 of the first block are zero.
  EXPECT_EQ(Bytes.substr(3, 253), std::string(253, '\0'));

  // 255 characters is the longest host and path that round-trip, the most a single length byte can
  // give.
  const std::string LongHost(255, 'h'), LongPath = "/" + std::string(254, 'p');
  for (const auto& [Host, Path] : std::vector<std::pair<std::string, std::string>>{
           {"scores.example.org", "/wyrd/scores"}, {"127.0.0.1", "/"}, {LongHost, LongPath}}) {
    std::string Error, H, P;
    ASSERT_TRUE(CheckServerDat(Host, Path, Error)) << Error;
    ASSERT_TRUE(DecodeServerDat(EncodeServerDat(Host, Path), H, P, Error));
    EXPECT_EQ(H, Host);
    EXPECT_EQ(P, Path);
  }
  // Refused: an empty host or one of 256 characters, a port, spaces, a path without a leading '/',
  // an empty path, one of 256 characters, or one with a query.
  for (const auto& [Host, Path] : std::vector<std::pair<std::string, std::string>>{
           {"", "/s"}, {LongHost + "h", "/s"}, {"host:8080", "/s"}, {"a b", "/s"}, {"h", "s"}, {"h", ""},
           {"h", LongPath + "p"}, {"h", "/s?x=1"}, {"h", "/a b"}}) {
    std::string Error;
    EXPECT_FALSE(CheckServerDat(Host, Path, Error)) << Host << " " << Path;
    EXPECT_FALSE(Error.empty());
  }
  std::string Error, H, P;
  // Buffers one byte short of and one past the encoded size are refused.
  EXPECT_FALSE(DecodeServerDat(std::string(511, '\0'), H, P, Error));
  EXPECT_FALSE(DecodeServerDat(std::string(513, '\0'), H, P, Error));
}

// Runs the tool built at WYRD_SERVERDAT through the shell, writing stdout to out.txt and stderr to
// err.txt in the working directory. It returns the exit status, or -1 when the tool did not exit
// normally. Args go in unquoted, so spaces separate arguments.
int Tool(const std::string& Args) {
  const int Status = std::system((std::string(WYRD_SERVERDAT) + " " + Args + " >out.txt 2>err.txt").c_str());
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

// Write then read back: the file must match EncodeServerDat exactly, and read prints the host and
// path on one line each.
TEST_F(TempDirTest, ServerDatToolWritesAndReads) {
  ASSERT_EQ(Tool("write server.dat scores.example.org /wyrd/scores"), 0);
  EXPECT_EQ(ReadFile("server.dat"), EncodeServerDat("scores.example.org", "/wyrd/scores"));
  ASSERT_EQ(Tool("read server.dat"), 0);
  EXPECT_EQ(ReadFile("out.txt"), "scores.example.org\n/wyrd/scores\n");

  // A refused host leaves the old file as it was.
  EXPECT_EQ(Tool("write server.dat host:8080 /s"), 1);
  // A refused write exits with 1, names the port-80 rule on stderr and leaves the earlier
  // server.dat untouched.
  EXPECT_NE(ReadFile("err.txt").find("port 80"), std::string::npos);
  EXPECT_EQ(ReadFile("server.dat"), EncodeServerDat("scores.example.org", "/wyrd/scores"));

  // A 100-byte file is refused, and the message gives its size.
  WriteFile("short.dat", std::string(100, 'x'));
  EXPECT_EQ(Tool("read short.dat"), 1);
  EXPECT_NE(ReadFile("err.txt").find("100 bytes"), std::string::npos);
  EXPECT_EQ(Tool("read missing.dat"), 1);
  // An unknown command exits with 64, apart from the exit 1 used for a bad file or value.
  EXPECT_EQ(Tool("frobnicate"), 64);
}

} // namespace

namespace {

// What the playback printed, and the verdict on an entry from it.
TEST(ServerVerifier, JudgesThePlayback) {
  // Limits for a 92030 ms claim; Judge takes them with the run's result, but no row here depends
  // on their values.
  const TVerifyLimits Limits = LimitsFor(92030, 6);
  auto Ran = [](int Exit, const std::string& Out, const std::string& Err) {
    TPlayback P;
    P.Started = true;
    P.ExitCode = Exit;
    P.Out = Out;
    P.Err = Err;
    return P;
  };
  // TimedOut on a started run stands for the wall-clock limit; Starved adds that the machine was
  // too busy, which gives no verdict at all.
  TPlayback Late;
  Late.Started = Late.TimedOut = true;
  TPlayback Starved = Late;
  Starved.Starved = true;
  TPlayback Cpu;
  Cpu.Started = true;
  // SIGXCPU means the processor-time limit was hit; any other signal, such as SIGSEGV, counts as a
  // crash.
  Cpu.Signal = SIGXCPU;
  TPlayback Crash;
  Crash.Started = true;
  Crash.Signal = SIGSEGV;
  // A complete line: mode name, level, score, time, kills, shots, a world hash, then the round's
  // ms and a 16-digit lowercase hex play.
  const std::string Arcade = "ARCADE level 0 score 5250 time 01:32:03 kills 31 shots 924 world fa0f98e93b7aa3e7 "
                             "ms 92030 play 0123456789abcdef\n";
  const std::string Survival = "SURVIVAL level 3 score 8760 time 00:31:82 kills 31 shots 319 world 0f303daab26c2fdb "
                               "ms 31820 play fedcba9876543210\n";
  // The same line without ms and play, in the layout an older game prints.
  const std::string Before = "ARCADE level 0 score 5250 time 01:32:03 kills 31 shots 924 world fa0f98e93b7aa3e7\n";
  auto Ending = [&](const std::string& End) {
    return "ARCADE level 0 score 5250 time 01:32:03 kills 31 shots 924 world fa0f98e93b7aa3e7 " + End + "\n";
  };
  struct TCase {
    const char* What;
    TGameType GameType;
    int32_t Score;
    TPlayback Run;
    bool Given, Verified;
    const char* ReasonStart;
    // Rows that do not set Ms claim 92030, the length in the Arcade line.
    int32_t Ms = 92030;
  };
  // The line must match the job's mode, level, score and Ms exactly. For survival (mode 1) the
  // claimed score is the round's milliseconds, so 31820 passes while the line's 8760 points do
  // not. Exit code 65 carries a reason word on stderr ("damaged:", "version:", "implausible:")
  // that starts the Reason. Any other exit code, a signal or a time-out is a refusal, and a run
  // that never started or was starved gives no verdict (Given false).
  const std::vector<TCase> Cases = {
      {"the same result", {0, 0}, 5250, Ran(0, Arcade, ""), true, true, ""},
      {"another round length", {0, 0}, 5250, Ran(0, Arcade, ""), true, false, "different result", 92031},
      {"the line of an older game", {0, 0}, 5250, Ran(0, Before, ""), true, false, "different result"},
      {"upper-case play", {0, 0}, 5250, Ran(0, Ending("ms 92030 play 0123456789ABCDEF"), ""), true, false,
       "different result"},
      {"a short play", {0, 0}, 5250, Ran(0, Ending("ms 92030 play 0123456789abcde"), ""), true, false,
       "different result"},
      {"words after the play", {0, 0}, 5250, Ran(0, Ending("ms 92030 play 0123456789abcdef more"), ""), true, false,
       "different result"},
      {"a signed length", {0, 0}, 5250, Ran(0, Ending("ms -92030 play 0123456789abcdef"), ""), true, false,
       "different result"},
      {"ms and play swapped", {0, 0}, 5250, Ran(0, Ending("play 0123456789abcdef ms 92030"), ""), true, false,
       "different result"},
      {"a raised score", {0, 0}, 5251, Ran(0, Arcade, ""), true, false, "different result: the playback gives ARCADE"},
      {"another level", {0, 1}, 5250, Ran(0, Arcade, ""), true, false, "different result"},
      {"another mode", {2, 0}, 5250, Ran(0, Arcade, ""), true, false, "different result"},
      {"survival by its milliseconds", {1, 3}, 31820, Ran(0, Survival, ""), true, true, "", 31820},
      {"survival 9 ms more", {1, 3}, 31829, Ran(0, Survival, ""), true, false, "different result", 31829},
      {"survival 9 ms more, the length kept", {1, 3}, 31829, Ran(0, Survival, ""), true, false, "different result",
       31820},
      {"survival by its points is no time", {1, 3}, 8760, Ran(0, Survival, ""), true, false, "different result",
       31820},
      {"no line at all", {0, 0}, 5250, Ran(0, "", ""), true, false, "different result: the playback gives nothing"},
      {"a line cut short", {0, 0}, 5250, Ran(0, "ARCADE level 0 score 5250", ""), true, false, "different result"},
      {"damaged", {0, 0}, 1, Ran(65, "", "damaged: /t/round.wyrdrec: the file is cut short\n"), true, false,
       "damaged: /t/round.wyrdrec"},
      {"another version", {0, 0}, 1, Ran(65, "", "version: x: made by a newer game\n"), true, false, "version: x"},
      {"implausible", {0, 0}, 1, Ran(65, "", "implausible: x: top speed\n"), true, false, "implausible: x"},
      {"an unknown refusal", {0, 0}, 1, Ran(65, "", "something else\n"), true, false, "refused by the playback"},
      {"another exit code", {0, 0}, 1, Ran(3, "", "boom\n"), true, false, "the playback failed with exit code 3"},
      {"the wall limit", {0, 0}, 1, Late, true, false, "time-out: the playback ran past"},
      {"the processor limit", {0, 0}, 1, Cpu, true, false, "time-out: the playback used its"},
      {"a crash", {0, 0}, 1, Crash, true, false, "the playback ended on signal"},
      {"the program never ran", {0, 0}, 1, TPlayback(), false, false, "the verifier could not be run"},
      {"a busy machine: no verdict", {0, 0}, 1, Starved, false, false, "the machine was too busy"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TVerifyJob Job;
    Job.GameType = C.GameType;
    Job.Score = C.Score;
    Job.Ms = C.Ms;
    const TVerdict V = Judge(Job, C.Run, Limits);
    EXPECT_EQ(V.Given, C.Given);
    EXPECT_EQ(V.Verified, C.Verified);
    // A verified line gives its play; only an older format leaves the entry unjudged.
    EXPECT_EQ(V.Play.size(), V.Verified ? 16u : 0u);
    // Only the "version:" refusal leaves the entry unjudged; every other refusal is a judgement.
    EXPECT_EQ(V.Unjudged, std::string(C.What) == "another version");
    EXPECT_TRUE(V.Reason.starts_with(C.ReasonStart)) << V.Reason;
    // Verified exactly when the reason is empty, so every refusal has a reason.
    EXPECT_EQ(V.Verified, V.Reason.empty()) << V.Reason;
  }
}

// Limits grow with the round claimed, not the file; the longest claim still ends.
TEST(ServerVerifier, LimitsFollowTheClaim) {
  // CPU time grows with the claimed length: 10 s for 0 ms and 19 s for 90000 ms. Claims above
  // ClaimMaxMs are held to its limits, so INT32_MAX gives the same 550 s.
  const TVerifyLimits None = LimitsFor(0, 6), Round = LimitsFor(90'000, 6), Long = LimitsFor(ClaimMaxMs, 6);
  EXPECT_EQ(None.CpuSeconds, 10);
  EXPECT_EQ(Round.CpuSeconds, 19);
  // Wall time must exceed CPU time, so a run that is waiting is not cut off before its CPU limit.
  EXPECT_GT(Round.WallSeconds, Round.CpuSeconds);
  EXPECT_EQ(LimitsFor(INT32_MAX, 6).CpuSeconds, Long.CpuSeconds);
  EXPECT_EQ(Long.CpuSeconds, 550);
  // Even the longest claim ends within four hours of wall time.
  EXPECT_LT(Long.MaxWallSeconds, 4 * 3600);
  // Memory for a normal round is above 4 × 125 MiB, which is 500 MiB.
  EXPECT_GT(Round.MemoryBytes, 4ull * 125 * 1024 * 1024);
}

// A lease is an orphan only when its holder is a process of this host that is gone.
TEST(ServerVerifier, OrphanedLeases) {
  // A holder reads host:pid:n. It is an orphan only when the host matches "here" exactly, the pid
  // is all digits and that process is not running. This process's own pid is never an orphan, and
  // a malformed holder never is.
  const std::string Me = std::to_string(getpid());
  const struct {
    std::string Holder;
    bool Orphan;
  } Cases[] = {{"here:999999:0", true},    {"here:" + Me + ":0", false}, {"there:999999:0", false},
               {"here.x:999999:0", false}, {"her:999999:0", false},      {"here:99a:0", false},
               {"here:999999", false},     {"", false},                  {":999999:0", false}};
  for (const auto& C : Cases)
    EXPECT_EQ(LeaseOrphaned(C.Holder, "here"), C.Orphan) << C.Holder;
}

// The first arcade line is verified, dated and recorded; the second has a name with markup
// characters and no recording. The survival line is recorded but not verified.
TEST(ServerBoard, ShowsTablesMarksAndLinks) {
  std::vector<TScoreLine> Arcade = {{"ANNE", 5250}, {"B<O>B", 10}};
  Arcade[0].Verified = true;
  Arcade[0].HasRecording = true;
  Arcade[0].AddedAt = "2026-12-15T16:00:00.000Z";
  std::vector<TScoreLine> Survival = {{"TOM HOOD", 31820}};
  Survival[0].HasRecording = true;
  // Levels index the name list, so {1, 3} uses "CRYPT" and {0, 0} uses "GRAVEYARD".
  const std::string Page =
      BuildBoard({{{0, 0}, Arcade}, {{1, 3}, Survival}}, {"GRAVEYARD", "", "", "CRYPT"}, "/scores", false);
  // The checks: names are HTML-escaped, only the date part of AddedAt is shown, and the survival
  // score 31820 ms shows as 00:31:82. Fetch links use &amp; with the 1-based place.
  for (const char* Want : {"<meta name=\"viewport\"", "ARCADE &middot; GRAVEYARD", "SURVIVAL &middot; CRYPT",
                           "<td>ANNE</td><td class=\"n\">5250</td><td class=\"date\">2026-12-15</td>",
                           "&#10003; verified", "B&lt;O&gt;B", "00:31:82",
                           "href=\"/scores?mode=fetch&amp;gametype=0_0&amp;place=1\"",
                           "href=\"/scores?mode=fetch&amp;gametype=1_3&amp;place=1\""})
    EXPECT_NE(Page.find(Want), std::string::npos) << Want;
  // No link where there is no recording, no script anywhere.
  EXPECT_EQ(Page.find("place=2"), std::string::npos);
  EXPECT_EQ(Page.find("<script"), std::string::npos);
  // A level the catalogue does not name goes by its number.
  EXPECT_NE(BuildBoard({{{2, 7}, Arcade}}, {}, "/s", true).find("TIME ATTACK &middot; level 7"), std::string::npos);
  // A board with no tables says so instead of showing empty tables.
  EXPECT_NE(BuildBoard({}, {}, "/s", false).find("No results yet"), std::string::npos);
}

// The file gives NumberOfLevels = 3. Name under [Definition] and under [Level 99], beyond the
// count, are ignored. Level 1 has no section and stays empty. Values are trimmed, and the CR
// before LF is removed.
TEST_F(TempDirTest, ServerBoardReadsLevelNames) {
  WriteFile("levels.txt", "; a comment\n[Definition]\nName = NOT A LEVEL\nNumberOfLevels = 3\n[Level 0]\n"
                          "Name = GRAVEYARD\r\nBitmap = x\n[Level 2]\n  Name=  SWAMP  \n[Level 99]\nName = FAR\n");
  TLevelNames Names;
  ASSERT_TRUE(ReadLevelNames((Dir / "levels.txt").string(), Names));
  ASSERT_EQ(Names.size(), 3u);
  EXPECT_EQ(Names[0], "GRAVEYARD");
  EXPECT_EQ(Names[1], "");
  EXPECT_EQ(Names[2], "SWAMP");
  // A missing file makes ReadLevelNames return false.
  EXPECT_FALSE(ReadLevelNames((Dir / "missing.txt").string(), Names));
}

} // namespace
