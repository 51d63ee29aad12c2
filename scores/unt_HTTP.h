// unt_HTTP: one plain HTTP request per score-server exchange (a GET, or the
// POST of a recorded round), over a connection opened for it and closed after
// it. Blocks the game thread while it runs: a GET for at most HttpReplyTimeouts
// time-outs, a POST for at most HttpBodyExchangeMs.
#pragma once

#include <cstdint>
#include <string>

// Bytes asked of each receive.
constexpr int32_t HttpRecvBufferSize = 4049;
// A real reply is well under a kilobyte: anything this long is a server that
// never stops, and is cut off.
constexpr size_t HttpMaxReplyBytes = 1 << 20;
// The whole exchange, from the name lookup to the reply's last byte, may last
// this many time-outs; each wait (lookup, connect, the first bytes, each
// later chunk) lasts at most one.
constexpr int32_t HttpReplyTimeouts = 4;
// A time-out of 0 (the settings file's "00000") would end every exchange at
// once, or never under a reading that takes 0 as no limit: it counts as this.
constexpr int32_t HttpZeroTimeoutMs = 10000;

// Tells from a reply's bytes so far that its body is whole, for replies that
// carry no Content-Length: the caller knows what a whole body holds.
using THttpBodyComplete = bool (*)(const std::string& Reply);

// The length of the complete reply within Reply, or std::string::npos while
// more must come: the headers' end plus Content-Length bytes of body when the
// headers give one; without it, all of Reply once BodyComplete says so. The
// reply is not complete by these rules until the server closes.
size_t HttpCompleteLength(const std::string& Reply, THttpBodyComplete BodyComplete);

// The text without leading and trailing blanks and control characters is not
// empty, and every character of the whole text, blanks included, is a digit.
bool IsDigits(const std::string& Text);

// GETs Path?Query from Host on port PortText and reads the reply until it is
// complete (HttpCompleteLength) or the server closes. Reply receives the raw
// bytes (status line, headers, body) whatever happened after the connection
// was made. True when the status code begins with 2; false on an empty host, a
// bad port text, a host, path or query holding blanks or control characters, a
// resolution or connection that failed or took longer than TimeoutMs, no reply
// within TimeoutMs, a reset, a close before Content-Length bytes of body, a
// reply cut off by the limits above, or any other status.
bool HttpGet(const std::string& Host, const std::string& PortText, const std::string& Path, const std::string& Query,
             int32_t TimeoutMs, std::string& Reply, THttpBodyComplete BodyComplete = nullptr);

// POSTs Body to Path?Query as application/octet-stream, with its
// Content-Length, and reads the reply as HttpGet does, the whole exchange
// within HttpBodyExchangeMs and each wait for the server within TimeoutMs.
// True when the status code begins with 2; false as HttpGet fails.
bool HttpPost(const std::string& Host, const std::string& PortText, const std::string& Path, const std::string& Query,
              const std::string& Body, int32_t TimeoutMs, std::string& Reply);

// A body larger than a table (a recorded round) may take longer: the time-out
// and one more second for each HttpBodyChunkBytes of it, never more than
// HttpLongestExchangeMs in all.
constexpr size_t HttpBodyChunkBytes = 64 * 1024;
constexpr int32_t HttpMsPerBodyChunk = 1000;
constexpr int32_t HttpLongestExchangeMs = 30000;
// The whole exchange's bound for a body of BodyBytes at a time-out of
// TimeoutMs (0 counts as HttpZeroTimeoutMs).
int32_t HttpBodyExchangeMs(int32_t TimeoutMs, size_t BodyBytes);

// GETs Path?Query as HttpGet does, for a reply whose body may be up to
// MaxBodyBytes: the exchange ends within HttpBodyExchangeMs of the body's
// declared length (of the bytes come so far, without one), and fails past
// either limit. Reply holds the raw reply, Body the body alone (empty on failure).
bool HttpGetBody(const std::string& Host, const std::string& PortText, const std::string& Path,
                 const std::string& Query, int32_t TimeoutMs, size_t MaxBodyBytes, std::string& Reply,
                 std::string& Body);

// The value of the first header Name (in any case) of a reply, trimmed; empty
// when it has none.
std::string HttpHeader(const std::string& Reply, const std::string& Name);

// The status line's code judged: the line up to the first CR LF, the part
// after its first blank, cut at its next blank; success when that, trimmed,
// begins with the digit 2. A status line without a reason phrase fails.
bool HttpStatusOK(const std::string& Reply);
