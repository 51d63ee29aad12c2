// wrp_Network: TCP connections to the score server. The one module above the
// platform layer that talks to the network libraries; this header shows none
// of their types. Every operation that can wait takes a bound: a score host
// that drops packets or a resolver that hangs never holds the game longer.
#pragma once

#include <cstdint>
#include <string>

// A resolved IPv4 address (both in network byte order).
struct TNetAddress {
  uint32_t Host = 0;
  uint16_t Port = 0;
};

// One connection, opened for one exchange and closed after it.
struct TSocket {
  int Handle = -1; // the system's socket; absent before opening
  std::string Host;
  std::string PortText;
  bool Closed = true; // send and receive refuse to act while true
  TNetAddress Address;
  uint16_t Port = 0;
};

// Starts the library and allocates the program's socket set of SetSize
// (1 when 0 is given). Called once at start-up.
bool NetInit(int32_t SetSize);
void NetQuit();

// Finds the IPv4 address of a host name; false when there is none. Runs on a
// thread of its own, so it may block.
using TNetResolver = bool (*)(const std::string& Host, uint32_t& Address);
// Tests put their own resolver in place of the system's; nullptr restores it.
void SetNetResolver(TNetResolver Resolver);
// A lookup given up on by an earlier exchange is still running.
bool NetLookupBusy();

// Resolves Socket.Host and Socket.Port into Socket.Address within TimeoutMs.
// A dotted address is read in place. A name is looked up on a thread that an
// exchange can abandon when the time-out passes; while an abandoned lookup
// still runs, every further one fails at once rather than start another.
bool SocketResolve(TSocket& Socket, int32_t TimeoutMs);
// Connects to Socket.Address within TimeoutMs; on success Closed becomes false.
bool SocketOpen(TSocket& Socket, int32_t TimeoutMs);
// Closes the connection if open; Closed becomes true.
void SocketClose(TSocket& Socket);
// Bytes sent of Text within TimeoutMs; -1 when the socket is closed or fails.
int32_t SocketSend(TSocket& Socket, const std::string& Text, int32_t TimeoutMs);
// Waits up to TimeoutMs for data (or the peer's close or reset): 1 when
// there is something to receive, 0 on time-out, -1 on error.
int32_t SocketWait(TSocket& Socket, int32_t TimeoutMs);
// Bytes received into Buffer, 0 when the peer closed, negative on error
// (a reset included); -1 when the socket is closed.
int32_t SocketRecv(TSocket& Socket, char* Buffer, int32_t Size);
