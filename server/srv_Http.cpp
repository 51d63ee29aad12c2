#include "server/srv_Http.h"

#include "server/srv_Limiter.h"
#include "server/srv_Protocol.h"

#include <httplib.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// More workers than cores: a worker waits on the disk or the database for
// most of an add, and a slow client holds one for up to the read time-out.
constexpr size_t WorkerThreads = 8;
// The library listens with a backlog of 5; bursts of new connections (every
// request is one) need far more.
constexpr int ListenBacklog = 1024;

// What the handler learnt about a request, for its log line. The logger runs
// on the same worker thread right after the handler.
struct TLogNote {
  bool Handled = false;
  std::chrono::steady_clock::time_point Start;
  const char* Mode = nullptr;
  std::string GameType;
  const char* Added = nullptr;
  std::string Error;
};
thread_local TLogNote Note;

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

void Message(const std::string& Text) { WriteAll(2, "wyrd-scored: " + Text + "\n"); }

std::string UtcNow() {
  const auto Now = std::chrono::system_clock::now();
  const std::time_t T = std::chrono::system_clock::to_time_t(Now);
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

void LogRequest(const httplib::Request& Req, const httplib::Response& Res) {
  std::string Line = "time=" + UtcNow() + " addr=" + Req.remote_addr + " method=" + Quoted(Req.method) +
                     " path=" + Quoted(Req.path) + " status=" + std::to_string(Res.status);
  if (Note.Handled) {
    if (Note.Mode)
      Line += std::string(" mode=") + Note.Mode;
    if (!Note.GameType.empty())
      Line += " gametype=" + Note.GameType;
    if (Note.Added)
      Line += std::string(" added=") + Note.Added;
    char Ms[32];
    std::snprintf(Ms, sizeof Ms, " ms=%.2f",
                  std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Note.Start).count());
    Line += Ms;
    if (!Note.Error.empty())
      Line += " error=" + Quoted(Note.Error);
  }
  WriteAll(1, Line + "\n");
  Note = TLogNote();
}

void Reply(httplib::Response& Res, int Status, const std::string& Body) {
  Res.status = Status;
  Res.set_content(Body, "text/plain");
}

void Refuse(httplib::Response& Res, int Status, const std::string& Error) {
  Note.Error = Error;
  Reply(Res, Status, Error + "\n");
}

// Requests answered, by mode and status, for /metrics.
struct TRequestCounts {
  std::mutex Lock;
  std::map<std::pair<std::string, int>, int64_t> Count;
};

struct TService {
  const TOptions& Options;
  TScoreStore& Store;
  const TLevelNames& Levels;
  TVerifyPool* Verifiers;
  TVerifyCounts& Verifications;
  TLimiter Limiter;
  TLimiter FetchLimiter; // the board and recordings fetched share it
  TRequestCounts Requests;
  std::chrono::steady_clock::time_point Epoch = std::chrono::steady_clock::now();

  double Now() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - Epoch).count(); }

  void Handle(const httplib::Request& Req, httplib::Response& Res) {
    Note = TLogNote();
    Note.Handled = true;
    Note.Start = std::chrono::steady_clock::now();
    Serve(Req, Res);
    std::lock_guard<std::mutex> G(Requests.Lock);
    ++Requests.Count[{Note.Mode ? Note.Mode : "none", Res.status}];
  }

  void Serve(const httplib::Request& Req, httplib::Response& Res) {
    const size_t Mark = Req.target.find('?');
    const std::string_view Query =
        Mark == std::string::npos ? std::string_view() : std::string_view(Req.target).substr(Mark + 1);
    const bool Read = Req.method == "GET" || Req.method == "HEAD";
    if (Req.path == "/metrics" && Read) {
      Note.Mode = "metrics";
      return Metrics(Res);
    }
    // The board is at the root too, whatever path the game uses.
    const bool Root = Req.path == "/" && Query.empty();
    if (Req.path != Options.Path && !Root)
      return Refuse(Res, 404, "not found");
    if (Root) {
      if (!Read)
        return NotAllowed(Res);
      Note.Mode = "board";
      return Board(Req, Res);
    }
    if (!Read && Req.method != "POST")
      return NotAllowed(Res);
    const TParsed P = ParseQuery(Query, Options.Key);
    if (P.Status != 200)
      return Refuse(Res, P.Status, P.Error);
    // Only a recording comes by POST.
    if (Req.method == "POST" && P.Request.Mode != TMode::mdReplay)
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
    if (R.Mode == TMode::mdReplay && Req.method != "POST") {
      Res.set_header("Allow", "POST");
      return Refuse(Res, 405, "a recording comes by POST");
    }
    bool Refused = false;
    if (!Store.AddressRefused(Req.remote_addr, Refused, Error))
      return Unavailable(Res, Error);
    if (Refused)
      return Refuse(Res, 403, "this address may not add results");
    if (!LimiterAllow(Limiter, Req.remote_addr, Now())) {
      Res.set_header("Retry-After", "60");
      return Refuse(Res, 429, "too many adds from this address; try again in a minute");
    }
    if (R.Mode == TMode::mdReplay)
      return Attach(Req, Res, R);
    TAddRequest A{R.GameType, R.Name, R.Score, R.Ms, Req.remote_addr, Options.VerifiedOnly, ""};
    // A token only for an entry this server can verify: the playback needs the round's length.
    std::string Token;
    if (Verifiers && R.Score > 0 && R.Ms > 0 && R.Ms <= ClaimMaxMs && !(Token = NewUploadToken()).empty())
      A.TokenHash = UploadTokenHash(Token);
    bool Added = false, Tokened = false;
    if (!Store.Add(A, Table, Added, Tokened, Error))
      return Unavailable(Res, Error);
    // A 0 result is kept but enters no table as far as the game is told:
    // there is nothing to upload for it.
    Added = Added && R.Score > 0;
    Note.Added = Added ? "yes" : "no";
    Reply(Res, 200, BuildReply(Table, Added, Tokened ? Token : ""));
  }

  void Attach(const httplib::Request& Req, httplib::Response& Res, const TRequest& R) {
    // The token the add's reply gave names the entry; nothing else does.
    if (R.Upload.empty())
      return Refuse(Res, 403, "no upload token: only an add whose reply gave one takes a recording");
    if (Req.get_header_value("Content-Type") != "application/octet-stream")
      return Refuse(Res, 415, "a recording goes as application/octet-stream");
    if (Req.body.empty())
      return Refuse(Res, 400, "no recording in the body");
    bool Found = false;
    std::string Error;
    if (!Store.AttachRecording(R.GameType, R.Name, R.Score, R.Ms, UploadTokenHash(R.Upload), Req.body, Found, Error))
      return Unavailable(Res, Error);
    if (!Found)
      return Refuse(Res, 403, "the upload token is wrong, used, expired, or not for this game type, name, score "
                              "and ms");
    if (Verifiers)
      Verifiers->Wake();
    Reply(Res, 200, "attached\n");
  }

  void Fetch(const httplib::Request& Req, httplib::Response& Res, const TRequest& R) {
    if (!LimiterAllow(FetchLimiter, Req.remote_addr, Now())) {
      Res.set_header("Retry-After", "60");
      return Refuse(Res, 429, "too many pages from this address; try again in a minute");
    }
    TScoreLine Line;
    std::string Recording, Error;
    bool Found = false;
    if (!Store.FetchRecording(R.GameType, R.Place, Options.VerifiedOnly, Line, Recording, Found, Error))
      return Unavailable(Res, Error);
    if (!Found)
      return Refuse(Res, 404, "no recording at this place");
    Res.status = 200;
    Res.set_header("X-Wyrd-Name", Line.Name);
    Res.set_header("X-Wyrd-Score", std::to_string(Line.Score));
    Res.set_header("Content-Disposition", "attachment; filename=\"" + GameTypeText(R.GameType) + "-" +
                                              std::to_string(R.Place) + ".wyrdrec\"");
    Res.set_content(std::move(Recording), "application/octet-stream");
  }

  void Board(const httplib::Request& Req, httplib::Response& Res) {
    if (!LimiterAllow(FetchLimiter, Req.remote_addr, Now())) {
      Res.set_header("Retry-After", "60");
      return Refuse(Res, 429, "too many pages from this address; try again in a minute");
    }
    std::vector<std::pair<TGameType, std::vector<TScoreLine>>> Tables;
    std::string Error;
    if (!AllTables(Store, Options.VerifiedOnly, Tables, Error))
      return Unavailable(Res, Error);
    Res.status = 200;
    Res.set_content(BuildBoard(Tables, Levels, Options.Path, Options.VerifiedOnly), "text/html; charset=utf-8");
  }

  void Metrics(httplib::Response& Res) {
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
    if (!Store.QueueLength(Queue, Error))
      return Unavailable(Res, Error);
    M += "# HELP wyrd_verify_queue_length Recordings waiting for verification, in the whole store.\n"
         "# TYPE wyrd_verify_queue_length gauge\n"
         "wyrd_verify_queue_length " +
         std::to_string(Queue) + "\n";
    Res.status = 200;
    Res.set_content(M, "text/plain; version=0.0.4");
  }

  void NotAllowed(httplib::Response& Res) {
    Res.set_header("Allow", "GET, HEAD, POST");
    Refuse(Res, 405, "method not allowed");
  }

  void Unavailable(httplib::Response& Res, const std::string& Error) {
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
  if (Verifier)
    Verifiers = std::make_unique<TVerifyPool>(
        Store, *Verifier, Options.VerifyWorkers > 0 ? Options.VerifyWorkers : DefaultVerifyWorkers(), Verifications);
  TService Service{Options, Store, Levels, Verifiers.get(), Verifications, {}, {}, {}};
  LimiterInit(Service.Limiter, Options.AddsPerMinute);
  LimiterInit(Service.FetchLimiter, Options.FetchesPerMinute);

  httplib::Server Svr;
  int ListenFd = -1;
  Svr.new_task_queue = [] { return new httplib::ThreadPool(WorkerThreads); };
  Svr.set_socket_options([&ListenFd](socket_t Fd) {
    // No SO_REUSEPORT (the library's default): a second server on the same
    // port must fail, not quietly share it.
    int Yes = 1;
    setsockopt(Fd, SOL_SOCKET, SO_REUSEADDR, &Yes, sizeof Yes);
    ListenFd = Fd;
  });
  Svr.set_keep_alive_max_count(1); // close after every reply: the game reads until then
  Svr.set_read_timeout(5, 0);
  Svr.set_write_timeout(5, 0);
  // A recording is the only body taken; anything larger is refused unread (413).
  Svr.set_payload_max_length(RecordingMaxBytes);
  // The library reads a body only on the way to a route: POST takes one,
  // everything else is answered before any body is read.
  Svr.set_pre_routing_handler([&Service](const httplib::Request& Req, httplib::Response& Res) {
    if (Req.method == "POST")
      return httplib::Server::HandlerResponse::Unhandled;
    Service.Handle(Req, Res);
    return httplib::Server::HandlerResponse::Handled;
  });
  Svr.Post(".*", [&Service](const httplib::Request& Req, httplib::Response& Res) { Service.Handle(Req, Res); });
  // Errors the library answers itself (a request line over 8 KB, a broken
  // request) get a body that says what went wrong.
  Svr.set_error_handler([](const httplib::Request&, httplib::Response& Res) {
    if (Res.body.empty())
      Res.set_content(Res.status == 414 ? "request line too long\n" : "request refused\n", "text/plain");
  });
  Svr.set_logger(LogRequest);

  int Port = Options.Port;
  errno = 0;
  const bool Bound = Port == 0 ? (Port = Svr.bind_to_any_port(Options.Listen)) > 0
                               : Svr.bind_to_port(Options.Listen, Options.Port);
  if (!Bound || ListenFd < 0) {
    Message("cannot listen on " + Options.Listen + " port " + std::to_string(Options.Port) +
            (errno ? std::string(": ") + std::strerror(errno) : std::string()));
    return ExitUnavailable;
  }
  ::listen(ListenFd, ListenBacklog);
  Message("listening on " + Options.Listen + " port " + std::to_string(Port) + " path " + Options.Path + ", store " +
          StoreName);

  std::atomic<bool> Finished{false}, Stopping{false};
  std::thread Signals([&] {
    while (!Finished) {
      const timespec Wait{0, 100'000'000};
      const int Sig = sigtimedwait(&Stops, nullptr, &Wait);
      if (Sig == SIGINT || Sig == SIGTERM) {
        Message(std::string("stopping on ") + (Sig == SIGINT ? "SIGINT" : "SIGTERM") + " after requests in flight");
        Stopping = true;
        break;
      }
    }
    // The server may not have started its loop yet; stop it once it has.
    while (Stopping && !Finished) {
      if (Svr.is_running()) {
        Svr.stop();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const bool Clean = Svr.listen_after_bind();
  Finished = true;
  Signals.join();
  if (Verifiers)
    Verifiers->Stop(); // a playback in flight is ended; its entry waits for the next start
  if (Stopping) {
    Message("stopped");
    return ExitOk;
  }
  Message(Clean ? "stopped without a signal" : "the listening socket failed");
  return ExitSoftware;
}
