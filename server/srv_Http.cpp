/*
 * Runs the score server's HTTP side. RunServer blocks stop signals, starts the verifier pool, the
 * limiters and the listener, and serves until a SIGINT or SIGTERM sets Stopping. For each request,
 * the listener calls TService::Handle and then the logging callback on the same worker thread, so
 * the thread_local Note carries the mode, game type and error from the handler to the log line and
 * to the per-mode counters. Serve routes by path, method and parsed query to the board, metrics,
 * health, download, fetch, add and recording-upload paths, each answering through Reply or Refuse.
 */
#include "server/srv_Http.h"

#include "server/srv_Limiter.h"
#include "server/srv_Protocol.h"

#include "server/srv_Listener.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// More workers than cores: a worker waits on the disk or the database for
// most of an add. Slow clients hold none: the listener hands a worker only
// whole requests.
constexpr size_t WorkerThreads = 8;

// What the handler learnt about a request, for its log line. The logger runs
// on the same worker thread right after the handler; requests the listener
// refuses itself are logged from its own thread, where Handled stays false.
struct TLogNote {
  bool Handled = false;
  std::chrono::steady_clock::time_point Start;
  // Mode and Added point at string literals; Mode stays null until the request's mode is known and
  // is then counted as "none".
  const char* Mode = nullptr;
  std::string GameType;
  const char* Added = nullptr;
  std::string Error;
};
thread_local TLogNote Note;

// Writes until the whole text is out, retrying after signals; any other error or a zero-byte write
// drops the rest without reporting it.
void WriteAll(int Fd, const std::string& Text) {
  size_t Done = 0;
  while (Done < Text.size()) {
    const ssize_t N = ::write(Fd, Text.data() + Done, Text.size() - Done);
    if (N < 0 && errno == EINTR)
      continue;
    if (N <= 0)
      return;
    Done += static_cast<size_t>(N);
  }
}

// Operational messages go to standard error with the program's prefix; request lines go to
// standard output through LogRequest.
void Message(const std::string& Text) { WriteAll(2, "wyrd-scored: " + Text + "\n"); }

std::string UtcNow() {
  const auto Now = std::chrono::system_clock::now();
  const std::time_t T = std::chrono::system_clock::to_time_t(Now);
  // The milliseconds past the last whole second, which time_t drops, printed as three digits
  // before the Z of an ISO 8601 UTC time.
  const auto Ms = std::chrono::duration_cast<std::chrono::milliseconds>(Now.time_since_epoch()).count() % 1000;
  std::tm Tm{};
  gmtime_r(&T, &Tm);
  char Buf[64];
  std::snprintf(Buf, sizeof Buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", Tm.tm_year + 1900, Tm.tm_mon + 1, Tm.tm_mday,
                Tm.tm_hour, Tm.tm_min, Tm.tm_sec, static_cast<int>(Ms));
  return Buf;
}

// A logged value in quotes with anything unprintable escaped, cut short:
// request paths come from anyone.
std::string Quoted(const std::string& S) {
  std::string Out = "\"";
  // At most 120 input bytes are shown. A quote or backslash gets a backslash before it, and any
  // other byte outside printable ASCII becomes \xNN, so a tab prints as \x09 and a newline cannot
  // split the log line.
  for (size_t I = 0; I < S.size() && I < 120; ++I) {
    const unsigned char C = static_cast<unsigned char>(S[I]);
    if (C == '"' || C == '\\') {
      Out += '\\';
      Out += static_cast<char>(C);
    } else if (C < 32 || C >= 127) {
      char Hex[8];
      std::snprintf(Hex, sizeof Hex, "\\x%02x", C);
      Out += Hex;
    } else {
      Out += static_cast<char>(C);
    }
  }
  return Out + "\"";
}

void LogRequest(const THttpRequest& Req, const THttpResponse& Res) {
  std::string Line = "time=" + UtcNow() + " addr=" + Req.ClientAddr + " method=" + Quoted(Req.Method) +
                     " path=" + Quoted(Req.Path) + " status=" + std::to_string(Res.Status);
  // The extra fields exist only for requests that reached Handle; a listener refusal logs time,
  // address, method, path and status alone.
  if (Note.Handled) {
    if (Note.Mode)
      Line += std::string(" mode=") + Note.Mode;
    if (!Note.GameType.empty())
      Line += " gametype=" + Note.GameType;
    if (Note.Added)
      Line += std::string(" added=") + Note.Added;
    char Ms[32];
    // Measured from the start of Handle to this line.
    std::snprintf(Ms, sizeof Ms, " ms=%.2f",
                  std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Note.Start).count());
    Line += Ms;
    if (!Note.Error.empty())
      Line += " error=" + Quoted(Note.Error);
  }
  WriteAll(1, Line + "\n");
  // Cleared after logging, so that a thread's next request, including one the listener refuses
  // itself, never reports the previous request's mode or error.
  Note = TLogNote();
}

void Reply(THttpResponse& Res, int Status, const std::string& Body) {
  Res.Status = Status;
  SetContent(Res, Body, "text/plain");
}

// The error text goes both into the body and into the log line's error field.
void Refuse(THttpResponse& Res, int Status, const std::string& Error) {
  Note.Error = Error;
  Reply(Res, Status, Error + "\n");
}

// Requests answered, by mode and status, for /metrics.
struct TRequestCounts {
  std::mutex Lock;
  // Keyed by mode text and status; a pair appears the first time it is seen and is never removed.
  std::map<std::pair<std::string, int>, int64_t> Count;
};

struct TService {
  // References to RunServer's objects, which outlive every request.
  const TOptions& Options;
  TScoreStore& Store;
  const TLevelNames& Levels;
  // Null when no verifier is set up; then no upload token is issued and nothing is woken after an
  // upload.
  TVerifyPool* Verifiers;
  TVerifyCounts& Verifications;
  // Counts adds and recording uploads together, per remote address.
  TLimiter Limiter;
  TLimiter FetchLimiter; // the board and recordings fetched share it
  TRequestCounts Requests;
  std::chrono::steady_clock::time_point Epoch = std::chrono::steady_clock::now();

  // Seconds since the service was built, the clock the limiters are fed.
  double Now() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - Epoch).count(); }

  void Handle(const THttpRequest& Req, THttpResponse& Res) {
    Note = TLogNote();
    Note.Handled = true;
    Note.Start = std::chrono::steady_clock::now();
    Serve(Req, Res);
    std::lock_guard<std::mutex> G(Requests.Lock);
    // Counted under "none" when the request failed before a mode was chosen, such as a 404 or a
    // query that would not parse.
    ++Requests.Count[{Note.Mode ? Note.Mode : "none", Res.Status}];
  }

  void Serve(const THttpRequest& Req, THttpResponse& Res) {
    const size_t Mark = Req.Target.find('?');
    // Everything after the first '?' of the raw target, empty when there is none.
    const std::string_view Query =
        Mark == std::string::npos ? std::string_view() : std::string_view(Req.Target).substr(Mark + 1);
    const bool Read = Req.Method == "GET" || Req.Method == "HEAD";
    if (Req.Path == "/metrics" && Read) {
      Note.Mode = "metrics";
      return Metrics(Res);
    }
    // The board is at the root too, whatever path the game uses.
    const bool Root = Req.Path == "/" && Query.empty();
    // Any other path gets 404; so does "/" with a query, unless "/" is the configured path.
    if (Req.Path != Options.Path && !Root)
      return Refuse(Res, 404, "not found");
    if (Root) {
      if (!Read)
        return NotAllowed(Res);
      Note.Mode = "board";
      return Board(Req, Res);
    }
    // Past here the path is the configured one; any method but GET, HEAD and POST gets 405 with
    // the Allow header.
    if (!Read && Req.Method != "POST")
      return NotAllowed(Res);
    // When parsing does not give 200, its status and error are sent on as the reply.
    const TParsed P = ParseQuery(Query, Options.Key);
    if (P.Status != 200)
      return Refuse(Res, P.Status, P.Error);
    // Only a recording comes by POST.
    if (Req.Method == "POST" && P.Request.Mode != TMode::mdReplay)
      return NotAllowed(Res);
    const TRequest& R = P.Request;
    std::string Error;
    if (R.Mode == TMode::mdHealth) {
      Note.Mode = "health";
      if (!Store.Healthy(Error))
        return Unavailable(Res, Error);
      return Reply(Res, 200, "ok\n");
    }
    if (R.Mode == TMode::mdBoard) {
      Note.Mode = "board";
      return Board(Req, Res);
    }
    Note.GameType = GameTypeText(R.GameType);
    std::vector<TScoreLine> Table;
    if (R.Mode == TMode::mdDownload) {
      Note.Mode = "download";
      if (!Store.TopTen(R.GameType, Options.VerifiedOnly, Table, Error))
        return Unavailable(Res, Error);
      // Places whose recording waits are marked, for tables that list them.
      return Reply(Res, 200, BuildReply(Table, std::nullopt, "", !Options.VerifiedOnly));
    }
    if (R.Mode == TMode::mdFetch) {
      Note.Mode = "fetch";
      return Fetch(Req, Res, R);
    }
    Note.Mode = R.Mode == TMode::mdAdd ? "add" : "replay";
    // Reached only by GET or HEAD, since a POST of any other mode was refused above; the Allow
    // header here names POST alone.
    if (R.Mode == TMode::mdReplay && Req.Method != "POST") {
      SetHeader(Res, "Allow", "POST");
      return Refuse(Res, 405, "a recording comes by POST");
    }
    bool Refused = false;
    // The address check and the limiter come before both an add and an upload, so the two share
    // one per-address budget; a store failure answers 503.
    if (!Store.AddressRefused(Req.RemoteAddr, Refused, Error))
      return Unavailable(Res, Error);
    if (Refused)
      return Refuse(Res, 403, "this address may not add results");
    if (!LimiterAllow(Limiter, Req.RemoteAddr, Now())) {
      SetHeader(Res, "Retry-After", "60");
      return Refuse(Res, 429, "too many adds from this address; try again in a minute");
    }
    if (R.Mode == TMode::mdReplay)
      return Attach(Req, Res, R);
    TAddRequest A{R.GameType, R.Name, R.Score, R.Ms, Req.RemoteAddr, Options.VerifiedOnly, ""};
    // A token only for an entry this server can verify: the playback needs the round's length.
    std::string Token;
    // For example, with verifiers running, a score of 500 in 90000 ms gets a token if 90000 is
    // within ClaimMaxMs. A 0 score, 0 ms or an empty token gives none. Only the token's hash goes
    // to the store.
    if (Verifiers && R.Score > 0 && R.Ms > 0 && R.Ms <= ClaimMaxMs && !(Token = NewUploadToken()).empty())
      A.TokenHash = UploadTokenHash(Token);
    bool Added = false, Tokened = false;
    if (!Store.Add(A, Table, Added, Tokened, Error))
      return Unavailable(Res, Error);
    // A 0 result is kept but enters no table as far as the game is told:
    // there is nothing to upload for it.
    Added = Added && R.Score > 0;
    Note.Added = Added ? "yes" : "no";
    // The token goes back only when the store reports it kept the hash; the client sends it with
    // the recording's POST.
    Reply(Res, 200, BuildReply(Table, Added, Tokened ? Token : ""));
  }

  void Attach(const THttpRequest& Req, THttpResponse& Res, const TRequest& R) {
    // The token the add's reply gave names the entry; nothing else does.
    if (R.Upload.empty())
      return Refuse(Res, 403, "no upload token: only an add whose reply gave one takes a recording");
    // The media type must match exactly, so a parameter such as a charset fails this check.
    if (HeaderValue(Req, "Content-Type") != "application/octet-stream")
      return Refuse(Res, 415, "a recording goes as application/octet-stream");
    if (Req.Body.empty())
      return Refuse(Res, 400, "no recording in the body");
    bool Found = false;
    std::string Error;
    // The store looks the entry up by game type, name, score, ms and the token's hash; a false
    // Found is answered with the 403 below.
    if (!Store.AttachRecording(R.GameType, R.Name, R.Score, R.Ms, UploadTokenHash(R.Upload), Req.Body, Found, Error))
      return Unavailable(Res, Error);
    if (!Found)
      return Refuse(Res, 403, "the upload token is wrong, used, expired, or not for this game type, name, score "
                              "and ms");
    // Wakes the verifier pool so the new recording is played without waiting.
    if (Verifiers)
      Verifiers->Wake();
    Reply(Res, 200, "attached\n");
  }

  void Fetch(const THttpRequest& Req, THttpResponse& Res, const TRequest& R) {
    if (!LimiterAllow(FetchLimiter, Req.RemoteAddr, Now())) {
      SetHeader(Res, "Retry-After", "60");
      return Refuse(Res, 429, "too many pages from this address; try again in a minute");
    }
    TScoreLine Line;
    std::string Recording, Error;
    bool Found = false;
    if (!Store.FetchRecording(R.GameType, R.Place, Options.VerifiedOnly, Line, Recording, Found, Error))
      return Unavailable(Res, Error);
    if (!Found)
      return Refuse(Res, 404, "no recording at this place");
    Res.Status = 200;
    // Name and score travel in headers so the body stays the raw recording; the file is named
    // after game type and place, such as "<gametype>-3.wyrdrec".
    SetHeader(Res, "X-Wyrd-Name", Line.Name);
    SetHeader(Res, "X-Wyrd-Score", std::to_string(Line.Score));
    SetHeader(Res, "Content-Disposition", "attachment; filename=\"" + GameTypeText(R.GameType) + "-" +
                                              std::to_string(R.Place) + ".wyrdrec\"");
    SetContent(Res, std::move(Recording), "application/octet-stream");
  }

  void Board(const THttpRequest& Req, THttpResponse& Res) {
    if (!LimiterAllow(FetchLimiter, Req.RemoteAddr, Now())) {
      SetHeader(Res, "Retry-After", "60");
      return Refuse(Res, 429, "too many pages from this address; try again in a minute");
    }
    std::vector<std::pair<TGameType, std::vector<TScoreLine>>> Tables;
    std::string Error;
    // Every table is read for each page; a store failure answers 503 rather than a partial page.
    if (!AllTables(Store, Options.VerifiedOnly, Tables, Error))
      return Unavailable(Res, Error);
    Res.Status = 200;
    SetContent(Res, BuildBoard(Tables, Levels, Options.Path, Options.VerifiedOnly), "text/html; charset=utf-8");
  }

  void Metrics(THttpResponse& Res) {
    std::string M = "# HELP wyrd_requests_total Requests answered, by mode and status.\n"
                    "# TYPE wyrd_requests_total counter\n";
    {
      std::lock_guard<std::mutex> G(Requests.Lock);
      for (const auto& [Key, Count] : Requests.Count)
        M += "wyrd_requests_total{mode=\"" + Key.first + "\",status=\"" + std::to_string(Key.second) + "\"} " +
             std::to_string(Count) + "\n";
    }
    M += "# HELP wyrd_verifications_total Recordings played again, by outcome (failed: the verifier could not run).\n"
         "# TYPE wyrd_verifications_total counter\n";
    M += "wyrd_verifications_total{outcome=\"verified\"} " + std::to_string(Verifications.Verified.load()) + "\n";
    M += "wyrd_verifications_total{outcome=\"refused\"} " + std::to_string(Verifications.Refused.load()) + "\n";
    M += "wyrd_verifications_total{outcome=\"failed\"} " + std::to_string(Verifications.Failed.load()) + "\n";
    int64_t Queue = 0;
    std::string Error;
    // A failed queue read turns the whole response into a 503, and the counters already written
    // are dropped.
    if (!Store.QueueLength(Queue, Error))
      return Unavailable(Res, Error);
    M += "# HELP wyrd_verify_queue_length Recordings waiting for verification, in the whole store.\n"
         "# TYPE wyrd_verify_queue_length gauge\n"
         "wyrd_verify_queue_length " +
         std::to_string(Queue) + "\n";
    Res.Status = 200;
    // version=0.0.4 is the content type of the Prometheus text exposition format.
    SetContent(Res, M, "text/plain; version=0.0.4");
  }

  void NotAllowed(THttpResponse& Res) {
    SetHeader(Res, "Allow", "GET, HEAD, POST");
    Refuse(Res, 405, "method not allowed");
  }

  void Unavailable(THttpResponse& Res, const std::string& Error) {
    // The store's own error goes only to standard error; the client sees a fixed text.
    Message("store: " + Error);
    Refuse(Res, 503, "score store unavailable");
  }
};

} // namespace

int RunServer(const TOptions& Options, TScoreStore& Store, const std::string& StoreName,
              const TVerifierSetup* Verifier, const TLevelNames& Levels) {
  // Stop signals are taken by one thread of ours; every thread made from
  // here on inherits the blocked mask.
  sigset_t Stops;
  sigemptyset(&Stops);
  sigaddset(&Stops, SIGINT);
  sigaddset(&Stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &Stops, nullptr);
  std::signal(SIGPIPE, SIG_IGN); // a client gone mid-reply is that request's problem only

  TVerifyCounts Verifications;
  std::unique_ptr<TVerifyPool> Verifiers;
  // Verifier workers fall back to DefaultVerifyWorkers() when the option is 0 or negative.
  if (Verifier)
    Verifiers = std::make_unique<TVerifyPool>(
        Store, *Verifier, Options.VerifyWorkers > 0 ? Options.VerifyWorkers : DefaultVerifyWorkers(), Verifications);
  // The limiters and request counts start empty; Epoch takes the time of construction.
  TService Service{Options, Store, Levels, Verifiers.get(), Verifications, {}, {}, {}};
  LimiterInit(Service.Limiter, Options.AddsPerMinute);
  LimiterInit(Service.FetchLimiter, Options.FetchesPerMinute);

  TListener Listener;
  Listener.Workers = WorkerThreads;
  Listener.Limits.BodyMax = RecordingMaxBytes;
  // A 0 or negative option removes the per-address connection limit.
  Listener.Limits.ConnectionsPerAddress =
      Options.ConnectionsPerAddress > 0 ? static_cast<size_t>(Options.ConnectionsPerAddress) : SIZE_MAX;
  for (const std::string& T : Options.TrustedProxies) {
    TAddrPrefix P;
    if (ParseAddress(T, true, P)) // checked with the options
      Listener.Trusted.push_back(P);
  }
  std::string Error;
  // Failing to open the listener ends the run with ExitUnavailable before the signal thread is
  // started.
  if (!ListenerOpen(Listener, Options.Listen, Options.Port, Error)) {
    Message("cannot listen on " + Options.Listen + " port " + std::to_string(Options.Port) + ": " + Error);
    return ExitUnavailable;
  }
  Message("listening on " + Options.Listen + " port " + std::to_string(Listener.Port) + " path " + Options.Path +
          ", store " + StoreName);

  std::atomic<bool> Finished{false}, Stopping{false};
  std::thread Signals([&] {
    while (!Finished) {
      // The 100 ms wait lets the thread notice Finished when serving ends for another reason; a
      // stop signal ends the loop at once.
      const timespec Wait{0, 100'000'000};
      const int Sig = sigtimedwait(&Stops, nullptr, &Wait);
      if (Sig == SIGINT || Sig == SIGTERM) {
        Message(std::string("stopping on ") + (Sig == SIGINT ? "SIGINT" : "SIGTERM") + " after requests in flight");
        Stopping = true;
        break;
      }
    }
  });
  const bool Clean = ListenerServe(
      Listener, [&Service](const THttpRequest& Req, THttpResponse& Res) { Service.Handle(Req, Res); },
      [&Service](const THttpRequest& Req, const THttpResponse& Res) {
        // Requests the listener answered itself never went through Handle, so they are counted
        // here.
        if (!Note.Handled) {
          std::lock_guard<std::mutex> G(Service.Requests.Lock);
          ++Service.Requests.Count[{"none", Res.Status}];
        }
        LogRequest(Req, Res);
      },
      Stopping);
  // Finished is set only after serving returns, so the signal thread leaves within one wait and
  // the join completes.
  Finished = true;
  Signals.join();
  if (Verifiers)
    Verifiers->Stop(); // a playback in flight is ended; its entry waits for the next start
  // Only a stop signal gives ExitOk; serving that ended on its own, cleanly or with a failed
  // socket, returns ExitSoftware.
  if (Stopping) {
    Message("stopped");
    return ExitOk;
  }
  Message(Clean ? "stopped without a signal" : "the listening socket failed");
  return ExitSoftware;
}
