// srv_Board: the tables as one plain web page, readable without scripts and
// on a phone, and the level names it shows from the game's level catalogue.
#pragma once

#include "server/srv_Protocol.h"

#include <string>
#include <utility>
#include <vector>

using TLevelNames = std::vector<std::string>; // by level index; empty where unknown

// The names of "[Level N]" sections ("Name = GRAVEYARD") of a level
// catalogue's text; N from 0 to 31, anything else passed over.
TLevelNames ParseLevelNames(const std::string& Text);
// The same from a file; false when it cannot be read.
bool ReadLevelNames(const std::string& FileName, TLevelNames& Names);

// The page: every table given, its best ten with name, result (SURVIVAL as
// a time), date, the verified mark and a link to the recording at Path.
std::string BuildBoard(const std::vector<std::pair<TGameType, std::vector<TScoreLine>>>& Tables,
                       const TLevelNames& Names, const std::string& Path, bool VerifiedOnly);
