#include "scores/wrp_Network.h"

#include <SDL_net.h>

namespace {

bool NetStarted = false;
SDLNet_SocketSet ProgramSet = nullptr;

TCPsocket Tcp(const TSocket& Socket) { return static_cast<TCPsocket>(Socket.Handle); }

} // namespace

bool NetInit(int32_t SetSize) {
  if (!NetStarted) {
    // Also makes a write to a connection the peer closed an error rather
    // than a fatal signal.
    if (SDLNet_Init() != 0)
      return false;
    NetStarted = true;
  }
  if (ProgramSet)
    return true;
  ProgramSet = SDLNet_AllocSocketSet(SetSize > 0 ? SetSize : 1);
  return ProgramSet != nullptr;
}

void NetQuit() {
  if (ProgramSet)
    SDLNet_FreeSocketSet(ProgramSet);
  ProgramSet = nullptr;
  if (NetStarted)
    SDLNet_Quit();
  NetStarted = false;
}

bool SocketResolve(TSocket& Socket) {
  IPaddress Ip{};
  if (SDLNet_ResolveHost(&Ip, Socket.Host.c_str(), Socket.Port) != 0)
    return false;
  Socket.Address.Host = Ip.host;
  Socket.Address.Port = Ip.port;
  return true;
}

bool SocketOpen(TSocket& Socket) {
  IPaddress Ip{};
  Ip.host = Socket.Address.Host;
  Ip.port = Socket.Address.Port;
  // A zero host would make the library listen instead of connect; and
  // without the library started a peer that closes early would end the
  // program with a signal.
  if (!NetStarted || Ip.host == INADDR_ANY || Ip.host == INADDR_NONE)
    return false;
  TCPsocket S = SDLNet_TCP_Open(&Ip);
  if (!S)
    return false;
  Socket.Handle = S;
  Socket.Closed = false;
  return true;
}

void SocketClose(TSocket& Socket) {
  if (Socket.Handle)
    SDLNet_TCP_Close(Tcp(Socket));
  Socket.Handle = nullptr;
  Socket.Closed = true;
}

int32_t SocketSend(TSocket& Socket, const char* Text) {
  if (Socket.Closed || !Socket.Handle)
    return -1;
  return SDLNet_TCP_Send(Tcp(Socket), Text, static_cast<int>(SDL_strlen(Text)));
}

int32_t SocketRecv(TSocket& Socket, char* Buffer, int32_t Size) {
  if (Socket.Closed || !Socket.Handle)
    return -1;
  return SDLNet_TCP_Recv(Tcp(Socket), Buffer, Size);
}

bool SocketSetAlloc(TSocketSet& Set, int32_t Size) {
  Set.Handle = SDLNet_AllocSocketSet(Size > 0 ? Size : 1);
  return Set.Handle != nullptr;
}

bool SocketSetAdd(TSocketSet& Set, TSocket& Socket) {
  if (!Set.Handle || !Socket.Handle)
    return false;
  return SDLNet_TCP_AddSocket(static_cast<SDLNet_SocketSet>(Set.Handle), Tcp(Socket)) > 0;
}

int32_t SocketSetWait(TSocketSet& Set, uint32_t TimeoutMs) {
  if (!Set.Handle)
    return -1;
  return SDLNet_CheckSockets(static_cast<SDLNet_SocketSet>(Set.Handle), TimeoutMs);
}

bool SocketReady(const TSocket& Socket) { return Socket.Handle && SDLNet_SocketReady(Tcp(Socket)); }

void SocketSetFree(TSocketSet& Set) {
  if (Set.Handle)
    SDLNet_FreeSocketSet(static_cast<SDLNet_SocketSet>(Set.Handle));
  Set.Handle = nullptr;
}
