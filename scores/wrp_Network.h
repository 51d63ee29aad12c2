// wrp_Network: TCP connections to the score server. The one module above the
// platform layer that talks to SDL_net; this header shows none of its types.
#pragma once

#include <cstdint>
#include <string>

// A resolved address as the library fills it (both in network byte order).
struct TNetAddress {
  uint32_t Host = 0;
  uint16_t Port = 0;
};

// One connection, opened for one exchange and closed after it.
struct TSocket {
  void* Handle = nullptr; // the library's TCP socket; absent before opening
  std::string Host;
  std::string PortText;
  bool Closed = true; // send and receive refuse to act while true
  TNetAddress Address;
  uint16_t Port = 0;
};

// A set of sockets to wait on.
struct TSocketSet {
  void* Handle = nullptr;
};

// Starts the library and allocates the program's socket set of SetSize
// (1 when 0 is given). Called once at start-up.
bool NetInit(int32_t SetSize);
void NetQuit();

// Resolves Socket.Host and Socket.Port into Socket.Address.
bool SocketResolve(TSocket& Socket);
// Connects to Socket.Address; on success Closed becomes false.
bool SocketOpen(TSocket& Socket);
// Closes the connection if open; Closed becomes true.
void SocketClose(TSocket& Socket);
// Bytes sent of the zero-terminated Text; -1 when the socket is closed.
int32_t SocketSend(TSocket& Socket, const char* Text);
// Bytes received into Buffer, 0 when the peer closed, negative on error;
// -1 when the socket is closed.
int32_t SocketRecv(TSocket& Socket, char* Buffer, int32_t Size);

bool SocketSetAlloc(TSocketSet& Set, int32_t Size);
bool SocketSetAdd(TSocketSet& Set, TSocket& Socket);
// Waits up to TimeoutMs for one of the set's sockets to have data (or to be
// closed by its peer); the number ready, 0 on time-out, -1 on error.
int32_t SocketSetWait(TSocketSet& Set, uint32_t TimeoutMs);
// The socket was marked ready by the last wait and not read since.
bool SocketReady(const TSocket& Socket);
void SocketSetFree(TSocketSet& Set);
