// wrp_Packer: the game's data files from the password-protected archive
// "data.pak" (called "data.zip" while the game runs), or from loose files.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// "data.zip" existed when the archive was opened.
extern bool ArchiveAvailable;
// The copy extracted last ("sys/" and a file name); empty when none is on disk.
extern std::string LastExtracted;

// The game's largest data file is a few MB: anything declaring or inflating to
// more than this is refused, so a hostile archive cannot fill the disk.
constexpr uint64_t MaxEntrySize = 64ull * 1024 * 1024;

// Opens the archive: runs once before the game's start-up.
void OpenArchive();
// The path to open for a data file name written with "/": the loose file when
// it exists, else a copy extracted into "sys". A name the archive cannot give
// (no entry, wrong password, damaged or refused entry) extracts nothing, so the
// caller's open fails.
std::string ResolvePath(const std::string& FileName);
void DeleteLastExtracted();
// The bytes of the copy extracted last, when Path is that copy and the file
// still is the one written: a loader that reads a file whole takes them
// instead of reading the copy back. They stay valid until the next
// ResolvePath or CloseArchive. False for any other path (a loose file, a copy
// deleted or replaced since): the caller opens Path as usual.
bool ExtractedBytes(const std::string& Path, std::span<const uint8_t>& Bytes);
// Called as ResolvePath starts (Done false) and as it returns (Done true),
// with the name asked for: the start-up benchmark times the loading by it.
using TResolveObserver = void (*)(const std::string& FileName, bool Done);
void SetResolveObserver(TResolveObserver Observer);
// Removes the extracted copies and "sys" and gives the archive its resting name.
void CloseArchive();

// The entries' password: the build's default unless WYRD_ARCHIVE_PASSWORD is set.
std::string ArchivePassword();

// An entry name the archive may carry: a relative path with "/" separators
// whose parts are neither empty, "." nor "..", without "\" or NUL, each part
// short enough for a file name. The packer writes only such names and the
// reader extracts only such entries.
bool IsSafeEntryName(const std::string& Name);
