// srv_Listener: the score server's own HTTP/1.1 reader and writer on epoll.
// Written here rather than on libmicrohttpd because what must hold is
// easiest to hold in a loop of our own: a deadline for the whole request and
// a minimum body rate (the library has idle time-outs only), per-address
// connection caps over IPv6 /64 groups and behind trusted proxies (the
// library counts exact addresses only), and handlers that may block on the
// store without holding up any other connection's reading or writing (the
// library would run them in its polling threads or need suspend/resume).
// The game sends one small request per connection and reads until close;
// browsers fetch the board and /metrics: nothing here needs keep-alive,
// pipelining or TLS (a proxy in front does TLS). Called by srv_Http.
#include "server/srv_Listener.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>

THttpLimits DefaultHttpLimits() {
  THttpLimits L;
  // The game's longest request line is under 300 bytes; 8 KB is what
  // servers have long allowed, and what the server allowed before.
  L.RequestLineMax = 8 * 1024;
  // The game sends four headers, browsers some twenty in under 2 KB.
  L.HeadMax = 16 * 1024;
  L.HeaderCountMax = 64;
  // A recording is the only body: 2 MiB holds a round far longer than anyone plays.
  L.BodyMax = 2 * 1024 * 1024;
  L.ChunkLineMax = 256;
  // Every client sends its head in one packet; 5 s is a lost packet or two.
  L.HeadSeconds = 5;
  // The largest recording at 70 KB/s; a typical one (under 1 MB) needs 30 KB/s.
  L.RequestSeconds = 30;
  L.BodyGraceSeconds = 5;
  // Far below any link that can play online, far above a trickle.
  L.MinBytesPerSecond = 4096;
  // The largest reply (a recording) to a client reading 200 KB/s.
  L.ReplySeconds = 10;
  // Below the usual 1024 open files, leaving room for the store, the log
  // and the verifier's pipes.
  L.ConnectionsMax = 900;
  // A household or a café behind one address stays well inside; one
  // address cannot take more than a small share of the whole.
  L.ConnectionsPerAddress = 16;
  // Many recordings at once still fit in memory; past it new bodies wait.
  L.BufferedBodyMax = 128 * 1024 * 1024;
  return L;
}

// ---- Requests and replies

namespace {

std::string Lower(std::string_view S) {
  std::string Out(S);
  for (char &C : Out)
    if (C >= 'A' && C <= 'Z')
      C = static_cast<char>(C - 'A' + 'a');
  return Out;
}

bool TokenChar(unsigned char C) {
  return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') ||
         std::strchr("!#$%&'*+-.^_`|~", C) != nullptr;
}

bool Token(std::string_view S) {
  return !S.empty() &&
         std::all_of(S.begin(), S.end(), [](char C) { return C != '\0' && TokenChar(static_cast<unsigned char>(C)); });
}

std::string_view Trim(std::string_view S) {
  while (!S.empty() && (S.front() == ' ' || S.front() == '\t'))
    S.remove_prefix(1);
  while (!S.empty() && (S.back() == ' ' || S.back() == '\t'))
    S.remove_suffix(1);
  return S;
}

const char *Reason(int Status) {
  switch (Status) {
  case 100:
    return "Continue";
  case 200:
    return "OK";
  case 400:
    return "Bad Request";
  case 403:
    return "Forbidden";
  case 404:
    return "Not Found";
  case 405:
    return "Method Not Allowed";
  case 408:
    return "Request Timeout";
  case 413:
    return "Content Too Large";
  case 414:
    return "URI Too Long";
  case 415:
    return "Unsupported Media Type";
  case 429:
    return "Too Many Requests";
  case 431:
    return "Request Header Fields Too Large";
  case 501:
    return "Not Implemented";
  case 503:
    return "Service Unavailable";
  case 505:
    return "HTTP Version Not Supported";
  default:
    return Status < 400 ? "OK" : Status < 500 ? "Bad Request" : "Internal Server Error";
  }
}

// A header line must not end early: whatever comes from the store or a
// client loses its line breaks.
std::string OneLine(const std::string &S) {
  std::string Out;
  for (char C : S)
    if (C != '\r' && C != '\n' && C != '\0')
      Out += C;
  return Out;
}

bool Fail(THttpReader &R, int Status, const char *Why) {
  R.State = TReadState::rsFailed;
  R.Status = Status;
  R.Error = Why;
  R.Request.Body.clear();
  R.Request.Body.shrink_to_fit();
  return false;
}

bool RequestLine(THttpReader &R, std::string_view Line) {
  const size_t A = Line.find(' ');
  const size_t B = A == std::string_view::npos ? A : Line.find(' ', A + 1);
  if (B == std::string_view::npos || Line.find(' ', B + 1) != std::string_view::npos)
    return Fail(R, 400, "not an HTTP request line");
  const std::string_view Method = Line.substr(0, A), Target = Line.substr(A + 1, B - A - 1),
                         Version = Line.substr(B + 1);
  if (!Token(Method))
    return Fail(R, 400, "not an HTTP method");
  // Byte 127 stays: the game sends it for a space in a name.
  if (Target.empty() || Target[0] != '/' ||
      std::any_of(Target.begin(), Target.end(), [](char C) { return static_cast<unsigned char>(C) < 0x21; }))
    return Fail(R, 400, "not a request path");
  if (Version.size() != 8 || Version.substr(0, 5) != "HTTP/" || Version[6] != '.' || Version[5] < '0' ||
      Version[5] > '9' || Version[7] < '0' || Version[7] > '9')
    return Fail(R, 400, "not an HTTP version");
  if (Version[5] != '1')
    return Fail(R, 505, "only HTTP/1.0 and HTTP/1.1");
  R.Http10 = Version[7] == '0';
  R.Request.Method = Method;
  R.Request.Target = Target;
  R.Request.Path = Target.substr(0, Target.find('?'));
  return true;
}

bool HeaderLine(THttpReader &R, std::string_view Line, const THttpLimits &L, bool Trailer) {
  if (Line[0] == ' ' || Line[0] == '\t')
    return Fail(R, 400, "a folded header line");
  const size_t Colon = Line.find(':');
  if (Colon == std::string_view::npos || !Token(Line.substr(0, Colon)))
    return Fail(R, 400, "a broken header line");
  if (++R.HeaderCount > L.HeaderCountMax)
    return Fail(R, 431, "too many header lines");
  if (!Trailer) // a trailer's fields are read past, never believed
    R.Request.Headers.emplace_back(Lower(Line.substr(0, Colon)), std::string(Trim(Line.substr(Colon + 1))));
  return true;
}

// The end of the head: how the body, if any, is framed.
bool HeadDone(THttpReader &R, const THttpLimits &L) {
  bool HasLength = false, HasChunked = false;
  uint64_t Length = 0;
  for (const auto &[Name, Value] : R.Request.Headers) {
    if (Name == "transfer-encoding") {
      if (HasChunked || Lower(Value) != "chunked")
        return Fail(R, 501, "a transfer coding other than chunked");
      HasChunked = true;
    } else if (Name == "content-length") {
      if (Value.empty() || Value.size() > 18 ||
          !std::all_of(Value.begin(), Value.end(), [](char C) { return C >= '0' && C <= '9'; }))
        return Fail(R, 400, "a broken Content-Length");
      const uint64_t N = std::stoull(Value);
      if (HasLength && N != Length)
        return Fail(R, 400, "two Content-Lengths");
      HasLength = true;
      Length = N;
    } else if (Name == "expect") {
      R.ExpectContinue = Lower(Value) == "100-continue";
    }
  }
  // Both, or chunked in HTTP/1.0: two readers could see two requests here.
  if (HasChunked && (HasLength || R.Http10))
    return Fail(R, 400, "a body framed two ways");
  if (HasChunked) {
    R.State = TReadState::rsChunkSize;
    return true;
  }
  if (Length > L.BodyMax)
    return Fail(R, 413, "a body over the largest recording (2 MiB)");
  R.BodyLeft = static_cast<size_t>(Length);
  R.Request.Body.reserve(R.BodyLeft);
  R.State = R.BodyLeft > 0 ? TReadState::rsBody : TReadState::rsDone;
  if (R.State == TReadState::rsDone)
    R.ExpectContinue = false;
  return true;
}

bool ChunkSize(THttpReader &R, std::string_view Line, const THttpLimits &L) {
  std::string_view Size = Trim(Line.substr(0, Line.find(';')));
  if (Size.empty())
    return Fail(R, 400, "a broken chunk size");
  uint64_t N = 0;
  for (char C : Size) {
    const int D = C >= '0' && C <= '9'   ? C - '0'
                  : C >= 'a' && C <= 'f' ? C - 'a' + 10
                  : C >= 'A' && C <= 'F' ? C - 'A' + 10
                                         : -1;
    if (D < 0)
      return Fail(R, 400, "a broken chunk size");
    N = N * 16 + static_cast<uint64_t>(D);
    if (N > L.BodyMax)
      return Fail(R, 413, "a body over the largest recording (2 MiB)");
  }
  if (R.Request.Body.size() + N > L.BodyMax)
    return Fail(R, 413, "a body over the largest recording (2 MiB)");
  if (N == 0) {
    R.State = TReadState::rsTrailer;
    return true;
  }
  R.BodyLeft = static_cast<size_t>(N);
  R.State = TReadState::rsChunkData;
  return true;
}

} // namespace

std::string HeaderValue(const THttpRequest &Req, std::string_view Name) {
  const std::string Want = Lower(Name);
  for (const auto &[N, V] : Req.Headers)
    if (N == Want)
      return V;
  return "";
}

void SetHeader(THttpResponse &Res, const std::string &Name, const std::string &Value) {
  Res.Headers.emplace_back(Name, Value);
}

void SetContent(THttpResponse &Res, std::string Body, const std::string &ContentType) {
  Res.Body = std::move(Body);
  Res.ContentType = ContentType;
}

std::string ResponseBytes(const THttpResponse &Res, bool Head) {
  std::string Out = "HTTP/1.1 " + std::to_string(Res.Status) + " " + Reason(Res.Status) + "\r\n";
  for (const auto &[Name, Value] : Res.Headers)
    Out += OneLine(Name) + ": " + OneLine(Value) + "\r\n";
  Out += "Content-Type: " + OneLine(Res.ContentType) + "\r\nContent-Length: " + std::to_string(Res.Body.size()) +
         "\r\nConnection: close\r\n\r\n";
  if (!Head)
    Out += Res.Body;
  return Out;
}

size_t ReaderFeed(THttpReader &R, const char *Data, size_t Size, const THttpLimits &L) {
  size_t I = 0;
  while (I < Size && R.State != TReadState::rsDone && R.State != TReadState::rsFailed) {
    if (R.State == TReadState::rsBody || R.State == TReadState::rsChunkData) {
      const size_t Take = std::min(R.BodyLeft, Size - I);
      R.Request.Body.append(Data + I, Take);
      I += Take;
      R.BodyLeft -= Take;
      if (R.BodyLeft == 0)
        R.State = R.State == TReadState::rsBody ? TReadState::rsDone : TReadState::rsChunkEnd;
      continue;
    }
    // Everything else comes in lines.
    const void *Nl = std::memchr(Data + I, '\n', Size - I);
    const size_t Take = Nl ? static_cast<size_t>(static_cast<const char *>(Nl) - (Data + I)) + 1 : Size - I;
    R.Line.append(Data + I, Take);
    I += Take;
    const bool InHead = R.State == TReadState::rsHead || R.State == TReadState::rsTrailer;
    if (InHead)
      R.HeadBytes += Take;
    if (R.State == TReadState::rsHead && R.Request.Method.empty() && R.Line.size() > L.RequestLineMax + 2) {
      Fail(R, 414, "request line too long");
      break;
    }
    if (InHead && R.HeadBytes > L.HeadMax) {
      Fail(R, 431, "request head too long");
      break;
    }
    if (!InHead && R.Line.size() > L.ChunkLineMax) {
      Fail(R, 400, "a chunk line too long");
      break;
    }
    if (!Nl)
      break;
    std::string_view Line(R.Line);
    Line.remove_suffix(1);
    if (!Line.empty() && Line.back() == '\r')
      Line.remove_suffix(1);
    bool Ok = true;
    switch (R.State) {
    case TReadState::rsHead:
      if (R.Request.Method.empty()) {
        if (!Line.empty()) // empty lines before a request line are allowed
          Ok = RequestLine(R, Line);
      } else {
        Ok = Line.empty() ? HeadDone(R, L) : HeaderLine(R, Line, L, false);
      }
      break;
    case TReadState::rsChunkSize:
      Ok = ChunkSize(R, Line, L);
      break;
    case TReadState::rsChunkEnd:
      if (!Line.empty())
        Ok = Fail(R, 400, "a chunk longer than its size");
      else
        R.State = TReadState::rsChunkSize;
      break;
    case TReadState::rsTrailer:
      if (Line.empty())
        R.State = TReadState::rsDone;
      else
        Ok = HeaderLine(R, Line, L, true);
      break;
    default:
      break;
    }
    R.Line.clear();
    if (!Ok)
      break;
  }
  return I;
}

// ---- Addresses

bool ParseAddress(std::string_view Text, bool Prefix, TAddrPrefix &Out) {
  Out = TAddrPrefix();
  int Bits = -1;
  if (const size_t Slash = Text.find('/'); Slash != std::string_view::npos) {
    if (!Prefix)
      return false;
    const std::string_view N = Text.substr(Slash + 1);
    if (N.empty() || N.size() > 3 || !std::all_of(N.begin(), N.end(), [](char C) { return C >= '0' && C <= '9'; }))
      return false;
    Bits = std::stoi(std::string(N));
    Text = Text.substr(0, Slash);
  }
  if (Text.size() >= 2 && Text.front() == '[' && Text.back() == ']')
    Text = Text.substr(1, Text.size() - 2);
  if (Text.empty() || Text.size() > 45)
    return false;
  const std::string S(Text);
  in_addr V4{};
  in6_addr V6{};
  if (inet_pton(AF_INET, S.c_str(), &V4) == 1) {
    Out.Bytes[10] = Out.Bytes[11] = 0xff;
    std::memcpy(Out.Bytes + 12, &V4, 4);
    if (Bits > 32)
      return false;
    Out.Bits = Bits < 0 ? 128 : 96 + Bits;
  } else if (inet_pton(AF_INET6, S.c_str(), &V6) == 1) {
    std::memcpy(Out.Bytes, &V6, 16);
    if (Bits > 128)
      return false;
    Out.Bits = Bits < 0 ? 128 : Bits;
  } else {
    return false;
  }
  return true;
}

namespace {

bool Mapped(const TAddrPrefix &A) {
  static const uint8_t Head[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(A.Bytes, Head, 12) == 0;
}

TAddrPrefix FromSockaddr(const sockaddr_storage &S) {
  TAddrPrefix A;
  if (S.ss_family == AF_INET) {
    A.Bytes[10] = A.Bytes[11] = 0xff;
    std::memcpy(A.Bytes + 12, &reinterpret_cast<const sockaddr_in &>(S).sin_addr, 4);
  } else if (S.ss_family == AF_INET6) {
    std::memcpy(A.Bytes, &reinterpret_cast<const sockaddr_in6 &>(S).sin6_addr, 16);
  }
  return A;
}

bool Trusted(const TAddrPrefix &A, const std::vector<TAddrPrefix> &List) {
  return std::any_of(List.begin(), List.end(), [&A](const TAddrPrefix &P) { return AddressInPrefix(A, P); });
}

// One X-Forwarded-For entry: an address, perhaps with a port as some
// proxies write it ("192.0.2.1:4711", "[2001:db8::1]:4711").
bool ForwardedEntry(std::string_view E, TAddrPrefix &Out) {
  E = Trim(E);
  if (E.size() > 2 && E.front() == '[') {
    const size_t Close = E.find(']');
    if (Close == std::string_view::npos)
      return false;
    E = E.substr(1, Close - 1);
  } else if (std::count(E.begin(), E.end(), ':') == 1) {
    E = E.substr(0, E.find(':'));
  }
  return ParseAddress(E, false, Out);
}

} // namespace

bool AddressInPrefix(const TAddrPrefix &Address, const TAddrPrefix &Prefix) {
  const int Bits = std::clamp(Prefix.Bits, 0, 128);
  const int Whole = Bits / 8, Rest = Bits % 8;
  if (std::memcmp(Address.Bytes, Prefix.Bytes, static_cast<size_t>(Whole)) != 0)
    return false;
  if (Rest == 0)
    return true;
  const uint8_t Mask = static_cast<uint8_t>(0xff << (8 - Rest));
  return (Address.Bytes[Whole] & Mask) == (Prefix.Bytes[Whole] & Mask);
}

std::string AddressText(const TAddrPrefix &Address) {
  char Buf[INET6_ADDRSTRLEN] = {};
  if (Mapped(Address))
    inet_ntop(AF_INET, Address.Bytes + 12, Buf, sizeof Buf);
  else
    inet_ntop(AF_INET6, Address.Bytes, Buf, sizeof Buf);
  return Buf;
}

std::string AddressGroup(const TAddrPrefix &Address) {
  if (Mapped(Address))
    return AddressText(Address);
  TAddrPrefix Net = Address;
  std::memset(Net.Bytes + 8, 0, 8);
  return AddressText(Net) + "/64";
}

TAddrPrefix ForwardedClient(const TAddrPrefix &Peer, const std::vector<std::string> &ForwardedFor,
                            const std::vector<TAddrPrefix> &Trusted) {
  TAddrPrefix Client = Peer;
  if (!::Trusted(Peer, Trusted))
    return Client;
  std::vector<std::string_view> Entries;
  for (const std::string &V : ForwardedFor)
    for (size_t From = 0; From <= V.size();) {
      const size_t Comma = std::min(V.find(',', From), V.size());
      Entries.push_back(std::string_view(V).substr(From, Comma - From));
      From = Comma + 1;
    }
  // From the right: each trusted hop vouches for the one before it.
  for (size_t I = Entries.size(); I-- > 0 && ::Trusted(Client, Trusted);) {
    TAddrPrefix Next;
    if (!ForwardedEntry(Entries[I], Next))
      break; // not an address: the last hop that wrote one stands
    Client = Next;
  }
  return Client;
}

// ---- The loop

namespace {

using TClock = std::chrono::steady_clock;

double Seconds() { return std::chrono::duration<double>(TClock::now().time_since_epoch()).count(); }

enum class TConnState { csReading, csHandling, csWriting, csDraining };

struct TConn {
  int Fd = -1;
  uint64_t Id = 0;
  TAddrPrefix Peer;
  std::string Group;    // the peer's address group, for the connection cap
  bool Counted = false; // in the per-address count
  TConnState State = TConnState::csReading;
  double Opened = 0, HeadAt = 0, ReplyAt = 0;
  THttpReader Reader;
  size_t Buffered = 0; // body bytes counted in the listener's total
  bool AnyBytes = false, Continued = false, Head = false;
  bool Watched = false; // in the epoll set; not while a worker has its request
  std::string Out;
  size_t OutDone = 0;
};

struct TJob {
  int Fd;
  uint64_t Id;
  THttpRequest Request;
};
struct TDone {
  int Fd;
  uint64_t Id;
  std::string Bytes;
};

struct TWork {
  std::mutex Lock;
  std::condition_variable Wake;
  std::deque<TJob> Jobs;
  std::deque<TDone> Done;
  bool Quit = false;
  int Event = -1; // eventfd: a reply is ready
};

void Worker(TWork &W, const THttpHandler &Handle, const THttpLogger &Log) {
  for (;;) {
    TJob Job;
    {
      std::unique_lock<std::mutex> G(W.Lock);
      W.Wake.wait(G, [&W] { return W.Quit || !W.Jobs.empty(); });
      if (W.Jobs.empty())
        return;
      Job = std::move(W.Jobs.front());
      W.Jobs.pop_front();
    }
    THttpResponse Res;
    try {
      Handle(Job.Request, Res);
    } catch (const std::exception &) { // out of memory, most likely: this request fails, the server goes on
      Res = THttpResponse();
      Res.Status = 500;
      Res.Body = "internal error\n";
    }
    Log(Job.Request, Res);
    std::string Bytes = ResponseBytes(Res, Job.Request.Method == "HEAD");
    {
      std::lock_guard<std::mutex> G(W.Lock);
      W.Done.push_back({Job.Fd, Job.Id, std::move(Bytes)});
    }
    const uint64_t One = 1;
    (void)!::write(W.Event, &One, sizeof One);
  }
}

struct TLoop {
  TListener &L;
  const THttpLogger &Log;
  int Epoll = -1;
  TWork &Work;
  std::unordered_map<int, TConn> Conns;
  std::unordered_map<std::string, size_t> PerGroup;
  size_t Buffered = 0;
  uint64_t NextId = 1;

  // Level-triggered; a connection whose request is being handled is out of
  // the set, so a client that hangs up meanwhile cannot spin the loop.
  void Watch(TConn &C, uint32_t Events) {
    if (Events == 0) {
      if (C.Watched)
        epoll_ctl(Epoll, EPOLL_CTL_DEL, C.Fd, nullptr);
      C.Watched = false;
      return;
    }
    epoll_event E{};
    E.events = Events;
    E.data.fd = C.Fd;
    epoll_ctl(Epoll, C.Watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, C.Fd, &E);
    C.Watched = true;
  }

  void Close(int Fd) {
    auto It = Conns.find(Fd);
    if (It == Conns.end())
      return;
    TConn &C = It->second;
    Buffered -= C.Buffered;
    if (C.Counted && --PerGroup[C.Group] == 0)
      PerGroup.erase(C.Group);
    if (C.Watched)
      epoll_ctl(Epoll, EPOLL_CTL_DEL, Fd, nullptr);
    ::close(Fd);
    Conns.erase(It);
  }

  // The client as the service and the log see it: behind a trusted proxy,
  // whom it forwards for.
  void Resolve(TConn &C) {
    std::vector<std::string> Forwarded;
    for (const auto &[Name, Value] : C.Reader.Request.Headers)
      if (Name == "x-forwarded-for")
        Forwarded.push_back(Value);
    const TAddrPrefix Client = ForwardedClient(C.Peer, Forwarded, L.Trusted);
    C.Reader.Request.ClientAddr = AddressText(Client);
    C.Reader.Request.RemoteAddr = AddressGroup(Client);
  }

  void StartReply(TConn &C, std::string Bytes) {
    C.Out = std::move(Bytes);
    C.OutDone = 0;
    C.State = TConnState::csWriting;
    C.ReplyAt = Seconds();
    Buffered -= C.Buffered;
    C.Buffered = 0;
    THttpRequest().Body.swap(C.Reader.Request.Body);
    Watch(C, EPOLLOUT);
    Write(C);
  }

  // Answered by the listener itself: the request broke a rule.
  void Refuse(TConn &C, int Status, const std::string &Why) {
    if (C.Reader.Request.ClientAddr.empty())
      Resolve(C);
    THttpResponse Res;
    Res.Status = Status;
    Res.Body = Why + "\n";
    if (Status == 503 || Status == 429)
      SetHeader(Res, "Retry-After", "60");
    Log(C.Reader.Request, Res);
    StartReply(C, ResponseBytes(Res, C.Reader.Request.Method == "HEAD"));
  }

  void Write(TConn &C) {
    while (C.OutDone < C.Out.size()) {
      const ssize_t N = ::send(C.Fd, C.Out.data() + C.OutDone, C.Out.size() - C.OutDone, MSG_NOSIGNAL);
      if (N < 0 && errno == EINTR)
        continue;
      if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return;
      if (N <= 0)
        return Close(C.Fd);
      C.OutDone += static_cast<size_t>(N);
    }
    // All written. Closing now with the client's bytes unread would reset
    // the connection and could lose the reply on its way: say we are done,
    // and read what else comes until the client closes too.
    ::shutdown(C.Fd, SHUT_WR);
    std::string().swap(C.Out);
    C.State = TConnState::csDraining;
    C.ReplyAt = Seconds();
    Watch(C, EPOLLIN);
  }

  void Read(TConn &C) {
    char Buf[64 * 1024];
    const ssize_t N = ::recv(C.Fd, Buf, sizeof Buf, 0);
    if (N < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
      return;
    if (N <= 0)
      return Close(C.Fd); // gone before the request was whole: nothing to answer
    if (C.State == TConnState::csDraining)
      return;
    C.AnyBytes = true;
    THttpReader &R = C.Reader;
    const size_t Before = R.Request.Body.size();
    ReaderFeed(R, Buf, static_cast<size_t>(N), L.Limits);
    if (R.State == TReadState::rsFailed)
      return Refuse(C, R.Status, R.Error);
    if (C.HeadAt == 0 && R.State != TReadState::rsHead)
      C.HeadAt = Seconds();
    const size_t Grown = R.Request.Body.size() - Before;
    C.Buffered += Grown;
    Buffered += Grown;
    if (Buffered > L.Limits.BufferedBodyMax)
      return Refuse(C, 503, "too many recordings arriving at once; try again in a minute");
    if (R.ExpectContinue && !C.Continued && R.State != TReadState::rsDone) {
      // Small and first on the connection: it fits the empty send buffer.
      static const char Continue[] = "HTTP/1.1 100 Continue\r\n\r\n";
      (void)!::send(C.Fd, Continue, sizeof Continue - 1, MSG_NOSIGNAL);
      C.Continued = true;
    }
    if (R.State != TReadState::rsDone)
      return;
    Resolve(C);
    C.Head = R.Request.Method == "HEAD";
    C.State = TConnState::csHandling;
    Watch(C, 0);
    {
      std::lock_guard<std::mutex> G(Work.Lock);
      Work.Jobs.push_back({C.Fd, C.Id, std::move(R.Request)});
    }
    Work.Wake.notify_one();
  }

  void Accept() {
    for (;;) {
      sockaddr_storage Addr{};
      socklen_t Len = sizeof Addr;
      const int Fd = ::accept4(L.Fd, reinterpret_cast<sockaddr *>(&Addr), &Len, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (Fd < 0)
        return; // EAGAIN, or out of files: the cap below should keep us from that
      TConn C;
      C.Fd = Fd;
      C.Id = NextId++;
      C.Peer = FromSockaddr(Addr);
      C.Group = AddressGroup(C.Peer);
      C.Opened = Seconds();
      C.Reader.Request.ClientAddr = AddressText(C.Peer);
      C.Reader.Request.RemoteAddr = C.Group;
      TConn &Placed = Conns[Fd] = std::move(C);
      Watch(Placed, EPOLLIN);
      if (Conns.size() > L.Limits.ConnectionsMax) {
        Refuse(Placed, 503, "too many connections; try again in a minute");
        continue;
      }
      if (!Trusted(Placed.Peer, L.Trusted)) {
        if (PerGroup[Placed.Group] >= L.Limits.ConnectionsPerAddress) {
          Refuse(Placed, 429, "too many connections from this address");
          continue;
        }
        ++PerGroup[Placed.Group];
        Placed.Counted = true;
      }
    }
  }

  void Replies() {
    uint64_t Count;
    (void)!::read(Work.Event, &Count, sizeof Count);
    std::deque<TDone> Ready;
    {
      std::lock_guard<std::mutex> G(Work.Lock);
      Ready.swap(Work.Done);
    }
    for (TDone &D : Ready) {
      auto It = Conns.find(D.Fd);
      if (It != Conns.end() && It->second.Id == D.Id)
        StartReply(It->second, std::move(D.Bytes));
    }
  }

  void Deadlines(bool Stopping) {
    const double Now = Seconds();
    const THttpLimits &Lim = L.Limits;
    // Nearly full (many addresses trickling at once): heads get one second,
    // which any real client needs a fraction of, so the slots turn over.
    const double HeadSeconds =
        Conns.size() * 4 > Lim.ConnectionsMax * 3 ? std::min(1.0, Lim.HeadSeconds) : Lim.HeadSeconds;
    std::vector<int> Gone;
    std::vector<std::pair<int, const char *>> Late;
    for (auto &[Fd, C] : Conns) {
      if (C.State == TConnState::csWriting && Now - C.ReplyAt > Lim.ReplySeconds)
        Gone.push_back(Fd);
      // A client that reads nothing more gets a short while to close.
      if (C.State == TConnState::csDraining && Now - C.ReplyAt > std::min(2.0, Lim.ReplySeconds))
        Gone.push_back(Fd);
      if (C.State != TConnState::csReading)
        continue;
      if (!C.AnyBytes && (Stopping || Now - C.Opened > HeadSeconds)) {
        Gone.push_back(Fd); // nothing asked, nothing to answer
      } else if (C.HeadAt == 0 && Now - C.Opened > HeadSeconds) {
        Late.push_back({Fd, "request head not complete in time"});
      } else if (Now - C.Opened > Lim.RequestSeconds) {
        Late.push_back({Fd, "request not complete in time"});
      } else if (C.HeadAt > 0 && Now - C.HeadAt > Lim.BodyGraceSeconds &&
                 static_cast<double>(C.Reader.Request.Body.size()) <
                     Lim.MinBytesPerSecond * (Now - C.HeadAt - Lim.BodyGraceSeconds)) {
        Late.push_back({Fd, "request body arriving too slowly"});
      }
    }
    for (int Fd : Gone)
      Close(Fd);
    for (const auto &[Fd, Why] : Late)
      if (auto It = Conns.find(Fd); It != Conns.end())
        Refuse(It->second, 408, Why);
  }
};

// Enough open files for the connection cap and the rest of the server.
void RaiseFileLimit(THttpLimits &Lim) {
  rlimit R{};
  if (getrlimit(RLIMIT_NOFILE, &R) != 0)
    return;
  const rlim_t Want = Lim.ConnectionsMax + 100;
  if (R.rlim_cur < Want) {
    R.rlim_cur = std::min(Want, R.rlim_max);
    setrlimit(RLIMIT_NOFILE, &R);
    getrlimit(RLIMIT_NOFILE, &R);
  }
  if (R.rlim_cur < Want)
    Lim.ConnectionsMax = R.rlim_cur > 200 ? static_cast<size_t>(R.rlim_cur) - 100 : 100;
}

} // namespace

bool ListenerOpen(TListener &L, const std::string &Address, int Port, std::string &Error) {
  addrinfo Hints{};
  Hints.ai_family = AF_UNSPEC;
  Hints.ai_socktype = SOCK_STREAM;
  Hints.ai_flags = AI_PASSIVE;
  addrinfo *List = nullptr;
  const std::string Service = std::to_string(Port);
  if (const int E = getaddrinfo(Address.c_str(), Service.c_str(), &Hints, &List); E != 0) {
    Error = gai_strerror(E);
    return false;
  }
  Error = "no usable address";
  for (addrinfo *A = List; A; A = A->ai_next) {
    const int Fd = ::socket(A->ai_family, A->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, A->ai_protocol);
    if (Fd < 0)
      continue;
    // No SO_REUSEPORT: a second server on the same port must fail, not
    // quietly share it.
    const int Yes = 1;
    setsockopt(Fd, SOL_SOCKET, SO_REUSEADDR, &Yes, sizeof Yes);
    // Every request is a new connection; bursts need a long queue.
    if (::bind(Fd, A->ai_addr, A->ai_addrlen) == 0 && ::listen(Fd, 1024) == 0) {
      sockaddr_storage S{};
      socklen_t Len = sizeof S;
      getsockname(Fd, reinterpret_cast<sockaddr *>(&S), &Len);
      L.Port = ntohs(S.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 &>(S).sin6_port
                                             : reinterpret_cast<sockaddr_in &>(S).sin_port);
      L.Fd = Fd;
      freeaddrinfo(List);
      return true;
    }
    Error = std::strerror(errno);
    ::close(Fd);
  }
  freeaddrinfo(List);
  return false;
}

bool ListenerServe(TListener &L, const THttpHandler &Handle, const THttpLogger &Log, const std::atomic<bool> &Stop) {
  RaiseFileLimit(L.Limits);
  TWork Work;
  Work.Event = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  TLoop Loop{L, Log, epoll_create1(EPOLL_CLOEXEC), Work, {}, {}, 0, 1};
  epoll_event E{};
  E.events = EPOLLIN;
  E.data.fd = L.Fd;
  epoll_ctl(Loop.Epoll, EPOLL_CTL_ADD, L.Fd, &E);
  E.data.fd = Work.Event;
  epoll_ctl(Loop.Epoll, EPOLL_CTL_ADD, Work.Event, &E);
  std::vector<std::thread> Workers;
  for (size_t I = 0; I < std::max<size_t>(1, L.Workers); ++I)
    Workers.emplace_back(Worker, std::ref(Work), std::cref(Handle), std::cref(Log));

  bool Clean = true, Stopping = false;
  double LastSweep = 0;
  epoll_event Events[256];
  while (!Stopping || !Loop.Conns.empty()) {
    if (Stop && !Stopping) {
      Stopping = true;
      epoll_ctl(Loop.Epoll, EPOLL_CTL_DEL, L.Fd, nullptr);
      ::close(L.Fd);
      L.Fd = -1;
      Loop.Deadlines(true);
      continue;
    }
    const int N = epoll_wait(Loop.Epoll, Events, 256, 50);
    if (N < 0 && errno != EINTR) {
      Clean = false;
      break;
    }
    for (int I = 0; I < N; ++I) {
      const int Fd = Events[I].data.fd;
      if (Fd == L.Fd) {
        if (Events[I].events & (EPOLLERR | EPOLLHUP)) {
          Clean = false;
          Stopping = true;
        } else {
          Loop.Accept();
        }
        continue;
      }
      if (Fd == Work.Event) {
        Loop.Replies();
        continue;
      }
      auto It = Loop.Conns.find(Fd);
      if (It == Loop.Conns.end())
        continue;
      TConn &C = It->second;
      if (C.State == TConnState::csWriting)
        Loop.Write(C);
      else if (C.State == TConnState::csReading || C.State == TConnState::csDraining)
        Loop.Read(C);
    }
    if (const double Now = Seconds(); Now - LastSweep >= 0.1) {
      LastSweep = Now;
      Loop.Deadlines(Stopping);
    }
  }
  {
    std::lock_guard<std::mutex> G(Work.Lock);
    Work.Quit = true;
  }
  Work.Wake.notify_all();
  for (std::thread &T : Workers)
    T.join();
  for (auto It = Loop.Conns.begin(); It != Loop.Conns.end(); It = Loop.Conns.begin())
    Loop.Close(It->first);
  if (L.Fd >= 0)
    ::close(L.Fd);
  L.Fd = -1;
  ::close(Loop.Epoll);
  ::close(Work.Event);
  return Clean;
}
