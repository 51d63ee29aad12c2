// srv_Listener: the score server's HTTP/1.1 transport, written for hostile
// clients: one epoll loop reads requests and writes replies for every
// connection, so a slow client costs a buffer, never a thread; complete
// requests go to a few workers that may wait on the store. One request per
// connection ("Connection: close"). Also the request reader itself (fed
// bytes, no sockets, so the fuzzer drives it) and the client address rules:
// trusted proxies' X-Forwarded-For, IPv6 grouped by /64.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A request as the service sees it. Header names are lower case.
struct THttpRequest {
  std::string Method;
  std::string Target; // as sent: the path and the query
  std::string Path;   // the target up to '?'
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;
  std::string ClientAddr; // the client's address as text (after trusted proxies), for the log
  std::string RemoteAddr; // its group for every per-address rule: IPv4 whole, IPv6 its /64 ("2001:db8::/64")
};

struct THttpResponse {
  int Status = 200;
  std::vector<std::pair<std::string, std::string>> Headers; // besides the type, length and Connection
  std::string ContentType = "text/plain";
  std::string Body;
};

// The first value of a header (Name in any case), or empty.
std::string HeaderValue(const THttpRequest &Req, std::string_view Name);
void SetHeader(THttpResponse &Res, const std::string &Name, const std::string &Value);
void SetContent(THttpResponse &Res, std::string Body, const std::string &ContentType);
// The status line, headers and (unless the request was HEAD) body.
std::string ResponseBytes(const THttpResponse &Res, bool Head);

// What a request may take. The values and their reasons are in the .cpp.
struct THttpLimits {
  size_t RequestLineMax;        // 414 beyond
  size_t HeadMax;               // request line and headers together; 431 beyond
  size_t HeaderCountMax;        // 431 beyond
  size_t BodyMax;               // counted as it arrives, chunked or not; 413 beyond
  size_t ChunkLineMax;          // a chunk's size line with its extensions; 400 beyond
  double HeadSeconds;           // from the connection to the end of the headers
  double RequestSeconds;        // from the connection to the end of the body
  double BodyGraceSeconds;      // after the headers, before the minimum rate applies
  double MinBytesPerSecond;     // body bytes per second since the headers, after the grace
  double ReplySeconds;          // to write the reply, then to see the client close
  size_t ConnectionsMax;        // open connections in all; beyond: 503 and closed
  size_t ConnectionsPerAddress; // per address group (trusted proxies exempt); beyond: 429 and closed
  size_t BufferedBodyMax;       // body bytes held by all connections together; beyond: 503
};
THttpLimits DefaultHttpLimits();

// The incremental request reader: bytes in as they come, until Done or a
// refusal (Status 400, 413, 414, 431, 501 or 505 with Error saying why).
enum class TReadState { rsHead, rsBody, rsChunkSize, rsChunkData, rsChunkEnd, rsTrailer, rsDone, rsFailed };
struct THttpReader {
  TReadState State = TReadState::rsHead;
  THttpRequest Request;
  std::string Line;     // the head or the current chunk line, so far
  size_t HeadBytes = 0; // head and trailer bytes so far
  size_t HeaderCount = 0;
  size_t BodyLeft = 0;         // of Content-Length, or of the current chunk
  bool ExpectContinue = false; // the client waits for "100 Continue" before its body
  bool Http10 = false;
  int Status = 0;
  std::string Error;
};
// Reads from Data; returns how many bytes it took (it stops at the end of
// the request or at a refusal). The body never grows past Limits.BodyMax.
size_t ReaderFeed(THttpReader &R, const char *Data, size_t Size, const THttpLimits &Limits);

// An address, IPv4 held as IPv4-mapped IPv6, and a prefix of it.
struct TAddrPrefix {
  uint8_t Bytes[16] = {};
  int Bits = 128;
};
// "192.0.2.1", "2001:db8::1", "::ffff:192.0.2.1", "[2001:db8::1]", and with
// "/N" when Prefix is allowed. False for anything else.
bool ParseAddress(std::string_view Text, bool Prefix, TAddrPrefix &Out);
bool AddressInPrefix(const TAddrPrefix &Address, const TAddrPrefix &Prefix);
// The plain text of an address (IPv4 dotted, whatever form it came in).
std::string AddressText(const TAddrPrefix &Address);
// The key of its group for per-address limits: IPv4 whole, IPv6 its /64.
std::string AddressGroup(const TAddrPrefix &Address);
// The client behind Peer: when Peer is a trusted proxy, the right-most
// address of X-Forwarded-For (the headers' values in order) that is not
// itself a trusted proxy; otherwise Peer, whatever the header says.
TAddrPrefix ForwardedClient(const TAddrPrefix &Peer, const std::vector<std::string> &ForwardedFor,
                            const std::vector<TAddrPrefix> &Trusted);

// The listener itself.
using THttpHandler = std::function<void(const THttpRequest &, THttpResponse &)>;
// Called for every request answered, by a worker or by the listener itself.
using THttpLogger = std::function<void(const THttpRequest &, const THttpResponse &)>;

struct TListener {
  int Fd = -1;
  int Port = 0;
  THttpLimits Limits = DefaultHttpLimits();
  std::vector<TAddrPrefix> Trusted;
  size_t Workers = 8;
};

// Binds and listens on Address (a numeric address or a name) and Port (0:
// any free one, put in L.Port). False with Error when it cannot.
bool ListenerOpen(TListener &L, const std::string &Address, int Port, std::string &Error);
// Serves until Stop becomes true, then stops accepting, finishes the
// connections in flight (each bounded by its deadlines) and returns. False
// when the listening socket failed.
bool ListenerServe(TListener &L, const THttpHandler &Handle, const THttpLogger &Log, const std::atomic<bool> &Stop);
