// unt_HTTP: one plain HTTP GET per score-server exchange, over a connection
// opened for it and closed after it. Blocks the game thread while it runs.
#pragma once

#include <cstdint>
#include <string>

// Bytes asked of each receive.
constexpr int32_t HttpRecvBufferSize = 4049;
// A real reply is well under a kilobyte: anything this long is a server that
// never stops, and is cut off.
constexpr size_t HttpMaxReplyBytes = 1 << 20;
// The whole reading, from the request to the server's close, may last this
// many time-outs; each wait (for the first bytes and between chunks) lasts at
// most one.
constexpr int32_t HttpReplyTimeouts = 4;

// The text without leading and trailing blanks and control characters is not
// empty, and every character of the whole text, blanks included, is a digit.
bool IsDigits(const std::string& Text);

// GETs Path?Query from Host on port PortText and reads the reply until the
// server closes. Reply receives the raw bytes (status line, headers, body)
// whatever happened after the connection was made. True when the status code
// begins with 2; false on an empty host, a bad port text, a host, path or query
// holding blanks or control characters, a failed resolution or connection, no
// reply within TimeoutMs, a reply cut off by the limits above, or any other
// status.
bool HttpGet(const std::string& Host, const std::string& PortText, const std::string& Path, const std::string& Query,
             int32_t TimeoutMs, std::string& Reply);

// The status line's code judged: the line up to the first CR LF, the part
// after its first blank, cut at its next blank; success when that, trimmed,
// begins with the digit 2. A status line without a reason phrase fails.
bool HttpStatusOK(const std::string& Reply);
