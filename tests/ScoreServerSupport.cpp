#include "tests/ScoreServerSupport.h"

#include <libpq-fe.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <pwd.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::string Slurp(const std::string& Name) {
  std::ifstream In(Name, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

// Runs Argv with output to OutFile (appended); returns the child's pid.
pid_t Spawn(const std::vector<std::string>& Argv, const std::string& OutFile, const std::string& ErrFile) {
  // The parent gets the child's pid back (or -1 if fork fails); only the child goes on to redirect
  // and exec.
  const pid_t Pid = fork();
  if (Pid != 0)
    return Pid;
  const int Out = open(OutFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  const int Err = open(ErrFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  dup2(Out, 1);
  dup2(Err, 2);
  const int Null = open("/dev/null", O_RDONLY);
  dup2(Null, 0);
  std::vector<char*> A;
  for (const std::string& S : Argv)
    A.push_back(const_cast<char*>(S.c_str()));
  A.push_back(nullptr);
  // execv does not search PATH, so Argv[0] must be a path. If exec fails, the child leaves through
  // _exit(127) without running the parent's exit handlers.
  execv(A[0], A.data());
  _exit(127);
}

int WaitExit(pid_t Pid) {
  int Status = 0;
  // waitpid is retried when a signal interrupts it.
  while (waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by SIGTERM (15) gives 143.
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
}

std::vector<std::string> ScoredArgv(const std::vector<std::string>& Args) {
  // The program named by WYRD_SCORED goes first, since execv takes it as both the file to run and
  // argv[0].
  std::vector<std::string> Argv = {WYRD_SCORED};
  Argv.insert(Argv.end(), Args.begin(), Args.end());
  return Argv;
}

} // namespace

int ConnectLoopback(int Port) { return ConnectFrom(Port, ""); }

namespace {

// Binding to port 0 makes the system pick a port. The socket is closed before the port is used, so
// a start on it can still fail; the constructor tries up to three ports for that case.
int FreePort() {
  const int Fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A);
  socklen_t L = sizeof A;
  getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &L);
  close(Fd);
  return ntohs(A.sin_port);
}

// Value after Key up to the next backslash, as the game takes it.
std::string MarkerValue(const std::string& Reply, const std::string& Key) {
  // The result is empty both when Key is absent and when no backslash ends the value.
  const size_t At = Reply.find(Key);
  if (At == std::string::npos)
    return "";
  const size_t From = At + Key.size();
  const size_t End = Reply.find('\\', From);
  return End == std::string::npos ? "" : Reply.substr(From, End - From);
}

} // namespace

bool StartScored(const std::string& Dir, const std::vector<std::string>& Args, TScoredProcess& P, std::string& Log) {
  std::vector<std::string> All = Args;
  All.insert(All.end(), {"--port", "0"});
  P.Dir = Dir;
  const std::string Err = Dir + "/err.log";
  // The old err.log is removed so that a "listening on" line from an earlier run in the same
  // folder is not matched.
  std::filesystem::remove(Err);
  P.Pid = Spawn(ScoredArgv(All), Dir + "/access.log", Err);
  const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < Until) {
    Log = Slurp(Err);
    const size_t At = Log.find(" port ");
    if (Log.find("listening on") != std::string::npos && At != std::string::npos) {
      // atoi reads the digits after " port ": "… port 40123" gives 40123.
      P.Port = std::atoi(Log.c_str() + At + 6);
      return P.Port > 0;
    }
    int Status;
    // The child ended before it listened. It is reaped, Pid is cleared and its log is returned.
    if (waitpid(P.Pid, &Status, WNOHANG) == P.Pid) {
      P.Pid = -1;
      Log = Slurp(Err);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Log = "did not start within 20 s: " + Slurp(Err);
  return false;
}

int StopScored(TScoredProcess& P, int Signal) {
  if (P.Pid <= 0)
    return -1;
  // Pid is reset after the wait, so a second call returns -1 without sending a signal.
  kill(P.Pid, Signal);
  const int Code = WaitExit(P.Pid);
  P.Pid = -1;
  return Code;
}

int RunScored(const std::string& Dir, const std::vector<std::string>& Args) {
  return WaitExit(Spawn(ScoredArgv(Args), Dir + "/out.log", Dir + "/err.log"));
}

// From one loopback address (127.0.0.N), or any when From is empty.
int ConnectFrom(int Port, const std::string& From) {
  const int Fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  // The source is bound while A's port is still 0, so it gets an ephemeral port. A is then reused
  // as the destination.
  if (!From.empty() &&
      (inet_pton(AF_INET, From.c_str(), &A.sin_addr) != 1 || bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0)) {
    close(Fd);
    return -1;
  }
  A.sin_port = htons(static_cast<uint16_t>(Port));
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0) {
    close(Fd);
    return -1;
  }
  // The 5 s receive timeout bounds ExchangeFrom's read loop when the server never closes.
  timeval T{5, 0};
  setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &T, sizeof T);
  return Fd;
}

std::string RawExchange(int Port, const std::string& Request) { return ExchangeFrom(Port, "", Request); }

std::string ExchangeFrom(int Port, const std::string& From, const std::string& Request) {
  const int Fd = From.empty() ? ConnectLoopback(Port) : ConnectFrom(Port, From);
  if (Fd < 0)
    return "";
  send(Fd, Request.data(), Request.size(), MSG_NOSIGNAL);
  std::string Reply;
  char Buf[4049];
  // Reading stops when recv returns 0 (the server closed) or -1 (timeout or error).
  for (ssize_t N; (N = recv(Fd, Buf, sizeof Buf, 0)) > 0;)
    Reply.append(Buf, static_cast<size_t>(N));
  close(Fd);
  return Reply;
}

std::string GameGet(int Port, const std::string& Path, const std::string& Query) {
  // The game's request: no header but Host, which names port 80 whatever port it dialled.
  return RawExchange(Port, "GET " + Path + "?" + Query + " HTTP/1.1\r\nHost: 127.0.0.1:80\r\n\r\n");
}

TGameReply ReadLikeGame(const std::string& Reply) {
  TGameReply R;
  // The status is read between the first and second spaces: "HTTP/1.1 200 OK" gives 200, while
  // "HTTP/1.1 200" leaves 0.
  const std::string StatusLine = Reply.substr(0, Reply.find("\r\n"));
  const size_t Blank = StatusLine.find(' ');
  if (Blank != std::string::npos) {
    const std::string Rest = StatusLine.substr(Blank + 1);
    const size_t Next = Rest.find(' ');
    if (Next != std::string::npos) // no reason phrase: the game cannot find the code
      R.Status = std::atoi(Rest.substr(0, Next).c_str());
  }
  // The Final marker may appear anywhere in the reply, headers included.
  R.Ok = R.Status >= 200 && R.Status < 300 && Reply.find("Final\\\\") != std::string::npos;
  for (int I = 0; I < 10; ++I) {
    R.Names[I] = MarkerValue(Reply, "Name_" + std::to_string(I + 1) + "=");
    // Byte 127 in a name is shown as a space.
    for (char& C : R.Names[I])
      if (C == 127)
        C = ' ';
    R.Scores[I] = MarkerValue(Reply, "Score_" + std::to_string(I + 1) + "=");
  }
  R.Added = MarkerValue(Reply, "\\Added=");
  return R;
}

TTestPostgres::TTestPostgres() {
  std::error_code Ec;
  // The greatest bin path by string comparison is kept, so ".../16/bin" beats ".../15/bin".
  for (const auto& E : std::filesystem::directory_iterator("/usr/lib/postgresql", Ec))
    if (std::filesystem::exists(E.path() / "bin/initdb") && E.path().string() + "/bin" > Bin)
      Bin = E.path().string() + "/bin";
  if (Bin.empty()) {
    Why = "no PostgreSQL server under /usr/lib/postgresql (scripts/install-deps installs it)";
    return;
  }
  // PostgreSQL refuses to run as root: then it runs as the postgres user.
  uid_t Uid = getuid();
  gid_t Gid = getgid();
  AsPostgresUser = Uid == 0;
  if (AsPostgresUser) {
    const passwd* Pw = getpwnam("postgres");
    if (!Pw) {
      Why = "running as root and there is no postgres user to run PostgreSQL as";
      return;
    }
    Uid = Pw->pw_uid;
    Gid = Pw->pw_gid;
  }
  std::string Pattern = "/tmp/wyrd-pg-XXXXXX";
  if (!mkdtemp(Pattern.data())) {
    Why = "cannot make a temporary folder";
    return;
  }
  Dir = Pattern;
  // The folder is handed to the user that will run initdb, so that user can create the data
  // directory in it.
  if (chown(Dir.c_str(), Uid, Gid) != 0) {
    Why = "cannot give the temporary folder to the postgres user";
    return;
  }
  // With trust authentication, the postgres user connects without a password. --no-sync makes
  // initdb skip its flush to disk.
  if (Run({Bin + "/initdb", "-D", Dir + "/data", "-U", "postgres", "--auth=trust", "--no-sync", "--locale=C",
          "-E", "UTF8"}) != 0) {
    Why = "initdb failed: " + Slurp(Dir + "/setup.log");
    return;
  }
  // Up to three free ports are tried, and the loop ends as soon as Url is set.
  for (int Attempt = 0; Attempt < 3 && Url.empty(); ++Attempt) {
    Port = std::to_string(FreePort());
    if (!Start())
      continue;
    PGconn* Pg = PQconnectdb(("postgresql://postgres@127.0.0.1:" + Port + "/postgres").c_str());
    PGresult* R = PQexec(Pg, "CREATE DATABASE wyrd");
    if (PQresultStatus(R) == PGRES_COMMAND_OK)
      Url = "postgresql://postgres@127.0.0.1:" + Port + "/wyrd";
    else
      Why = std::string("cannot create the test database: ") + PQerrorMessage(Pg);
    PQclear(R);
    PQfinish(Pg);
  }
  // A failed Start sets no Why, so the server log gives the reason instead.
  if (Url.empty() && Why.empty())
    Why = "pg_ctl could not start the server: " + Slurp(Dir + "/data/server.log");
}

int TTestPostgres::Run(std::vector<std::string> Argv) {
  // runuser runs the command as the postgres user when this process is root.
  if (AsPostgresUser)
    Argv.insert(Argv.begin(), {"/usr/sbin/runuser", "-u", "postgres", "--"});
  return WaitExit(Spawn(Argv, Dir + "/setup.log", Dir + "/setup.log"));
}

bool TTestPostgres::Start() {
  // -w waits up to 30 s for the server to accept connections. -k puts its socket in Dir, and
  // listen_addresses limits it to 127.0.0.1.
  return Run({Bin + "/pg_ctl", "-D", Dir + "/data", "-w", "-t", "30", "-l", Dir + "/data/server.log", "-o",
              "-p " + Port + " -k " + Dir + " -c listen_addresses=127.0.0.1", "start"}) == 0;
}

bool TTestPostgres::Stop(const char* How) { return Run({Bin + "/pg_ctl", "-D", Dir + "/data", "-m", How, "-w", "stop"}) == 0; }

TTestPostgres::~TTestPostgres() {
  // postmaster.pid is present only while a server runs on the data directory, and an immediate
  // stop does not wait for its sessions.
  if (!Dir.empty() && std::filesystem::exists(Dir + "/data/postmaster.pid"))
    Stop("immediate");
  std::error_code Ec;
  if (!Dir.empty())
    std::filesystem::remove_all(Dir, Ec);
}

void TStoreTest::SetUp() {
  TempDirTest::SetUp();
  // The "sqlite" parameter needs nothing beyond the temporary folder.
  if (std::string(GetParam()) != "postgresql")
    return;
  Pg = std::make_unique<TTestPostgres>();
  if (Pg->Url.empty()) {
    // FAIL ends SetUp with a failure; otherwise the test is skipped.
    if (getenv("WYRD_REQUIRE_POSTGRES"))
      FAIL() << "PostgreSQL is required here but could not start: " << Pg->Why;
    GTEST_SKIP() << "PostgreSQL could not start: " << Pg->Why;
  }
}

void TStoreTest::TearDown() {
  // The PostgreSQL server is stopped and its folder removed before the base teardown runs.
  Pg.reset();
  TempDirTest::TearDown();
}

// This is the URL for PostgreSQL, and otherwise scores.db inside the test's temporary folder.
std::string TStoreTest::Db() const { return Pg ? Pg->Url : (Dir / "scores.db").string(); }
