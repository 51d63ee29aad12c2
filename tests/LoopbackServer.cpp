/*
 * Runs a test HTTP server on a background thread that serves one connection at a time. The
 * constructor binds to loopback on a port the system picks, then starts Run. Run polls the
 * listening socket every 20 ms so that Stop and Deaf are noticed, and passes each accepted
 * connection to Serve. Serve reads until the head and any Content-Length body have arrived,
 * records the bytes under Lock for Requests, and calls the handler; Run closes the socket after
 * the handler returns. The destructor sets Stop and joins the thread before closing the listening
 * socket.
 */
#include "tests/LoopbackServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

TLoopbackServer::TLoopbackServer(THandler Handler) : Handler(std::move(Handler)) {
  ListenFd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in Addr{};
  Addr.sin_family = AF_INET;
  Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Addr.sin_port = 0; // the system picks a free port
  socklen_t Len = sizeof(Addr);
  // On failure a test failure is recorded, no thread starts and Port stays 0. The destructor then
  // has nothing to join.
  if (ListenFd < 0 || bind(ListenFd, reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr)) != 0 ||
      listen(ListenFd, 8) != 0 || getsockname(ListenFd, reinterpret_cast<sockaddr*>(&Addr), &Len) != 0) {
    ADD_FAILURE() << "cannot listen on a loopback port";
    return;
  }
  Port = ntohs(Addr.sin_port);
  Thread = std::thread([this] { Run(); });
}

TLoopbackServer::~TLoopbackServer() {
  Stop = true;
  if (Thread.joinable())
    Thread.join();
  if (ListenFd >= 0)
    close(ListenFd);
}

std::vector<std::string> TLoopbackServer::Requests() {
  std::lock_guard<std::mutex> Guard(Lock);
  return Received;
}

void TLoopbackServer::Run() {
  while (!Stop) {
    // Deaf is checked only here, at the top of the loop, so the connection being served finishes
    // first. After the close, the thread just sleeps until Stop.
    if (Deaf && ListenFd >= 0) {
      close(ListenFd);
      ListenFd = -1;
    }
    if (ListenFd < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    pollfd P{ListenFd, POLLIN, 0};
    if (poll(&P, 1, 20) <= 0)
      continue;
    const int Fd = accept(ListenFd, nullptr, nullptr);
    if (Fd < 0)
      continue;
    ++Accepted;
    // Connections are served one after another, so a second client waits in the backlog of 8 until
    // the handler returns.
    Serve(Fd);
    close(Fd);
  }
}

void TLoopbackServer::Serve(int Fd) {
  std::string Request;
  char Buffer[1024];
  // The request ends at its blank line; a client that sends nothing is given up after a while.
  const auto GiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Unread bytes at the close would turn it into a reset: a body is read too.
  auto Whole = [&Request] {
    // The header is lowercased so that "Content-Length" is found in any letter case. 17 is the
    // length of "\r\ncontent-length:".
    const size_t End = Request.find("\r\n\r\n");
    if (End == std::string::npos)
      return false;
    std::string Head = Request.substr(0, End);
    std::transform(Head.begin(), Head.end(), Head.begin(), [](unsigned char C) { return std::tolower(C); });
    const size_t Length = Head.find("\r\ncontent-length:");
    // With "Content-Length: 5" and 3 body bytes read, 3 >= 5 is false and reading goes on. stoul
    // skips the space after the colon.
    return Length == std::string::npos || Request.size() - End - 4 >= std::stoul(Head.substr(Length + 17));
  };
  while (!Whole() && !Stop && std::chrono::steady_clock::now() < GiveUp) {
    pollfd P{Fd, POLLIN, 0};
    if (poll(&P, 1, 20) <= 0)
      continue;
    const ssize_t Got = recv(Fd, Buffer, sizeof(Buffer), 0);
    // A close or an error ends reading early; the partial request is still recorded and the
    // handler still runs.
    if (Got <= 0)
      break;
    Request.append(Buffer, static_cast<size_t>(Got));
  }
  {
    std::lock_guard<std::mutex> Guard(Lock);
    Received.push_back(Request);
  }
  Handler(*this, Fd);
}

bool TLoopbackServer::SendAll(int Fd, const std::string& Bytes) {
  size_t Sent = 0;
  while (Sent < Bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE.
    const ssize_t N = send(Fd, Bytes.data() + Sent, Bytes.size() - Sent, MSG_NOSIGNAL);
    if (N <= 0)
      return false;
    Sent += static_cast<size_t>(N);
  }
  return true;
}

void TLoopbackServer::WaitForClientClose(int Fd) {
  char Buffer[256];
  while (!Stop) {
    pollfd P{Fd, POLLIN, 0};
    if (poll(&P, 1, 20) <= 0)
      continue;
    if (recv(Fd, Buffer, sizeof(Buffer), 0) <= 0)
      return;
  }
}

TLoopbackServer::THandler TLoopbackServer::Answer(const std::string& Reply, size_t ChunkBytes, int PauseMs) {
  return [Reply, ChunkBytes, PauseMs](TLoopbackServer&, int Fd) {
    // A ChunkBytes of 0 sends the whole reply at once. A 10-byte reply with ChunkBytes 4 goes as
    // 4, 4 and 2 bytes, with a pause before each of the last two pieces.
    const size_t Step = ChunkBytes ? ChunkBytes : Reply.size();
    for (size_t At = 0; At < Reply.size(); At += Step) {
      if (At && PauseMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(PauseMs));
      if (!SendAll(Fd, Reply.substr(At, Step)))
        return;
    }
  };
}

std::string HttpOk(const std::string& Body) { return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n" + Body; }

std::string ScoreTableBody(const std::vector<std::string>& Names, bool Final) {
  std::string Body = "\\Added=Yes\\";
  for (size_t I = 0; I < Names.size(); ++I)
    Body += "Name_" + std::to_string(I + 1) + "=" + Names[I] + "\\Score_" + std::to_string(I + 1) + "=" +
            std::to_string(1000 - I) + "\\";
  return Body + (Final ? "Final\\\\" : "");
}
