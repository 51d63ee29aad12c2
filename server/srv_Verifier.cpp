#include "server/srv_Verifier.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <grp.h>
#include <pwd.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Exit codes of the child before the program starts: the set-up failed.
constexpr int ChildSetupFailed = 126;
constexpr int ChildExecFailed = 127;
// The game's own code for a recording it will not play.
constexpr int GameBadFile = 65;
// A headless playback's resident peak measures about 125 MB; the address
// space (libraries, thread stacks, the archive mapped) is kept within eight
// times that.
constexpr uint64_t VerifierMemoryBytes = 1024ull * 1024 * 1024;
constexpr size_t OutputKeep = 1024;
// The game copies archive entries it opens into its folder; none is near this.
constexpr rlim_t VerifierFileBytes = 64 << 20;
// A worker with nothing to do looks at the store again after this long
// (another server sharing the store may have queued work).
constexpr auto IdlePoll = std::chrono::seconds(2);
// A recording handed back without a verdict waits this long before a worker takes it again.
constexpr int32_t RetryAfter = 30;
// Tasks a playback may start beyond those its user has when it starts
// (the game runs a handful of threads).
constexpr rlim_t ChildTasks = 64;
constexpr const char* ScratchPrefix = "wyrd-verify.";

std::string TwoDigits(int32_t V) { return (V < 10 ? "0" : "") + std::to_string(V); }

std::string FirstLine(const std::string& Text) {
  std::string Line = Text.substr(0, Text.find('\n'));
  for (char& C : Line)
    if (static_cast<unsigned char>(C) < 32 || static_cast<unsigned char>(C) >= 127)
      C = '?';
  return Line.substr(0, 300);
}

// Every occurrence of From replaced by To.
void ReplaceAll(std::string& Text, const std::string& From, const std::string& To) {
  if (From.empty())
    return;
  for (size_t At = Text.find(From); At != std::string::npos; At = Text.find(From, At + To.size()))
    Text.replace(At, From.size(), To);
}

void Note(const std::string& Text) {
  const std::string Line = "wyrd-scored: " + Text + "\n";
  [[maybe_unused]] const ssize_t N = ::write(2, Line.data(), Line.size());
}

// Runs Body in a child as the setup's user with its isolation; the exit code.
template <typename FBody> int InChild(FBody Body) {
  const pid_t Pid = fork();
  if (Pid == 0)
    _exit(Body());
  if (Pid < 0)
    return -1;
  int Status = 0;
  while (waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

bool BecomeUser(const TVerifierSetup& S) {
  if (!S.DropUser)
    return true;
  return setgroups(0, nullptr) == 0 && setgid(S.Gid) == 0 && setuid(S.Uid) == 0;
}

// Whether the process spent at least half of Elapsed running or waiting to
// run (its main thread's scheduler figures), rather than blocked.
// Behind a process that only waits for it (the PID namespace's keeper),
// the playback is that process's child.
bool Runnable(pid_t Pid, std::chrono::steady_clock::duration Elapsed) {
  const std::string Id = std::to_string(Pid);
  std::ifstream Children("/proc/" + Id + "/task/" + Id + "/children");
  pid_t Child = 0;
  if (Children >> Child && Child > 0)
    Pid = Child;
  std::ifstream In("/proc/" + std::to_string(Pid) + "/schedstat");
  unsigned long long OnCpu = 0, Waiting = 0;
  if (!(In >> OnCpu >> Waiting))
    return false;
  return 2 * (OnCpu + Waiting) >= static_cast<unsigned long long>(
                                      std::chrono::duration_cast<std::chrono::nanoseconds>(Elapsed).count());
}

// Writes a whole short text to a file of /proc; no allocation (after fork).
bool WriteProc(const char* Path, const char* Text) {
  const int Fd = open(Path, O_WRONLY | O_CLOEXEC);
  if (Fd < 0)
    return false;
  const size_t Length = std::strlen(Text);
  const bool Ok = ::write(Fd, Text, Length) == static_cast<ssize_t>(Length);
  close(Fd);
  return Ok;
}

// What a child needs to isolate itself, all made before the fork.
struct TIsolation {
  int Net = 0;
  bool Pids = false; // a PID namespace: its first process ends every other one when it ends
  bool Mounts = false;
  bool OwnUserNamespace = false; // not root: the namespaces need one of our own
  std::string UidMap, GidMap;
  std::string Writable; // the one folder left writable
  const std::vector<TReadOnlyMount>* ReadOnly = nullptr;
  const std::vector<std::string>* Hidden = nullptr;
};

// In the child: the namespaces and mounts of I. No allocation.
bool Isolate(const TIsolation& I) {
  int Flags = 0;
  if (I.Net)
    Flags |= CLONE_NEWNET;
  if (I.Mounts)
    Flags |= CLONE_NEWNS;
  if (I.Pids)
    Flags |= CLONE_NEWPID;
  if (I.OwnUserNamespace || I.Net == 2)
    Flags |= CLONE_NEWUSER;
  if (Flags == 0)
    return true;
  if (unshare(Flags) != 0)
    return false;
  if (Flags & CLONE_NEWUSER) {
    // The same ids inside as outside, so files keep their owner.
    if (!WriteProc("/proc/self/setgroups", "deny") || !WriteProc("/proc/self/uid_map", I.UidMap.c_str()) ||
        !WriteProc("/proc/self/gid_map", I.GidMap.c_str()))
      return false;
  }
  if (!I.Mounts)
    return true;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return false;
  // The scratch folder a mount of its own first, so it stays writable.
  if (!I.Writable.empty() && mount(I.Writable.c_str(), I.Writable.c_str(), nullptr, MS_BIND, nullptr) != 0)
    return false;
  for (const std::string& H : *I.Hidden)
    if (mount("none", H.c_str(), "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=4k,mode=0555") != 0)
      return false;
  // Read-only everywhere else; a mount that will not turn (an overmounted
  // one) leaves the child unstarted only when it is the root.
  for (const TReadOnlyMount& M : *I.ReadOnly)
    if (mount(nullptr, M.Path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | M.Flags, nullptr) != 0 &&
        M.Path == "/")
      return false;
  return true;
}

// "a\040b" in /proc/self/mountinfo is "a b".
std::string Unescape(const std::string& S) {
  std::string Out;
  for (size_t I = 0; I < S.size(); ++I)
    if (S[I] == '\\' && I + 3 < S.size()) {
      Out += static_cast<char>((S[I + 1] - '0') * 64 + (S[I + 2] - '0') * 8 + (S[I + 3] - '0'));
      I += 3;
    } else {
      Out += S[I];
    }
  return Out;
}

// Every mount this process sees, with the flags a remount inside a user
// namespace must keep.
std::vector<TReadOnlyMount> CurrentMounts() {
  std::vector<TReadOnlyMount> Out;
  std::ifstream In("/proc/self/mountinfo");
  std::string Line;
  while (std::getline(In, Line)) {
    std::istringstream F(Line);
    std::string Id, Parent, Dev, Root, Point, Options;
    if (!(F >> Id >> Parent >> Dev >> Root >> Point >> Options))
      continue;
    TReadOnlyMount M{Unescape(Point), 0};
    std::istringstream O(Options);
    for (std::string Opt; std::getline(O, Opt, ',');) {
      static const std::map<std::string, unsigned long> Known = {
          {"nosuid", MS_NOSUID},     {"nodev", MS_NODEV},           {"noexec", MS_NOEXEC},
          {"noatime", MS_NOATIME},   {"nodiratime", MS_NODIRATIME}, {"relatime", MS_RELATIME},
          {"strictatime", MS_STRICTATIME}};
      if (auto K = Known.find(Opt); K != Known.end())
        M.Flags |= K->second;
    }
    Out.push_back(M);
  }
  return Out;
}

// Tasks (threads) of this user now, system-wide.
rlim_t TasksOf(uid_t Uid) {
  rlim_t Count = 0;
  std::error_code Ec;
  for (const auto& E : std::filesystem::directory_iterator("/proc", Ec)) {
    const std::string Name = E.path().filename().string();
    if (Name.empty() || Name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::ifstream In(E.path() / "status");
    std::string Key;
    uid_t Real = 0;
    rlim_t Threads = 0;
    bool Mine = false;
    while (In >> Key) {
      if (Key == "Uid:" && In >> Real)
        Mine = Real == Uid;
      else if (Key == "Threads:" && In >> Threads)
        break;
    }
    if (Mine)
      Count += Threads;
  }
  return Count;
}

bool ProcessGone(pid_t Pid) { return Pid > 0 && kill(Pid, 0) != 0 && errno == ESRCH; }

std::string ThisHost() {
  char Name[256] = {};
  gethostname(Name, sizeof Name - 1);
  return Name;
}

} // namespace

std::string FormatGameTime(int32_t Ms) {
  return TwoDigits(Ms / 60000) + ":" + TwoDigits(Ms % 60000 / 1000) + ":" + TwoDigits(Ms % 1000 / 10);
}

TVerifyLimits LimitsFor(int32_t ClaimedMs, double CpuPerMinute) {
  TVerifyLimits L;
  const double Minutes = static_cast<double>(std::clamp(ClaimedMs, 0, ClaimMaxMs)) / 60000;
  // Ten seconds for start-up and loading, then so much per minute claimed:
  // a headless playback of a real round needs about 1.5 s a minute, so the
  // default 6 leaves four times that, even with a late crowd.
  L.CpuSeconds = static_cast<int32_t>(10 + CpuPerMinute * Minutes);
  // Run at nice 19 on a busy machine, a child waits for the processor.
  L.WallSeconds = 2 * L.CpuSeconds + 10;
  L.MaxWallSeconds = 10 * L.WallSeconds;
  L.MemoryBytes = VerifierMemoryBytes;
  return L;
}

namespace {

bool LowerHex(const std::string& S, size_t Length) {
  return S.size() == Length && S.find_first_not_of("0123456789abcdef") == std::string::npos;
}

bool Decimal(const std::string& S, int64_t& Value) {
  if (S.empty() || S.size() > 10 || S.find_first_not_of("0123456789") != std::string::npos)
    return false;
  Value = std::stoll(S);
  return true;
}

} // namespace

TVerdict Judge(const TVerifyJob& Job, const TPlayback& Run, const TVerifyLimits& Limits) {
  TVerdict V;
  if (!Run.Started) {
    V.Reason = "the verifier could not be run";
    return V;
  }
  if (Run.TimedOut && Run.Starved) {
    V.Reason = "the machine was too busy to play it within " + std::to_string(Limits.MaxWallSeconds) + " s";
    return V;
  }
  V.Given = true;
  if (Run.TimedOut) {
    V.Reason = "time-out: the playback ran past " + std::to_string(Limits.WallSeconds) + " s";
    return V;
  }
  if (Run.Signal == SIGXCPU || (Run.Signal == SIGKILL && !Run.TimedOut)) {
    V.Reason = "time-out: the playback used its " + std::to_string(Limits.CpuSeconds) + " s of processor time";
    return V;
  }
  if (Run.Signal != 0) {
    V.Reason = "the playback ended on signal " + std::to_string(Run.Signal);
    return V;
  }
  if (Run.ExitCode == GameBadFile) {
    const std::string Line = FirstLine(Run.Err);
    // A recording of an older format waits for a playback that reads it.
    V.Unjudged = Line.starts_with("version:");
    for (const char* Word : {"version:", "damaged:", "implausible:"})
      if (Line.starts_with(Word)) {
        V.Reason = Line;
        return V;
      }
    V.Reason = "refused by the playback: " + Line;
    return V;
  }
  if (Run.ExitCode != 0) {
    V.Reason = "the playback failed with exit code " + std::to_string(Run.ExitCode) + ": " + FirstLine(Run.Err);
    return V;
  }
  // "SURVIVAL level 3 score 8760 time 00:31:82 kills 31 shots 319 world HEX ms 31820 play HEX"
  const std::string Line = FirstLine(Run.Out);
  std::istringstream In(Line);
  std::vector<std::string> W;
  for (std::string Word; In >> Word && W.size() <= 17;)
    W.push_back(Word);
  static const char* const Modes[] = {"ARCADE", "SURVIVAL", "TIME-ATTACK"};
  int64_t Score = -1, Ms = -1;
  const bool Shaped = W.size() == 17 && W[1] == "level" && W[3] == "score" && W[5] == "time" && W[7] == "kills" &&
                      W[9] == "shots" && W[11] == "world" && W[13] == "ms" && W[15] == "play" &&
                      Decimal(W[4], Score) && Decimal(W[14], Ms) && LowerHex(W[16], 16);
  const bool Mode = Shaped && Job.GameType.Mode >= 0 && Job.GameType.Mode < GameModeCount &&
                    W[0] == Modes[Job.GameType.Mode] && W[2] == std::to_string(Job.GameType.Level);
  // A survival entry is the time survived in milliseconds; every entry's
  // round lasted what its add said.
  const int64_t Result = Job.GameType.Mode == 1 ? Ms : Score;
  V.Verified = Mode && Result == Job.Score && Ms == Job.Ms;
  if (V.Verified)
    V.Play = W[16];
  else
    V.Reason = "different result: the playback gives " + (Line.empty() ? std::string("nothing") : Line);
  return V;
}

bool LeaseOrphaned(const std::string& Holder, const std::string& Host) {
  // "HOST:PID:N"; the host name holds no colon.
  const size_t Last = Holder.rfind(':');
  if (Last == std::string::npos || Last == 0)
    return false;
  const size_t Mid = Holder.rfind(':', Last - 1);
  if (Mid == std::string::npos || Holder.compare(0, Mid, Host) != 0 || Mid != Host.size())
    return false;
  int64_t Pid = 0;
  return Decimal(Holder.substr(Mid + 1, Last - Mid - 1), Pid) && Pid != getpid() &&
         ProcessGone(static_cast<pid_t>(Pid));
}

void RemoveOrphanScratch(const TVerifierSetup& S) {
  std::error_code Ec;
  for (const auto& E : std::filesystem::directory_iterator(S.ScratchRoot, Ec)) {
    // "wyrd-verify.HOST.PID.XXXXXX"; the host name may hold dots.
    const std::string Name = E.path().filename().string();
    if (!Name.starts_with(ScratchPrefix))
      continue;
    const size_t Last = Name.rfind('.');
    const size_t Mid = Last == std::string::npos || Last == 0 ? std::string::npos : Name.rfind('.', Last - 1);
    const size_t HostAt = std::strlen(ScratchPrefix);
    if (Mid == std::string::npos || Mid < HostAt || Name.substr(HostAt, Mid - HostAt) != S.Host)
      continue;
    int64_t Pid = 0;
    if (!Decimal(Name.substr(Mid + 1, Last - Mid - 1), Pid) || !ProcessGone(static_cast<pid_t>(Pid)))
      continue;
    std::filesystem::remove_all(E.path(), Ec);
  }
}

bool PrepareVerifier(const TOptions& O, TVerifierSetup& S, std::string& Error, std::vector<std::string>& Notes) {
  std::error_code Ec;
  S.Program = std::filesystem::absolute(O.Verifier, Ec).string();
  S.Data = std::filesystem::absolute(O.VerifierData, Ec).string();
  if (access(S.Program.c_str(), X_OK) != 0) {
    Error = "--verifier " + O.Verifier + ": not a program this server can run";
    return false;
  }
  if (access(S.Data.c_str(), R_OK) != 0) {
    Error = "--verifier-data " + O.VerifierData + ": cannot be read";
    return false;
  }
  const char* Tmp = std::getenv("TMPDIR");
  S.ScratchRoot = std::filesystem::weakly_canonical(Tmp && *Tmp ? Tmp : "/tmp", Ec).string();
  S.Host = ThisHost();
  if (S.Host.empty() || S.Host.find_first_of(":/") != std::string::npos)
    S.Host = "localhost";
  if (const char* P = std::getenv("WYRD_ARCHIVE_PASSWORD"))
    S.Password = P;
  S.CpuPerMinute = O.VerifyCpuPerMinute;
  if (geteuid() == 0) {
    std::string User = O.VerifierUser;
    const passwd* Pw = getpwnam(User.c_str());
    // The package makes a user of its own for the playback; without it
    // (a server built from source) the default falls back to nobody, whose
    // task count other services share.
    if (!Pw && User == DefaultVerifierUser) {
      User = "nobody";
      Pw = getpwnam(User.c_str());
      Notes.push_back(std::string("no user ") + DefaultVerifierUser +
                      " (the Debian package makes it): the verifier runs as nobody");
    }
    if (!Pw || Pw->pw_uid == 0) {
      Error = "--verifier-user " + User + ": no such user, or root (the verifier never runs as root)";
      return false;
    }
    S.DropUser = true;
    S.Uid = Pw->pw_uid;
    S.Gid = Pw->pw_gid;
    // The user must reach both files through every folder above them.
    const int Code = InChild([&] {
      if (!BecomeUser(S))
        return 1;
      if (access(S.Program.c_str(), X_OK) != 0)
        return 2;
      return access(S.Data.c_str(), R_OK) != 0 ? 3 : 0;
    });
    if (Code != 0) {
      Error = "the verifier user " + User + (Code == 1 ? " cannot be taken on"
                                             : Code == 2 ? " cannot run " + S.Program
                                                         : " cannot read " + S.Data);
      return false;
    }
  } else {
    S.ShareUser = true;
  }
  // The store's folder is hidden from the playback: the SQLite file (and
  // its journal) there, or PostgreSQL's sockets.
  std::vector<std::string> Hide;
  if (O.Db.starts_with("postgresql://") || O.Db.starts_with("postgres://")) {
    Hide = {"/run/postgresql", "/var/run/postgresql"};
  } else {
    Hide.push_back(std::filesystem::weakly_canonical(std::filesystem::absolute(O.Db, Ec), Ec).parent_path().string());
  }
  for (const std::string& H : Hide) {
    if (H.empty() || !std::filesystem::is_directory(H, Ec))
      continue;
    const std::string Dir = std::filesystem::canonical(H, Ec).string();
    auto Under = [&](const std::string& Path) { return Dir == "/" || Path == Dir || Path.starts_with(Dir + "/"); };
    if (Under(S.ScratchRoot) || Under(S.Program) || Under(S.Data)) {
      Notes.push_back("the store's folder holds the scratch folder or the game: the verifier sees it");
      continue;
    }
    if (std::find(S.Hidden.begin(), S.Hidden.end(), Dir) == S.Hidden.end())
      S.Hidden.push_back(Dir);
  }
  S.Mounts = CurrentMounts();
  // Tried once here: what this machine allows, best first. The mount
  // namespace needs privilege, or a user namespace of its own.
  const uid_t Uid = geteuid();
  const gid_t Gid = getegid();
  const std::string Scratch = S.ScratchRoot;
  struct TTry {
    int Net;
    bool Mounts, Pids;
  };
  for (const TTry& T : {TTry{1, true, true}, TTry{0, true, true}, TTry{1, true, false}, TTry{0, true, false},
                        TTry{1, false, true}, TTry{1, false, false}, TTry{2, false, false}}) {
    const auto [Net, Mounts, Pids] = T;
    TIsolation I;
    I.Net = Net;
    I.Mounts = Mounts;
    I.Pids = Pids;
    I.OwnUserNamespace = Uid != 0 && (Mounts || Pids || Net == 2);
    I.UidMap = std::to_string(Uid) + " " + std::to_string(Uid) + " 1";
    I.GidMap = std::to_string(Gid) + " " + std::to_string(Gid) + " 1";
    I.Writable = Scratch;
    I.ReadOnly = &S.Mounts;
    I.Hidden = &S.Hidden;
    if (InChild([&] { return Isolate(I) ? 0 : 1; }) == 0) {
      S.NetIsolation = Net;
      S.MountIsolation = Mounts;
      S.PidIsolation = Pids;
      break;
    }
  }
  if (!S.MountIsolation)
    Notes.push_back("this machine refuses a mount namespace: the verifier sees the file system as this server does");
  if (S.NetIsolation == 0)
    Notes.push_back("this machine refuses a network namespace: the verifier runs with the network");
  if (!S.PidIsolation)
    Notes.push_back("this machine refuses a PID namespace: a process the verifier starts outlives a server killed "
                    "outright (until its own processor limit)");
  if (!S.DropUser && !S.MountIsolation)
    Notes.push_back("the verifier runs as this server's user without a mount namespace: it could write the store");
  RemoveOrphanScratch(S);
  return true;
}

TPlayback RunVerifier(const TVerifierSetup& S, const TVerifyJob& Job, const TVerifyLimits& L,
                      const std::atomic<bool>* Cancel, const std::function<bool()>& Tick) {
  TPlayback Run;
  // The outer folder is the server's alone; the playback writes only in play/.
  std::string Dir = S.ScratchRoot + "/" + ScratchPrefix + S.Host + "." + std::to_string(getpid()) + ".XXXXXX";
  if (!mkdtemp(Dir.data())) {
    Note(std::string("cannot make a scratch folder: ") + std::strerror(errno));
    return Run;
  }
  const std::string Play = Dir + "/play", File = Dir + "/round.wyrdrec";
  bool Ready = chmod(Dir.c_str(), 0711) == 0 && mkdir(Play.c_str(), 0700) == 0;
  if (Ready) {
    const int Fd = open(File.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    size_t Done = 0;
    while (Fd >= 0 && Done < Job.Recording.size()) {
      const ssize_t N = ::write(Fd, Job.Recording.data() + Done, Job.Recording.size() - Done);
      if (N <= 0 && errno != EINTR)
        break;
      Done += N > 0 ? static_cast<size_t>(N) : 0;
    }
    Ready = Fd >= 0 && Done == Job.Recording.size() && close(Fd) == 0;
  }
  Ready = Ready && symlink(S.Program.c_str(), (Play + "/wyrdhollow").c_str()) == 0 &&
          symlink(S.Data.c_str(), (Play + "/data.pak").c_str()) == 0;
  if (Ready && S.DropUser)
    Ready = lchown(Play.c_str(), S.Uid, S.Gid) == 0;
  int OutPipe[2] = {-1, -1}, ErrPipe[2] = {-1, -1};
  Ready = Ready && pipe2(OutPipe, O_CLOEXEC) == 0 && pipe2(ErrPipe, O_CLOEXEC) == 0;
  auto CloseAll = [&] {
    for (int Fd : {OutPipe[0], OutPipe[1], ErrPipe[0], ErrPipe[1]})
      if (Fd >= 0)
        close(Fd);
  };
  if (!Ready) {
    Note("cannot prepare a scratch folder");
    CloseAll();
    std::error_code Ec;
    std::filesystem::remove_all(Dir, Ec);
    return Run;
  }

  // Everything the child needs, made before the fork: after it, a child of
  // a threaded process may only make plain system calls.
  std::vector<std::string> EnvText = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
  if (!S.Password.empty())
    EnvText.push_back("WYRD_ARCHIVE_PASSWORD=" + S.Password);
  std::vector<char*> Env;
  for (std::string& E : EnvText)
    Env.push_back(E.data());
  Env.push_back(nullptr);
  // A path, not a bare name: the game takes its folder from how it was
  // started, and a bare name would be looked up on PATH.
  std::vector<std::string> ArgText = {"./wyrdhollow",
                                      "--replay",
                                      File,
                                      "--headless",
                                      "--claim-mode",
                                      std::to_string(Job.GameType.Mode),
                                      "--claim-level",
                                      std::to_string(Job.GameType.Level),
                                      "--claim-result",
                                      std::to_string(Job.Score),
                                      "--claim-ms",
                                      std::to_string(Job.Ms)};
  std::vector<char*> Argv;
  for (std::string& A : ArgText)
    Argv.push_back(A.data());
  Argv.push_back(nullptr);
  TIsolation Iso;
  Iso.Net = S.NetIsolation;
  Iso.Mounts = S.MountIsolation;
  Iso.Pids = S.PidIsolation;
  Iso.OwnUserNamespace = geteuid() != 0 && (S.MountIsolation || S.PidIsolation || S.NetIsolation == 2);
  Iso.UidMap = std::to_string(geteuid()) + " " + std::to_string(geteuid()) + " 1";
  Iso.GidMap = std::to_string(getegid()) + " " + std::to_string(getegid()) + " 1";
  Iso.Writable = Play;
  Iso.ReadOnly = &S.Mounts;
  Iso.Hidden = &S.Hidden;
  // The task limit counts every task of the user, the server's own threads
  // too when the playback runs as the server's user.
  const rlim_t Tasks = S.ShareUser ? TasksOf(geteuid()) + ChildTasks : S.ProcessLimit;
  const rlim_t Cpu = static_cast<rlim_t>(L.CpuSeconds);
  const rlimit CpuLimit{Cpu, Cpu + 2}, MemLimit{L.MemoryBytes, L.MemoryBytes},
      FileLimit{VerifierFileBytes, VerifierFileBytes}, NoCore{0, 0}, TaskLimit{Tasks, Tasks};
  const pid_t Server = getpid();

  const auto Start = std::chrono::steady_clock::now();
  const pid_t Pid = fork();
  if (Pid == 0) {
    // A group of its own, so the whole of it can be ended at once; gone
    // with the server however it stops.
    setpgid(0, 0);
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != Server)
      _exit(ChildSetupFailed);
    const int In = open("/dev/null", O_RDONLY);
    if (In < 0 || dup2(In, 0) < 0 || dup2(OutPipe[1], 1) < 0 || dup2(ErrPipe[1], 2) < 0)
      _exit(ChildSetupFailed);
    if (setpriority(PRIO_PROCESS, 0, 19) != 0 || setrlimit(RLIMIT_CPU, &CpuLimit) != 0 ||
        setrlimit(RLIMIT_AS, &MemLimit) != 0 || setrlimit(RLIMIT_FSIZE, &FileLimit) != 0 ||
        setrlimit(RLIMIT_CORE, &NoCore) != 0 || setrlimit(RLIMIT_NPROC, &TaskLimit) != 0 || !Isolate(Iso))
      _exit(ChildSetupFailed);
    // In a PID namespace this process stays outside it and only waits: the
    // playback is the namespace's first process, and when it ends, for
    // whatever reason, the kernel ends everything it started.
    int Alive[2] = {-1, -1};
    if (Iso.Pids) {
      if (pipe2(Alive, O_CLOEXEC) != 0)
        _exit(ChildSetupFailed);
      const pid_t Playback = fork();
      if (Playback < 0)
        _exit(ChildSetupFailed);
      if (Playback > 0) {
        close(Alive[0]);
        int Status = 0;
        while (waitpid(Playback, &Status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(Status))
          _exit(WEXITSTATUS(Status));
        // Ended by a signal: so is this one, for the server to read.
        signal(WTERMSIG(Status), SIG_DFL);
        kill(getpid(), WTERMSIG(Status));
        _exit(ChildSetupFailed);
      }
      close(Alive[1]);
    }
    if (!BecomeUser(S))
      _exit(ChildSetupFailed);
    // After the user switch, which clears it; a parent already gone by now
    // would not send it (its end of the pipe closed, or another parent).
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
      _exit(ChildSetupFailed);
    if (Iso.Pids) {
      char Byte;
      if (fcntl(Alive[0], F_SETFL, O_NONBLOCK) != 0 || read(Alive[0], &Byte, 1) == 0)
        _exit(ChildSetupFailed);
    } else if (getppid() != Server) {
      _exit(ChildSetupFailed);
    }
    if (chdir(Play.c_str()) != 0)
      _exit(ChildSetupFailed);
    // Every descriptor the server holds (sockets, the store) stays behind.
    for (int Fd = 3; Fd < 1024; ++Fd)
      close(Fd);
    execve("./wyrdhollow", Argv.data(), Env.data());
    _exit(ChildExecFailed);
  }
  close(OutPipe[1]);
  close(ErrPipe[1]);
  OutPipe[1] = ErrPipe[1] = -1;
  if (Pid > 0) {
    int Status = 0;
    bool Reaped = false;
    bool Stopped = false; // cancelled, or the lease lost: no verdict
    std::chrono::steady_clock::duration Deadline = std::chrono::seconds(L.WallSeconds);
    auto NextTick = Start + std::chrono::seconds(LeaseRenewSeconds);
    pollfd Fds[2] = {{OutPipe[0], POLLIN, 0}, {ErrPipe[0], POLLIN, 0}};
    std::string* Keep[2] = {&Run.Out, &Run.Err};
    for (;;) {
      // The output is read as it comes (the pipes would fill), only its start kept.
      if (poll(Fds, 2, 50) > 0)
        for (int I = 0; I < 2; ++I)
          if (Fds[I].fd >= 0 && (Fds[I].revents & (POLLIN | POLLHUP | POLLERR))) {
            char Buf[4096];
            const ssize_t N = read(Fds[I].fd, Buf, sizeof Buf);
            if (N > 0 && Keep[I]->size() < OutputKeep)
              Keep[I]->append(Buf, std::min(static_cast<size_t>(N), OutputKeep - Keep[I]->size()));
            else if (N == 0 || (N < 0 && errno != EINTR && errno != EAGAIN))
              Fds[I].fd = -1;
          }
      if (!Reaped) {
        const pid_t Done = waitpid(Pid, &Status, WNOHANG);
        if (Done == Pid) {
          Reaped = true;
          kill(-Pid, SIGKILL); // anything it left behind in its group
        }
        if (Done < 0 && errno != EINTR) {
          Reaped = true;
          Stopped = true;
        }
      }
      // Done once it has ended and the pipes are closed (or it left a
      // process holding them, which the group kill above ended).
      if (Reaped && Fds[0].fd < 0 && Fds[1].fd < 0)
        break;
      if (Reaped && std::chrono::steady_clock::now() - Start > Deadline + std::chrono::seconds(5))
        break;
      if (Reaped)
        continue;
      const auto Now = std::chrono::steady_clock::now();
      const auto Elapsed = Now - Start;
      bool Late = Elapsed > Deadline;
      if (Late && Elapsed < std::chrono::seconds(L.MaxWallSeconds) && Runnable(Pid, Elapsed)) {
        Deadline += std::chrono::seconds(L.WallSeconds); // starved, not stuck: it may reach its processor limit yet
        Late = false;
      }
      bool Lost = false;
      if (Tick && Now >= NextTick) {
        NextTick = Now + std::chrono::seconds(LeaseRenewSeconds);
        Lost = !Tick();
      }
      const bool Cancelled = (Cancel && *Cancel) || Lost;
      if (Late || Cancelled) {
        Run.Starved = Late && Runnable(Pid, Elapsed);
        kill(-Pid, SIGKILL);
        kill(Pid, SIGKILL);
        while (waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
        }
        Reaped = true;
        Run.TimedOut = Late && !Cancelled;
        Stopped = Cancelled;
        break;
      }
    }
    if (Stopped) {
      Run.ExitCode = ChildSetupFailed;
    } else if (!Run.TimedOut) {
      if (WIFEXITED(Status))
        Run.ExitCode = WEXITSTATUS(Status);
      else
        Run.Signal = WTERMSIG(Status);
    }
    Run.Started = Run.TimedOut || (Run.ExitCode != ChildSetupFailed && Run.ExitCode != ChildExecFailed);
    if (!Run.Started && !Stopped)
      Note("the verifier could not be run (exit code " + std::to_string(Run.ExitCode) + ")");
  } else {
    Note(std::string("cannot start the verifier: ") + std::strerror(errno));
  }
  CloseAll();
  // What the playback says goes into reasons anyone may read: no path of
  // this server's.
  for (std::string* Text : {&Run.Out, &Run.Err}) {
    ReplaceAll(*Text, File, "the recording");
    for (const std::string& Path : {Dir, S.Program, S.Data, S.ScratchRoot})
      ReplaceAll(*Text, Path, "...");
  }
  std::error_code Ec;
  std::filesystem::remove_all(Dir, Ec);
  return Run;
}

int32_t DefaultVerifyWorkers() {
  const long Cores = sysconf(_SC_NPROCESSORS_ONLN);
  return Cores > 2 ? static_cast<int32_t>(Cores - 1) : 1;
}

TVerifyPool::TVerifyPool(TScoreStore& Store, TVerifierSetup Setup, int32_t Workers, TVerifyCounts& Counts)
    : Store(Store), Setup(std::move(Setup)), Counts(Counts) {
  Host = this->Setup.Host + ":" + std::to_string(getpid());
  for (int32_t I = 0; I < Workers; ++I)
    Threads.emplace_back([this, I] { Work(I); });
}

TVerifyPool::~TVerifyPool() { Stop(); }

void TVerifyPool::Wake() {
  std::lock_guard<std::mutex> G(Lock);
  ++Wakes;
  Ready.notify_one();
}

void TVerifyPool::Stop() {
  {
    std::lock_guard<std::mutex> G(Lock);
    Stopping = true;
    Cancel = true;
    Ready.notify_all();
  }
  for (std::thread& T : Threads)
    if (T.joinable())
      T.join();
}

void TVerifyPool::Work(int32_t Index) {
  const std::string Me = Host + ":" + std::to_string(Index);
  int64_t SeenWakes = 0;
  for (;;) {
    {
      std::lock_guard<std::mutex> G(Lock);
      if (Stopping)
        return;
      SeenWakes = Wakes;
    }
    TVerifyJob Job;
    bool Found = false;
    std::string Error;
    // Jobs of a server of this machine that is gone are free at once,
    // without waiting for their leases to run out.
    std::vector<std::pair<int64_t, std::string>> Held;
    if (Index == 0 && Store.Leases(Held, Error))
      for (const auto& [Id, Holder] : Held)
        if (LeaseOrphaned(Holder, Setup.Host) && !Store.ReleaseJob(Id, Holder, 0, Error))
          Note("store: " + Error);
    if (!Store.ClaimJob(Me, LeaseSeconds, Job, Found, Error)) {
      Note("store: " + Error);
    } else if (Found) {
      const TVerifyLimits Limits = LimitsFor(Job.Ms, Setup.CpuPerMinute);
      // The lease is renewed while the playback runs; lost (the store said
      // another took it), the run ends without a verdict.
      auto Renew = [&] {
        bool Kept = true;
        std::string Why;
        if (!Store.RenewJob(Job.Id, Me, LeaseSeconds, Kept, Why)) {
          Note("store: " + Why);
          return true; // the store may be back before the lease runs out
        }
        return Kept;
      };
      const TPlayback Run = RunVerifier(Setup, Job, Limits, &Cancel, Renew);
      const TVerdict V = Judge(Job, Run, Limits);
      if (!V.Given) {
        // Tried again later, not at once: whatever stopped it may last.
        ++Counts.Failed;
        if (!Cancel)
          Note("entry " + std::to_string(Job.Id) + " waits: " + V.Reason);
        if (!Store.ReleaseJob(Job.Id, Me, Cancel ? 0 : RetryAfter, Error))
          Note("store: " + Error);
      } else {
        ++(V.Verified ? Counts.Verified : Counts.Refused);
        TJobVerdict Verdict;
        Verdict.State = V.Verified ? vsVerified : V.Unjudged ? vsUnjudged : vsRefused;
        Verdict.Reason = V.Reason;
        Verdict.Play = V.Play;
        if (!Store.FinishJob(Job.Id, Me, Verdict, Error))
          Note("store: " + Error);
      }
      continue;
    }
    std::unique_lock<std::mutex> G(Lock);
    Ready.wait_for(G, IdlePoll, [&] { return Stopping || Wakes != SeenWakes; });
  }
}
