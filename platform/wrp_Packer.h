// wrp_Packer: the game's data files from the password-protected archive
// "data.pak" (called "data.zip" while the game runs), or from loose files.
#pragma once

#include <string>

// Opens the archive: runs once before the game's start-up.
void OpenArchive();
// The path to open for a data file name written with "/": the loose file when
// it exists, else a copy extracted into "sys".
std::string ResolvePath(const std::string& FileName);
void DeleteLastExtracted();
// Removes the extracted copies and "sys" and gives the archive its resting name.
void CloseArchive();

// The entries' password: the build's default unless WYRD_ARCHIVE_PASSWORD is set.
std::string ArchivePassword();
