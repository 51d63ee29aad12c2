/*
 * Turns the command line and the environment into a TOptions. ParseOptions resets the options,
 * puts in the built-in key, applies each set variable of Defs in table order, then each argument,
 * all through Apply. A later option therefore replaces an environment value, except for the
 * trusted-proxy list, which both add to. Defs is the one table behind parsing, the variable names
 * and OptionsHelp's text. A new option needs its row there and a branch in Apply for its Kind. The
 * first refused value stops parsing with orError and a message naming the option or the variable.
 */
#include "server/srv_Options.h"

#include <arpa/inet.h>
#include <algorithm>
#include <charconv>
#include <cstdlib>

#ifndef WYRD_SCORED_DEFAULT_KEY
// Used unless the build defines its own; ParseOptions puts it in O.Key before the environment or
// --key can replace it.
#define WYRD_SCORED_DEFAULT_KEY "5e0c7a91f3d24b68a0e1c9d7342f6b85"
#endif

const char* const DefaultScoreKey = WYRD_SCORED_DEFAULT_KEY;

namespace {

// How Apply reads a value: kiPort 0..65535, kiCount a bounded whole number, kiFlag 1 or 0, kiRate
// decimal seconds, kiList comma-separated proxy addresses or prefixes, kiText any non-empty text.
enum TKind { kiText, kiPort, kiCount, kiFlag, kiRate, kiList };

struct TOptionDef {
  const char* Option;
  const char* Env;
  TKind Kind;
  const char* Help;
};

// Kind picks the parsing in Apply, and Apply then picks the TOptions field by comparing the Option
// string, so renaming an option here needs the same string changed there.
const TOptionDef Defs[] = {
    {"--listen", "WYRD_SCORED_LISTEN", kiText, "address to listen on (default 127.0.0.1; 0.0.0.0 or :: for all)"},
    {"--port", "WYRD_SCORED_PORT", kiPort, "TCP port (default 80, the port the game uses; 0 picks a free one)"},
    {"--path", "WYRD_SCORED_PATH", kiText, "request path, as written in server.dat (default /scores)"},
    {"--db", "WYRD_SCORED_DB", kiText,
     "SQLite database file (default wyrd-scored.db), or a PostgreSQL URL postgresql://user@host:port/dbname"},
    {"--key", "WYRD_SCORED_KEY", kiText, "key the game sends with every request (default: the game's built-in key)"},
    {"--adds-per-minute", "WYRD_SCORED_ADDS_PER_MINUTE", kiCount,
     "adds and recordings accepted per client address in any minute (default 20; 0: no limit)"},
    {"--fetches-per-minute", "WYRD_SCORED_FETCHES_PER_MINUTE", kiCount,
     "board pages and recordings served per client address in any minute (default 60; 0: no limit)"},
    {"--verified-only", "WYRD_SCORED_VERIFIED_ONLY", kiFlag,
     "tables list only entries whose recording the game verified (environment: 1)"},
    {"--verifier", "WYRD_SCORED_VERIFIER", kiText,
     "the game program that verifies recordings (without it they are kept, not verified)"},
    {"--verifier-data", "WYRD_SCORED_VERIFIER_DATA", kiText, "the game's data.pak for the verifier"},
    {"--verifier-user", "WYRD_SCORED_VERIFIER_USER", kiText,
     "user the verifier runs as when the server runs as root (default wyrd-verify, else nobody)"},
    {"--verify-workers", "WYRD_SCORED_VERIFY_WORKERS", kiCount,
     "recordings verified at once, in the background (default: the cores less one, at least 1)"},
    {"--verify-cpu-per-minute", "WYRD_SCORED_VERIFY_CPU_PER_MINUTE", kiRate,
     "processor seconds a playback may use per minute of the round claimed, after 10 s (default 6)"},
    {"--levels", "WYRD_SCORED_LEVELS", kiText, "the game's level catalogue (levels.txt), for level names on the board"},
    {"--connections-per-address", "WYRD_SCORED_CONNECTIONS_PER_ADDRESS", kiCount,
     "connections open at once per client address, an IPv6 /64 counted as one (default 16; 0: no cap)"},
    {"--trusted-proxy", "WYRD_SCORED_TRUSTED_PROXIES", kiList,
     "a proxy or load balancer (address or ADDR/BITS) whose X-Forwarded-For names the client; repeatable, or a "
     "comma list (default none: the header is ignored)"},
};

// Whole decimal text only: from_chars must use up every byte, so "12x", " 12" and "" are refused,
// and "-1" parses but fails the Value >= 0 test.
bool ReadNumber(const std::string& Text, int32_t Max, int32_t& Value) {
  const char* End = Text.data() + Text.size();
  auto [P, Ec] = std::from_chars(Text.data(), End, Value);
  return !Text.empty() && Ec == std::errc() && P == End && Value >= 0 && Value <= Max;
}

// An address or a prefix of one, IPv4 or IPv6.
bool ProxyAddress(const std::string& Text) {
  std::string Addr = Text;
  int Max = 128;
  if (const size_t Slash = Text.find('/'); Slash != std::string::npos) {
    Addr = Text.substr(0, Slash);
    int32_t Bits = 0;
    if (!ReadNumber(Text.substr(Slash + 1), 128, Bits))
      return false;
    Max = Bits;
  }
  // Sized for an IPv6 address; the parsed bytes are thrown away, only whether inet_pton accepts
  // the text matters.
  unsigned char Buf[16];
  if (inet_pton(AF_INET, Addr.c_str(), Buf) == 1)
    return Max <= 128 && (Text.find('/') == std::string::npos || Max <= 32);
  return inet_pton(AF_INET6, Addr.c_str(), Buf) == 1;
}

// On refusal Error starts with the option name and ": ", which ParseOptions relies on when it
// rewrites the message for an environment variable. kiPort passes the later Kind tests and returns
// true at the kiText check.
bool Apply(TOptions& O, const TOptionDef& D, const std::string& Value, std::string& Error) {
  const std::string Opt = D.Option;
  if (D.Kind == kiPort && !ReadNumber(Value, 65535, O.Port)) {
    Error = Opt + ": not a port number (0..65535)";
    return false;
  }
  // The field is chosen by option name, with --verify-workers as the remaining kiCount; it must be
  // 1..256, while the others take 0 (no limit) up to 1000000000.
  if (D.Kind == kiCount) {
    int32_t& Target = Opt == "--adds-per-minute"           ? O.AddsPerMinute
                      : Opt == "--fetches-per-minute"      ? O.FetchesPerMinute
                      : Opt == "--connections-per-address" ? O.ConnectionsPerAddress
                                                           : O.VerifyWorkers;
    const int32_t Max = Opt == "--verify-workers" ? 256 : 1000000000;
    if (!ReadNumber(Value, Max, Target) || (Opt == "--verify-workers" && Target == 0)) {
      Error = Opt + ": not a whole number (" + (Opt == "--verify-workers" ? "1" : "0") + ".." + std::to_string(Max) +
              ")";
      return false;
    }
  }
  // "6" gives 6 and "1e3" gives 1000, while "6s" fails on End. The negated comparison also refuses
  // NaN, since any comparison with NaN is false.
  if (D.Kind == kiRate) {
    char* End = nullptr;
    O.VerifyCpuPerMinute = std::strtod(Value.c_str(), &End);
    if (Value.empty() || *End != '\0' || !(O.VerifyCpuPerMinute >= 0) || O.VerifyCpuPerMinute > 1000) {
      Error = Opt + ": a number of seconds from 0 to 1000";
      return false;
    }
    return true;
  }
  if (D.Kind == kiList) {
    // Each use adds; the environment's list comes first.
    for (size_t From = 0; From <= Value.size();) {
      const size_t Comma = std::min(Value.find(',', From), Value.size());
      std::string Item = Value.substr(From, Comma - From);
      Item.erase(0, Item.find_first_not_of(' '));
      Item.erase(Item.find_last_not_of(' ') + 1);
      if (!ProxyAddress(Item)) {
        Error = Opt + ": not an address or ADDR/BITS: \"" + Item + "\"";
        return false;
      }
      O.TrustedProxies.push_back(Item);
      From = Comma + 1;
    }
    return true;
  }
  // Reached from the command line only with an explicit "=value"; a bare flag arrives here as "1".
  if (D.Kind == kiFlag) {
    if (Value != "1" && Value != "0") {
      Error = Opt + ": 1 or 0";
      return false;
    }
    O.VerifiedOnly = Value == "1";
    return true;
  }
  if (D.Kind != kiText)
    return true;
  // Every kiText option refuses empty text, which also makes Value[0] below a valid read for
  // --path.
  if (Value.empty()) {
    Error = Opt + ": empty value";
    return false;
  }
  if (Opt == "--listen")
    O.Listen = Value;
  else if (Opt == "--db")
    O.Db = Value;
  else if (Opt == "--key")
    O.Key = Value;
  else if (Opt == "--verifier")
    O.Verifier = Value;
  else if (Opt == "--verifier-data")
    O.VerifierData = Value;
  else if (Opt == "--verifier-user")
    O.VerifierUser = Value;
  else if (Opt == "--levels")
    O.Levels = Value;
  else if (Opt == "--path") {
    // "/scores" passes; "scores", "/a?b" and "/a b" are refused.
    if (Value[0] != '/' || Value.find_first_of("?# ") != std::string::npos) {
      Error = Opt + ": must start with / and hold no ?, # or space";
      return false;
    }
    O.Path = Value;
  }
  return true;
}

} // namespace

TOptionsResult ParseOptions(const std::vector<std::string>& Args, const std::function<const char*(const char*)>& GetEnv,
                            TOptions& O, std::string& Error) {
  // Each call starts from the defaults, so nothing from an earlier parse is carried over.
  O = TOptions();
  O.Key = DefaultScoreKey;
  for (const TOptionDef& D : Defs)
    if (const char* V = GetEnv(D.Env); V && !Apply(O, D, V, Error)) {
      Error = std::string(D.Env) + " (from the environment): " + Error.substr(Error.find(':') + 2);
      return TOptionsResult::orError;
    }
  for (size_t I = 0; I < Args.size(); ++I) {
    const std::string& A = Args[I];
    // Returns at once, so arguments after it are not read, though a refusal before it still ends
    // with orError.
    if (A == "--help" || A == "-h")
      return TOptionsResult::orHelp;
    const TOptionDef* Found = nullptr;
    std::string Value;
    bool HasValue = false;
    // Every row is tried: "--port" matches exactly and "--port=8080" by its "=" prefix.
    // "--verifier-data" does not start with "--verifier=", so it never matches the shorter option.
    for (const TOptionDef& D : Defs) {
      const std::string Opt = D.Option;
      if (A == Opt) {
        Found = &D;
      } else if (A.starts_with(Opt + "=")) {
        Found = &D;
        Value = A.substr(Opt.size() + 1);
        HasValue = true;
      }
    }
    if (!Found) {
      Error = "unknown option " + A + " (see --help)";
      return TOptionsResult::orError;
    }
    // Any other option takes the next argument as its value, even one starting with "--", so "--db
    // --port" sets the database to "--port".
    if (!HasValue && Found->Kind == kiFlag) {
      Value = "1";
    } else if (!HasValue) {
      if (I + 1 >= Args.size()) {
        Error = std::string(Found->Option) + ": missing value";
        return TOptionsResult::orError;
      }
      Value = Args[++I];
    }
    if (!Apply(O, *Found, Value, Error))
      return TOptionsResult::orError;
  }
  // Checked once after all sources are read: both verifier settings or neither, wherever each came
  // from.
  if (O.Verifier.empty() != O.VerifierData.empty()) {
    Error = "--verifier and --verifier-data go together";
    return TOptionsResult::orError;
  }
  return TOptionsResult::orRun;
}

std::string OptionsHelp() {
  std::string H = "Usage: wyrd-scored [OPTION VALUE]...\n"
                  "Score server for the game's internet tables. Answers GET PATH?mode=download|add|health|fetch|board,\n"
                  "POST PATH?mode=replay (a recorded round behind an add), and GET / (the board page).\n\n";
  for (const TOptionDef& D : Defs) {
    // Pads the option and its value word to column 28 so each help text lines up with the
    // "environment:" line, which is indented by the same 28 spaces.
    std::string Left = std::string("  ") + D.Option + (D.Kind == kiText ? " TEXT" : D.Kind == kiFlag ? "" : D.Kind == kiRate ? " S" : D.Kind == kiList ? " ADDR" : " N");
    Left.resize(28, ' ');
    H += Left + D.Help + "\n" + std::string(28, ' ') + "environment: " + D.Env + "\n";
  }
  H += "  --help                    this text\n\n"
       "One access-log line per request goes to standard output (never the key); messages go to\n"
       "standard error. SIGTERM or SIGINT stops after the requests in flight.\n"
       "Exit codes: 0 stopped on a signal, 64 bad option, 69 cannot listen, 74 cannot open the store,\n"
       "78 the verifier cannot run as configured.\n";
  return H;
}
