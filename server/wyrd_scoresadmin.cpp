// wyrd-scoresadmin: looks after a score server's store, on either store,
// while servers run on it.
#include "server/srv_Listener.h"
#include "server/srv_Store.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// 64 and 74 are the sysexits values for a usage error and an I/O error.
constexpr int ExitOk = 0;
constexpr int ExitNotFound = 1;
constexpr int ExitUsage = 64;
constexpr int ExitIoError = 74;

const char* const Usage =
    "Usage: wyrd-scoresadmin [--db DB] COMMAND\n"
    "Looks after the store of wyrd-scored (the same --db, or WYRD_SCORED_DB; default wyrd-scored.db).\n\n"
    "  list M_L        every entry of a game type, best first: place, id, name, result, date,\n"
    "                  address, verification state (and why refused or unjudged), whether a recording is kept\n"
    "  remove ID       removes an entry and its recording\n"
    "  refuse ADDRESS  adds and recordings from the address are turned away from now on\n"
    "  prune           drops the recordings of entries in neither the best ten nor the best\n"
    "                  verified ten of their table\n\n"
    "Exit codes: 0 done, 1 no such entry, 64 bad command line, 74 the store failed.\n";

// Gives the label printed in the list's state column. Any value not named here prints as
// "unverified".
const char* StateName(TVerifyState S) {
  switch (S) {
  case vsPending: return "pending";
  case vsVerified: return "verified";
  case vsRefused: return "refused";
  // An older format than the playback reads: neither verified nor refused.
  case vsUnjudged: return "unjudged";
  default: return "unverified";
  }
}

// Builds a fetch query and runs it through ParseQuery, so a game type is accepted exactly as that
// parser takes it. An "&" is refused because it would add another parameter to the built query:
// "1&place=2" would otherwise parse.
bool ParseGameType(const std::string& Text, TGameType& G) {
  const TParsed P = ParseQuery("mode=fetch&place=1&gametype=" + Text, "");
  G = P.Request.GameType;
  return P.Status == 200 && Text.find('&') == std::string::npos;
}

// Every store failure ends with exit code 74, after the message is written to stderr.
int Fail(const std::string& Error) {
  std::fprintf(stderr, "wyrd-scoresadmin: %s\n", Error.c_str());
  return ExitIoError;
}

} // namespace

int main(int argc, char** argv) {
  std::vector<std::string> Args(argv + 1, argv + argc);
  const char* Env = std::getenv("WYRD_SCORED_DB");
  // An empty WYRD_SCORED_DB counts as unset and falls back to the default file.
  std::string Db = Env && *Env ? Env : "wyrd-scored.db";
  // --db is recognised only as the first argument, and only when a value follows it.
  if (Args.size() >= 2 && Args[0] == "--db") {
    Db = Args[1];
    Args.erase(Args.begin(), Args.begin() + 2);
  }
  if (!Args.empty() && (Args[0] == "--help" || Args[0] == "-h")) {
    std::fputs(Usage, stdout);
    return ExitOk;
  }
  // Known checks both the command and the argument count: prune takes no argument, and each other
  // command takes exactly one.
  const bool Known = (Args.size() == 2 && (Args[0] == "list" || Args[0] == "remove" || Args[0] == "refuse")) ||
                     (Args.size() == 1 && Args[0] == "prune");
  TGameType G;
  char* End = nullptr;
  // strtoll runs whenever there are two arguments, but Id and End are checked only for remove. The
  // short-circuit on Known keeps Args[0] and End from being read when the arguments are wrong.
  const long long Id = Args.size() == 2 ? std::strtoll(Args[1].c_str(), &End, 10) : 0;
  // For example "remove 12x" fails because End points at 'x', and "remove 0" fails the Id > 0
  // test.
  if (!Known || (Args[0] == "list" && !ParseGameType(Args[1], G)) ||
      (Args[0] == "remove" && (Args[1].empty() || *End != '\0' || Id <= 0)) || (Args[0] == "refuse" && Args[1].empty())) {
    std::fputs(Usage, stderr);
    return ExitUsage;
  }
  std::string Error;
  std::unique_ptr<TScoreStore> Store = OpenStore(Db, Error);
  if (!Store)
    return Fail("cannot open the score store: " + Error);

  if (Args[0] == "list") {
    std::vector<TAdminLine> Lines;
    if (!Store->ListEntries(G, Lines, Error))
      return Fail(Error);
    // The header's widths match the row format below, so the columns line up.
    std::printf("%-5s %-8s %-10s %11s  %-24s %-39s %-10s %s\n", "place", "id", "name", "result", "added (UTC)",
                "address", "state", "recording");
    for (size_t I = 0; I < Lines.size(); ++I) {
      const TAdminLine& L = Lines[I];
      // The place is the 1-based position in ListEntries' order. A non-empty Reason is printed
      // after two spaces, following the recording column.
      std::printf("%-5zu %-8lld %-10s %11d  %-24s %-39s %-10s %s%s%s\n", I + 1, static_cast<long long>(L.Id),
                  L.Name.c_str(), L.Score, L.AddedAt.c_str(), L.Address.empty() ? "-" : L.Address.c_str(),
                  StateName(L.State), L.HasRecording ? "yes" : "no", L.Reason.empty() ? "" : "  ",
                  L.Reason.c_str());
    }
    return ExitOk;
  }
  if (Args[0] == "remove") {
    bool Found = false;
    // A false return means the store failed. A missing id is reported through Found and exits with
    // 1.
    if (!Store->RemoveEntry(Id, Found, Error))
      return Fail(Error);
    if (!Found) {
      std::fprintf(stderr, "wyrd-scoresadmin: no entry %lld\n", Id);
      return ExitNotFound;
    }
    std::printf("removed entry %lld\n", Id);
    return ExitOk;
  }
  if (Args[0] == "refuse") {
    // Kept as the server groups clients: IPv4 whole, IPv6 by its /64, so
    // "2001:db8::1" refuses its whole /64 as the limits count it.
    TAddrPrefix Address;
    if (!ParseAddress(Args[1], false, Address)) {
      std::fprintf(stderr, "wyrd-scoresadmin: %s is not an IPv4 or IPv6 address\n", Args[1].c_str());
      return ExitUsage;
    }
    // The group string is what the store keeps and what is printed, not the address as typed.
    const std::string Group = AddressGroup(Address);
    if (!Store->RefuseAddress(Group, Error))
      return Fail(Error);
    std::printf("refusing %s\n", Group.c_str());
    return ExitOk;
  }
  // Only prune reaches this point: Known admits four commands, and the other three have already
  // returned.
  int64_t Count = 0;
  if (!Store->PruneRecordings(Count, Error))
    return Fail(Error);
  std::printf("dropped %lld recordings\n", static_cast<long long>(Count));
  return ExitOk;
}
