#include "scores/unt_HTTP.h"

#include "scores/wrp_Network.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <vector>

namespace {

bool IsBlankOrControl(unsigned char C) { return C <= ' '; }

std::string Trim(const std::string& Text) {
  size_t First = 0, Last = Text.size();
  while (First < Last && IsBlankOrControl(Text[First]))
    ++First;
  while (Last > First && IsBlankOrControl(Text[Last - 1]))
    --Last;
  return Text.substr(First, Last - First);
}

// Blanks and control bytes would break the request line or start a header of
// their own; byte 127 is the protocol's escaped space and passes.
bool FitsRequest(const std::string& Text) {
  return std::none_of(Text.begin(), Text.end(), [](char C) { return IsBlankOrControl(C); });
}

// A port text already checked by IsDigits; 0 when out of range.
uint16_t PortNumber(const std::string& Text) {
  uint32_t Value = 0;
  for (char C : Text) {
    Value = Value * 10 + static_cast<uint32_t>(C - '0');
    if (Value > 65535)
      return 0;
  }
  return static_cast<uint16_t>(Value);
}

using TClock = std::chrono::steady_clock;

constexpr const char* HeadersEnd = "\r\n\r\n";
// Room for a reply's status line and headers beyond its body.
constexpr size_t HttpMaxHeaderBytes = 64 * 1024;

std::string Lower(std::string Text) {
  std::transform(Text.begin(), Text.end(), Text.begin(),
                 [](unsigned char C) { return static_cast<char>(C >= 'A' && C <= 'Z' ? C - 'A' + 'a' : C); });
  return Text;
}

// Where the body starts and the length the headers give it; false while the
// headers are incomplete or give no readable Content-Length.
bool DeclaredLength(const std::string& Reply, size_t& BodyStart, size_t& Length) {
  const size_t End = Reply.find(HeadersEnd);
  if (End == std::string::npos)
    return false;
  BodyStart = End + 4;
  size_t Line = Reply.find("\r\n");
  while (Line < End) {
    const size_t From = Line + 2;
    Line = Reply.find("\r\n", From);
    const std::string Header = Reply.substr(From, Line - From);
    const size_t Colon = Header.find(':');
    if (Colon == std::string::npos || Lower(Trim(Header.substr(0, Colon))) != "content-length")
      continue;
    const std::string Value = Trim(Header.substr(Colon + 1));
    // Longer than any reply we keep: it can never be met, and the size limit ends it.
    if (!IsDigits(Value) || Value.size() > 9)
      return false;
    Length = static_cast<size_t>(std::stoul(Value));
    return true;
  }
  return false;
}

// Reads until the reply is complete or the server closes; false when nothing
// came within the time-out, the server reset the connection or closed before
// the declared length, or the reply broke one of the limits.
bool ReadReply(TSocket& Socket, int32_t TimeoutMs, TClock::time_point Deadline, THttpBodyComplete BodyComplete,
               std::string& Reply) {
  std::vector<char> Buffer(HttpRecvBufferSize, 0);
  for (;;) {
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now()).count();
    if (Left <= 0)
      return false;
    if (SocketWait(Socket, static_cast<int32_t>(std::min<int64_t>(Left, TimeoutMs))) <= 0)
      return false;
    const int32_t Got = SocketRecv(Socket, Buffer.data(), HttpRecvBufferSize);
    if (Got < 0)
      return false;
    if (Got == 0) {
      size_t BodyStart = 0, Length = 0;
      const bool Declared = DeclaredLength(Reply, BodyStart, Length);
      return !Reply.empty() && (!Declared || Reply.size() - BodyStart >= Length);
    }
    Reply.append(Buffer.data(), static_cast<size_t>(Got));
    if (Reply.size() > HttpMaxReplyBytes)
      return false;
    const size_t Complete = HttpCompleteLength(Reply, BodyComplete);
    if (Complete != std::string::npos) {
      Reply.resize(Complete); // bytes past the declared body are no part of this reply
      return true;
    }
  }
}

// Opens the connection and sends the one request of Method, with Body after
// the headers when one is given; each step waits one time-out at most, and
// never past Deadline.
bool SendRequest(TSocket& Socket, const char* Method, const std::string& Host, const std::string& PortText,
                 const std::string& Path, const std::string& Query, const std::string* Body, int32_t Timeout,
                 TClock::time_point Deadline) {
  if (Host.empty() || !IsDigits(PortText))
    return false;
  if (!FitsRequest(Host) || !FitsRequest(Path) || !FitsRequest(Query))
    return false;
  const uint16_t Port = PortNumber(PortText);
  if (Port == 0)
    return false;
  auto LeftMs = [&] {
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now()).count();
    return static_cast<int32_t>(std::clamp<int64_t>(Left, 0, std::numeric_limits<int32_t>::max()));
  };
  auto StepMs = [&] { return std::min(LeftMs(), Timeout); };
  Socket.Host = Host;
  Socket.PortText = PortText;
  Socket.Port = Port;
  if (!SocketResolve(Socket, StepMs()) || !SocketOpen(Socket, StepMs()))
    return false;
  // One send: some servers take the first segment as the whole request.
  std::string Request =
      std::string(Method) + " " + Path + "?" + Query + " HTTP/1.1\r\n" + "Host: " + Host + ":" + PortText + "\r\n";
  if (Body)
    Request += "Content-Type: application/octet-stream\r\nContent-Length: " + std::to_string(Body->size()) + "\r\n";
  Request += "\r\n";
  if (Body)
    Request += *Body;
  // A body may need longer than one time-out to go out; the deadline allows for it.
  return SocketSend(Socket, Request, Body ? LeftMs() : StepMs()) == static_cast<int32_t>(Request.size());
}

// One exchange of a whole reply within Deadline.
bool Exchange(const char* Method, const std::string& Host, const std::string& PortText, const std::string& Path,
              const std::string& Query, const std::string* Body, int32_t TimeoutMs, TClock::time_point Deadline,
              THttpBodyComplete BodyComplete, std::string& Reply) {
  Reply.clear();
  const int32_t Timeout = TimeoutMs > 0 ? TimeoutMs : HttpZeroTimeoutMs;
  TSocket Socket;
  bool OK = SendRequest(Socket, Method, Host, PortText, Path, Query, Body, Timeout, Deadline);
  OK = OK && ReadReply(Socket, Timeout, Deadline, BodyComplete, Reply);
  OK = OK && HttpStatusOK(Reply);
  SocketClose(Socket);
  return OK;
}

} // namespace

bool IsDigits(const std::string& Text) {
  if (Trim(Text).empty())
    return false;
  return std::all_of(Text.begin(), Text.end(), [](char C) { return C >= '0' && C <= '9'; });
}

bool HttpStatusOK(const std::string& Reply) {
  const size_t LineEnd = Reply.find("\r\n");
  if (LineEnd == std::string::npos)
    return false;
  const std::string Line = Reply.substr(0, LineEnd);
  const size_t FirstBlank = Line.find(' ');
  if (FirstBlank == std::string::npos)
    return false;
  const std::string Rest = Line.substr(FirstBlank + 1);
  const size_t NextBlank = Rest.find(' ');
  // Deliberate: without a reason phrase there is no blank to end the code,
  // and the reply counts as failed.
  if (NextBlank == std::string::npos)
    return false;
  const std::string Code = Trim(Rest.substr(0, NextBlank));
  return !Code.empty() && Code[0] == '2';
}

size_t HttpCompleteLength(const std::string& Reply, THttpBodyComplete BodyComplete) {
  size_t BodyStart = 0, Length = 0;
  if (DeclaredLength(Reply, BodyStart, Length))
    return Reply.size() - BodyStart >= Length ? BodyStart + Length : std::string::npos;
  if (Reply.find(HeadersEnd) != std::string::npos && BodyComplete && BodyComplete(Reply))
    return Reply.size();
  return std::string::npos;
}

bool HttpGet(const std::string& Host, const std::string& PortText, const std::string& Path, const std::string& Query,
             int32_t TimeoutMs, std::string& Reply, THttpBodyComplete BodyComplete) {
  const int32_t Timeout = TimeoutMs > 0 ? TimeoutMs : HttpZeroTimeoutMs;
  return Exchange("GET", Host, PortText, Path, Query, nullptr, TimeoutMs,
                  TClock::now() + std::chrono::milliseconds(Timeout) * HttpReplyTimeouts, BodyComplete, Reply);
}

bool HttpPost(const std::string& Host, const std::string& PortText, const std::string& Path, const std::string& Query,
              const std::string& Body, int32_t TimeoutMs, std::string& Reply) {
  return Exchange("POST", Host, PortText, Path, Query, &Body, TimeoutMs,
                  TClock::now() + std::chrono::milliseconds(HttpBodyExchangeMs(TimeoutMs, Body.size())), nullptr,
                  Reply);
}

int32_t HttpBodyExchangeMs(int32_t TimeoutMs, size_t BodyBytes) {
  const int64_t Timeout = TimeoutMs > 0 ? TimeoutMs : HttpZeroTimeoutMs;
  const int64_t Chunks = static_cast<int64_t>((BodyBytes + HttpBodyChunkBytes - 1) / HttpBodyChunkBytes);
  return static_cast<int32_t>(std::min<int64_t>(Timeout + Chunks * HttpMsPerBodyChunk, HttpLongestExchangeMs));
}

bool HttpGetBody(const std::string& Host, const std::string& PortText, const std::string& Path,
                 const std::string& Query, int32_t TimeoutMs, size_t MaxBodyBytes, std::string& Reply,
                 std::string& Body) {
  Reply.clear();
  Body.clear();
  const int32_t Timeout = TimeoutMs > 0 ? TimeoutMs : HttpZeroTimeoutMs;
  const TClock::time_point Start = TClock::now();
  // The bound grows with the body as its size becomes known.
  auto DeadlineFor = [&](size_t Bytes) {
    return Start + std::chrono::milliseconds(HttpBodyExchangeMs(TimeoutMs, Bytes));
  };
  TClock::time_point Deadline = DeadlineFor(0);
  TSocket Socket;
  bool OK = SendRequest(Socket, "GET", Host, PortText, Path, Query, nullptr, Timeout, Deadline);
  std::vector<char> Buffer(HttpRecvBufferSize, 0);
  size_t BodyStart = 0, Length = 0;
  bool Declared = false, Whole = false;
  while (OK && !Whole) {
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now()).count();
    OK = Left > 0 && SocketWait(Socket, static_cast<int32_t>(std::min<int64_t>(Left, Timeout))) > 0;
    const int32_t Got = OK ? SocketRecv(Socket, Buffer.data(), HttpRecvBufferSize) : -1;
    if (Got <= 0) {
      // A close ends a reply without a length; one with a length must have come whole.
      Whole = OK && Got == 0 && Reply.find(HeadersEnd) != std::string::npos && !Declared;
      OK = Whole;
      break;
    }
    Reply.append(Buffer.data(), static_cast<size_t>(Got));
    Declared = DeclaredLength(Reply, BodyStart, Length);
    if (Declared) {
      OK = Length <= MaxBodyBytes;
      Deadline = DeadlineFor(Length);
      Whole = Reply.size() - BodyStart >= Length;
    } else {
      OK = Reply.size() <= MaxBodyBytes + HttpMaxHeaderBytes;
      Deadline = DeadlineFor(Reply.size());
    }
  }
  SocketClose(Socket);
  if (!OK)
    return false;
  if (!Declared) {
    BodyStart = Reply.find(HeadersEnd) + 4;
    Length = Reply.size() - BodyStart;
  }
  Reply.resize(BodyStart + Length); // bytes past the declared body are no part of this reply
  if (Length > MaxBodyBytes || !HttpStatusOK(Reply))
    return false;
  Body = Reply.substr(BodyStart);
  return true;
}

std::string HttpHeader(const std::string& Reply, const std::string& Name) {
  const size_t End = Reply.find(HeadersEnd);
  const std::string Wanted = Lower(Name);
  size_t Line = Reply.find("\r\n");
  while (Line != std::string::npos && Line < End) {
    const size_t From = Line + 2;
    Line = Reply.find("\r\n", From);
    const std::string Header = Reply.substr(From, Line - From);
    const size_t Colon = Header.find(':');
    if (Colon != std::string::npos && Lower(Trim(Header.substr(0, Colon))) == Wanted)
      return Trim(Header.substr(Colon + 1));
  }
  return "";
}
