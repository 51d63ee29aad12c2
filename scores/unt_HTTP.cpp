#include "scores/unt_HTTP.h"

#include "scores/wrp_Network.h"

#include <algorithm>
#include <chrono>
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

// Reads until the server closes; false when nothing came within the time-out
// or the reply broke one of the limits.
bool ReadReply(TSocket& Socket, TSocketSet& Set, int32_t TimeoutMs, std::string& Reply) {
  const auto Timeout = std::chrono::milliseconds(std::max(TimeoutMs, 0));
  const TClock::time_point Deadline = TClock::now() + Timeout * HttpReplyTimeouts;
  std::vector<char> Buffer(HttpRecvBufferSize, 0);
  for (bool First = true;; First = false) {
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now());
    if (!First && Left.count() <= 0)
      return false;
    const auto Wait = std::clamp(Left, std::chrono::milliseconds(0), std::chrono::milliseconds(Timeout));
    if (SocketSetWait(Set, static_cast<uint32_t>(Wait.count())) <= 0 || !SocketReady(Socket))
      return false;
    const int32_t Got = SocketRecv(Socket, Buffer.data(), HttpRecvBufferSize);
    if (Got <= 0)
      return !Reply.empty();
    Reply.append(Buffer.data(), static_cast<size_t>(Got));
    if (Reply.size() > HttpMaxReplyBytes)
      return false;
  }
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

bool HttpGet(const std::string& Host, const std::string& PortText, const std::string& Path, const std::string& Query,
             int32_t TimeoutMs, std::string& Reply) {
  Reply.clear();
  if (Host.empty() || !IsDigits(PortText))
    return false;
  if (!FitsRequest(Host) || !FitsRequest(Path) || !FitsRequest(Query))
    return false;
  const uint16_t Port = PortNumber(PortText);
  if (Port == 0)
    return false;

  TSocketSet Set;
  if (!SocketSetAlloc(Set, 1))
    return false;
  TSocket Socket;
  Socket.Host = Host;
  Socket.PortText = PortText;
  Socket.Port = Port;
  if (!SocketResolve(Socket) || !SocketOpen(Socket) || !SocketSetAdd(Set, Socket)) {
    SocketClose(Socket);
    SocketSetFree(Set);
    return false;
  }

  // One send: some servers take the first segment as the whole request.
  const std::string Request =
      "GET " + Path + "?" + Query + " HTTP/1.1\r\n" + "Host: " + Host + ":" + PortText + "\r\n\r\n";
  bool OK = SocketSend(Socket, Request.c_str()) == static_cast<int32_t>(Request.size());
  OK = OK && ReadReply(Socket, Set, TimeoutMs, Reply);
  OK = OK && HttpStatusOK(Reply);

  SocketClose(Socket);
  SocketSetFree(Set);
  return OK;
}
