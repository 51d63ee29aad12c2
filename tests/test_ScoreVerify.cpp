// wyrd-scored with the game built in this tree as its verifier, on each
// store: recordings of the regression suite's rounds attached, fetched and
// verified; edited, damaged and endless ones refused with their reasons;
// tables that list verified entries only; the board in a headless browser.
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
#include <functional>
#include <sstream>
#include <sys/wait.h>
#include <thread>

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
  if (M == 1) // "mm:ss:cc"
    R.Score = std::atoi(Time.substr(0, 2).c_str()) * 60000 + std::atoi(Time.substr(3, 2).c_str()) * 1000 +
              std::atoi(Time.substr(6, 2).c_str()) * 10;
  return R;
}

std::string Edited(const std::string& Bytes, const std::function<void(TReplay&)>& Edit) {
  TReplay R;
  std::string Error;
  EXPECT_TRUE(DecodeReplay(Bytes, R, Error)) << Error;
  Edit(R);
  return EncodeReplay(R);
}

// The round with its clock held still for as many turns as the largest
// recording the server takes holds: a playback that would run for minutes.
std::string Endless(const std::string& Bytes) {
  return Edited(Bytes, [](TReplay& R) {
    const size_t At = R.Turns.size() / 2;
    TReplayTurn Still = R.Turns[At];
    Still.Readings.assign(1, Still.Readings.empty() ? 0 : Still.Readings.back());
    R.Turns.insert(R.Turns.begin() + static_cast<std::ptrdiff_t>(At) + 1, RecordingMaxBytes / 3 - R.Turns.size(),
                   Still);
    while (EncodeReplay(R).size() > RecordingMaxBytes)
      R.Turns.erase(R.Turns.begin() + static_cast<std::ptrdiff_t>(At) + 1,
                    R.Turns.begin() + static_cast<std::ptrdiff_t>(At) + 1001);
  });
}

std::string AddQuery(const std::string& GameType, const std::string& Name, int32_t Score) {
  return "mode=add&key=" + K + "&gametype=" + GameType + "&name=" + Name + "&score=" + std::to_string(Score);
}

std::string Post(int Port, const std::string& Query, const std::string& Body,
                 const std::string& Type = "application/octet-stream") {
  return RawExchange(Port, "POST /scores?" + Query + " HTTP/1.1\r\nHost: h:80\r\nContent-Type: " + Type +
                               "\r\nContent-Length: " + std::to_string(Body.size()) + "\r\n\r\n" + Body);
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

class ScoreVerify : public TStoreTest {
protected:
  void TearDown() override {
    if (Server.Pid > 0)
      StopScored(Server, SIGKILL);
    Store.reset();
    TStoreTest::TearDown();
  }

  void Start(std::vector<std::string> Args, bool Verifier = true) {
    Args.insert(Args.end(), {"--db", Db(), "--adds-per-minute", "0", "--fetches-per-minute", "0"});
    if (Verifier)
      Args.insert(Args.end(), {"--verifier", WYRD_GAME, "--verifier-data", WYRD_GAME_DATA});
    std::string Log;
    ASSERT_TRUE(StartScored(Dir.string(), Args, Server, Log)) << Log;
    std::string Error;
    Store = OpenStore(Db(), Error);
    ASSERT_TRUE(Store) << Error;
  }

  // Adds an entry and posts its recording; the reply to the post.
  std::string Submit(const std::string& GameType, const std::string& Name, int32_t Score, const std::string& Bytes) {
    EXPECT_TRUE(ReadLikeGame(GameGet(Server.Port, "/scores", AddQuery(GameType, Name, Score))).Ok);
    return Post(Server.Port, "mode=replay&key=" + K + "&gametype=" + GameType + "&name=" + Name + "&score=" +
                                 std::to_string(Score),
                Bytes);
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
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }

  // One statement on the store behind the server's back.
  void Sql(const std::string& Statement) {
    if (Pg) {
      PGconn* C = PQconnectdb(Pg->Url.c_str());
      PGresult* R = PQexec(C, Statement.c_str());
      EXPECT_TRUE(PQresultStatus(R) == PGRES_COMMAND_OK || PQresultStatus(R) == PGRES_TUPLES_OK)
          << PQerrorMessage(C);
      PQclear(R);
      PQfinish(C);
      return;
    }
    sqlite3* D = nullptr;
    ASSERT_EQ(sqlite3_open(Db().c_str(), &D), SQLITE_OK);
    sqlite3_busy_timeout(D, 5000);
    char* Message = nullptr;
    EXPECT_EQ(sqlite3_exec(D, Statement.c_str(), nullptr, nullptr, &Message), SQLITE_OK) << (Message ? Message : "");
    sqlite3_free(Message);
    sqlite3_close(D);
  }

  TScoredProcess Server;
  std::unique_ptr<TScoreStore> Store;
};

// Rounds of the test suite verified; a raised score, an edited carried-over
// state, a damaged and an endless recording refused, each with its reason.
// The tables list verified entries only, and the game's own reply reader
// reads them.
TEST_P(ScoreVerify, VerifiesHonestRoundsAndRefusesTheRest) {
  // No processor allowance per KB: the suite's rounds need a few seconds of
  // the 10 everyone gets, the endless one would need minutes.
  Start({"--verified-only", "--verify-workers", "2", "--verify-cpu-per-kb", "0"});
  const TSuiteRound Arcade = SuiteRound("arcade-graveyard"), Survival = SuiteRound("survival-crypt");
  std::string Damaged = Arcade.Bytes;
  Damaged[Damaged.size() / 3] = static_cast<char>(Damaged[Damaged.size() / 3] ^ 0x55);
  struct TCase {
    const char* What;
    std::string GameType, Name;
    int32_t Score;
    std::string Bytes;
    TVerifyState State;
    const char* ReasonStart;
  };
  const std::vector<TCase> Cases = {
      {"an arcade round", Arcade.GameType, "HONEST", Arcade.Score, Arcade.Bytes, vsVerified, ""},
      {"a survival round, by its time", Survival.GameType, "SURVIVOR", Survival.Score, Survival.Bytes, vsVerified, ""},
      {"the score raised", Arcade.GameType, "RAISED", Arcade.Score + 1, Arcade.Bytes, vsRefused, "different result"},
      {"damaged", Arcade.GameType, "DAMAGED", Arcade.Score, Damaged, vsRefused, "damaged:"},
      {"endless", Arcade.GameType, "ENDLESS", Arcade.Score, Endless(Arcade.Bytes), vsRefused, "time-out"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    const std::string Reply = Submit(C.GameType, C.Name, C.Score, C.Bytes);
    ASSERT_EQ(StatusOf(Reply), 200) << Reply;
  }
  // Pending entries are not listed yet.
  EXPECT_EQ(ReadLikeGame(GameGet(Server.Port, "/scores", "mode=download&key=" + K + "&gametype=0_0")).Names[0], "");

  const TVerifyLimits Endless = LimitsFor(RecordingMaxBytes, 0);
  std::vector<std::pair<std::string, std::string>> All;
  for (const TCase& C : Cases)
    All.push_back({C.GameType, C.Name});
  AwaitVerdicts(All, Endless.MaxWallSeconds);
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    const TAdminLine E = Entry(C.GameType, C.Name);
    EXPECT_EQ(E.State, C.State) << E.Reason;
    EXPECT_TRUE(E.Reason.starts_with(C.ReasonStart)) << E.Reason;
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
  EXPECT_EQ(BodyOf(Fetched), Survival.Bytes);
}

// Under --verified-only, Added=Yes means the result would enter once
// verified: counted among verified and pending entries, not the listed ones.
TEST_P(ScoreVerify, VerifiedOnlyAddedCountsPendingEntries) {
  Start({"--verified-only"}, false); // kept, never verified: they stay pending
  for (int I = 1; I <= 10; ++I) {
    SCOPED_TRACE(I);
    ASSERT_EQ(StatusOf(Submit("2_5", "P" + std::to_string(I), I * 100, "any bytes")), 200);
  }
  // Entries without a recording will never be verified: they take no place.
  for (int I = 1; I <= 10; ++I)
    ASSERT_TRUE(ReadLikeGame(GameGet(Server.Port, "/scores", AddQuery("2_5", "BARE" + std::to_string(I), 5000))).Ok);
  const struct {
    int32_t Score;
    const char* Added;
  } Cases[] = {{50, "No"}, {100, "No"}, {101, "Yes"}, {2000, "Yes"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Score);
    const TGameReply R = ReadLikeGame(GameGet(Server.Port, "/scores", AddQuery("2_5", "NEW", C.Score)));
    ASSERT_TRUE(R.Ok);
    EXPECT_EQ(R.Added, C.Added);
    EXPECT_EQ(R.Names[0], ""); // nothing verified: nothing listed
  }
}

// A recording attaches only to a fresh add of the same result from the
// same address; everything else stores nothing.
TEST_P(ScoreVerify, AttachesOnlyToAMatchingRecentAdd) {
  Start({}, false);
  const std::string Rec = "recorded bytes";
  const std::string Replay = "mode=replay&key=" + K + "&gametype=0_7&name=ANNE&score=";
  EXPECT_EQ(StatusOf(Post(Server.Port, Replay + "10", Rec)), 404); // no add at all
  ASSERT_TRUE(ReadLikeGame(GameGet(Server.Port, "/scores", AddQuery("0_7", "ANNE", 10))).Ok);
  struct TCase {
    const char* What;
    std::string Query, Body, Type;
    int Status;
  };
  const std::vector<TCase> Cases = {
      {"another score", Replay + "11", Rec, "application/octet-stream", 404},
      {"another name", "mode=replay&key=" + K + "&gametype=0_7&name=BOB&score=10", Rec, "application/octet-stream",
       404},
      {"another game type", "mode=replay&key=" + K + "&gametype=0_8&name=ANNE&score=10", Rec,
       "application/octet-stream", 404},
      {"no key", "mode=replay&gametype=0_7&name=ANNE&score=10", Rec, "application/octet-stream", 403},
      {"not octet-stream", Replay + "10", Rec, "text/plain", 415},
      {"empty", Replay + "10", "", "application/octet-stream", 400},
      {"over the size limit", Replay + "10", std::string(RecordingMaxBytes + 1, 'x'), "application/octet-stream",
       413},
      {"the one that matches", Replay + "10", Rec, "application/octet-stream", 200},
      {"a second time", Replay + "10", Rec, "application/octet-stream", 404},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(StatusOf(Post(Server.Port, C.Query, C.Body, C.Type)), C.Status);
  }
  // A recording by GET is refused; so is an add by POST.
  EXPECT_EQ(StatusOf(GameGet(Server.Port, "/scores", Replay + "10")), 405);
  EXPECT_EQ(StatusOf(Post(Server.Port, AddQuery("0_7", "X", 1), "")), 405);

  // Ten minutes later the add takes no recording.
  ASSERT_TRUE(ReadLikeGame(GameGet(Server.Port, "/scores", AddQuery("0_7", "OLD", 10))).Ok);
  Sql(Pg ? "UPDATE scores SET added_at = now() - interval '11 minutes' WHERE name = 'OLD'"
         : "UPDATE scores SET added_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-11 minutes') WHERE name = 'OLD'");
  EXPECT_EQ(StatusOf(Post(Server.Port, "mode=replay&key=" + K + "&gametype=0_7&name=OLD&score=10", Rec)), 404);

  // Only ANNE's recording was kept, and a fetch finds it at her place.
  std::vector<TAdminLine> Lines;
  std::string Error;
  ASSERT_TRUE(Store->ListEntries({0, 7}, Lines, Error)) << Error;
  ASSERT_EQ(Lines.size(), 2u);
  for (const TAdminLine& L : Lines) {
    EXPECT_EQ(L.HasRecording, L.Name == "ANNE") << L.Name;
    EXPECT_EQ(L.State, L.Name == "ANNE" ? vsPending : vsNone) << L.Name;
    EXPECT_EQ(L.Address, "127.0.0.1");
  }
  const std::string Fetch = "GET /scores?mode=fetch&gametype=0_7&place=";
  EXPECT_EQ(BodyOf(RawExchange(Server.Port, Fetch + "1 HTTP/1.1\r\n\r\n")), Rec);
  EXPECT_EQ(StatusOf(RawExchange(Server.Port, Fetch + "2 HTTP/1.1\r\n\r\n")), 404); // OLD: no recording
  EXPECT_EQ(StatusOf(RawExchange(Server.Port, Fetch + "3 HTTP/1.1\r\n\r\n")), 404); // an empty place
}

// A worker's lease that ran out (its server died mid-verification) is
// taken over by another server; the entry is verified all the same.
TEST_P(ScoreVerify, TakesOverAnExpiredLease) {
  Start({}, false);
  const TSuiteRound Arcade = SuiteRound("arcade-graveyard");
  ASSERT_EQ(StatusOf(Submit(Arcade.GameType, "ORPHAN", Arcade.Score, Arcade.Bytes)), 200);
  ASSERT_EQ(StopScored(Server, SIGTERM), 0);
  // Claimed by a server that is gone, its lease running out in two seconds.
  Sql(Pg ? "UPDATE scores SET claimed_by = 'gone:1:0', claimed_until = extract(epoch from now())::bigint + 2"
         : "UPDATE scores SET claimed_by = 'gone:1:0', claimed_until = CAST(strftime('%s', 'now') AS INTEGER) + 2");
  Start({"--verify-workers", "1"});
  AwaitVerdicts({{Arcade.GameType, "ORPHAN"}}, LimitsFor(Arcade.Bytes.size(), 0.5).MaxWallSeconds);
  const TAdminLine E = Entry(Arcade.GameType, "ORPHAN");
  EXPECT_EQ(E.State, vsVerified) << E.Reason;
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
  Start({}, false);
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
  EXPECT_EQ(StatusOf(Post(Server.Port, "mode=replay&key=" + K + "&gametype=0_2&name=ELDER&score=900", "r")), 404);
  EXPECT_EQ(StatusOf(Submit("0_2", "NEWER", 700, "r")), 200);
  // A second start on the upgraded store changes nothing.
  ASSERT_EQ(StopScored(Server, SIGTERM), 0);
  Start({}, false);
  EXPECT_EQ(Entry("0_2", "NEWER").State, vsPending);
  EXPECT_EQ(Entry("0_2", "ELDER").State, vsNone);
}

// Runs wyrd-scoresadmin on the store; its exit code, its output in Out.
int Admin(const std::string& Db, const std::string& Args, std::string& Out) {
  const std::string File = std::filesystem::temp_directory_path() / ("wyrd-admin-" + std::to_string(getpid()));
  const int Status = std::system((std::string(WYRD_SCORESADMIN) + " --db '" + Db + "' " + Args + " >" + File + " 2>&1").c_str());
  Out = Slurp(File);
  std::filesystem::remove(File);
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

// The admin tool beside a running server: list with addresses and states,
// refuse an address, remove an entry, prune recordings that left the tables.
TEST_P(ScoreVerify, AdminToolLooksAfterTheStore) {
  Start({}, false);
  for (int I = 1; I <= 11; ++I)
    ASSERT_EQ(StatusOf(Submit("1_4", "R" + std::to_string(I), I * 1000, "rec" + std::to_string(I))), 200);
  ASSERT_TRUE(ReadLikeGame(GameGet(Server.Port, "/scores", AddQuery("1_4", "BARE", 50))).Ok);
  std::string Out;
  ASSERT_EQ(Admin(Db(), "list 1_4", Out), 0) << Out;
  EXPECT_NE(Out.find("R11"), std::string::npos);
  EXPECT_NE(Out.find("127.0.0.1"), std::string::npos);
  EXPECT_NE(Out.find("pending"), std::string::npos);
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
  EXPECT_EQ(StatusOf(Post(Server.Port, "mode=replay&key=" + K + "&gametype=1_4&name=BARE&score=50", "r")), 403);
  // Reading stays open to the refused address.
  EXPECT_TRUE(ReadLikeGame(GameGet(Server.Port, "/scores", "mode=download&key=" + K + "&gametype=1_4")).Ok);

  for (const char* Bad : {"", "list", "list 3_0", "remove x", "remove 0", "frobnicate"})
    EXPECT_EQ(Admin(Db(), Bad, Out), 64) << Bad;

  // /metrics counts what happened, and the queue as the store holds it.
  const std::string Metrics = BodyOf(RawExchange(Server.Port, "GET /metrics HTTP/1.1\r\n\r\n"));
  for (const char* Want : {"wyrd_requests_total{mode=\"add\",status=\"200\"} 12\n",
                           "wyrd_requests_total{mode=\"replay\",status=\"200\"} 11\n",
                           "wyrd_requests_total{mode=\"add\",status=\"403\"} 1\n",
                           "wyrd_verifications_total{outcome=\"verified\"} 0\n", "wyrd_verify_queue_length 10\n"})
    EXPECT_NE(Metrics.find(Want), std::string::npos) << Want << Metrics;
}

INSTANTIATE_TEST_SUITE_P(Stores, ScoreVerify, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& Info) { return std::string(Info.param); });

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
  ASSERT_EQ(StatusOf(Submit(Survival.GameType, "SURVIVOR", Survival.Score, Survival.Bytes)), 200);
  ASSERT_EQ(StatusOf(Submit(Arcade.GameType, "HONEST", Arcade.Score, Arcade.Bytes)), 200);
  ASSERT_EQ(StatusOf(Submit(Arcade.GameType, "RAISED", Arcade.Score + 7, Arcade.Bytes)), 200);
  ASSERT_TRUE(ReadLikeGame(GameGet(Server.Port, "/scores", AddQuery(Arcade.GameType, "NOREC", 12))).Ok);
  AwaitVerdicts({{Survival.GameType, "SURVIVOR"}, {Arcade.GameType, "HONEST"}, {Arcade.GameType, "RAISED"}},
                LimitsFor(Arcade.Bytes.size(), 0.5).MaxWallSeconds);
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
                             "/scores?mode=fetch&amp;gametype=0_0&amp;place=1", SurvivalTime.c_str()})
      EXPECT_NE(Page.find(Want), std::string::npos) << Want;
    // RAISED ranks first in its table, refused; NOREC has no recording to link.
    EXPECT_NE(Page.find("place=2"), std::string::npos);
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
