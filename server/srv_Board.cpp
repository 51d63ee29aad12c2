/*
 * Turns the score tables into one self-contained HTML page, and reads level names from the
 * catalogue's sectioned text. ParseLevelNames walks the text line by line, tracking the current
 * "[Level N]" section, and BuildBoard looks each table's level up by index, falling back to "level
 * N". Every text taken from entries, names or the path goes through Escape before it reaches the
 * page, and the inline Style means the page needs no other file.
 */
#include "server/srv_Board.h"

#include "server/srv_Verifier.h"

#include <fstream>
#include <sstream>

namespace {

// Strips spaces, tabs and carriage returns from both ends. A line of only those gives "", so
// find_last_not_of below always finds a character.
std::string Trim(const std::string& S) {
  const size_t First = S.find_first_not_of(" \t\r");
  if (First == std::string::npos)
    return "";
  return S.substr(First, S.find_last_not_of(" \t\r") - First + 1);
}

// Escapes the four characters that matter in HTML text and attribute values, and drops every other
// byte outside printable ASCII. Control characters and the bytes of multi-byte UTF-8 characters
// therefore never reach the page.
std::string Escape(const std::string& S) {
  std::string Out;
  for (char C : S) {
    switch (C) {
    case '&': Out += "&amp;"; break;
    case '<': Out += "&lt;"; break;
    case '>': Out += "&gt;"; break;
    case '"': Out += "&quot;"; break;
    default:
      if (static_cast<unsigned char>(C) >= 32 && static_cast<unsigned char>(C) < 127)
        Out += C;
    }
  }
  return Out;
}

// Indexed by TGameType::Mode; index 1 is the mode whose results BuildBoard shows as a time.
const char* const ModeNames[] = {"ARCADE", "SURVIVAL", "TIME ATTACK"};

const char* const Style = R"(<style>
body{font-family:sans-serif;margin:0 auto;padding:0 8px;max-width:48em;background:#15121c;color:#eee}
h1{font-size:1.4em}h2{font-size:1.1em;margin:1.4em 0 .3em;color:#f90}
table{border-collapse:collapse;width:100%}th,td{padding:4px 6px;text-align:left;border-bottom:1px solid #333}
.n{text-align:right}.ok{color:#7d7;white-space:nowrap}.no{color:#888}a{color:#9cf}
@media (max-width:30em){.date{display:none}}
</style>)";

} // namespace

bool ReadLevelNames(const std::string& FileName, TLevelNames& Names) {
  std::ifstream In(FileName, std::ios::binary);
  if (!In)
    return false;
  std::ostringstream Text;
  Text << In.rdbuf();
  Names = ParseLevelNames(Text.str());
  return true;
}

TLevelNames ParseLevelNames(const std::string& Text) {
  TLevelNames Names;
  std::istringstream In(Text);
  // -1 means outside any level section; every "[" line resets it, so keys of other sections are
  // skipped.
  int32_t Level = -1;
  for (std::string Line; std::getline(In, Line);) {
    Line = Trim(Line);
    if (Line.starts_with("[")) {
      Level = -1;
      if (Line.starts_with("[Level ") && Line.ends_with("]")) {
        // Drops the seven characters of "[Level " and the closing bracket: "[Level 12]" has size
        // 10 and gives substr(7, 2), "12". Allowing at most two digits keeps stoi from
        // overflowing, and the LevelCount check below rejects the rest.
        const std::string Number = Line.substr(7, Line.size() - 8);
        if (!Number.empty() && Number.size() <= 2 && Number.find_first_not_of("0123456789") == std::string::npos)
          Level = std::stoi(Number);
      }
      continue;
    }
    const size_t Eq = Line.find('=');
    if (Level < 0 || Level >= LevelCount || Eq == std::string::npos || Trim(Line.substr(0, Eq)) != "Name")
      continue;
    // Grows the vector only as far as the highest named level, leaving unnamed levels empty; a
    // later Name in the same section overwrites the earlier one.
    if (Names.size() <= static_cast<size_t>(Level))
      Names.resize(static_cast<size_t>(Level) + 1);
    Names[static_cast<size_t>(Level)] = Trim(Line.substr(Eq + 1));
  }
  return Names;
}

std::string BuildBoard(const std::vector<std::pair<TGameType, std::vector<TScoreLine>>>& Tables,
                       const TLevelNames& Names, const std::string& Path, bool VerifiedOnly) {
  std::string H = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                  "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                  "<title>Wyrdhollow internet tables</title>" +
                  std::string(Style) + "</head><body>\n<h1>Wyrdhollow internet tables</h1>\n<p>";
  H += VerifiedOnly ? "Only results whose recorded round the game played again and confirmed are listed."
                    : "&#10003; marks a result whose recorded round the game played again and confirmed.";
  H += "</p>\n";
  if (Tables.empty())
    H += "<p>No results yet.</p>\n";
  for (const auto& [G, Table] : Tables) {
    const size_t L = static_cast<size_t>(G.Level);
    // A missing or empty name falls back to the index, so level 3 without a name shows as "level
    // 3".
    const std::string Level = L < Names.size() && !Names[L].empty() ? Escape(Names[L]) : "level " + std::to_string(L);
    H += "<h2>" + std::string(ModeNames[G.Mode]) + " &middot; " + Level + "</h2>\n<table>\n<tr><th>#</th><th>Name</th>"
         "<th class=\"n\">" + (G.Mode == 1 ? "Time" : "Score") +
         "</th><th class=\"date\">Date</th><th>Verified</th><th>Round</th></tr>\n";
    for (size_t I = 0; I < Table.size(); ++I) {
      const TScoreLine& E = Table[I];
      const std::string Place = std::to_string(I + 1);
      // Mode 1's results are formatted as a time. The date column takes the first ten characters
      // of AddedAt, or the whole value when it is shorter.
      H += "<tr><td>" + Place + "</td><td>" + Escape(E.Name) + "</td><td class=\"n\">" +
           (G.Mode == 1 ? FormatGameTime(E.Score) : std::to_string(E.Score)) + "</td><td class=\"date\">" +
           Escape(E.AddedAt.substr(0, 10)) + "</td><td>" +
           (E.Verified ? "<span class=\"ok\" title=\"verified\">&#10003; verified</span>"
                       : "<span class=\"no\">not verified</span>") +
           "</td><td>";
      // The link carries the 1-based place, the same number shown in the first column; the &
      // between parameters is written as &amp; inside the attribute.
      if (E.HasRecording)
        H += "<a href=\"" + Escape(Path) + "?mode=fetch&amp;gametype=" + GameTypeText(G) + "&amp;place=" + Place +
             "\">recording</a>";
      H += "</td></tr>\n";
    }
    H += "</table>\n";
  }
  return H + "</body></html>\n";
}
