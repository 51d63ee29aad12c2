// Helpers shared by the tests: a private working folder per test, file
// helpers, and a way to run the game up to its end inside a test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Each test works in a folder of its own, so parallel test runs never meet.
class TempDirTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  std::filesystem::path Dir;

private:
  std::filesystem::path OldDir;
};

void WriteFile(const std::string& Name, const std::string& Bytes);
std::string ReadFile(const std::string& Name);
std::vector<std::string> ReadLines(const std::string& Name); // split at CR LF

// Thrown by the test exit handler: the game asked to end with Code.
struct TProgramEnded {
  int32_t Code;
};
// Makes SysExit throw TProgramEnded instead of ending the process.
void CatchProgramEnd();

// A "Wyrd.cfg" for a 320 x 240 window with the given renderer ("SFT", "OGL"),
// sound output ("OFF", "DSD", "WMD") and smoothing.
std::string WindowedCfg(const std::string& Graphics, const std::string& Sounds = "OFF", bool Smoothing = false);

// Runs the game in Dir as its main block does (module start-up, Initialise,
// the opening screen, the main loop, Shutdown) on the scripted clock and
// input already installed, and returns the exit code it ended with.
int32_t RunGameToEnd(const std::filesystem::path& Dir);
