// srv_Options: the score server's settings from its command line, each also
// readable from an environment variable (the option wins).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The user the Debian package makes for the verifier.
constexpr const char* DefaultVerifierUser = "wyrd-verify";

struct TOptions {
  std::string Listen = "127.0.0.1";
  int32_t Port = 80; // 0: any free port, printed at start
  std::string Path = "/scores";
  std::string Db = "wyrd-scored.db";
  std::string Key;            // defaults to the game's built-in key
  int32_t AddsPerMinute = 20; // per client address, recordings included; 0: no limit
  int32_t FetchesPerMinute = 60; // board pages and recordings fetched, per client address; 0: no limit
  bool VerifiedOnly = false;     // tables list verified entries only
  std::string Verifier;          // the game program; empty: recordings are kept but not verified
  std::string VerifierData;      // its data.pak
  std::string VerifierUser = DefaultVerifierUser; // whom the verifier runs as when the server runs as root
  int32_t VerifyWorkers = 0;     // 0: the cores less one, at least 1
  double VerifyCpuPerMinute = 6; // processor seconds a playback may use per minute of the round claimed, after 10 s
  std::string Levels;            // the level catalogue, for level names on the board
  int32_t ConnectionsPerAddress = 16; // open connections per client address (IPv6: per /64); 0: no cap
  std::vector<std::string> TrustedProxies; // addresses or prefixes ("10.0.0.0/8") whose X-Forwarded-For is believed
};

enum class TOptionsResult { orRun, orHelp, orError };

// Reads Args (without the program name) over the environment given by
// GetEnv (null for an unset variable). On orError, Error says what was wrong.
TOptionsResult ParseOptions(const std::vector<std::string>& Args, const std::function<const char*(const char*)>& GetEnv,
                            TOptions& Options, std::string& Error);

std::string OptionsHelp();

// The key the game sends unless its build or environment says otherwise.
extern const char* const DefaultScoreKey;
