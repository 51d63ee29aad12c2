#include "server/srv_Verifier.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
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

std::string TwoDigits(int32_t V) { return (V < 10 ? "0" : "") + std::to_string(V); }

std::string FirstLine(const std::string& Text) {
  std::string Line = Text.substr(0, Text.find('\n'));
  for (char& C : Line)
    if (static_cast<unsigned char>(C) < 32 || static_cast<unsigned char>(C) >= 127)
      C = '?';
  return Line.substr(0, 300);
}

std::string ReadStart(const std::string& File) {
  std::ifstream In(File, std::ios::binary);
  std::string Out(OutputKeep, '\0');
  In.read(Out.data(), static_cast<std::streamsize>(Out.size()));
  Out.resize(static_cast<size_t>(In.gcount()));
  return Out;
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
bool Runnable(pid_t Pid, std::chrono::steady_clock::duration Elapsed) {
  std::ifstream In("/proc/" + std::to_string(Pid) + "/schedstat");
  unsigned long long OnCpu = 0, Waiting = 0;
  if (!(In >> OnCpu >> Waiting))
    return false;
  return 2 * (OnCpu + Waiting) >= static_cast<unsigned long long>(
                                      std::chrono::duration_cast<std::chrono::nanoseconds>(Elapsed).count());
}

bool Isolate(int How) {
  if (How == 1)
    return unshare(CLONE_NEWNET) == 0;
  if (How == 2)
    return unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0;
  return true;
}

} // namespace

std::string FormatGameTime(int32_t Ms) {
  return TwoDigits(Ms / 60000) + ":" + TwoDigits(Ms % 60000 / 1000) + ":" + TwoDigits(Ms % 1000 / 10);
}

TVerifyLimits LimitsFor(size_t Bytes, double CpuPerKb) {
  TVerifyLimits L;
  // Ten seconds for start-up and loading, then so much per KB: a turn takes
  // two bytes at least, a real one about seven, so this leaves a recording
  // of real play several times what it needs, even with a late crowd.
  L.CpuSeconds = static_cast<int32_t>(10 + CpuPerKb * static_cast<double>(Bytes) / 1024);
  // Run at nice 19 on a busy machine, a child waits for the processor.
  L.WallSeconds = 3 * L.CpuSeconds + 30;
  L.MaxWallSeconds = 10 * L.WallSeconds;
  L.MemoryBytes = VerifierMemoryBytes;
  return L;
}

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
  // "SURVIVAL level 3 score 8760 time 00:31:82 kills 31 shots 319 world ..."
  const std::string Line = FirstLine(Run.Out);
  std::istringstream In(Line);
  std::string Mode, LevelWord, Level, ScoreWord, Score, TimeWord, Time;
  In >> Mode >> LevelWord >> Level >> ScoreWord >> Score >> TimeWord >> Time;
  static const char* const Modes[] = {"ARCADE", "SURVIVAL", "TIME-ATTACK"};
  const bool Same = In && LevelWord == "level" && ScoreWord == "score" && TimeWord == "time" &&
                    Mode == Modes[Job.GameType.Mode] && Level == std::to_string(Job.GameType.Level) &&
                    // A survival entry is the time survived in milliseconds.
                    (Job.GameType.Mode == 1 ? Time == FormatGameTime(Job.Score) : Score == std::to_string(Job.Score));
  V.Verified = Same;
  if (!Same)
    V.Reason = "different result: the playback gives " + (Line.empty() ? std::string("nothing") : Line);
  return V;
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
  S.ScratchRoot = Tmp && *Tmp ? Tmp : "/tmp";
  if (const char* P = std::getenv("WYRD_ARCHIVE_PASSWORD"))
    S.Password = P;
  S.CpuPerKb = O.VerifyCpuPerKb;
  if (geteuid() == 0) {
    const passwd* Pw = getpwnam(O.VerifierUser.c_str());
    if (!Pw || Pw->pw_uid == 0) {
      Error = "--verifier-user " + O.VerifierUser + ": no such user, or root (the verifier never runs as root)";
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
      Error = "the verifier user " + O.VerifierUser + (Code == 1 ? " cannot be taken on"
                                                       : Code == 2 ? " cannot run " + S.Program
                                                                   : " cannot read " + S.Data);
      return false;
    }
  }
  // The network namespace needs privilege; an unprivileged server may still
  // make one inside a user namespace of its own.
  for (int How : {1, 2})
    if (InChild([&] { return Isolate(How) ? 0 : 1; }) == 0) {
      S.NetIsolation = How;
      break;
    }
  if (S.NetIsolation == 0)
    Notes.push_back("this machine refuses a network namespace: the verifier runs with the network");
  return true;
}

TPlayback RunVerifier(const TVerifierSetup& S, const std::string& Recording, const TVerifyLimits& L,
                      const std::atomic<bool>* Cancel) {
  TPlayback Run;
  std::string Dir = S.ScratchRoot + "/wyrd-verify-XXXXXX";
  if (!mkdtemp(Dir.data())) {
    Note("cannot make a scratch folder under " + S.ScratchRoot + ": " + std::strerror(errno));
    return Run;
  }
  const std::string File = Dir + "/round.wyrdrec", Out = Dir + "/out.txt", Err = Dir + "/err.txt";
  bool Ready = false;
  {
    std::ofstream F(File, std::ios::binary);
    F.write(Recording.data(), static_cast<std::streamsize>(Recording.size()));
    Ready = static_cast<bool>(F);
  }
  Ready = Ready && symlink(S.Program.c_str(), (Dir + "/wyrdhollow").c_str()) == 0 &&
          symlink(S.Data.c_str(), (Dir + "/data.pak").c_str()) == 0;
  if (Ready && S.DropUser)
    Ready = chown(Dir.c_str(), S.Uid, S.Gid) == 0;
  if (!Ready) {
    Note("cannot prepare the scratch folder " + Dir);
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
  std::string A0 = "./wyrdhollow", A1 = "--replay", A3 = "--headless";
  std::string A2 = File;
  char* Argv[] = {A0.data(), A1.data(), A2.data(), A3.data(), nullptr};
  const rlim_t Cpu = static_cast<rlim_t>(L.CpuSeconds);
  const rlimit CpuLimit{Cpu, Cpu + 2}, MemLimit{L.MemoryBytes, L.MemoryBytes}, FileLimit{VerifierFileBytes, VerifierFileBytes},
      NoCore{0, 0};

  const auto Start = std::chrono::steady_clock::now();
  const pid_t Pid = fork();
  if (Pid == 0) {
    const int In = open("/dev/null", O_RDONLY);
    const int O1 = open(Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int O2 = open(Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (In < 0 || O1 < 0 || O2 < 0 || dup2(In, 0) < 0 || dup2(O1, 1) < 0 || dup2(O2, 2) < 0)
      _exit(ChildSetupFailed);
    setpgid(0, 0);
    if (setpriority(PRIO_PROCESS, 0, 19) != 0 || setrlimit(RLIMIT_CPU, &CpuLimit) != 0 ||
        setrlimit(RLIMIT_AS, &MemLimit) != 0 || setrlimit(RLIMIT_FSIZE, &FileLimit) != 0 ||
        setrlimit(RLIMIT_CORE, &NoCore) != 0 || !Isolate(S.NetIsolation) || !BecomeUser(S) ||
        chdir(Dir.c_str()) != 0)
      _exit(ChildSetupFailed);
    // Every descriptor the server holds (sockets, the store) stays behind.
    for (int Fd = 3; Fd < 1024; ++Fd)
      close(Fd);
    execve("./wyrdhollow", Argv, Env.data());
    _exit(ChildExecFailed);
  }
  if (Pid > 0) {
    int Status = 0;
    std::chrono::steady_clock::duration Deadline = std::chrono::seconds(L.WallSeconds);
    for (;;) {
      const pid_t Done = waitpid(Pid, &Status, WNOHANG);
      if (Done == Pid)
        break;
      const auto Elapsed = std::chrono::steady_clock::now() - Start;
      bool Late = Elapsed > Deadline;
      if (Late && Elapsed < std::chrono::seconds(L.MaxWallSeconds) && Runnable(Pid, Elapsed)) {
        Deadline += std::chrono::seconds(L.WallSeconds); // starved, not stuck: it may reach its processor limit yet
        Late = false;
      }
      const bool Cancelled = Cancel && *Cancel;
      if (Late || Cancelled || Done < 0) {
        Run.Starved = Late && Runnable(Pid, Elapsed);
        kill(-Pid, SIGKILL);
        kill(Pid, SIGKILL);
        while (waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
        }
        Run.TimedOut = Late;
        if (Cancelled) {
          Status = 0;
          Run.TimedOut = false;
          Run.ExitCode = ChildSetupFailed;
        }
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!Run.TimedOut && Run.ExitCode != ChildSetupFailed) {
      if (WIFEXITED(Status))
        Run.ExitCode = WEXITSTATUS(Status);
      else
        Run.Signal = WTERMSIG(Status);
    }
    Run.Started = Run.TimedOut || (Run.ExitCode != ChildSetupFailed && Run.ExitCode != ChildExecFailed);
    Run.Out = ReadStart(Out);
    Run.Err = ReadStart(Err);
    if (!Run.Started)
      Note("the verifier could not be run (exit code " + std::to_string(Run.ExitCode) + ")");
  } else {
    Note(std::string("cannot start the verifier: ") + std::strerror(errno));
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
  char Name[256] = {};
  gethostname(Name, sizeof Name - 1);
  Host = std::string(Name) + ":" + std::to_string(getpid());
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
    // The lease outlasts the longest run the limits allow for the recording's
    // size, by a minute.
    const double Base = LimitsFor(0, Setup.CpuPerKb).MaxWallSeconds + 60;
    const double PerByte = (LimitsFor(1 << 20, Setup.CpuPerKb).MaxWallSeconds - Base + 60) / (1 << 20);
    if (!Store.ClaimJob(Me, static_cast<int32_t>(Base), PerByte, Job, Found, Error)) {
      Note("store: " + Error);
    } else if (Found) {
      const TVerifyLimits Limits = LimitsFor(Job.Recording.size(), Setup.CpuPerKb);
      const TPlayback Run = RunVerifier(Setup, Job.Recording, Limits, &Cancel);
      const TVerdict V = Judge(Job, Run, Limits);
      if (!V.Given) {
        // Tried again later, not at once: whatever stopped it may last.
        ++Counts.Failed;
        Note("entry " + std::to_string(Job.Id) + " waits: " + V.Reason);
        if (!Store.ReleaseJob(Job.Id, Me, RetryAfter, Error))
          Note("store: " + Error);
      } else {
        ++(V.Verified ? Counts.Verified : Counts.Refused);
        if (!Store.FinishJob(Job.Id, Me, V.Verified, V.Reason, Error))
          Note("store: " + Error);
      }
      continue;
    }
    std::unique_lock<std::mutex> G(Lock);
    Ready.wait_for(G, IdlePoll, [&] { return Stopping || Wakes != SeenWakes; });
  }
}
