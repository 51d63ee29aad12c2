// A small TCP server on a free loopback port for the score client's tests:
// it takes each connection's request and answers as the test's handler says.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TLoopbackServer {
public:
  // What to do with one connection once its request (up to the blank line,
  // and the body its Content-Length gives) has arrived; the connection is
  // closed when it returns.
  using THandler = std::function<void(TLoopbackServer& Server, int Fd)>;

  explicit TLoopbackServer(THandler Handler);
  ~TLoopbackServer();

  std::string PortText() const { return std::to_string(Port); }
  // Every request received so far, in order.
  std::vector<std::string> Requests();
  int Connections() const { return Accepted; }
  bool Stopping() const { return Stop; }

  // Handler helpers. Sends all of Bytes; false once the client has gone.
  static bool SendAll(int Fd, const std::string& Bytes);
  // Holds the connection until the client closes it or the server stops.
  void WaitForClientClose(int Fd);
  // Closes the listening socket once the connection being served is done:
  // later connections to the port are refused, as by a server that went away.
  void StopListening() { Deaf = true; }

  // A handler that sends Reply in pieces of ChunkBytes, pausing between them.
  static THandler Answer(const std::string& Reply, size_t ChunkBytes = 0, int PauseMs = 0);

private:
  void Run();
  void Serve(int Fd);

  THandler Handler;
  int ListenFd = -1;
  int Port = 0;
  std::atomic<bool> Stop{false};
  std::atomic<bool> Deaf{false};
  std::atomic<int> Accepted{0};
  std::mutex Lock;
  std::vector<std::string> Received;
  std::thread Thread;
};

// A reply of status 200 carrying Body.
std::string HttpOk(const std::string& Body);
// A score server's table reply: "Added=Yes", then Name_i=<Names[i]> and
// Score_i=<1000 - i> for each name, then the Final marker unless left out.
std::string ScoreTableBody(const std::vector<std::string>& Names, bool Final = true);
