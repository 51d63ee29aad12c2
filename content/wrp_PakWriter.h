// wrp_PakWriter: writes the game's data archive on libzip: every entry under
// the game's relative path, encrypted with the zip format's traditional
// password encryption, so the game's reader (and any zip tool given the
// password) can extract it.
#pragma once

#include <string>
#include <vector>

// One file to pack: its name inside the archive ("data/level/levels.txt") and
// where it is read from.
struct TPakEntry {
  std::string Name;
  std::string Source;
};

// Every regular file under Root/Folder, named by its path relative to Root
// with "/" separators, in name order (so the archive's order does not depend
// on the file system). False with Error set when Folder cannot be read.
bool CollectPakEntries(const std::string& Root, const std::string& Folder, std::vector<TPakEntry>& Entries,
                       std::string& Error);

// Writes Entries into ArchivePath, replacing it only once the whole archive is
// written. Refuses names the game would refuse, files larger than the game
// reads and a name given twice; false with Error set on any failure, with
// ArchivePath left as it was.
bool WritePak(const std::string& ArchivePath, const std::vector<TPakEntry>& Entries, const std::string& Password,
              std::string& Error);
