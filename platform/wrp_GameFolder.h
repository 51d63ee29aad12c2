// wrp_GameFolder: the folder a program keeps its files in, and the lock that
// gives one game at a time that folder. The game renames its archive and
// extracts into "sys" there, so two copies in one folder would pull the files
// from under each other.
#pragma once

#include <string>

// Exit status of a program whose game folder another copy holds (EX_TEMPFAIL).
constexpr int ExitFolderBusy = 75;

// The folder of a program started as Argv0 from StartFolder: Argv0 made
// absolute against StartFolder, or, when Argv0 holds no "/", the first folder
// of PathList (a PATH value; an empty entry is StartFolder) that holds an
// executable file of that name. A symbolic link's own folder, never its
// target's: launchers start the game through links in a folder of the
// player's own. Empty when no folder is found.
std::string ProgramFolder(const std::string& Argv0, const std::string& StartFolder, const std::string& PathList);
// Name made absolute against Folder; an absolute Name is kept.
std::string AbsoluteAgainst(const std::string& Folder, const std::string& Name);
// The current folder; empty when it cannot be read.
std::string CurrentFolder();
// Makes the folder of the program started as Argv0 the current one and gives
// it; with no such folder the current one stays. False, with a message, when
// the folder exists but cannot be entered.
bool EnterProgramFolder(const std::string& Argv0, std::string& Folder, std::string& Error);

enum TFolderLock { flTaken, flBusy, flUnlockable };
// Locks Folder for this process: flBusy while another process holds it. The
// kernel drops the lock when the process ends however it ends. Taking the
// folder this process holds already succeeds; taking another gives up the
// first. flUnlockable when the folder cannot be opened or locked at all (the
// caller goes on without the lock).
TFolderLock LockGameFolder(const std::string& Folder);
void UnlockGameFolder();
// LockGameFolder for a program's entry: on flBusy writes one line on standard
// error, naming Program and the folder, and gives false.
bool ClaimGameFolder(const std::string& Folder, const char* Program);
