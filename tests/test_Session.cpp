// A long session in one process: forty rounds through the real main loop in
// an OpenGL window, with sound mixed to SDL's disk driver, on the generated
// data.pak. Every round goes title, mode, level (one further each time, so
// every level and its tune comes round four times), a few seconds of firing,
// giving up, the tables and back to the title. What the session holds must
// stay the same from the second lap of the levels on, every tune must load,
// and each level's round must end the same every time.
#include "tests/TestSupport.h"
#include "tests/test_AudioFixtures.h"

#include "enemies/unt_Ennemy.h"
#include "enemies/unt_Level.h"
#include "game/unt_Game.h"
#include "game/unt_GameGlobals.h"
#include "game/unt_Replay.h"
#include "platform/wrp_Audio.h"
#include "platform/wrp_Graphics.h"
#include "platform/wrp_System.h"
#include "world/unt_Bullets.h"
#include "world/unt_Explosions.h"
#include "world/unt_Player.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t StepMs = 40;
constexpr int32_t Laps = 4;
constexpr int32_t RoundMs = 3000;  // of firing before the script gives up
constexpr uint32_t RoundSeed = 27; // every round starts from the same seed

// What the session holds, read on every arrival at the title.
struct THeld {
  int32_t Textures, MusicRecords, SampleRecords, MusicLoads, Files;
  bool operator==(const THeld&) const = default;
};

void PrintTo(const THeld& H, std::ostream* Os) {
  *Os << "textures " << H.Textures << ", music records " << H.MusicRecords << ", sample records " << H.SampleRecords
      << ", music loads " << H.MusicLoads << ", open files " << H.Files;
}

int32_t OpenFiles() {
  int32_t N = 0;
  for ([[maybe_unused]] const fs::directory_entry& E : fs::directory_iterator("/proc/self/fd"))
    ++N;
  return N;
}

THeld Held() { return {LiveTextureCount(), MusicRecordCount(), SampleRecordCount(), MusicLoads(), OpenFiles()}; }

// The round's line without its world hash, which takes in the game clock of
// the session (rounds of a level start at different times), followed by a
// hash of where everything on the field stands and how it fares.
std::string RoundLine() {
  std::string Line = FormatRoundStats(CurrentRoundStats());
  Line = Line.substr(0, Line.rfind(" world "));
  uint64_t H = 1469598103934665603ull;
  auto Mix = [&H](const auto& V) {
    const auto* B = reinterpret_cast<const unsigned char*>(&V);
    for (size_t I = 0; I < sizeof V; ++I)
      H = (H ^ B[I]) * 1099511628211ull;
  };
  auto Sprite = [&Mix](const TAnimSprite& S) {
    Mix(S.X);
    Mix(S.Y);
    Mix(S.Angle);
  };
  Sprite(Player.Body);
  Mix(Player.Health);
  for (const TEnemy& E : Enemies) {
    Sprite(E);
    Mix(E.Health);
    Mix(E.KindIndex);
    Mix(E.Dying);
  }
  for (const TBullet& B : Bullets) {
    Sprite(B);
    Mix(B.Kind);
  }
  for (const TExplosion& X : Explosions) {
    Sprite(X);
    Mix(X.Kind);
  }
  return Line + " field " + std::to_string(Enemies.size()) + "/" + std::to_string(Bullets.size()) + "/" +
         std::to_string(Explosions.size()) + " " + std::to_string(H);
}

bool TuneLoaded() { return MusicHandle && (MusicHandle->Song || MusicHandle->Stream); }

// Left button; key codes; where the title's and the mode screen's lines are in the 320 x 240 window.
constexpr uint8_t LeftButton = 1;
constexpr int32_t KReturn = 13, KEscape = 27, KRight = 275;
constexpr int32_t MenuX = 160, StartY = 127, QuitY = 150, ArcadeY = 100;

class SessionTest : public TempDirTest {};

TEST_F(SessionTest, FortyRoundsHoldNothingMoreThanTheFirstLap) {
  std::error_code Ec;
  fs::copy_file(fs::path(WYRD_GAME_DIR) / "data.pak", Dir / "data.pak", Ec);
  ASSERT_FALSE(Ec) << Ec.message();
  WriteFile("Wyrd.cfg", WindowedCfg("OGL", "DSD"));
  WriteFile("status.dat", std::string(32, '\1')); // every level open
  TScopedEnv Driver("SDL_AUDIODRIVER", "disk");
  TScopedEnv Capture("SDL_DISKAUDIOFILE", (Dir / "mix.raw").string());

  int32_t Levels = 0, Rounds = 0, TitleVisits = 0, TunesMissing = 0;
  TGameState Last = gsTeam;
  bool SteppedLevel = false;
  std::vector<std::string> Lines;
  std::vector<int32_t> LinesLevel;
  std::vector<THeld> AtTitle;
  SysUseScript(StepMs, [&](int32_t Turn, TScriptedInput& In) {
    In = TScriptedInput();
    const bool Arrived = GameState != Last;
    if (Last == gsPlay && Arrived) { // the round ended in the turn before
      Lines.push_back(RoundLine());
      LinesLevel.push_back(LevelIndex);
      ++Rounds;
    }
    Last = GameState;
    In.MouseX = MenuX;
    switch (GameState) {
    case gsTitle:
      if (Arrived) {
        ++TitleVisits;
        AtTitle.push_back(Held());
        TunesMissing += TuneLoaded() ? 0 : 1;
        Levels = static_cast<int32_t>(::Levels.size());
      }
      In.MouseY = Rounds < Laps * Levels || Levels == 0 ? StartY : QuitY;
      In.MouseButtons = LeftButton;
      break;
    case gsModeSelect:
      In.MouseY = ArcadeY;
      In.MouseButtons = LeftButton;
      break;
    case gsLevelSelect:
      // One turn on the right key moves one level on; then the click.
      if (Arrived)
        SteppedLevel = false;
      if (!SteppedLevel) {
        In.Keys[KRight] = 1;
        SteppedLevel = true;
      } else {
        In.MouseButtons = LeftButton;
        SetNextRoundSeed(RoundSeed);
      }
      break;
    case gsPlay:
      if (Arrived)
        TunesMissing += TuneLoaded() ? 0 : 1;
      In.MouseX = 250;
      In.MouseY = 60;
      In.MouseButtons = LeftButton;
      if (GameClock - RoundStartClock > RoundMs)
        In.Keys[KEscape] = 1;
      break;
    case gsNameEntry:
      In.Keys[KReturn] = Turn % 2; // pressed, released, pressed...
      break;
    default:
      In.MouseButtons = LeftButton;
      break;
    }
  });
  EXPECT_EQ(RunGameToEnd(Dir), 0);
  SysUseRealInput();

  ASSERT_GT(Levels, 1);
  ASSERT_EQ(Rounds, Laps * Levels);
  EXPECT_EQ(TunesMissing, 0) << "of " << Rounds << " level tunes and " << TitleVisits << " title tunes";
  // Each level's round gives the line of its first lap, and the lap visits every level.
  for (int32_t R = Levels; R < Rounds; ++R) {
    EXPECT_EQ(LinesLevel[R], LinesLevel[R - Levels]) << "round " << R;
    EXPECT_EQ(Lines[R], Lines[R - Levels]) << "round " << R;
  }
  std::vector<int32_t> FirstLap(LinesLevel.begin(), LinesLevel.begin() + Levels);
  std::sort(FirstLap.begin(), FirstLap.end());
  EXPECT_EQ(std::adjacent_find(FirstLap.begin(), FirstLap.end()), FirstLap.end());
  // Once every level and tune has come round once, nothing more is held.
  ASSERT_EQ(AtTitle.size(), static_cast<size_t>(TitleVisits));
  ASSERT_GT(TitleVisits, Levels + 1);
  for (size_t V = static_cast<size_t>(Levels) + 1; V < AtTitle.size(); ++V)
    EXPECT_EQ(AtTitle[V], AtTitle[static_cast<size_t>(Levels)]) << "title visit " << V;
}

} // namespace
