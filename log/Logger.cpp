/*
 * Writes the game's status log. StartLog builds one global TLogger, which creates or empties a log
 * file beside the program, and writes a start line; StopLog writes a closing line and destroys the
 * logger, which closes the file. Each LogStatus line takes its time of day from a replaceable
 * clock function, and without an open file it writes nothing.
 */
#include "log/Logger.h"

#include <ctime>

std::unique_ptr<TLogger> AppLog;

namespace {

std::tm SystemTimeOfDay() {
  const std::time_t Now = std::time(nullptr);
  std::tm Local{};
  // localtime_r fills the caller's own struct instead of a shared static one.
  localtime_r(&Now, &Local);
  return Local;
}

TLogClock LogClock = SystemTimeOfDay;

} // namespace

void SetLogClock(TLogClock Clock) { LogClock = Clock ? Clock : SystemTimeOfDay; }

std::string LogNameFor(const std::string& ProgramName) {
  // Example: game.exe gives game.log, a.b.c gives a.b.log and .hidden gives .hidden.log.
  const size_t Dot = ProgramName.rfind('.');
  // A leading dot names a hidden file, not an extension.
  if (Dot == std::string::npos || Dot == 0)
    return ProgramName + ".log";
  return ProgramName.substr(0, Dot) + ".log";
}

TLogger::TLogger(const std::string& ProgramPath) {
  const size_t Slash = ProgramPath.rfind('/');
  // bin/game.exe splits into bin/ and game.exe and logs to bin/game.log; a path with no slash logs
  // to the current directory.
  ProgramDir = Slash == std::string::npos ? std::string() : ProgramPath.substr(0, Slash + 1);
  ProgramName = Slash == std::string::npos ? ProgramPath : ProgramPath.substr(Slash + 1);
  LogFileName = ProgramDir + LogNameFor(ProgramName);
  // Mode "wb" empties an existing log; on failure File stays null and every LogStatus returns at
  // once.
  File = std::fopen(LogFileName.c_str(), "wb");
  if (!File)
    std::fprintf(stderr, "Wyrdhollow: cannot create the log file %s; running without a log\n", LogFileName.c_str());
}

TLogger::~TLogger() {
  if (File)
    std::fclose(File);
}

void TLogger::LogStatus(const std::string& Message, const std::string& Place) {
  if (!File)
    return;
  const std::tm Local = LogClock();
  char Time[16];
  std::strftime(Time, sizeof Time, "%H:%M:%S", &Local);
  const std::string Line = "STATUS INFO : @ " + std::string(Time) + " MSG : " + Message + " IN : " + Place + "\r\n";
  // One write per line and no buffering inside the program.
  std::fwrite(Line.data(), 1, Line.size(), File);
  std::fflush(File);
}

void StartLog(const std::string& ProgramPath) {
  AppLog = std::make_unique<TLogger>(ProgramPath);
  AppLog->LogStatus("Starting Application", "Initialization");
}

void StopLog() {
  if (!AppLog)
    return;
  AppLog->LogStatus("Terminating Application", "Finalization");
  AppLog.reset();
}
