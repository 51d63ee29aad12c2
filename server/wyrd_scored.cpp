// wyrd-scored: the score server players can host.
#include "server/srv_Board.h"
#include "server/srv_Http.h"
#include "server/srv_Options.h"
#include "server/srv_Store.h"
#include "server/srv_Verifier.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  TOptions Options;
  std::string Error;
  // ParseOptions gets the arguments without the program name, plus a getenv lookup it can use to
  // read option values from the environment.
  const TOptionsResult R =
      ParseOptions(std::vector<std::string>(argv + 1, argv + argc), [](const char* Name) { return std::getenv(Name); },
                   Options, Error);
  if (R == TOptionsResult::orHelp) {
    std::fputs(OptionsHelp().c_str(), stdout);
    return ExitOk;
  }
  if (R == TOptionsResult::orError) {
    std::fprintf(stderr, "wyrd-scored: %s\n", Error.c_str());
    return ExitUsage;
  }
  TLevelNames Levels;
  // An empty --levels means no level-name file is read, and Levels is passed to RunServer empty.
  if (!Options.Levels.empty() && !ReadLevelNames(Options.Levels, Levels)) {
    std::fprintf(stderr, "wyrd-scored: --levels %s: cannot be read\n", Options.Levels.c_str());
    return ExitUsage;
  }
  // Checked before the store opens: a verifier that cannot run is a
  // configuration to mend, not something to find out at the first upload.
  TVerifierSetup Verifier;
  if (!Options.Verifier.empty()) {
    std::vector<std::string> Notes;
    if (!PrepareVerifier(Options, Verifier, Error, Notes)) {
      std::fprintf(stderr, "wyrd-scored: %s\n", Error.c_str());
      return ExitConfig;
    }
    for (const std::string& N : Notes)
      std::fprintf(stderr, "wyrd-scored: %s\n", N.c_str());
  }
  std::unique_ptr<TScoreStore> Store = OpenStore(Options.Db, Error);
  if (!Store) {
    std::fprintf(stderr, "wyrd-scored: cannot open the score store: %s\n", Error.c_str());
    return ExitIoError;
  }
  // Any "://" in --db marks a PostgreSQL URL; anything else is a SQLite file path. For example
  // "scores.db" gives the label "SQLite scores.db".
  const bool Pg = Options.Db.find("://") != std::string::npos;
  // The verifier goes to RunServer only when --verifier was given, so nullptr means no
  // verification. RunServer's result is the exit code.
  return RunServer(Options, *Store, Pg ? "PostgreSQL" : "SQLite " + Options.Db,
                   Options.Verifier.empty() ? nullptr : &Verifier, Levels);
}
