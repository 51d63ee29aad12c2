/*
 * Defines the shell's globals and the helpers that read and change them. The settings file is read
 * by fixed line and column and never written, while progress is read and written as 32 raw bytes.
 * ResetShellGlobals puts every global back to its start value, including CheatChord, which is
 * parsed again. Each turn, AdvanceGameClock fixes ClockStep and GameClock first, and the rate,
 * chance and timer helpers then measure the world's update against that step. A single PCG
 * generator serves the world, and it is reseeded at every round start so a round can be replayed.
 */
#include "game/unt_GameGlobals.h"

#include "platform/wrp_System.h"
#include "textfiles/tqx_TextFileLib.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>

TSettings Settings;
std::array<uint8_t, MaxTrackedLevels> UnlockedLevels{};
TKeyChord CheatChord;

int32_t KeyUp, KeyDown, KeyRight, KeyLeft, KeyPause;
bool Running;
TGameState GameState;
int32_t StateEntryClock;
bool Leaving;
int32_t LeaveClock;
int32_t FrameStartTick;
int32_t FrameMs;
int32_t GameClock;
int32_t ClockStep;
double ClockCarry;
float TimeScale;
int32_t FpsCount, FpsLastTick;
float MouseFX, MouseFY;
bool CheatMode;
TGameMode GameMode;
int32_t LevelIndex;
TMusic* MusicHandle;
bool BannerShown;
std::string BannerText;
int32_t BannerClock;
TBitmapFont GameFont;
std::array<std::string, 3> ModeNames;
bool StartHover, QuitHover;
int32_t ModeHover;
int32_t WatchHover;
std::string WatchNotice;
bool MenuMusicRestart;
std::string NameEntry;
TKeyRepeat RightKeyRepeat, LeftKeyRepeat;

TGfxImage ImgLoading, ImgCursor, ImgHalo, ImgBlack, ImgHighlight, ImgDeathMask, ImgMenu, ImgStart, ImgStartSelected,
    ImgQuit, ImgQuitSelected, ImgTeam, ImgGameSelect, ImgLevelSelect, ImgHiscore, ImgHiscoreOnline, ImgWriteName,
    ImgHealthBar, ImgHealthMinus, ImgCrosshair, ImgLevelArrowLeft, ImgLevelArrowRight, ImgLevelHintKeys,
    ImgLevelHintClick;
TGfxImage ImgSeal;

namespace {

constexpr const char* SettingsFile = "Wyrd.cfg";
constexpr const char* ProgressFile = "status.dat";
// Set by LoadProgress and cleared by ResetShellGlobals; SaveProgress writes nothing while it is
// false.
bool ProgressLoaded = false;

// The value of a line from column First (1-based) on, Count characters long;
// false when the line is missing or too short to hold it.
bool Column(const std::vector<std::string>& Lines, size_t Line, size_t First, size_t Count, std::string& Value) {
  // First is 1-based, so column 14 with Count 3 needs a line of at least 16 characters.
  if (Line >= Lines.size() || Lines[Line].size() < First - 1 + Count)
    return false;
  Value = Lines[Line].substr(First - 1, Count);
  return true;
}

} // namespace

// No spaces are allowed, so a five-column time-out must fill its columns with digits, such as
// "01500". A lone sign or an empty string fails.
bool ParseWholeInteger(const std::string& S, int32_t& Out) {
  size_t I = 0;
  bool Negative = false;
  if (I < S.size() && (S[I] == '-' || S[I] == '+'))
    Negative = S[I++] == '-';
  if (I == S.size())
    return false;
  // For negatives the limit is 2147483648, so "-2147483648" still parses to INT32_MIN. Checking
  // after every digit stops V well before int64 could overflow.
  const int64_t Limit = Negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
  int64_t V = 0;
  for (; I < S.size(); ++I) {
    if (S[I] < '0' || S[I] > '9')
      return false;
    V = V * 10 + (S[I] - '0');
    if (V > Limit)
      return false;
  }
  Out = static_cast<int32_t>(Negative ? -V : V);
  return true;
}

void LoadSettings() {
  // Defaults first, so a missing file or line keeps them. A present but unknown resolution gives
  // 640x480, not the default 800x600.
  Settings = TSettings();
  std::error_code Ec;
  if (!std::filesystem::exists(SettingsFile, Ec))
    return;
  TTQX_TextFile TF;
  TextFileOpen(TF, SettingsFile, ConfigFileMaxBytes);
  // A copy, so the lines outlive the text file discarded next.
  const std::vector<std::string> Lines = *TF.Lines;
  // Read only: the player's file is never rewritten by the game.
  TextFileDiscard(TF);

  std::string V;
  if (Column(Lines, 1, 14, 1, V))
    Settings.Fullscreen = V == "1";
  if (Column(Lines, 2, 14, 1, V))
    Settings.Smoothing = V == "1";
  if (Column(Lines, 3, 14, 1, V))
    Settings.Mist = V == "1";
  if (Column(Lines, 5, 14, 3, V)) {
    if (V == "240") {
      Settings.ScreenWidth = 320;
      Settings.ScreenHeight = 240;
    } else if (V == "600") {
      Settings.ScreenWidth = 800;
      Settings.ScreenHeight = 600;
    } else if (V == "768") {
      Settings.ScreenWidth = 1024;
      Settings.ScreenHeight = 768;
    } else {
      Settings.ScreenWidth = 640;
      Settings.ScreenHeight = 480;
    }
  }
  if (Column(Lines, 6, 14, 3, V))
    Settings.Renderer = V == "OGL" ? 1 : 2;
  if (Column(Lines, 7, 14, 3, V))
    Settings.SoundOutput = V == "WMD" ? 1 : V == "OFF" ? 0 : 2;
  if (Column(Lines, 8, 14, 3, V))
    Settings.ScoreServerEnabled = V == "ENA";
  if (Settings.ScoreServerEnabled) {
    // A time-out that is missing or not a number switches the server off.
    int32_t Timeout = 0;
    if (Column(Lines, 9, 14, 5, V) && ParseWholeInteger(V, Timeout)) {
      Settings.ScoreServerTimeout = Timeout;
    } else {
      Settings.ScoreServerTimeout = 0;
      Settings.ScoreServerEnabled = false;
    }
  }
}

void LoadProgress() {
  UnlockedLevels.fill(0);
  UnlockedLevels[0] = 1; // the first level is always open on a first run
  ProgressLoaded = true;
  std::ifstream In(ProgressFile, std::ios::binary);
  if (!In)
    return;
  // Bytes are taken as they stand, with no check of their values. A file longer than 32 bytes is
  // read only up to 32.
  In.read(reinterpret_cast<char*>(UnlockedLevels.data()), UnlockedLevels.size());
}

void SaveProgress() {
  if (!ProgressLoaded)
    return;
  // Not reported: a failed save leaves the file of the last good one.
  FileWriteWhole(ProgressFile, std::string(UnlockedLevels.begin(), UnlockedLevels.end()));
}

TKeyChord ParseKeyChord(const std::string& Text) {
  TKeyChord Chord;
  std::vector<int32_t> Group;
  std::string Number;
  auto EndNumber = [&]() {
    int32_t Code = 0;
    if (!ParseWholeInteger(Number, Code) || Code < 0 || Code >= SysKeyCount)
      return false;
    Group.push_back(Code);
    Number.clear();
    return true;
  };
  // The added '+' closes the last group. An empty number (empty text, ",,", a trailing '+') fails
  // ParseWholeInteger, so the chord comes out empty. "303,304+311" gives {{303,304},{311}}.
  for (char C : Text + "+") {
    if (C == ' ')
      continue;
    if (C == ',' || C == '+') {
      if (!EndNumber())
        return {};
      if (C == '+') {
        Chord.push_back(Group);
        Group.clear();
      }
    } else {
      Number += C;
    }
  }
  return Chord;
}

void ResetShellGlobals() {
  Settings = TSettings();
  UnlockedLevels.fill(0);
  ProgressLoaded = false;
  CheatChord = ParseKeyChord(BuildSetting("WYRD_CHEAT_CHORD", WYRD_DEFAULT_CHEAT_CHORD));
  KeyUp = KeyDown = KeyRight = KeyLeft = KeyPause = 0;
  Running = false;
  GameState = gsTeam;
  StateEntryClock = 0;
  Leaving = false;
  LeaveClock = 0;
  FrameStartTick = 0;
  FrameMs = 0;
  GameClock = 0;
  ClockStep = 0;
  ClockCarry = 0;
  TimeScale = 1.0f;
  FpsCount = 0;
  FpsLastTick = 0;
  MouseFX = MouseFY = 0;
  CheatMode = false;
  GameMode = gmArcade;
  LevelIndex = 0;
  MusicHandle = nullptr;
  BannerShown = false;
  BannerText.clear();
  BannerClock = 0;
  GameFont = TBitmapFont();
  ModeNames = {};
  StartHover = QuitHover = false;
  ModeHover = -1;
  WatchHover = -1;
  WatchNotice.clear();
  MenuMusicRestart = false;
  NameEntry.clear();
  RightKeyRepeat = LeftKeyRepeat = TKeyRepeat();
  for (TGfxImage* I : {&ImgLoading, &ImgCursor, &ImgHalo, &ImgBlack, &ImgHighlight, &ImgDeathMask, &ImgMenu,
                       &ImgStart, &ImgStartSelected, &ImgQuit, &ImgQuitSelected, &ImgTeam, &ImgGameSelect,
                       &ImgLevelSelect, &ImgHiscore, &ImgHiscoreOnline, &ImgWriteName, &ImgHealthBar,
                       &ImgHealthMinus, &ImgCrosshair, &ImgLevelArrowLeft, &ImgLevelArrowRight, &ImgLevelHintKeys,
                       &ImgLevelHintClick})
    *I = TGfxImage();
  ImgSeal = TGfxImage();
}

// ---- Gameplay helpers ------------------------------------------------------

namespace {
// In place, so FrameMs itself stays clamped for whatever reads it later this turn.
void ClampFrameMs() { FrameMs = std::clamp(FrameMs, 0, 1000); }
} // namespace

void AdvanceGameClock() {
  ClampFrameMs();
  // Rounded half to even, from the product in extended precision, so a single
  // turn from no carry steps as it always did (16 ms at 0.3 is 5).
  const long double Exact =
      static_cast<long double>(FrameMs) * static_cast<long double>(TimeScale) + static_cast<long double>(ClockCarry);
  // lrint follows the default rounding mode, which rounds to nearest with ties to even. At 16 ms x
  // 0.3 the steps run 4.8→5 (carry -0.2), 4.6→5 (carry -0.4), then 4.4→4 (carry +0.4).
  const long Step = std::lrint(Exact);
  ClockCarry = static_cast<double>(Exact - static_cast<long double>(Step));
  ClockStep = static_cast<int32_t>(Step);
  // The addition is unsigned, so GameClock wraps instead of overflowing a signed value.
  GameClock = static_cast<int32_t>(static_cast<uint32_t>(GameClock) + static_cast<uint32_t>(Step));
}

float FrameStep(float Rate) {
  ClampFrameMs();
  // At 60 Hz, PerReferenceFrame(1) is 625, and 16 x 625 / 10000 gives exactly 1.
  return static_cast<float>(static_cast<double>(FrameMs) * Rate * TimeScale / 10000.0);
}

bool ChanceThisFrame(float Rate) {
  constexpr int32_t Scale = 1 << 30;
  // Comparing a 30-bit draw with the chance scaled by 2^30 takes one draw. Any step of 1 or more
  // always succeeds.
  return Random(Scale) < static_cast<double>(FrameStep(Rate)) * Scale;
}

bool ChanceInStep(float Rate, int32_t Open, int32_t& Ago) {
  Ago = 0;
  Open = std::clamp(Open, 0, ClockStep);
  if (Open == 0)
    return false;
  constexpr int32_t Scale = 1 << 30;
  const double Chance = static_cast<double>(Rate) * Open / 10000.0;
  const int32_t Draw = Random(Scale);
  if (!(Draw < Chance * Scale))
    return false;
  // Below the chance the draw is spread evenly: where in the part it fell.
  const double Where = Chance >= 1 ? static_cast<double>(Draw) / Scale : Draw / (Chance * Scale);
  // The cap keeps Ago inside the open part even when Where reaches 1.
  Ago = std::min(static_cast<int32_t>(Where * Open), Open - 1);
  return true;
}

int32_t TimesDue(int32_t& Last, int32_t Interval) {
  Interval = std::max(Interval, 1);
  const int32_t Since = ClockSince(Last);
  if (Since < Interval)
    return 0;
  // How long ago the first time due came: within the step it is caught up
  // with, before it the timer had rested.
  const int64_t FirstAgo = static_cast<int64_t>(Since) - Interval;
  // Step 40, Interval 16, Since 100: FirstAgo 84 lies before the step, so the timer fires once and
  // restarts from now.
  if (FirstAgo >= ClockStep) {
    Last = GameClock;
    return 1;
  }
  // Step 40, Interval 16, Since 50: FirstAgo 34 gives Count 3, due 34, 18 and 2 ms ago. Last then
  // moves on 48, to 2 ms ago.
  const int64_t Count = FirstAgo / Interval + 1;
  if (Count > TimerMostDue) {
    Last = GameClock;
    return TimerMostDue;
  }
  Last = static_cast<int32_t>(static_cast<uint32_t>(Last) + static_cast<uint32_t>(Count * Interval));
  return static_cast<int32_t>(Count);
}

int32_t PhaseFrom(int32_t Due) {
  const int32_t Ago = ClockSince(Due);
  // An Ago of 0 through ClockStep, both ends included, keeps Due.
  return Ago >= 0 && Ago <= ClockStep ? Due : GameClock;
}

float HeadingAngle(float FromX, float FromY, float ToX, float ToY) {
  const float DX = ToX - FromX;
  const float DY = ToY - FromY;
  double G;
  // Nearly straight up or down: no division by a tiny dX.
  if (std::fabs(DX) <= 0.001f) {
    // Screen Y grows downward, so DY > 0 points down.
    G = DY > 0 ? 1.5707964f : -1.5707964f;
  } else {
    // atan gives -pi/2..pi/2, and adding pi covers the left half. The final +pi/2 turns upward (DY
    // < 0) into 0, so a target straight to the right gives pi/2 and one to the left gives 3pi/2.
    G = std::atan(static_cast<double>(DY) / DX);
    if (DX < 0)
      G += std::numbers::pi;
  }
  return static_cast<float>(G + std::numbers::pi / 2);
}

namespace {
std::string TwoDigits(int32_t V) { return (V < 10 ? "0" : "") + std::to_string(V); }
} // namespace

std::string FormatTime(int32_t Ms) {
  // 83456 ms gives "01:23:45"; the last field is hundredths.
  return TwoDigits(Ms / 60000) + ":" + TwoDigits(Ms % 60000 / 1000) + ":" + TwoDigits(Ms % 1000 / 10);
}

int32_t ClockSince(int32_t Then) {
  // The unsigned difference wraps, so a Then stamped just before the clock wrapped still gives a
  // small positive result.
  return static_cast<int32_t>(static_cast<uint32_t>(GameClock) - static_cast<uint32_t>(Then));
}

// ---- Randomness --------------------------------------------------------------

uint32_t RoundSeed = 0;

namespace {

// A permuted congruential generator: small state, good spread, the same
// numbers on every machine.
uint64_t RandomState = 0x853c49e6748fea9bULL;
std::optional<uint32_t> NextRoundSeed;

uint32_t RandomBits() {
  const uint64_t Old = RandomState;
  RandomState = Old * 6364136223846793005ULL + 1442695040888963407ULL;
  // Output comes from the old state: an xorshift, then a rotation by its top five bits.
  const uint32_t Shifted = static_cast<uint32_t>(((Old >> 18) ^ Old) >> 27);
  const uint32_t Rot = static_cast<uint32_t>(Old >> 59);
  // The & 31 keeps a rotation of 0 from shifting by 32.
  return (Shifted >> Rot) | (Shifted << ((32 - Rot) & 31));
}

} // namespace

int32_t Random(int32_t N) {
  if (N <= 0)
    return 0;
  // Multiplying and shifting maps 32 bits onto 0..N-1 with no division.
  return static_cast<int32_t>((static_cast<uint64_t>(RandomBits()) * static_cast<uint32_t>(N)) >> 32);
}

void SeedRandom(uint32_t Seed) {
  // Equal seeds always give equal sequences, whatever the generator's earlier position.
  RandomState = 0;
  RandomBits();
  RandomState += Seed;
  RandomBits();
}

void SeedRandomFromClock() {
  const auto Now = std::chrono::system_clock::now().time_since_epoch();
  // The microsecond count is cut to its low 32 bits.
  SeedRandom(static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(Now).count()));
}

void StartRoundRandom() {
  // With no given seed, the seed is drawn from the running generator, so successive rounds differ.
  // A given seed is used once and then dropped.
  RoundSeed = NextRoundSeed ? *NextRoundSeed : RandomBits();
  NextRoundSeed.reset();
  SeedRandom(RoundSeed);
}

void SetNextRoundSeed(uint32_t Seed) { NextRoundSeed = Seed; }

uint64_t RandomPosition() { return RandomState; }

TRandomKeep KeepRandom() { return {RandomState, RoundSeed, NextRoundSeed.has_value(), NextRoundSeed.value_or(0)}; }

void RestoreRandom(const TRandomKeep& Keep) {
  RandomState = Keep.Position;
  RoundSeed = Keep.RoundSeed;
  // Cleared first, so a kept "no seed" also removes a seed set during the watch.
  NextRoundSeed.reset();
  if (Keep.NextGiven)
    NextRoundSeed = Keep.NextSeed;
}
