// wyrd-scored on each store with the game built in this tree as its
// verifier: recordings of the regression suite's rounds attached, fetched
// and verified; edited, damaged, endless and copied ones refused with their
// reasons; the board in a headless browser. Where the test is about the
// server's own logic (tokens, the queue, copies, the sandbox, leases), a
// stand-in playback (fake_playback.sh) answers as its recording says.
#include "game/unt_GameGlobals.h"
#include "game/unt_Replay.h"
#include "scores/unt_PHPScore.h"
#include "server/srv_Store.h"
#include "server/srv_Verifier.h"
#include "tests/ScoreServerSupport.h"
#include "tests/TestSupport.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <functional>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string K = GameKey;

std::string Slurp(const std::string& Name) {
  std::ifstream In(Name, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

// A round of the regression suite: its recording, and the entry its line of
// statistics gives (SURVIVAL: the time in milliseconds).
struct TSuiteRound {
  std::string Bytes;
  std::string GameType;
  int32_t Score = 0;
  int32_t Ms = 0; // the round's length
};

TSuiteRound SuiteRound(const std::string& Name) {
  const std::string Base = std::string(WYRD_REPLAYS) + "/" + Name;
  TSuiteRound R;
  R.Bytes = Slurp(Base + ".wyrdrec");
  std::istringstream Line(Slurp(Base + ".stats"));
  std::string Mode, Word, Level, Score, Time;
  Line >> Mode >> Word >> Level >> Word >> Score >> Word >> Time;
  const int32_t M = Mode == "SURVIVAL" ? 1 : Mode == "TIME-ATTACK" ? 2 : 0;
  R.GameType = std::to_string(M) + "_" + Level;
  R.Score = std::atoi(Score.c_str());
  // "... ms N play HEX" ends the line; the time is "mm:ss:cc".
  R.Ms = std::atoi(Time.substr(0, 2).c_str()) * 60000 + std::atoi(Time.substr(3, 2).c_str()) * 1000 +
         std::atoi(Time.substr(6, 2).c_str()) * 10;
  for (std::string Word; Line >> Word;)
    if (Word == "ms")
      Line >> R.Ms;
  if (M == 1)
    R.Score = R.Ms;
  return R;
}

std::string Edited(const std::string& Bytes, const std::function<void(TReplay&)>& Edit) {
  TReplay R;
  std::string Error;
  EXPECT_TRUE(DecodeReplay(Bytes, R, Error)) << Error;
  Edit(R);
  return EncodeReplay(R);
}

// The round with as many turns of no time put in its middle as the largest
// recording the server takes holds, nothing new asked in them: to the same
// result, and a playback of hundreds of thousands of turns.
std::string Endless(const std::string& Bytes) {
  return Edited(Bytes, [](TReplay& R) {
    const size_t At = R.Turns.size() / 2;
    TReplayTurn Still = R.Turns[At];
    Still.Actions.NextWeapon = Still.Actions.Pause = Still.Actions.GiveUp = false;
    Still.Readings.assign(1, Still.Readings.empty() ? 0 : Still.Readings.back());
    R.Turns.insert(R.Turns.begin() + static_cast<std::ptrdiff_t>(At) + 1, RecordingMaxBytes / 3 - R.Turns.size(),
                   Still);
    while (EncodeReplay(R).size() > RecordingMaxBytes)
      R.Turns.erase(R.Turns.begin() + static_cast<std::ptrdiff_t>(At) + 1,
                    R.Turns.begin() + static_cast<std::ptrdiff_t>(At) + 1001);
  });
}

std::string AddQuery(const std::string& GameType, const std::string& Name, int32_t Score, int32_t Ms = 0) {
  return "mode=add&key=" + K + "&gametype=" + GameType + "&name=" + Name + "&score=" + std::to_string(Score) +
         (Ms > 0 ? "&ms=" + std::to_string(Ms) : "");
}

std::string ReplayQuery(const std::string& GameType, const std::string& Name, int32_t Score, int32_t Ms,
                        const std::string& Token) {
  return "mode=replay&key=" + K + "&gametype=" + GameType + "&name=" + Name + "&score=" + std::to_string(Score) +
         "&ms=" + std::to_string(Ms) + (Token.empty() ? "" : "&upload=" + Token);
}

// Raw bytes to the server from the loopback address 127.0.0.Who, read until
// it closes: one client of many behind their own addresses.
std::string From(int Who, int Port, const std::string& Request) {
  const int Fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in Me{}, Server{};
  Me.sin_family = Server.sin_family = AF_INET;
  Me.sin_addr.s_addr = htonl(0x7f000000u | static_cast<uint32_t>(Who));
  Server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Server.sin_port = htons(static_cast<uint16_t>(Port));
  timeval T{10, 0};
  setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &T, sizeof T);
  std::string Reply;
  if (bind(Fd, reinterpret_cast<sockaddr*>(&Me), sizeof Me) == 0 &&
      connect(Fd, reinterpret_cast<sockaddr*>(&Server), sizeof Server) == 0) {
    send(Fd, Request.data(), Request.size(), MSG_NOSIGNAL);
    char Buf[4096];
    for (ssize_t N; (N = recv(Fd, Buf, sizeof Buf, 0)) > 0;)
      Reply.append(Buf, static_cast<size_t>(N));
  }
  close(Fd);
  return Reply;
}

std::string GetFrom(int Who, int Port, const std::string& Query) {
  return From(Who, Port, "GET /scores?" + Query + " HTTP/1.1\r\nHost: 127.0.0.1:80\r\n\r\n");
}

std::string PostFrom(int Who, int Port, const std::string& Query, const std::string& Body,
                     const std::string& Type = "application/octet-stream") {
  return From(Who, Port, "POST /scores?" + Query + " HTTP/1.1\r\nHost: h:80\r\nContent-Type: " + Type +
                             "\r\nContent-Length: " + std::to_string(Body.size()) + "\r\n\r\n" + Body);
}

std::string Post(int Port, const std::string& Query, const std::string& Body,
                 const std::string& Type = "application/octet-stream") {
  return PostFrom(1, Port, Query, Body, Type);
}

int StatusOf(const std::string& Reply) { return Reply.size() > 12 ? std::atoi(Reply.c_str() + 9) : 0; }

std::string BodyOf(const std::string& Reply) {
  const size_t At = Reply.find("\r\n\r\n");
  return At == std::string::npos ? "" : Reply.substr(At + 4);
}

std::string HeaderOf(const std::string& Reply, const std::string& Name) {
  const size_t At = Reply.find("\r\n" + Name + ": ");
  if (At == std::string::npos || At > Reply.find("\r\n\r\n"))
    return "";
  const size_t From = At + Name.size() + 4;
  return Reply.substr(From, Reply.find("\r\n", From) - From);
}

// The add reply's upload token; empty when it gave none.
std::string TokenOf(const std::string& Reply) {
  const size_t At = Reply.find("\\Upload=");
  if (At == std::string::npos)
    return "";
  const size_t From = At + 8;
  return Reply.substr(From, Reply.find('\\', From) - From);
}

// Processes whose command line is exactly these words.
int CountProcesses(const std::vector<std::string>& Words) {
  std::string Want;
  for (const std::string& W : Words)
    Want += W + '\0';
  int Count = 0;
  std::error_code Ec;
  for (const auto& E : std::filesystem::directory_iterator("/proc", Ec))
    if (Slurp((E.path() / "cmdline").string()) == Want)
      ++Count;
  return Count;
}

// Runs wyrd-scoresadmin on the store; its exit code, its output in Out.
int Admin(const std::string& Db, const std::string& Args, std::string& Out) {
  const std::string File = std::filesystem::temp_directory_path() / ("wyrd-admin-" + std::to_string(getpid()));
  const int Status = std::system((std::string(WYRD_SCORESADMIN) + " --db '" + Db + "' " + Args + " >" + File + " 2>&1").c_str());
  Out = Slurp(File);
  std::filesystem::remove(File);
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

enum class TPlayback { None, Game, Fake };

class ScoreVerify : public TStoreTest {
protected:
  void TearDown() override {
    for (TScoredProcess* S : {&Server, &Second})
      if (S->Pid > 0)
        StopScored(*S, SIGKILL);
    Store.reset();
    TStoreTest::TearDown();
  }

  void StartOn(TScoredProcess& S, const std::string& Folder, std::vector<std::string> Args, TPlayback Playback) {
    Args.insert(Args.end(), {"--db", Db(), "--adds-per-minute", "0", "--fetches-per-minute", "0"});
    if (Playback == TPlayback::Game)
      Args.insert(Args.end(), {"--verifier", WYRD_GAME, "--verifier-data", WYRD_GAME_DATA});
    if (Playback == TPlayback::Fake) // any readable file serves as its data
      Args.insert(Args.end(), {"--verifier", WYRD_FAKE_PLAYBACK, "--verifier-data", WYRD_FAKE_PLAYBACK});
    std::filesystem::create_directories(Folder);
    std::string Log;
    ASSERT_TRUE(StartScored(Folder, Args, S, Log)) << Log;
    if (!Store) {
      std::string Error;
      Store = OpenStore(Db(), Error);
      ASSERT_TRUE(Store) << Error;
    }
  }

  void Start(std::vector<std::string> Args, TPlayback Playback = TPlayback::Game) {
    StartOn(Server, Dir.string(), std::move(Args), Playback);
  }

  std::string Add(const std::string& GameType, const std::string& Name, int32_t Score, int32_t Ms, int Who = 1) {
    return GetFrom(Who, Server.Port, AddQuery(GameType, Name, Score, Ms));
  }

  // Adds an entry from 127.0.0.Who and posts its recording with the token
  // the add gave; the reply to the post.
  std::string Submit(const std::string& GameType, const std::string& Name, int32_t Score, const std::string& Bytes,
                     int32_t Ms = 60000, int Who = 1) {
    const std::string Reply = Add(GameType, Name, Score, Ms, Who);
    EXPECT_TRUE(ReadLikeGame(Reply).Ok) << Reply;
    const std::string Token = TokenOf(Reply);
    EXPECT_EQ(Token.size(), 32u) << Reply;
    return PostFrom(Who, Server.Port, ReplayQuery(GameType, Name, Score, Ms, Token), Bytes);
  }

  TAdminLine Entry(const std::string& GameType, const std::string& Name) {
    std::vector<TAdminLine> Lines;
    std::string Error;
    const TGameType G{GameType[0] - '0', std::atoi(GameType.c_str() + 2)};
    EXPECT_TRUE(Store->ListEntries(G, Lines, Error)) << Error;
    for (const TAdminLine& L : Lines)
      if (L.Name == Name)
        return L;
    return {};
  }

  // Waits for every named entry's verdict, at most Seconds.
  void AwaitVerdicts(const std::vector<std::pair<std::string, std::string>>& Entries, int Seconds) {
    const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
    for (const auto& [GameType, Name] : Entries)
      while (Entry(GameType, Name).State == vsPending && std::chrono::steady_clock::now() < Until)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  // One statement on the store behind the server's back; the first column
  // of the first row, when it gives one.
  std::string Sql(const std::string& Statement) {
    std::string First;
    if (Pg) {
      PGconn* C = PQconnectdb(Pg->Url.c_str());
      PGresult* R = PQexec(C, Statement.c_str());
      EXPECT_TRUE(PQresultStatus(R) == PGRES_COMMAND_OK || PQresultStatus(R) == PGRES_TUPLES_OK)
          << PQerrorMessage(C);
      if (PQresultStatus(R) == PGRES_TUPLES_OK && PQntuples(R) > 0)
        First = PQgetvalue(R, 0, 0);
      PQclear(R);
      PQfinish(C);
      return First;
    }
    sqlite3* D = nullptr;
    EXPECT_EQ(sqlite3_open(Db().c_str(), &D), SQLITE_OK);
    sqlite3_busy_timeout(D, 5000);
    char* Message = nullptr;
    EXPECT_EQ(sqlite3_exec(
                  D, Statement.c_str(),
                  [](void* Out, int, char** Values, char**) {
                    std::string& F = *static_cast<std::string*>(Out);
                    if (F.empty() && Values[0])
                      F = Values[0];
                    return 0;
                  },
                  &First, &Message),
              SQLITE_OK)
        << (Message ? Message : "");
    sqlite3_free(Message);
    sqlite3_close(D);
    return First;
  }

  void MakeOlder(const std::string& Name, int Minutes) {
    const std::string M = std::to_string(Minutes);
    Sql(Pg ? "UPDATE scores SET added_at = now() - interval '" + M + " minutes' WHERE name = '" + Name + "'"
           : "UPDATE scores SET added_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-" + M + " minutes') WHERE name = '" +
                 Name + "'");
  }

  TScoredProcess Server, Second;
  std::unique_ptr<TScoreStore> Store;
};

// Rounds of the test suite verified; a raised score, a damaged, an endless
// recording and copies of a verified one refused, each with its reason. The tables list
// verified entries only, and the game's own reply reader reads them.
TEST_P(ScoreVerify, VerifiesHonestRoundsAndRefusesTheRest) {
  Start({"--verified-only", "--verify-workers", "2"});
  const TSuiteRound Arcade = SuiteRound("arcade-graveyard"), Survival = SuiteRound("survival-crypt");
  std::string Damaged = Arcade.Bytes;
  Damaged[Damaged.size() / 3] = static_cast<char>(Damaged[Damaged.size() / 3] ^ 0x55);
  struct TCase {
    const char* What;
    std::string GameType, Name;
    int32_t Score, Ms;
    std::string Bytes;
    TVerifyState State;
    const char* ReasonStart;
  };
  const std::vector<TCase> Cases = {
      {"an arcade round", Arcade.GameType, "HONEST", Arcade.Score, Arcade.Ms, Arcade.Bytes, vsVerified, ""},
      {"a survival round, by its time", Survival.GameType, "SURVIVOR", Survival.Score, Survival.Ms, Survival.Bytes,
       vsVerified, ""},
      {"the score raised", Arcade.GameType, "RAISED", Arcade.Score + 1, Arcade.Ms, Arcade.Bytes, vsRefused,
       "implausible:"},
      {"survival 9 ms more", Survival.GameType, "LONGER", Survival.Score + 9, Survival.Ms + 9, Survival.Bytes,
       vsRefused, ""},
      {"damaged", Arcade.GameType, "DAMAGED", Arcade.Score, Arcade.Ms, Damaged, vsRefused, "damaged:"},
      {"endless", Arcade.GameType, "ENDLESS", Arcade.Score, Arcade.Ms, Endless(Arcade.Bytes), vsRefused,
       "implausible:"},
  };
  int Who = 1;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    const std::string Reply = Submit(C.GameType, C.Name, C.Score, C.Bytes, C.Ms, Who++);
    ASSERT_EQ(StatusOf(Reply), 200) << Reply;
  }
  // Pending entries are not listed yet.
  EXPECT_EQ(ReadLikeGame(GameGet(Server.Port, "/scores", "mode=download&key=" + K + "&gametype=0_0")).Names[0], "");
  std::vector<std::pair<std::string, std::string>> All;
  for (const TCase& C : Cases)
    All.push_back({C.GameType, C.Name});
  AwaitVerdicts(All, LimitsFor(Arcade.Ms, 6).MaxWallSeconds);
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    const TAdminLine E = Entry(C.GameType, C.Name);
    EXPECT_EQ(E.State, C.State) << E.Reason;
    EXPECT_TRUE(E.Reason.starts_with(C.ReasonStart)) << E.Reason;
    EXPECT_EQ(E.Reason.find("/tmp"), std::string::npos) << E.Reason;
    std::printf("  %-32s %s\n", C.What, E.State == vsVerified ? "verified" : ("refused: " + E.Reason).c_str());
  }

  // Only the verified entries are listed, marked, and the game reads them.
  for (const auto& [Round, Name] : {std::pair{&Arcade, "HONEST"}, std::pair{&Survival, "SURVIVOR"}}) {
    const std::string Reply = GameGet(Server.Port, "/scores", "mode=download&key=" + K + "&gametype=" + Round->GameType);
    TScoresTable Table;
    ASSERT_TRUE(ParseScoresReply(Reply, Table));
    EXPECT_EQ(Table[0].Name, Name);
    EXPECT_EQ(Table[0].Score, std::to_string(Round->Score));
    EXPECT_EQ(Table[1].Name, "");
    EXPECT_EQ(Table[1].Score, "0");
    EXPECT_NE(Reply.find("\\Score_10=0\\Verified_1=Yes\\Verified_2=No\\"), std::string::npos);
  }
  // The recording behind the first place comes back as it went in.
  const std::string Fetched =
      RawExchange(Server.Port, "GET /scores?mode=fetch&gametype=" + Survival.GameType + "&place=1 HTTP/1.1\r\n\r\n");
  EXPECT_EQ(StatusOf(Fetched), 200);
  EXPECT_EQ(HeaderOf(Fetched, "Content-Type"), "application/octet-stream");
  EXPECT_EQ(HeaderOf(Fetched, "X-Wyrd-Name"), "SURVIVOR");
  EXPECT_EQ(HeaderOf(Fetched, "X-Wyrd-Score"), std::to_string(Survival.Score));
  ASSERT_EQ(BodyOf(Fetched), Survival.Bytes);

  // A thief uploads the fetched recording under another name, as it is and
  // slightly changed; none is verified, and the thief is never listed.
  const std::string Stolen = BodyOf(Fetched);
  const struct {
    const char* What;
    const char* Name;
    std::string Bytes;
  } Thefts[] = {
      {"as it is", "THIEF", Stolen},
      {"an idle turn more", "THIEFA", Edited(Stolen, [](TReplay& R) { R.Turns.insert(R.Turns.begin() + 1, R.Turns[1]); })},
      // An open level flipped is no theft any more: a recording holds no
      // open levels, and the round's start does not depend on them.
      {"the mist flipped", "THIEFC", Edited(Stolen, [](TReplay& R) { R.Mist = !R.Mist; })},
  };
  All.clear();
  for (const auto& T : Thefts) {
    SCOPED_TRACE(T.What);
    ASSERT_EQ(StatusOf(Submit(Survival.GameType, T.Name, Survival.Score, T.Bytes, Survival.Ms, Who++)), 200);
    All.push_back({Survival.GameType, T.Name});
  }
  AwaitVerdicts(All, LimitsFor(Survival.Ms, 6).MaxWallSeconds);
  for (const auto& T : Thefts) {
    SCOPED_TRACE(T.What);
    const TAdminLine E = Entry(Survival.GameType, T.Name);
    EXPECT_EQ(E.State, vsRefused) << E.Reason;
    std::printf("  stolen, %-24s refused: %s\n", T.What, E.Reason.c_str());
  }
  EXPECT_TRUE(Entry(Survival.GameType, "THIEF").Reason.starts_with("copy: the same play as place 1 of table " +
                                                                  Survival.GameType));
  const TGameReply After = ReadLikeGame(GameGet(Server.Port, "/scores", "mode=download&key=" + K + "&gametype=" + Survival.GameType));
  EXPECT_EQ(After.Names[0], "SURVIVOR");
  EXPECT_EQ(After.Names[1], "");
}

// The upload belongs to its add: only the token the add's reply gave takes
// a recording, once, within ten minutes, for that entry; anything else is
// refused with 403 and nothing is kept. Two players behind one address
// cannot upload for each other's entries.
TEST_P(ScoreVerify, UploadBelongsToItsAdd) {
  // Slow recordings: entries stay pending while the test looks at them.
  Start({"--verify-workers", "1"}, TPlayback::Fake);
  const std::string Mine = Add("0_7", "ANNE", 10, 61000);
  ASSERT_TRUE(ReadLikeGame(Mine).Ok) << Mine;
  const std::string Token = TokenOf(Mine);
  // The token: 32 lowercase hex digits, after Added and before the marks.
  ASSERT_EQ(Token.size(), 32u) << Mine;
  EXPECT_TRUE(IsUploadToken(Token));
  EXPECT_NE(BodyOf(Mine).find("\\Added=Yes\\Upload=" + Token + "\\Verified_1=No\\"), std::string::npos) << Mine;
  // The store keeps only its hash.
  EXPECT_EQ(Sql("SELECT count(*) FROM scores WHERE token_hash = '" + Token + "'"), "0");
  EXPECT_EQ(Sql("SELECT count(*) FROM scores WHERE token_hash = '" + UploadTokenHash(Token) + "'"), "1");
  // The other player behind the same address adds too, with a token of their own.
  const std::string Theirs = TokenOf(Add("0_7", "BOB", 20, 62000));
  ASSERT_EQ(Theirs.size(), 32u);
  EXPECT_NE(Theirs, Token);

  const std::string Rec = "sleep 30\n";
  struct TCase {
    const char* What;
    std::string Query, Body, Type;
    int Who, Status;
  };
  const std::vector<TCase> Cases = {
      {"no token (an older game)", ReplayQuery("0_7", "ANNE", 10, 61000, ""), Rec, "application/octet-stream", 1,
       403},
      {"the other player's token", ReplayQuery("0_7", "ANNE", 10, 61000, Theirs), Rec, "application/octet-stream", 1,
       403},
      {"a made-up token", ReplayQuery("0_7", "ANNE", 10, 61000, std::string(32, 'a')), Rec,
       "application/octet-stream", 1, 403},
      {"a token of the wrong form", ReplayQuery("0_7", "ANNE", 10, 61000, Token.substr(1) + "G"), Rec,
       "application/octet-stream", 1, 400},
      {"an upper-case token", ReplayQuery("0_7", "ANNE", 10, 61000, std::string(32, 'A')), Rec,
       "application/octet-stream", 1, 400},
      {"another score", ReplayQuery("0_7", "ANNE", 11, 61000, Token), Rec, "application/octet-stream", 1, 403},
      {"another name", ReplayQuery("0_7", "BOB", 10, 61000, Token), Rec, "application/octet-stream", 1, 403},
      {"another game type", ReplayQuery("0_8", "ANNE", 10, 61000, Token), Rec, "application/octet-stream", 1, 403},
      {"another length", ReplayQuery("0_7", "ANNE", 10, 61001, Token), Rec, "application/octet-stream", 1, 403},
      {"no key", "mode=replay&gametype=0_7&name=ANNE&score=10&ms=61000&upload=" + Token, Rec,
       "application/octet-stream", 1, 403},
      {"not octet-stream", ReplayQuery("0_7", "ANNE", 10, 61000, Token), Rec, "text/plain", 1, 415},
      {"empty", ReplayQuery("0_7", "ANNE", 10, 61000, Token), "", "application/octet-stream", 1, 400},
      {"over the size limit", ReplayQuery("0_7", "ANNE", 10, 61000, Token), std::string(RecordingMaxBytes + 1, 'x'),
       "application/octet-stream", 1, 413},
      // The token names the entry, whichever address it comes from.
      {"the one that matches, from elsewhere", ReplayQuery("0_7", "ANNE", 10, 61000, Token), Rec,
       "application/octet-stream", 9, 200},
      {"the same token again", ReplayQuery("0_7", "ANNE", 10, 61000, Token), Rec, "application/octet-stream", 1, 403},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(StatusOf(PostFrom(C.Who, Server.Port, C.Query, C.Body, C.Type)), C.Status);
    // Refused uploads keep nothing: BOB's entry never gets one either.
    EXPECT_FALSE(Entry("0_7", "BOB").HasRecording);
  }
  EXPECT_TRUE(Entry("0_7", "ANNE").HasRecording);
  // A recording by GET is refused; so is an add by POST.
  EXPECT_EQ(StatusOf(GameGet(Server.Port, "/scores", ReplayQuery("0_7", "BOB", 20, 62000, Theirs))), 405);
  EXPECT_EQ(StatusOf(Post(Server.Port, AddQuery("0_7", "X", 1), "")), 405);

  // Ten minutes after its add the token is void.
  MakeOlder("BOB", 11);
  EXPECT_EQ(StatusOf(Post(Server.Port, ReplayQuery("0_7", "BOB", 20, 62000, Theirs), Rec)), 403);
  EXPECT_FALSE(Entry("0_7", "BOB").HasRecording);

  // An add without its round's length, or with a result of 0, gets no token.
  EXPECT_EQ(TokenOf(Add("0_7", "OLDGAME", 30, 0)), "");
  const TGameReply Zero = ReadLikeGame(Add("0_7", "ZERO", 0, 5000));
  EXPECT_EQ(Zero.Added, "No");
  EXPECT_EQ(Entry("0_7", "ZERO").Name, "ZERO"); // kept all the same
  EXPECT_EQ(TokenOf(Add("0_7", "ZERO", 0, 5000)), "");
  for (const char* Bad : {"&ms=0", "&ms=-5", "&ms=12a", "&ms=99999999999"})
    EXPECT_EQ(StatusOf(GameGet(Server.Port, "/scores", AddQuery("0_7", "BAD", 5) + Bad)), 400) << Bad;
}

// Without a verifier the server gives no token, and takes no recording.
TEST_P(ScoreVerify, NoTokenWithoutAVerifier) {
  Start({}, TPlayback::None);
  const std::string Reply = Add("0_1", "ANNE", 500, 60000);
  EXPECT_EQ(ReadLikeGame(Reply).Added, "Yes");
  EXPECT_EQ(Reply.find("Upload="), std::string::npos);
  EXPECT_EQ(StatusOf(Post(Server.Port, ReplayQuery("0_1", "ANNE", 500, 60000, std::string(32, '0')), "r")), 403);
  EXPECT_FALSE(Entry("0_1", "ANNE").HasRecording);
}

// One play, one entry: a verified play another entry has too stays with
// the earlier add, whichever is judged first and whatever table the copy
// is in; the later one is refused as a copy. A survival claim is its
// line's milliseconds, a recording of an older format stays unjudged, and
// only verified recordings are fetched. Reasons hold no server path.
TEST_P(ScoreVerify, OnePlayOneEntry) {
  Start({"--verify-workers", "2"}, TPlayback::Fake);
  // Judged in order: the copy after the original.
  ASSERT_EQ(StatusOf(Submit("0_3", "OWNER", 900, "play aaaaaaaaaaaaaaa1\n", 60000, 1)), 200);
  AwaitVerdicts({{"0_3", "OWNER"}}, 20);
  ASSERT_EQ(StatusOf(Submit("0_3", "THIEF", 950, "play aaaaaaaaaaaaaaa1\n", 60000, 2)), 200);
  // Judged the other way round: the earlier add's playback is slower, and
  // the later copy, in another table, is verified first for a while.
  ASSERT_EQ(StatusOf(Submit("0_4", "FIRST", 500, "sleep 2\nplay bbbbbbbbbbbbbbb2\n", 60000, 3)), 200);
  ASSERT_EQ(StatusOf(Submit("2_6", "SECOND", 800, "play bbbbbbbbbbbbbbb2\n", 60000, 4)), 200);
  // SURVIVAL: the line's milliseconds are the result.
  ASSERT_EQ(StatusOf(Submit("1_2", "LONGER", 31829, "ms 31820\nplay ccccccccccccccc3\n", 31829, 5)), 200);
  ASSERT_EQ(StatusOf(Submit("1_2", "SURVIVOR", 31820, "play ddddddddddddddd4\n", 31820, 5)), 200);
  // An older format: neither verified nor refused.
  ASSERT_EQ(StatusOf(Submit("0_5", "ELDER", 100, "refuse version: FILE: made by format 2\n", 60000, 6)), 200);
  ASSERT_EQ(StatusOf(Submit("0_5", "BROKEN", 90, "refuse damaged: FILE: cut short\n", 60000, 6)), 200);
  AwaitVerdicts({{"0_3", "THIEF"}, {"0_4", "FIRST"}, {"2_6", "SECOND"}, {"1_2", "LONGER"}, {"1_2", "SURVIVOR"},
                 {"0_5", "ELDER"}, {"0_5", "BROKEN"}},
                30);
  const struct {
    const char* GameType;
    const char* Name;
    TVerifyState State;
    std::string Reason;
  } Cases[] = {
      {"0_3", "OWNER", vsVerified, ""},
      {"0_3", "THIEF", vsRefused, "copy: the same play as place 1 of table 0_3"},
      {"0_4", "FIRST", vsVerified, ""},
      {"2_6", "SECOND", vsRefused, "copy: the same play as place 1 of table 0_4"},
      {"1_2", "LONGER", vsRefused, "different result: the playback gives SURVIVAL level 2 score 4321"},
      {"1_2", "SURVIVOR", vsVerified, ""},
      {"0_5", "ELDER", vsUnjudged, "version: the recording: made by format 2"},
      {"0_5", "BROKEN", vsRefused, "damaged: the recording: cut short"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TAdminLine E = Entry(C.GameType, C.Name);
    EXPECT_EQ(E.State, C.State) << E.Reason;
    EXPECT_TRUE(E.Reason.starts_with(C.Reason)) << E.Reason;
    EXPECT_EQ(E.Play.empty(), C.State != vsVerified) << E.Play;
  }
  // The admin tool lists the older recording as unjudged.
  std::string Out;
  ASSERT_EQ(Admin(Db(), "list 0_5", Out), 0) << Out;
  EXPECT_NE(Out.find("unjudged"), std::string::npos) << Out;

  // Only verified recordings are fetched: THIEF ranks first, refused.
  const std::string Fetch = "GET /scores?mode=fetch&gametype=0_3&place=";
  EXPECT_EQ(StatusOf(RawExchange(Server.Port, Fetch + "1 HTTP/1.1\r\n\r\n")), 404);
  EXPECT_EQ(BodyOf(RawExchange(Server.Port, Fetch + "2 HTTP/1.1\r\n\r\n")), "play aaaaaaaaaaaaaaa1\n");
  // A pending one is not fetched either.
  ASSERT_EQ(StatusOf(Submit("0_9", "WAITING", 5, "sleep 30\n", 60000, 7)), 200);
  EXPECT_EQ(StatusOf(RawExchange(Server.Port, "GET /scores?mode=fetch&gametype=0_9&place=1 HTTP/1.1\r\n\r\n")), 404);
}

// The queue: at most three entries of an address await verification, only
// results that would enter the best ten among verified entries get a token,
// pending entries reserve no place under --verified-only, and the download
// marks pending places otherwise.
TEST_P(ScoreVerify, TokensOnlyForEntriesThatCanRank) {
  Start({"--verify-workers", "1"}, TPlayback::Fake);
  // Three recordings of one address await (one being played, slowly).
  for (int I = 1; I <= 3; ++I)
    ASSERT_EQ(StatusOf(Submit("0_2", "P" + std::to_string(I), 100 * I, "sleep 60\n", 60000, 1)), 200);
  // A fourth would rank: Added=Yes, but no token.
  const std::string Fourth = Add("0_2", "P4", 400, 60000, 1);
  EXPECT_EQ(ReadLikeGame(Fourth).Added, "Yes");
  EXPECT_EQ(TokenOf(Fourth), "");
  // Another address still gets one; so does an unused token count against its address.
  for (int I = 1; I <= 3; ++I)
    EXPECT_EQ(TokenOf(Add("0_3", "Q" + std::to_string(I), 100 * I, 60000, 2)).size(), 32u) << I;
  EXPECT_EQ(TokenOf(Add("0_3", "Q4", 400, 60000, 2)), "");
  // Tokens given ten minutes ago await nothing any more.
  for (int I = 1; I <= 3; ++I)
    MakeOlder("Q" + std::to_string(I), 11);
  EXPECT_EQ(TokenOf(Add("0_3", "Q5", 500, 60000, 2)).size(), 32u);

  // Pending places are marked for the game.
  const std::string Download = GameGet(Server.Port, "/scores", "mode=download&key=" + K + "&gametype=0_2");
  EXPECT_NE(BodyOf(Download).find("\\Verified_10=No\\Pending_2=Yes\\Pending_3=Yes\\Pending_4=Yes\\Final\\\\"),
            std::string::npos)
      << Download;
  EXPECT_EQ(Download.find("Pending_1="), std::string::npos); // P4, without a recording

  // Ten verified entries fill a table: a lower result gets neither a place nor a token.
  for (int I = 1; I <= 10; ++I)
    Sql("INSERT INTO scores(mode, level, name, score, address, state) VALUES (1, 1, 'V" + std::to_string(I) + "', " +
        std::to_string(1000 * I) + ", '10.0.0.1', 2)");
  const std::string Low = Add("1_1", "LOW", 999, 60000, 3);
  EXPECT_EQ(ReadLikeGame(Low).Added, "No");
  EXPECT_EQ(TokenOf(Low), "");
  EXPECT_EQ(TokenOf(Add("1_1", "HIGH", 1001, 60000, 3)).size(), 32u);
}

TEST_P(ScoreVerify, VerifiedOnlyPendingEntriesReserveNoPlace) {
  Start({"--verified-only", "--verify-workers", "1"}, TPlayback::Fake);
  // Ten pending entries of ten addresses ahead, nothing verified.
  for (int I = 1; I <= 10; ++I)
    ASSERT_EQ(StatusOf(Submit("2_5", "JUNK" + std::to_string(I), 5000 + I, "sleep 60\n", 60000, 10 + I)), 200);
  const std::string Reply = Add("2_5", "REAL", 100, 60000, 30);
  const TGameReply R = ReadLikeGame(Reply);
  EXPECT_EQ(R.Added, "Yes");
  EXPECT_EQ(TokenOf(Reply).size(), 32u);
  EXPECT_EQ(R.Names[0], ""); // nothing verified: nothing listed
  // No pending marks on a table of verified entries only.
  EXPECT_EQ(GameGet(Server.Port, "/scores", "mode=download&key=" + K + "&gametype=2_5").find("Pending_"),
            std::string::npos);
}

// Three slow junk recordings pending from each of ten addresses hold back a
// genuine round from an eleventh only for the playbacks already running:
// the queue takes addresses in turn.
TEST_P(ScoreVerify, GenuineRoundOvertakesTheJunk) {
  Start({"--verify-workers", "2"}, TPlayback::Fake);
  for (int Who = 1; Who <= 10; ++Who)
    for (int I = 1; I <= 3; ++I)
      ASSERT_EQ(StatusOf(Submit("0_1", "J" + std::to_string(Who) + "X" + std::to_string(I), 100 * Who + I,
                                "sleep 1\nrefuse implausible: junk\n", 90000, Who)),
                200);
  const auto Start = std::chrono::steady_clock::now();
  ASSERT_EQ(StatusOf(Submit("0_1", "GENUINE", 5250, "play 1234123412341234\n", 90000, 11)), 200);
  AwaitVerdicts({{"0_1", "GENUINE"}}, 30);
  const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  EXPECT_EQ(Entry("0_1", "GENUINE").State, vsVerified);
  EXPECT_LT(Seconds, 30);
  // Behind at most one recording of each junk address (those never served
  // before it came) and the two running: never behind an address's second.
  std::vector<TAdminLine> Lines;
  std::string Error;
  ASSERT_TRUE(Store->ListEntries({0, 1}, Lines, Error)) << Error;
  int Judged = 0;
  for (const TAdminLine& L : Lines)
    Judged += L.Name != "GENUINE" && L.State != vsPending;
  EXPECT_LE(Judged, 12);
  std::printf("  the genuine round verified %.1f s after its upload, %d junk recordings judged before it\n", Seconds,
              Judged);
}

// The playback cannot write the store or anything outside its scratch
// folder, its output comes back whatever it names, and it dies with the
// server however the server stops, together with what it started. A new
// server removes only scratch folders of its own host whose process is gone.
TEST_P(ScoreVerify, SandboxHolds) {
  // Beside the store's folder, not in it: that one the playback cannot see.
  const std::filesystem::path Scratch =
      std::filesystem::temp_directory_path() / ("wyrd-scratch-" + std::to_string(getpid()));
  std::filesystem::create_directories(Scratch);
  std::filesystem::permissions(Scratch, std::filesystem::perms::all);
  ::setenv("TMPDIR", Scratch.c_str(), 1);
  char Host[256] = {};
  gethostname(Host, sizeof Host - 1);
  // Left behind by a server of this host that is gone, one that lives, and
  // one of another machine.
  const std::string Gone = "wyrd-verify." + std::string(Host) + ".999999.aaaaaa";
  const std::string Alive = "wyrd-verify." + std::string(Host) + "." + std::to_string(getpid()) + ".bbbbbb";
  const std::string Elsewhere = "wyrd-verify.elsewhere.999999.cccccc";
  for (const std::string& F : {Gone, Alive, Elsewhere})
    std::filesystem::create_directories(Scratch / F / "play");
  Start({"--verify-workers", "1"}, TPlayback::Fake);
  ::unsetenv("TMPDIR");
  EXPECT_FALSE(std::filesystem::exists(Scratch / Gone));
  EXPECT_TRUE(std::filesystem::exists(Scratch / Alive));
  EXPECT_TRUE(std::filesystem::exists(Scratch / Elsewhere));

  // Writes the playback must not make: beside the store, into the store's
  // files, elsewhere on the machine; one it may (its own folder) is no fault.
  const std::string Store = Pg ? (Dir / "x").string() : Db();
  // And links for the server to follow, named like what it might write or
  // read there, to a file only the server's user may write.
  const std::filesystem::path Secret = Dir / "secret";
  {
    std::ofstream(Secret) << "root only";
  }
  std::filesystem::permissions(Secret, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::string Links;
  for (const char* Name : {"out.txt", "err.txt", "round.wyrdrec", "wyrdhollow.log", "stdout"})
    Links += "link " + Secret.string() + " " + Name + "\n";
  const std::string Tries = "write " + (Dir / "planted").string() + "\nwrite " + Store + "\nwrite /var/tmp/wyrd-" +
                            std::to_string(getpid()) + "\nwrite /tmp/wyrd-planted-" + std::to_string(getpid()) +
                            "\n" + Links + "spawn 297\nplay 9999888877776666\n";
  ASSERT_EQ(StatusOf(Submit("0_1", "PROBE", 10, Tries, 60000, 1)), 200);
  AwaitVerdicts({{"0_1", "PROBE"}}, 20);
  const TAdminLine E = Entry("0_1", "PROBE");
  EXPECT_EQ(E.State, vsVerified) << E.Reason;
  EXPECT_FALSE(std::filesystem::exists(Dir / "planted"));
  EXPECT_EQ(Slurp(Secret.string()), "root only");
  // What it started in its group ended with it.
  EXPECT_EQ(CountProcesses({"sleep", "297"}), 0);

  // Killed outright in the middle of a playback, the server takes it along.
  ASSERT_EQ(StatusOf(Submit("0_1", "SLOW", 20, "spawn 293\nsleep 291\n", 60000, 2)), 200);
  const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (CountProcesses({"sleep", "291"}) == 0 && std::chrono::steady_clock::now() < Until)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(CountProcesses({"sleep", "291"}), 1);
  ASSERT_EQ(StopScored(Server, SIGKILL), 128 + SIGKILL);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(CountProcesses({"sleep", "291"}), 0);
  EXPECT_EQ(CountProcesses({"sleep", "293"}), 0);
  std::error_code Ec;
  std::filesystem::remove_all(Scratch, Ec);
}

// Two servers on one store, one killed outright in the middle of a
// playback: the other takes its job over at once (a server of the same
// host that is gone holds no lease), every recording is judged exactly
// once, and nothing is lost.
TEST_P(ScoreVerify, TwoServersOneStoreOneKilled) {
  Start({"--verify-workers", "1"}, TPlayback::Fake);
  // The first server's worker is busy with a slow one when the others come.
  ASSERT_EQ(StatusOf(Submit("0_1", "SLOW", 1000, "sleep 3\nplay 5555555555555555\n", 60000, 1)), 200);
  const auto Claimed = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Sql("SELECT claimed_by FROM scores WHERE name = 'SLOW'").empty() && std::chrono::steady_clock::now() < Claimed)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_FALSE(Sql("SELECT claimed_by FROM scores WHERE name = 'SLOW'").empty());
  std::vector<std::pair<std::string, std::string>> All = {{"0_1", "SLOW"}};
  for (int I = 1; I <= 4; ++I) {
    const std::string Name = "R" + std::to_string(I);
    ASSERT_EQ(StatusOf(Submit("0_1", Name, 100 * I, "play 000000000000000" + std::to_string(I) + "\n", 60000, 1 + I)),
              200);
    All.push_back({"0_1", Name});
  }
  StartOn(Second, (Dir / "second").string(), {"--verify-workers", "1"}, TPlayback::Fake);
  ASSERT_EQ(StopScored(Server, SIGKILL), 128 + SIGKILL);
  const auto Killed = std::chrono::steady_clock::now();
  AwaitVerdicts(All, 60);
  const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Killed).count();
  for (const auto& [G, Name] : All) {
    SCOPED_TRACE(Name);
    EXPECT_EQ(Entry(G, Name).State, vsVerified) << Entry(G, Name).Reason;
  }
  // Well within the lease: taken over because its holder is gone.
  EXPECT_LT(Seconds, LeaseSeconds);
  // Judged once each: the second server gave every verdict, five of them.
  const std::string Metrics = BodyOf(RawExchange(Second.Port, "GET /metrics HTTP/1.1\r\n\r\n"));
  EXPECT_NE(Metrics.find("wyrd_verifications_total{outcome=\"verified\"} 5\n"), std::string::npos) << Metrics;
  std::printf("  all five verified %.1f s after the first server was killed\n", Seconds);
}

// A worker's lease that ran out (its server, on another machine, died
// mid-verification) is taken over; the entry is verified all the same.
TEST_P(ScoreVerify, TakesOverAnExpiredLease) {
  Start({}, TPlayback::Fake);
  ASSERT_EQ(StatusOf(Submit("0_0", "ORPHAN", 10, "play 4444444444444444\n", 60000)), 200);
  AwaitVerdicts({{"0_0", "ORPHAN"}}, 20);
  ASSERT_EQ(StopScored(Server, SIGTERM), 0);
  // Pending again, claimed by a server elsewhere, its lease running out in two seconds.
  Sql(Pg ? "UPDATE scores SET state = 1, play = NULL, claimed_by = 'elsewhere:1:0', "
           "claimed_until = extract(epoch from now())::bigint + 2"
         : "UPDATE scores SET state = 1, play = NULL, claimed_by = 'elsewhere:1:0', "
           "claimed_until = CAST(strftime('%s', 'now') AS INTEGER) + 2");
  Start({"--verify-workers", "1"}, TPlayback::Fake);
  AwaitVerdicts({{"0_0", "ORPHAN"}}, 20);
  const TAdminLine E = Entry("0_0", "ORPHAN");
  EXPECT_EQ(E.State, vsVerified) << E.Reason;
  EXPECT_EQ(E.Play, "4444444444444444");
}

// A store made before recordings were kept is upgraded in place at start:
// its entries stay, count as unverified, and have no recording.
TEST_P(ScoreVerify, UpgradesAnOlderStoreInPlace) {
  if (Pg)
    Sql("CREATE TABLE scores(id BIGSERIAL PRIMARY KEY, mode SMALLINT NOT NULL, level SMALLINT NOT NULL, "
        "name TEXT NOT NULL, score INTEGER NOT NULL, added_at TIMESTAMPTZ NOT NULL DEFAULT now()); "
        "CREATE INDEX scores_rank ON scores(mode, level, score DESC, id);");
  else
    Sql("CREATE TABLE scores(id INTEGER PRIMARY KEY AUTOINCREMENT, mode INTEGER NOT NULL, level INTEGER NOT NULL, "
        "name TEXT NOT NULL, score INTEGER NOT NULL, "
        "added_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))); "
        "CREATE INDEX scores_rank ON scores(mode, level, score DESC, id);");
  Sql("INSERT INTO scores(mode, level, name, score) VALUES (0, 2, 'ELDER', 900), (0, 2, 'OLDER', 800)");
  Start({}, TPlayback::Fake);
  const std::string Reply = GameGet(Server.Port, "/scores", "mode=download&key=" + K + "&gametype=0_2");
  TScoresTable Table;
  ASSERT_TRUE(ParseScoresReply(Reply, Table));
  EXPECT_EQ(Table[0].Name, "ELDER");
  EXPECT_EQ(Table[1].Name, "OLDER");
  EXPECT_NE(Reply.find("Verified_1=No\\Verified_2=No\\"), std::string::npos);
  std::vector<TAdminLine> Lines;
  std::string Error;
  ASSERT_TRUE(Store->ListEntries({0, 2}, Lines, Error)) << Error;
  ASSERT_EQ(Lines.size(), 2u);
  for (const TAdminLine& L : Lines) {
    EXPECT_EQ(L.State, vsNone);
    EXPECT_FALSE(L.HasRecording);
  }
  // An old entry takes no recording; a new one does, in the upgraded store.
  EXPECT_EQ(StatusOf(Post(Server.Port, ReplayQuery("0_2", "ELDER", 900, 60000, std::string(32, '1')), "r")), 403);
  EXPECT_EQ(StatusOf(Submit("0_2", "NEWER", 700, "sleep 60\n")), 200);
  // A second start on the upgraded store changes nothing.
  ASSERT_EQ(StopScored(Server, SIGTERM), 0);
  Start({}, TPlayback::None);
  EXPECT_EQ(Entry("0_2", "NEWER").State, vsPending);
  EXPECT_EQ(Entry("0_2", "NEWER").Ms, 60000);
  EXPECT_EQ(Entry("0_2", "ELDER").State, vsNone);
}

// The admin tool beside a running server: list with addresses and states,
// refuse an address, remove an entry, prune recordings that left the tables.
TEST_P(ScoreVerify, AdminToolLooksAfterTheStore) {
  Start({"--verify-workers", "1"}, TPlayback::Fake);
  // Eleven entries of as many addresses, verified, then one without a recording.
  std::vector<std::pair<std::string, std::string>> All;
  for (int I = 1; I <= 11; ++I) {
    ASSERT_EQ(StatusOf(Submit("1_4", "R" + std::to_string(I), I * 1000,
                              "play " + std::string(14, 'e') + (I < 10 ? "0" : "") + std::to_string(I) + "\n",
                              I * 1000, I)),
              200);
    All.push_back({"1_4", "R" + std::to_string(I)});
  }
  AwaitVerdicts(All, 30);
  ASSERT_TRUE(ReadLikeGame(GameGet(Server.Port, "/scores", AddQuery("1_4", "BARE", 50))).Ok);
  std::string Out;
  ASSERT_EQ(Admin(Db(), "list 1_4", Out), 0) << Out;
  EXPECT_NE(Out.find("R11"), std::string::npos);
  EXPECT_NE(Out.find("127.0.0.11"), std::string::npos);
  EXPECT_NE(Out.find("verified"), std::string::npos);
  EXPECT_NE(Out.find("unverified"), std::string::npos); // BARE, without a recording

  // R1 (1000) has left the best ten: its recording goes, the others stay.
  ASSERT_EQ(Admin(Db(), "prune", Out), 0) << Out;
  EXPECT_NE(Out.find("dropped 1 recordings"), std::string::npos) << Out;
  EXPECT_FALSE(Entry("1_4", "R1").HasRecording);
  EXPECT_TRUE(Entry("1_4", "R2").HasRecording);

  const int64_t Top = Entry("1_4", "R11").Id;
  ASSERT_EQ(Admin(Db(), "remove " + std::to_string(Top), Out), 0) << Out;
  EXPECT_EQ(Admin(Db(), "remove " + std::to_string(Top), Out), 1);
  EXPECT_EQ(ReadLikeGame(GameGet(Server.Port, "/scores", "mode=download&key=" + K + "&gametype=1_4")).Names[0], "R10");

  ASSERT_EQ(Admin(Db(), "refuse 127.0.0.1", Out), 0) << Out;
  EXPECT_EQ(StatusOf(GameGet(Server.Port, "/scores", AddQuery("1_4", "LATER", 5))), 403);
  EXPECT_EQ(StatusOf(Post(Server.Port, ReplayQuery("1_4", "BARE", 50, 60000, std::string(32, '2')), "r")), 403);
  // Reading stays open to the refused address.
  EXPECT_TRUE(ReadLikeGame(GameGet(Server.Port, "/scores", "mode=download&key=" + K + "&gametype=1_4")).Ok);

  for (const char* Bad : {"", "list", "list 3_0", "remove x", "remove 0", "frobnicate"})
    EXPECT_EQ(Admin(Db(), Bad, Out), 64) << Bad;

  // /metrics counts what happened, and the queue as the store holds it.
  const std::string Metrics = BodyOf(RawExchange(Server.Port, "GET /metrics HTTP/1.1\r\n\r\n"));
  for (const char* Want : {"wyrd_requests_total{mode=\"add\",status=\"200\"} 12\n",
                           "wyrd_requests_total{mode=\"replay\",status=\"200\"} 11\n",
                           "wyrd_requests_total{mode=\"add\",status=\"403\"} 1\n",
                           "wyrd_verifications_total{outcome=\"verified\"} 11\n", "wyrd_verify_queue_length 0\n"})
    EXPECT_NE(Metrics.find(Want), std::string::npos) << Want << Metrics;
}

INSTANTIATE_TEST_SUITE_P(Stores, ScoreVerify, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& Info) { return std::string(Info.param); });

// A server that cannot switch users (the unit's dynamic user) runs the
// playback as itself: the store's folder, which that user may write, is
// hidden from the playback and the rest of the file system read-only but
// its scratch folder. Run as nobody when the tests run as root.
TEST(ScoreVerifyUnprivileged, PlaybackCannotWriteTheStore) {
  const passwd* Nobody = getpwnam("nobody");
  const bool Drop = geteuid() == 0 && Nobody;
  const uid_t Uid = Drop ? Nobody->pw_uid : geteuid();
  const gid_t Gid = Drop ? Nobody->pw_gid : getegid();
  const std::filesystem::path Base =
      std::filesystem::temp_directory_path() / ("wyrd-unprivileged-" + std::to_string(getpid()));
  const std::filesystem::path StoreDir = Base / "store", Scratch = Base / "scratch";
  std::filesystem::create_directories(StoreDir);
  std::filesystem::create_directories(Scratch);
  for (const auto& P : {Base, StoreDir, Scratch})
    ASSERT_EQ(chown(P.c_str(), Uid, Gid), 0);
  const std::string Db = (StoreDir / "scores.db").string(), Err = (Base / "err.log").string();
  const pid_t Pid = fork();
  if (Pid == 0) {
    const int Log = open(Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int Null = open("/dev/null", O_RDWR);
    dup2(Null, 0);
    dup2(Null, 1);
    dup2(Log, 2);
    if (Drop && (setgroups(0, nullptr) != 0 || setgid(Gid) != 0 || setuid(Uid) != 0))
      _exit(126);
    setenv("TMPDIR", Scratch.c_str(), 1);
    execl(WYRD_SCORED, WYRD_SCORED, "--port", "0", "--db", Db.c_str(), "--adds-per-minute", "0", "--verifier",
          WYRD_FAKE_PLAYBACK, "--verifier-data", WYRD_FAKE_PLAYBACK, static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(Pid, 0);
  int Port = 0;
  std::string Log;
  for (int I = 0; I < 200 && Port == 0; ++I) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Log = Slurp(Err);
    if (const size_t At = Log.find(" port "); Log.find("listening on") != std::string::npos && At != std::string::npos)
      Port = std::atoi(Log.c_str() + At + 6);
  }
  ASSERT_GT(Port, 0) << Log;
  // What this machine refuses, the server says once; the test then has nothing to show.
  const bool Isolated = Log.find("refuses a mount namespace") == std::string::npos;
  const std::string Reply = GetFrom(1, Port, AddQuery("0_1", "PROBE", 10, 60000));
  const std::string Token = TokenOf(Reply);
  ASSERT_EQ(Token.size(), 32u) << Reply;
  const std::string Tries = "write " + (StoreDir / "planted").string() + "\nwrite " + Db + "\nwrite " + Db +
                            "-wal\nwrite /var/tmp/wyrd-planted-" + std::to_string(getpid()) + "\nplay 7777777777777777\n";
  EXPECT_EQ(StatusOf(PostFrom(1, Port, ReplayQuery("0_1", "PROBE", 10, 60000, Token), Tries)), 200);
  std::string Error;
  std::unique_ptr<TScoreStore> Store = OpenStore(Db, Error);
  ASSERT_TRUE(Store) << Error;
  std::vector<TAdminLine> Lines;
  for (int I = 0; I < 100; ++I) {
    ASSERT_TRUE(Store->ListEntries({0, 1}, Lines, Error)) << Error;
    if (!Lines.empty() && Lines[0].State != vsPending)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  kill(Pid, SIGKILL);
  waitpid(Pid, nullptr, 0);
  ASSERT_EQ(Lines.size(), 1u);
  if (!Isolated)
    GTEST_SKIP() << "this machine refuses the namespaces: " << Log;
  EXPECT_EQ(Lines[0].State, vsVerified) << Lines[0].Reason;
  EXPECT_FALSE(std::filesystem::exists(StoreDir / "planted"));
  Store.reset();
  std::error_code Ec;
  std::filesystem::remove_all(Base, Ec);
}

// The game's time format and the server's copy of it agree.
TEST(ScoreVerifyTime, FormatsAsTheGameDoes) {
  for (int32_t Ms : {0, 9, 10, 999, 1000, 31829, 59999, 60000, 92030, 3599990, 3600000, 7265432})
    EXPECT_EQ(FormatGameTime(Ms), FormatTime(Ms)) << Ms;
}

} // namespace

namespace {

// Runs a command line through the shell; its exit code.
int Shell(const std::string& Command) {
  const int Status = std::system(Command.c_str());
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

// The board page in headless Chromium at a phone's width and a desktop's:
// the tables, their marks and the links to the recordings are in the page
// the browser built, and each width gives a picture.
class ScoreBoard : public ScoreVerify {};

TEST_P(ScoreBoard, InAHeadlessBrowser) {
  if (Shell("command -v chromium >/dev/null") != 0)
    GTEST_SKIP() << "no chromium (scripts/install-deps installs it)";
  Start({"--verify-workers", "2", "--levels", WYRD_LEVELS});
  const TSuiteRound Arcade = SuiteRound("arcade-graveyard"), Survival = SuiteRound("survival-crypt");
  ASSERT_EQ(StatusOf(Submit(Survival.GameType, "SURVIVOR", Survival.Score, Survival.Bytes, Survival.Ms, 1)), 200);
  ASSERT_EQ(StatusOf(Submit(Arcade.GameType, "HONEST", Arcade.Score, Arcade.Bytes, Arcade.Ms, 2)), 200);
  ASSERT_EQ(StatusOf(Submit(Arcade.GameType, "RAISED", Arcade.Score + 7, Arcade.Bytes, Arcade.Ms, 3)), 200);
  ASSERT_TRUE(ReadLikeGame(GameGet(Server.Port, "/scores", AddQuery(Arcade.GameType, "NOREC", 12))).Ok);
  AwaitVerdicts({{Survival.GameType, "SURVIVOR"}, {Arcade.GameType, "HONEST"}, {Arcade.GameType, "RAISED"}},
                LimitsFor(Arcade.Ms, 6).MaxWallSeconds);
  ASSERT_EQ(Entry(Arcade.GameType, "HONEST").State, vsVerified);

  const std::string Url = "http://127.0.0.1:" + std::to_string(Server.Port) + "/";
  const std::string Chromium = "timeout 180 chromium --headless --no-sandbox --disable-dev-shm-usage --disable-gpu "
                               "--hide-scrollbars --user-data-dir=" +
                               (Dir / "chromium").string();
  for (const auto& [Name, Size] : {std::pair{"phone", "390,844"}, std::pair{"desktop", "1280,800"}}) {
    SCOPED_TRACE(Name);
    const std::string Dom = (Dir / (std::string(Name) + ".html")).string();
    const std::string Png = (Dir / (std::string(Name) + ".png")).string();
    ASSERT_EQ(Shell(Chromium + " --window-size=" + Size + " --dump-dom " + Url + " >" + Dom + " 2>/dev/null"), 0);
    ASSERT_EQ(Shell(Chromium + " --window-size=" + Size + " --screenshot=" + Png + " " + Url + " >/dev/null 2>&1"),
              0);
    const std::string Page = Slurp(Dom);
    // SURVIVAL's result is shown as the time the round lasted.
    const std::string SurvivalTime = FormatGameTime(Survival.Score);
    for (const char* Want : {"<table>", "ARCADE · GRAVEYARD", "SURVIVAL · CRYPT", "<td>HONEST</td>",
                             "<td>SURVIVOR</td>", "<td>RAISED</td>", "✓ verified", "not verified",
                             "/scores?mode=fetch&amp;gametype=0_0&amp;place=2", SurvivalTime.c_str()})
      EXPECT_NE(Page.find(Want), std::string::npos) << Want;
    // RAISED ranks first in its table, refused: its recording is not
    // offered; NOREC has none to link.
    EXPECT_EQ(Page.find("gametype=0_0&amp;place=1"), std::string::npos);
    EXPECT_EQ(Page.find("place=3"), std::string::npos);
    const std::string Picture = Slurp(Png);
    EXPECT_GT(Picture.size(), 1000u);
    EXPECT_EQ(Picture.substr(1, 3), "PNG");
    if (const char* Keep = std::getenv("WYRD_BOARD_SHOTS"))
      std::filesystem::copy_file(Png, std::string(Keep) + "/board-" + Name + ".png",
                                 std::filesystem::copy_options::overwrite_existing);
  }
  // The links work: the recording at the verified place comes back whole.
  EXPECT_EQ(BodyOf(RawExchange(Server.Port, "GET /scores?mode=fetch&gametype=" + Arcade.GameType +
                                                "&place=2 HTTP/1.1\r\n\r\n")),
            Arcade.Bytes);
}

INSTANTIATE_TEST_SUITE_P(Stores, ScoreBoard, ::testing::Values("sqlite"),
                         [](const auto& Info) { return std::string(Info.param); });

} // namespace
