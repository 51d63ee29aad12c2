#include "scores/wrp_Network.h"

#include <SDL_net.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

bool NetStarted = false;
SDLNet_SocketSet ProgramSet = nullptr;

using TClock = std::chrono::steady_clock;

bool SystemResolver(const std::string& Host, uint32_t& Address) {
  addrinfo Hints{};
  Hints.ai_family = AF_INET;
  Hints.ai_socktype = SOCK_STREAM;
  addrinfo* Found = nullptr;
  if (getaddrinfo(Host.c_str(), nullptr, &Hints, &Found) != 0 || !Found)
    return false;
  Address = reinterpret_cast<const sockaddr_in*>(Found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(Found);
  return true;
}

TNetResolver Resolver = SystemResolver;

// One lookup's result, shared by the thread that runs it and the exchange
// that waits for it; whichever lets go last frees it.
struct TLookup {
  std::mutex Lock;
  std::condition_variable Done;
  bool Finished = false;
  bool Found = false;
  uint32_t Address = 0;
};

// The lookup an exchange gave up on. At most one runs unwatched: a resolver
// that hangs for every name must not gather threads round after round.
std::shared_ptr<TLookup> Abandoned;

bool LookupRunning(const std::shared_ptr<TLookup>& L) {
  if (!L)
    return false;
  std::lock_guard<std::mutex> Hold(L->Lock);
  return !L->Finished;
}

// Milliseconds left until Deadline, never negative.
int LeftMs(TClock::time_point Deadline) {
  const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now()).count();
  return Left > 0 ? static_cast<int>(Left) : 0;
}

TClock::time_point DeadlineIn(int32_t TimeoutMs) {
  return TClock::now() + std::chrono::milliseconds(TimeoutMs > 0 ? TimeoutMs : 0);
}

// poll on one socket until Deadline, riding out signals; the events seen,
// 0 on time-out, -1 on error.
int PollUntil(int Fd, short Events, TClock::time_point Deadline) {
  for (;;) {
    pollfd P{Fd, Events, 0};
    const int N = ::poll(&P, 1, LeftMs(Deadline));
    if (N < 0 && errno == EINTR)
      continue;
    if (N < 0)
      return -1;
    return N == 0 ? 0 : P.revents;
  }
}

} // namespace

bool NetInit(int32_t SetSize) {
  if (!NetStarted) {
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

void SetNetResolver(TNetResolver R) { Resolver = R ? R : SystemResolver; }

bool NetLookupBusy() { return LookupRunning(Abandoned); }

bool SocketResolve(TSocket& Socket, int32_t TimeoutMs) {
  Socket.Address.Port = htons(Socket.Port);
  in_addr Dotted{};
  if (inet_pton(AF_INET, Socket.Host.c_str(), &Dotted) == 1) {
    Socket.Address.Host = Dotted.s_addr;
    return true;
  }
  if (LookupRunning(Abandoned))
    return false;
  Abandoned.reset();

  auto Lookup = std::make_shared<TLookup>();
  try {
    std::thread([Lookup, R = Resolver, Host = Socket.Host] {
      uint32_t Address = 0;
      const bool Found = R(Host, Address);
      std::lock_guard<std::mutex> Hold(Lookup->Lock);
      Lookup->Found = Found;
      Lookup->Address = Address;
      Lookup->Finished = true;
      Lookup->Done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return false; // no thread to be had: no lookup
  }
  std::unique_lock<std::mutex> Hold(Lookup->Lock);
  if (!Lookup->Done.wait_until(Hold, DeadlineIn(TimeoutMs), [&] { return Lookup->Finished; })) {
    Abandoned = Lookup;
    return false;
  }
  Socket.Address.Host = Lookup->Address;
  return Lookup->Found;
}

bool SocketOpen(TSocket& Socket, int32_t TimeoutMs) {
  // A zero host would mean this machine's every address; neither is a server.
  if (Socket.Address.Host == htonl(INADDR_ANY) || Socket.Address.Host == htonl(INADDR_NONE))
    return false;
  const TClock::time_point Deadline = DeadlineIn(TimeoutMs);
  const int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (Fd < 0)
    return false;
  sockaddr_in To{};
  To.sin_family = AF_INET;
  To.sin_addr.s_addr = Socket.Address.Host;
  To.sin_port = Socket.Address.Port;
  bool Connected = ::connect(Fd, reinterpret_cast<const sockaddr*>(&To), sizeof To) == 0;
  if (!Connected && (errno == EINPROGRESS || errno == EINTR)) {
    // The system's own connect time-out is minutes; a host that drops
    // packets gets the exchange's time-out instead.
    if (PollUntil(Fd, POLLOUT, Deadline) > 0) {
      int Error = 0;
      socklen_t Size = sizeof Error;
      Connected = ::getsockopt(Fd, SOL_SOCKET, SO_ERROR, &Error, &Size) == 0 && Error == 0;
    }
  }
  if (!Connected) {
    ::close(Fd);
    return false;
  }
  Socket.Handle = Fd;
  Socket.Closed = false;
  return true;
}

void SocketClose(TSocket& Socket) {
  if (Socket.Handle >= 0)
    ::close(Socket.Handle);
  Socket.Handle = -1;
  Socket.Closed = true;
}

int32_t SocketSend(TSocket& Socket, const std::string& Text, int32_t TimeoutMs) {
  if (Socket.Closed || Socket.Handle < 0)
    return -1;
  const TClock::time_point Deadline = DeadlineIn(TimeoutMs);
  size_t Done = 0;
  while (Done < Text.size()) {
    // MSG_NOSIGNAL: a peer that closed early gives an error, not a fatal signal.
    const ssize_t N = ::send(Socket.Handle, Text.data() + Done, Text.size() - Done, MSG_NOSIGNAL);
    if (N > 0) {
      Done += static_cast<size_t>(N);
      continue;
    }
    if (N < 0 && errno == EINTR)
      continue;
    if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && PollUntil(Socket.Handle, POLLOUT, Deadline) > 0)
      continue;
    return -1;
  }
  return static_cast<int32_t>(Done);
}

int32_t SocketWait(TSocket& Socket, int32_t TimeoutMs) {
  if (Socket.Closed || Socket.Handle < 0)
    return -1;
  const int Events = PollUntil(Socket.Handle, POLLIN, DeadlineIn(TimeoutMs));
  if (Events < 0)
    return -1;
  return Events == 0 ? 0 : 1; // a close, a reset or an error shows in the next receive
}

int32_t SocketRecv(TSocket& Socket, char* Buffer, int32_t Size) {
  if (Socket.Closed || Socket.Handle < 0 || Size <= 0)
    return -1;
  for (;;) {
    const ssize_t N = ::recv(Socket.Handle, Buffer, static_cast<size_t>(Size), 0);
    if (N < 0 && errno == EINTR)
      continue;
    return N < 0 ? -1 : static_cast<int32_t>(N);
  }
}
