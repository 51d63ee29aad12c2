// wyrd-scored: the score server players can host.
#include "server/srv_Http.h"
#include "server/srv_Options.h"
#include "server/srv_Store.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  TOptions Options;
  std::string Error;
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
  std::unique_ptr<TScoreStore> Store = OpenStore(Options.Db, Error);
  if (!Store) {
    std::fprintf(stderr, "wyrd-scored: cannot open the score store: %s\n", Error.c_str());
    return ExitIoError;
  }
  const bool Pg = Options.Db.find("://") != std::string::npos;
  return RunServer(Options, *Store, Pg ? "PostgreSQL" : "SQLite " + Options.Db);
}
