/*
 * Gives each test a private temporary working folder, reads and writes files byte for byte, and
 * runs the game to its end inside a test by turning the game's exit into a C++ exception. SetUp
 * creates the folder and makes it current; TearDown must return to the previous folder before
 * deleting it. RunGameToEnd installs the throwing exit handler first, so the game's exit unwinds
 * to its catch and hands back the code.
 */
#include "tests/TestSupport.h"

#include "game/unt_Game.h"
#include "platform/wrp_System.h"

#include <fstream>
#include <sstream>
#include <stdlib.h>

void TempDirTest::SetUp() {
  OldDir = std::filesystem::current_path();
  std::string Pattern = (std::filesystem::temp_directory_path() / "wyrd-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX of Pattern's own buffer, so Dir receives the created name; on
  // failure ASSERT_NE returns before the working folder changes.
  ASSERT_NE(mkdtemp(Pattern.data()), nullptr);
  Dir = Pattern;
  std::filesystem::current_path(Dir);
}

void TempDirTest::TearDown() {
  // Leaves the folder before deleting it; removal errors land in Ec, so teardown never throws.
  std::filesystem::current_path(OldDir);
  std::error_code Ec;
  std::filesystem::remove_all(Dir, Ec);
}

void WriteFile(const std::string& Name, const std::string& Bytes) {
  std::ofstream Out(Name, std::ios::binary | std::ios::trunc);
  Out << Bytes;
}

std::string ReadFile(const std::string& Name) {
  std::ifstream In(Name, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

std::vector<std::string> ReadLines(const std::string& Name) {
  const std::string Text = ReadFile(Name);
  std::vector<std::string> Lines;
  size_t Start = 0;
  // "a\r\nb" gives "a", then Start is 3 and the remaining "b" is added after the loop; a trailing
  // CR LF adds no empty last line.
  for (size_t End; (End = Text.find("\r\n", Start)) != std::string::npos; Start = End + 2)
    Lines.push_back(Text.substr(Start, End - Start));
  if (Start < Text.size())
    Lines.push_back(Text.substr(Start));
  return Lines;
}

namespace {

// Without a display SDL would quietly pick an off-screen driver: every test
// program starts on the dummy drivers unless its environment names others
// (the OpenGL tests run with the x11 driver under their own Xvfb).
const bool DriversChosen = [] {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  return true;
}();

void ThrowProgramEnded(int32_t Code) { throw TProgramEnded{Code}; }
} // namespace

void CatchProgramEnd() { SysSetExitHandler(ThrowProgramEnded); }

std::string WindowedCfg(const std::string& Graphics, const std::string& Sounds, bool Smoothing) {
  return std::string("header\r\nFULLSCREEN = 0\r\nSMOOTHING =  ") + (Smoothing ? "1" : "0") +
         "\r\nMIST =       0\r\nSCREENRESX = 320\r\nSCREENRESY = 240\r\nGRAPHICS =   " + Graphics +
         "\r\nSOUNDS =     " + Sounds + "\r\nIPHIGHSC =   DIS\r\nTIMEOUT  =   DISAB\r\nfooter\r\n";
}

int32_t RunGameToEnd(const std::filesystem::path& Dir) {
  CatchProgramEnd();
  try {
    StartModules((Dir / "wyrdhollow").string());
    Initialise();
    SetGameState(gsTeam);
    MainLoop();
    Shutdown();
  } catch (const TProgramEnded& E) {
    return E.Code;
  }
  // Reached only when Shutdown returns without the exit handler having run.
  ADD_FAILURE() << "the game did not end";
  return -1;
}

// Leaks inside system libraries that the tests cannot release.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libSDL\n"
         "leak:libSDL2\n"
         "leak:libGLX\n"
         "leak:libGL\n"
         "leak:libfontconfig\n"
         "leak:libdbus\n";
}
