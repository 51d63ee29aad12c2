// Rounds recorded while they are played through the real main loop, then
// played back from their files in the same process: the same statistics and
// world at the end, whatever was played before and at any playback speed.
// A two-level fixture with enemies, bonuses every second and a level unlock.
#include "enemies/unt_Ennemy.h"
#include "game/unt_Game.h"
#include "game/unt_GameGlobals.h"
#include "game/unt_Replay.h"
#include "platform/unt_Globals.h"
#include "log/Logger.h"
#include "platform/wrp_Audio.h"
#include "platform/wrp_Graphics.h"
#include "platform/wrp_System.h"
#include "scores/unt_Hiscore.h"
#include "tests/TestSupport.h"
#include "tests/test_ImagesBmp.h"
#include "world/unt_Bonus.h"
#include "world/unt_Player.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>

namespace {

void WriteLevels() {
  std::filesystem::create_directories("data/level");
  WriteFile("data/level/field.bmp", MakeBmp(24, 8, 8, std::vector<TBmpPixel>(64, TBmpPixel{0, 120, 0})));
  std::string L = "[Definition]\r\nNumberOfLevels = 2\r\n";
  for (int32_t I = 0; I < 2; ++I)
    L += "[Level " + std::to_string(I) + "]\r\nName = FIELD " + std::to_string(I) +
         "\r\nBitmap = data/level/field.bmp\r\nMusic = \r\nSurvivalEnemy = ZOMBIE\r\n"
         "SurvivalBonusInterval = 1000\r\nArcadeBonusInterval = 700\r\nTimeAttackBonusInterval = 900\r\n"
         "Action_0 = TIME 0: SETENEMYFLOW SKELETON, 400\r\nAction_1 = TIME 1500: SETENEMYFLOW PUMPKIN, 600\r\n"
         "Action_2 = TIME 3000: NEXTLEVELAPPEAR\r\n";
  WriteFile("data/level/levels.txt", L);
}

// One round entered through the level screen as a player does: a pause, a
// walk, fire at the nearest enemy and at last Escape. Turns last 5 to 24 ms.
struct TRoundPlan {
  TGameMode Mode;
  int32_t Level;
  uint32_t Seed;
  int32_t GiveUpTurn; // turns into the round
  bool Pause = true;  // for 20 turns from turn 60
  bool Pad = false;   // played with a pad instead of the keys and the mouse
};

// The pad's turn of a round: walks at a partial tilt, aims with the right
// stick, fires with the trigger, changes weapon now and then, pauses with
// Start and gives up with Back.
void PadTurn(const TRoundPlan& P, int32_t RoundTurn, TScriptedInput& In) {
  TScriptedJoystick J;
  J.Axes.assign(PadAxisCount, 0);
  J.Buttons.assign(PadButtonCount, 0);
  J.Axes[paLeftX] = static_cast<int16_t>((RoundTurn / 40) % 2 ? -20000 : 14000);
  for (const TEnemy& E : Enemies)
    if (!E.Dying && E.X > 0 && E.X < 1 && E.Y > 0 && E.Y < 1) {
      const float Dx = E.X - Player.Body.X, Dy = Player.Body.Y - E.Y, L = std::hypot(Dx, Dy);
      if (L > 0) {
        J.Axes[paRightX] = static_cast<int16_t>(std::lround(Dx / L * 32767));
        J.Axes[paRightY] = static_cast<int16_t>(std::lround(Dy / L * 32767));
      }
    }
  J.Axes[paTriggerRight] = RoundTurn > 20 ? 32767 : 0;
  J.Buttons[pbY] = RoundTurn % 50 == 0;
  J.Buttons[pbStart] = P.Pause && (RoundTurn == 60 || RoundTurn == 80);
  J.Buttons[pbBack] = RoundTurn >= P.GiveUpTurn;
  In.Joysticks = {J};
}

class ReplayTest : public TempDirTest {
protected:
  void SetUp() override {
    TempDirTest::SetUp();
    CatchProgramEnd();
    WriteFile("Wyrd.cfg", WindowedCfg("SFT", "OFF"));
    WriteLevels();
    testing::internal::CaptureStderr(); // the fixture lacks most pictures
    SysUseScript(0, nullptr);
    StartModules((Dir / "wyrdhollow").string());
    Initialise();
    testing::internal::GetCapturedStderr();
    ScoreServerOK = false;
  }
  void TearDown() override {
    StopRecording();
    EndReplayRun();
    SysUseRealInput();
    ShutdownAudio();
    ShutdownVideo();
    SysQuit();
    StopLog();
    TempDirTest::TearDown();
  }

  // Plays the rounds one after the other with the recorder's files on;
  // returns each one's file (without files, its recording in memory) and its
  // statistics at its end.
  std::vector<std::pair<std::string, TReplayStats>> Record(std::vector<TRoundPlan> Plans, bool Files = true) {
    std::vector<std::pair<std::string, TReplayStats>> Kept;
    size_t Next = 0;
    int32_t RoundTurn = -1;
    uint32_t Now = 0;
    if (Files)
      StartRecording();
    SysUseScript(0, [&](int32_t Turn, TScriptedInput& In) {
      const uint32_t Length = 5 + static_cast<uint32_t>(Turn * 7919) % 20;
      In.Readings = {Now, Now + 1, Now + Length};
      Now += Length;
      In.Keys.fill(0);
      In.MouseButtons = 0;
      if (GameState == gsPlay) {
        const TRoundPlan& P = Plans[Next];
        ++RoundTurn;
        In.Joysticks.clear();
        if (P.Pad) {
          PadTurn(P, RoundTurn, In);
          return;
        }
        In.MouseButtons = RoundTurn > 20 ? 1 : 0;
        float AimX = 0.5f + 0.4f * std::sin(RoundTurn * 0.05f), AimY = 0.5f;
        for (const TEnemy& E : Enemies)
          if (!E.Dying && E.X > 0 && E.X < 1 && E.Y > 0 && E.Y < 1) {
            AimX = E.X;
            AimY = 1 - E.Y;
          }
        In.MouseX = static_cast<int32_t>(AimX * 320);
        In.MouseY = static_cast<int32_t>(AimY * 240);
        In.Keys[static_cast<size_t>((RoundTurn / 40) % 2 ? KeyLeft : KeyUp)] = 1;
        // The pause as an instant tap: a press and release between two turns.
        if (P.Pause && (RoundTurn == 60 || RoundTurn == 80))
          for (const bool Down : {true, false})
            In.Events.push_back({sdKeyboard, 0, static_cast<uint16_t>(KeyPause), Down, 0, 0});
        In.Keys[27] = RoundTurn >= P.GiveUpTurn;
        return;
      }
      if (RoundTurn >= 0) { // a round just ended
        Kept.emplace_back(Files ? LastRecordingFile() : LastRoundRecording(), LastRoundStats());
        RoundTurn = -1;
        if (++Next == Plans.size()) {
          In.Quit = true;
          return;
        }
      }
      if (GameState != gsLevelSelect) {
        GameMode = Plans[Next].Mode;
        LevelIndex = Plans[Next].Level;
        SetNextRoundSeed(Plans[Next].Seed);
        SetGameState(gsLevelSelect);
        return;
      }
      In.MouseButtons = 1;
    });
    MainLoop();
    StopRecording();
    return Kept;
  }

  static TReplay Load(const std::string& File) {
    TReplay R;
    std::string Error;
    EXPECT_TRUE(ReadReplayFile(File, R, Error)) << File << ": " << Error;
    return R;
  }

  static void ExpectSameStats(const TReplayStats& Got, const TReplayStats& Want) {
    EXPECT_EQ(FormatRoundStats(Got), FormatRoundStats(Want));
  }
};

TEST_F(ReplayTest, ARecordedRoundPlaysBackToTheSameEnd) {
  const auto Rounds = Record({{gmArcade, 0, 77, 400}});
  ASSERT_EQ(Rounds.size(), 1u);
  const TReplayStats& Live = Rounds[0].second;
  EXPECT_GT(Live.Kills, 0);
  EXPECT_GT(Live.Shots, 0);
  EXPECT_NE(UnlockedLevels[1], 0) << "the fixture's script opens level 1";
  // Both the dated file and last.wyrdrec hold it.
  EXPECT_EQ(Rounds[0].first.rfind("replays/", 0), 0u);
  EXPECT_NE(Rounds[0].first.find("_arcade_level0"), std::string::npos);
  EXPECT_EQ(ReadFile(Rounds[0].first), ReadFile("replays/last.wyrdrec"));

  UnlockedLevels.fill(0);
  UnlockedLevels[0] = 1;
  const TReplay R = Load(Rounds[0].first);
  EXPECT_EQ(R.Rules, ReplayRulesVersion);
  EXPECT_EQ(R.Catalogue, CatalogueDigest());
  // Both pauses were taps, a press and a release within one turn: the file
  // keeps each as it came.
  const TSysInput Press{sdKeyboard, 0, static_cast<uint16_t>(KeyPause), true, 0, 0};
  const TSysInput Release{sdKeyboard, 0, static_cast<uint16_t>(KeyPause), false, 0, 0};
  int32_t Taps = 0;
  for (const TReplayTurn& T : R.Turns)
    for (size_t I = 0; I + 1 < T.Inputs.size(); ++I)
      Taps += T.Inputs[I] == Press && T.Inputs[I + 1] == Release ? 1 : 0;
  EXPECT_EQ(Taps, 2);
  TReplayStats Played;
  ASSERT_TRUE(PlayReplay(R, 0, Played));
  ExpectSameStats(Played, Live);
  EXPECT_NE(UnlockedLevels[1], 0) << "the playback opened the level again";
  size_t Files = 0;
  for ([[maybe_unused]] const auto& E : std::filesystem::directory_iterator("replays"))
    ++Files;
  EXPECT_EQ(Files, 2u) << "a playback is never recorded";
}

TEST_F(ReplayTest, APadRoundPlaysBackToTheSameEnd) {
  TRoundPlan Plan{gmArcade, 0, 78, 400};
  Plan.Pad = true;
  const auto Rounds = Record({Plan});
  ASSERT_EQ(Rounds.size(), 1u);
  const TReplayStats& Live = Rounds[0].second;
  EXPECT_GT(Live.Kills, 0) << "the right stick aimed and the trigger fired";
  const TReplay R = Load(Rounds[0].first);
  size_t PadTurns = 0, PadPresses = 0;
  for (const TReplayTurn& T : R.Turns) {
    PadTurns += T.Pads.size() == 1 && T.Pads[0].Axes.size() == PadAxisCount ? 1 : 0;
    for (const TSysInput& I : T.Inputs)
      PadPresses += I.Device == sdPad && I.Down ? 1 : 0;
  }
  EXPECT_GT(PadTurns, 300u) << "the pad's state is in the recording's pad block";
  EXPECT_GT(PadPresses, 3u) << "and its presses among the turns' inputs";
  UnlockedLevels.fill(0);
  UnlockedLevels[0] = 1;
  TReplayStats Played;
  ASSERT_TRUE(PlayReplay(R, 0, Played));
  ExpectSameStats(Played, Live);
}

// Without files every round is still recorded, in memory: each round's
// recording replaces the one before and plays back to its own end, and
// watching one leaves the player's last recording as it was.
TEST_F(ReplayTest, EveryRoundIsRecordedInMemoryWithoutFiles) {
  const std::vector<TRoundPlan> Plans = {{gmArcade, 0, 21, 300}, {gmSurvival, 1, 22, 150, false}};
  const auto Rounds = Record(Plans, false);
  ASSERT_EQ(Rounds.size(), 2u);
  EXPECT_FALSE(std::filesystem::exists("replays")) << "no file unless asked";
  std::vector<TReplay> Replays(2);
  for (size_t I = 0; I < Rounds.size(); ++I) {
    SCOPED_TRACE(I);
    std::string Error;
    ASSERT_TRUE(DecodeReplay(Rounds[I].first, Replays[I], Error)) << Error;
    EXPECT_EQ(Replays[I].Mode, Plans[I].Mode);
    EXPECT_EQ(Replays[I].Level, Plans[I].Level);
  }
  // The second round's turns alone: its recording replaced the first's.
  EXPECT_LT(Replays[1].Turns.size(), Replays[0].Turns.size());
  for (size_t I : {1u, 0u}) {
    SCOPED_TRACE(I);
    TReplayStats Played;
    ASSERT_TRUE(PlayReplay(Replays[I], 0, Played));
    ExpectSameStats(Played, Rounds[I].second);
  }
  EXPECT_TRUE(LastRoundRecording() == Rounds[1].first);
}

TEST_F(ReplayTest, ARoundPlaysTheSameWhateverWasPlayedBefore) {
  // Each round starts on what the one before left: bonuses on the field, the
  // enemies' call timers, the player's carried state, the open levels, the
  // clock of the last pause.
  const auto Rounds =
      Record({{gmSurvival, 1, 5, 300}, {gmTimeAttack, 0, 6, 250, false}, {gmArcade, 1, 7, 200}});
  ASSERT_EQ(Rounds.size(), 3u);
  std::vector<TReplay> Replays;
  for (const auto& R : Rounds)
    Replays.push_back(Load(R.first));
  EXPECT_FALSE(Replays[1].Snapshot.Bonuses.empty()) << "the fixture drops bonuses every second";
  // Out of order, and one twice: each plays from its own snapshot.
  for (size_t I : {2u, 1u, 0u, 2u}) {
    SCOPED_TRACE(I);
    TReplayStats Played;
    ASSERT_TRUE(PlayReplay(Replays[I], 0, Played));
    ExpectSameStats(Played, Rounds[I].second);
  }
}

TEST_F(ReplayTest, PlaybackSpeedChangesOnlyHowLongItTakes) {
  const auto Rounds = Record({{gmArcade, 0, 11, 150}});
  ASSERT_EQ(Rounds.size(), 1u);
  const TReplay R = Load(Rounds[0].first);
  const uint32_t RecordedMs = R.Turns.back().Readings.back() - R.Turns.front().Readings.front();
  for (double Speed : {0.0, 2.0, 8.0}) {
    SCOPED_TRACE(Speed);
    const auto Start = std::chrono::steady_clock::now();
    TReplayStats Played;
    ASSERT_TRUE(PlayReplay(R, Speed, Played));
    const auto Ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start).count();
    ExpectSameStats(Played, Rounds[0].second);
    if (Speed > 0) {
      EXPECT_GE(Ms + 20, RecordedMs / Speed) << "paced to real time";
    }
  }
}

TEST(ReplayClock, RecordedReadingsDriveTheClock) {
  static std::vector<uint32_t> Seen;
  Seen.clear();
  SysUseScript(10, [](int32_t Turn, TScriptedInput& In) {
    if (Turn == 0)
      In.Readings = {100, 130};
  });
  SysObserveTicks([](uint32_t T) { Seen.push_back(T); });
  TSysEvent E;
  SysPollEvent(E);
  const uint32_t InTurn0[] = {SysTicks(), SysTicks(), SysTicks()};
  SysEndTurn();
  SysPollEvent(E); // no readings this turn: the fixed step from the last one
  const uint32_t InTurn1 = SysTicks();
  SysObserveTicks(nullptr);
  SysTicks();
  SysUseRealInput();
  EXPECT_EQ(InTurn0[0], 100u);
  EXPECT_EQ(InTurn0[1], 130u);
  EXPECT_EQ(InTurn0[2], 130u) << "past the last reading the last repeats";
  EXPECT_EQ(InTurn1, 140u);
  EXPECT_EQ(Seen, (std::vector<uint32_t>{100, 130, 130, 140}));
}

// The carried-over state a verifier refuses as one no play leaves, against
// the world as the game loaded it; what play does change passes.
TEST_F(ReplayTest, ImplausibleCarriedStateIsNamed) {
  GameClock = 100000;
  TReplaySnapshot Base = TakeSnapshot();
  TBonus B;
  B.Kind = 0;
  B.X = B.Y = 0.5f;
  B.Alpha = 1;
  B.Width = B.Height = BonusKinds[0].Size;
  B.SpawnClock = GameClock - 2000;
  Base.Bonuses.push_back(B);
  struct TCase {
    const char* What;
    std::function<void(TReplaySnapshot&)> Edit;
    bool Plausible;
  };
  const std::vector<TCase> Cases = {
      {"as loaded, a bonus on the field", [](TReplaySnapshot&) {}, true},
      {"a speed bonus taken", [](TReplaySnapshot& S) { S.Player.SpeedBonus = 1.5f; }, true},
      {"a bonus older than its lifetime (the menus' time)", [](TReplaySnapshot& S) { S.Bonuses[0].SpawnClock -= 60000; },
       true},
      {"a bonus still growing", [](TReplaySnapshot& S) { S.Bonuses[0].Width = S.Bonuses[0].Height /= 2; }, true},
      {"MaxSpeed 3.0", [](TReplaySnapshot& S) { S.Player.MaxSpeed = 3.0f; }, false},
      {"a faster acceleration", [](TReplaySnapshot& S) { S.Player.Acceleration *= 2; }, false},
      {"a smaller hit box", [](TReplaySnapshot& S) { S.Player.Body.HitWidth /= 2; }, false},
      {"smaller legs", [](TReplaySnapshot& S) { S.Player.Legs.Height /= 2; }, false},
      {"another animation", [](TReplaySnapshot& S) { ++S.Player.LegsFrameCount; }, false},
      {"a bonus off the field", [](TReplaySnapshot& S) { S.Bonuses[0].X = 1.0f; }, false},
      {"a bonus above the field", [](TReplaySnapshot& S) { S.Bonuses[0].Y = -0.01f; }, false},
      {"a bonus nowhere", [](TReplaySnapshot& S) { S.Bonuses[0].X = std::nanf(""); }, false},
      {"a moving bonus", [](TReplaySnapshot& S) { S.Bonuses[0].VX = 0.1f; }, false},
      {"a turned bonus", [](TReplaySnapshot& S) { S.Bonuses[0].Angle = 1; }, false},
      {"a bonus larger than its kind", [](TReplaySnapshot& S) { S.Bonuses[0].Width = S.Bonuses[0].Height *= 2; },
       false},
      {"a bonus dropped after the round start", [](TReplaySnapshot& S) { S.Bonuses[0].SpawnClock = S.GameClock + 5; },
       false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TReplaySnapshot S = Base;
    C.Edit(S);
    EXPECT_EQ(ImplausibleCarriedState(S).empty(), C.Plausible) << ImplausibleCarriedState(S);
  }
}

// A round of other rules or another level catalogue is refused as one of
// another version, whatever its format.
TEST_F(ReplayTest, OtherRulesOrCatalogueIsNamed) {
  TReplay R;
  R.Rules = ReplayRulesVersion;
  R.Catalogue = CatalogueDigest();
  EXPECT_EQ(OtherRulesOrCatalogue(R), "");
  TReplay Rules = R;
  ++Rules.Rules;
  EXPECT_NE(OtherRulesOrCatalogue(Rules).find("rules"), std::string::npos);
  TReplay Levels = R;
  Levels.Catalogue ^= 1;
  EXPECT_NE(OtherRulesOrCatalogue(Levels).find("level catalogue"), std::string::npos);
}

} // namespace
