// srv_Http: the score server's requests on the transport of srv_Listener:
// one path (GET, and POST for recordings), the board page at "/", /metrics,
// one request per connection (the game reads until the server closes), an
// access-log line per request, and a graceful stop on SIGTERM or SIGINT.
#pragma once

#include "server/srv_Board.h"
#include "server/srv_Options.h"
#include "server/srv_Store.h"
#include "server/srv_Verifier.h"

// Exit codes a service manager can tell apart (sysexits values).
constexpr int ExitOk = 0;
constexpr int ExitUsage = 64;
constexpr int ExitUnavailable = 69; // cannot listen
constexpr int ExitSoftware = 70;
constexpr int ExitIoError = 74; // cannot open the store
constexpr int ExitConfig = 78;  // the verifier cannot run as configured

// Serves until a stop signal; returns the process exit code. StoreName is
// what the start-up message says about the store (never a password).
// Verifier, when given, is how recordings are verified in the background.
int RunServer(const TOptions& Options, TScoreStore& Store, const std::string& StoreName,
              const TVerifierSetup* Verifier, const TLevelNames& Levels);
