// srv_Verifier: has the game program play a stored recording again, as a
// child in a scratch folder with limits, and judges the entry by what the
// playback printed. The server never reads a recording itself: the game
// decides whether it is damaged, from another version or implausible.
#pragma once

#include "server/srv_Options.h"
#include "server/srv_Store.h"

#include <atomic>
#include <functional>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <thread>
#include <vector>

// The largest recording taken: a 30-minute round at the default pace
// measures about 0.75 MB (some 25 KB a minute); twice that leaves room for
// a player who moves the mouse on every turn.
constexpr size_t RecordingMaxBytes = 2 * 1024 * 1024;

// The longest round a claim may give: a recording of it would be near the
// size limit (some 25 KB a minute). Longer claims are kept, never verified.
constexpr int32_t ClaimMaxMs = 90 * 60 * 1000;

// A mount the playback sees read-only, with the flags it must keep.
struct TReadOnlyMount {
  std::string Path;
  unsigned long Flags = 0;
};

// How a verifier may run, settled once at start.
struct TVerifierSetup {
  std::string Program; // absolute
  std::string Data;    // absolute
  bool DropUser = false;
  uid_t Uid = 0;
  gid_t Gid = 0;
  int NetIsolation = 0; // 0 none, 1 a network namespace, 2 a user and network namespace
  // A mount namespace of its own (inside a user namespace when the server
  // is not root): every mount read-only but the scratch folder, the
  // folders in Hidden covered by an empty one.
  bool MountIsolation = false;
  // A PID namespace the playback is the first process of: every process it
  // starts ends with it.
  bool PidIsolation = false;
  std::vector<TReadOnlyMount> Mounts;
  std::vector<std::string> Hidden;
  // Tasks the playback's user may have at once (RLIMIT_NPROC).
  rlim_t ProcessLimit = 256;
  bool ShareUser = false; // the playback runs as the server's own user: its tasks count too
  std::string ScratchRoot;
  std::string Host;     // this machine's name, in scratch folders and leases
  std::string Password; // the archive password the operator set, passed on
  double CpuPerMinute = 6;
};

// What a playback costs at most, from the round length claimed: the
// playback stops once the recording runs past it, so the claim bounds the
// work whatever the file holds.
struct TVerifyLimits {
  int32_t CpuSeconds = 0;
  int32_t WallSeconds = 0;
  // A playback still waiting for a processor at its wall limit (a busy
  // machine) gets another wall limit, up to this in all.
  int32_t MaxWallSeconds = 0;
  uint64_t MemoryBytes = 0;
};
TVerifyLimits LimitsFor(int32_t ClaimedMs, double CpuPerMinute);

// What came of one run of the verifier.
struct TPlayback {
  bool Started = false; // false: the program could not be run at all (no verdict)
  bool TimedOut = false; // the wall limit
  // At the last wall limit the playback had been waiting for a processor
  // most of the time, not blocked: the machine was too busy, the recording
  // is not at fault, and no verdict follows.
  bool Starved = false;
  int ExitCode = -1;     // -1 when ended by a signal
  int Signal = 0;
  std::string Out, Err; // the first KB of each
};

struct TVerdict {
  bool Given = false; // false: try again later (Reason says why)
  bool Verified = false;
  // The playback cannot read the recording's format: neither verified nor refused.
  bool Unjudged = false;
  std::string Reason;
  std::string Play; // a verified line's play digest
};

// The game's "mm:ss:cc" for milliseconds, as its statistics line writes it.
std::string FormatGameTime(int32_t Ms);
// The verdict on an entry from its playback. A verified line reads
// "MODE level L score S time T kills K shots N world HEX ms MS play HEX"
// with the entry's mode, level and result (SURVIVAL: MS is the result) and
// MS the entry's round length.
TVerdict Judge(const TVerifyJob& Job, const TPlayback& Run, const TVerifyLimits& Limits);

// Settles who runs the verifier and how it is isolated; false with a reason
// when the configured user cannot run the program or read the data. Notes
// get one line for each isolation the machine refuses.
bool PrepareVerifier(const TOptions& Options, TVerifierSetup& Setup, std::string& Error,
                     std::vector<std::string>& Notes);
// One playback of the job's recording with its claim, under the limits;
// ended early, without a verdict, once Cancel turns true. Tick is called
// every few seconds while the child runs (to renew a lease); a false
// answer ends the run without a verdict. Output comes back through pipes,
// with this server's paths taken out.
TPlayback RunVerifier(const TVerifierSetup& Setup, const TVerifyJob& Job, const TVerifyLimits& Limits,
                      const std::atomic<bool>* Cancel = nullptr, const std::function<bool()>& Tick = {});

// Scratch folders are named "wyrd-verify.HOST.PID.XXXXXX". At start a
// server removes those of its own host whose process is gone; others may
// belong to another server on the machine.
void RemoveOrphanScratch(const TVerifierSetup& Setup);
// Whether a lease holder "HOST:PID:N" is a process of this host that is gone.
bool LeaseOrphaned(const std::string& Holder, const std::string& Host);

// Counts for /metrics.
struct TVerifyCounts {
  std::atomic<int64_t> Verified{0}, Refused{0}, Failed{0};
};

// Background workers that take pending recordings from the store, one at a
// time each, until Stop.
class TVerifyPool {
public:
  TVerifyPool(TScoreStore& Store, TVerifierSetup Setup, int32_t Workers, TVerifyCounts& Counts);
  ~TVerifyPool();
  // A recording was attached here: wake an idle worker now.
  void Wake();
  void Stop();

private:
  void Work(int32_t Index);
  TScoreStore& Store;
  TVerifierSetup Setup;
  TVerifyCounts& Counts;
  std::mutex Lock;
  std::condition_variable Ready;
  bool Stopping = false;
  std::atomic<bool> Cancel{false};
  int64_t Wakes = 0;
  std::vector<std::thread> Threads;
  std::string Host; // "HOST:PID", the start of every worker's name
};

// How long a worker's lease lasts, and how often it is renewed while the
// playback runs: a server that dies leaves its job for at most the lease.
constexpr int32_t LeaseSeconds = 20;
constexpr int32_t LeaseRenewSeconds = 5;

// The cores less one, at least 1.
int32_t DefaultVerifyWorkers();
