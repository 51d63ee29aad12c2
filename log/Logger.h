// Logger: the game's two-line log beside its executable, one status line when
// the program starts and one when it ends. A new run replaces the old log.
#pragma once

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

class TLogger {
public:
  // ProgramPath is the program's own path (command-line argument 0).
  explicit TLogger(const std::string& ProgramPath);
  ~TLogger();
  TLogger(const TLogger&) = delete;
  TLogger& operator=(const TLogger&) = delete;

  // Writes "STATUS INFO : @ <time> MSG : <message> IN : <place>" and CR LF.
  void LogStatus(const std::string& Message, const std::string& Place);

  std::string ProgramName; // with its extension, if it has one
  std::string ProgramDir;  // ends with "/", empty for the current directory
  std::string LogFileName;

private:
  std::FILE* File = nullptr;
};

extern std::unique_ptr<TLogger> AppLog;

// The log file's name for a program file name: its extension replaced by
// ".log", or ".log" appended when it has none.
std::string LogNameFor(const std::string& ProgramName);

// The local time of day each status line carries. Tests give a fixed one
// (an afternoon hour tells a 24-hour clock from a 12-hour one); nullptr
// returns to the system clock.
using TLogClock = std::tm (*)();
void SetLogClock(TLogClock Clock);

// The module's start-up and closing sections.
void StartLog(const std::string& ProgramPath);
void StopLog();
