#include "server/srv_Options.h"

#include <charconv>

#ifndef WYRD_SCORED_DEFAULT_KEY
#define WYRD_SCORED_DEFAULT_KEY "5e0c7a91f3d24b68a0e1c9d7342f6b85"
#endif

const char* const DefaultScoreKey = WYRD_SCORED_DEFAULT_KEY;

namespace {

enum TKind { kiText, kiPort, kiCount };

struct TOptionDef {
  const char* Option;
  const char* Env;
  TKind Kind;
  const char* Help;
};

const TOptionDef Defs[] = {
    {"--listen", "WYRD_SCORED_LISTEN", kiText, "address to listen on (default 127.0.0.1; 0.0.0.0 or :: for all)"},
    {"--port", "WYRD_SCORED_PORT", kiPort, "TCP port (default 80, the port the game uses; 0 picks a free one)"},
    {"--path", "WYRD_SCORED_PATH", kiText, "request path, as written in server.dat (default /scores)"},
    {"--db", "WYRD_SCORED_DB", kiText,
     "SQLite database file (default wyrd-scored.db), or a PostgreSQL URL postgresql://user@host:port/dbname"},
    {"--key", "WYRD_SCORED_KEY", kiText, "key the game sends with every request (default: the game's built-in key)"},
    {"--adds-per-minute", "WYRD_SCORED_ADDS_PER_MINUTE", kiCount,
     "adds accepted per client address in any minute (default 20; 0: no limit)"},
};

bool ReadNumber(const std::string& Text, int32_t Max, int32_t& Value) {
  const char* End = Text.data() + Text.size();
  auto [P, Ec] = std::from_chars(Text.data(), End, Value);
  return !Text.empty() && Ec == std::errc() && P == End && Value >= 0 && Value <= Max;
}

bool Apply(TOptions& O, const TOptionDef& D, const std::string& Value, std::string& Error) {
  const std::string Opt = D.Option;
  if (D.Kind == kiPort && !ReadNumber(Value, 65535, O.Port)) {
    Error = Opt + ": not a port number (0..65535)";
    return false;
  }
  if (D.Kind == kiCount && !ReadNumber(Value, 1000000000, O.AddsPerMinute)) {
    Error = Opt + ": not a whole number (0..1000000000)";
    return false;
  }
  if (D.Kind != kiText)
    return true;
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
  else if (Opt == "--path") {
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
  O = TOptions();
  O.Key = DefaultScoreKey;
  for (const TOptionDef& D : Defs)
    if (const char* V = GetEnv(D.Env); V && !Apply(O, D, V, Error)) {
      Error = std::string(D.Env) + " (from the environment): " + Error.substr(Error.find(':') + 2);
      return TOptionsResult::orError;
    }
  for (size_t I = 0; I < Args.size(); ++I) {
    const std::string& A = Args[I];
    if (A == "--help" || A == "-h")
      return TOptionsResult::orHelp;
    const TOptionDef* Found = nullptr;
    std::string Value;
    bool HasValue = false;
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
    if (!HasValue) {
      if (I + 1 >= Args.size()) {
        Error = std::string(Found->Option) + ": missing value";
        return TOptionsResult::orError;
      }
      Value = Args[++I];
    }
    if (!Apply(O, *Found, Value, Error))
      return TOptionsResult::orError;
  }
  return TOptionsResult::orRun;
}

std::string OptionsHelp() {
  std::string H = "Usage: wyrd-scored [OPTION VALUE]...\n"
                  "Score server for the game's internet tables. Answers GET PATH?mode=download|add|health.\n\n";
  for (const TOptionDef& D : Defs) {
    std::string Left = std::string("  ") + D.Option + (D.Kind == kiText ? " TEXT" : " N");
    Left.resize(28, ' ');
    H += Left + D.Help + "\n" + std::string(28, ' ') + "environment: " + D.Env + "\n";
  }
  H += "  --help                    this text\n\n"
       "One access-log line per request goes to standard output (never the key); messages go to\n"
       "standard error. SIGTERM or SIGINT stops after the requests in flight.\n"
       "Exit codes: 0 stopped on a signal, 64 bad option, 69 cannot listen, 74 cannot open the store.\n";
  return H;
}
