// Rounds recorded while they are played through the real main loop, then
// played back from their files in the same process: the same statistics and
// world at the end, whatever was played before and at any playback speed.
// A two-level fixture with enemies (on level 1 goblins among them, which
// call on a timer), bonuses every second and a level unlock.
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
#include "scores/unt_PHPScore.h"
#include "tests/LoopbackServer.h"
#include "tests/TestSupport.h"
#include "tests/test_ImagesBmp.h"
#include "world/unt_Bonus.h"
#include "world/unt_Bullets.h"
#include "world/unt_Explosions.h"
#include "world/unt_Player.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>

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
         "Action_2 = TIME 3000: NEXTLEVELAPPEAR\r\n" +
         (I == 1 ? "Action_3 = TIME 500: SETENEMYFLOW GOBLIN, 900\r\n" : "");
  WriteFile("data/level/levels.txt", L);
}

// One round entered through the level screen as a player does: a pause, a
// walk, fire at the nearest enemy and at last Escape. Turns last 5 to 24 ms,
// by the round's own turn count, so a round's turns are the same whatever
// was played before it; the menus' turns last 5 ms.
struct TRoundPlan {
  TGameMode Mode;
  int32_t Level;
  uint32_t Seed;
  int32_t GiveUpTurn; // turns into the round
  bool Pause = true;  // for 20 turns from turn 60
  bool Pad = false;   // played with a pad instead of the keys and the mouse
  bool Wasd = false;  // walked with the keys in the W, A, S and D places, not the arrows
  // Leaves what a round can leave behind: the bonuses it picked up (speed,
  // shot power and rate, slow motion) and, just before the end, some on the
  // field.
  bool Leftovers = false;
};

// What a round left when it ended.
struct TLeftovers {
  int32_t Clock = 0;
  size_t Bonuses = 0;
  float SpeedBonus = 1;
  int32_t CallTimersMoved = 0;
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
    Left.clear();
    SysUseScript(0, [&](int32_t, TScriptedInput& In) {
      // The lengths follow the round's own turns, so the same round plays
      // the same whatever came before it in the session; the menus' are 5 ms.
      const bool Playing = GameState == gsPlay;
      const int32_t Phase = Playing ? RoundTurn + 1 : 0;
      uint32_t Length = 5 + static_cast<uint32_t>(Phase * 7919) % 20;
      if (RoundFps > 0 && Phase > 0) // whole milliseconds of a steady rate, as a real clock gives them
        Length = static_cast<uint32_t>(std::floor(Phase * 1000.0 / RoundFps) - std::floor((Phase - 1) * 1000.0 / RoundFps));
      In.Readings = {Now, Now + 1, Now + Length};
      Now += Length;
      In.Keys.fill(0);
      In.MouseButtons = 0;
      if (Playing) {
        const TRoundPlan& P = Plans[Next];
        ++RoundTurn;
        In.Joysticks.clear();
        if (P.Leftovers && RoundTurn == 30)
          for (const int32_t Kind : {bkPlayerSpeed, bkPlayerSpeed, bkShotPower, bkShotSpeed})
            ApplyBonus(Kind);
        if (P.Leftovers && RoundTurn + 5 == P.GiveUpTurn) {
          ApplyBonus(bkSlowTime);
          for (const int32_t Kind : {bkHealth, bkNuke, bkShotPower})
            AddBonus(Kind, 0.2f + 0.2f * static_cast<float>(Kind), 0.3f);
        }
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
        const bool Left = (RoundTurn / 40) % 2;
        In.Keys[static_cast<size_t>(P.Wasd ? (Left ? KeyPlaceA : KeyPlaceW) : (Left ? KeyLeft : KeyUp))] = 1;
        // The pause as an instant tap: a press and release between two turns.
        if (P.Pause && (RoundTurn == 60 || RoundTurn == 80))
          for (const bool Down : {true, false})
            In.Events.push_back({sdKeyboard, 0, static_cast<uint16_t>(KeyPause), Down, 0, 0});
        In.Keys[27] = RoundTurn >= P.GiveUpTurn;
        return;
      }
      if (RoundTurn >= 0) { // a round just ended
        Kept.emplace_back(Files ? LastRecordingFile() : LastRoundRecording(), LastRoundStats());
        TLeftovers L{GameClock, Bonuses.size(), Player.SpeedBonus, 0};
        for (const TEnemyKind& K : EnemyKinds)
          L.CallTimersMoved += K.LastCallTime != 0;
        Left.push_back(L);
        RoundTurn = -1;
        if (++Next == Plans.size()) {
          In.Quit = true;
          return;
        }
      }
      In.MouseX = 160;
      In.MouseY = 120;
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

  double RoundFps = 0; // the rounds' turns at this steady rate instead

  static TReplay Load(const std::string& File) {
    TReplay R;
    std::string Error;
    EXPECT_TRUE(ReadReplayFile(File, R, Error)) << File << ": " << Error;
    return R;
  }

  static void ExpectSameStats(const TReplayStats& Got, const TReplayStats& Want) {
    EXPECT_EQ(FormatRoundStats(Got), FormatRoundStats(Want));
  }

  // What each round of the last Record left when it ended.
  std::vector<TLeftovers> Left;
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
  // Both pauses were taps, a press and a release within one turn: each is
  // the pause asked in the one turn that saw it.
  int32_t Pauses = 0;
  for (const TReplayTurn& T : R.Turns)
    Pauses += T.Actions.Pause ? 1 : 0;
  EXPECT_EQ(Pauses, 2);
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
  size_t StickTurns = 0, Changes = 0, Pauses = 0;
  for (size_t I = 1; I < R.Turns.size(); ++I) {
    const TActions& A = R.Turns[I].Actions;
    StickTurns += A.StickX != 0 ? 1 : 0;
    // Y, held for a turn, is one change of weapon.
    Changes += A.NextWeapon && !R.Turns[I - 1].Actions.NextWeapon ? 1 : 0;
    Pauses += A.Pause ? 1 : 0;
  }
  EXPECT_GT(StickTurns, 300u) << "the left stick's walk is in the actions";
  EXPECT_GT(Changes, 3u) << "and Y's changes of weapon";
  EXPECT_EQ(Pauses, 2u) << "and Start's two presses";
  UnlockedLevels.fill(0);
  UnlockedLevels[0] = 1;
  TReplayStats Played;
  ASSERT_TRUE(PlayReplay(R, 0, Played));
  ExpectSameStats(Played, Live);
}

// A recording keeps what the player asked, not which keys asked it: the
// same round walked with the arrows and with the keys in the W, A, S and D
// places is one recording, and either plays back to the same end whatever
// the devices do meanwhile.
TEST_F(ReplayTest, ARoundPlaysTheSameUnderAnyKeyBindings) {
  TRoundPlan Wasd{gmArcade, 0, 31, 300};
  Wasd.Wasd = true;
  const auto Rounds = Record({{gmArcade, 0, 31, 300}, Wasd});
  ASSERT_EQ(Rounds.size(), 2u);
  ExpectSameStats(Rounds[1].second, Rounds[0].second);
  const TReplay Arrows = Load(Rounds[0].first), R = Load(Rounds[1].first);
  // The same actions turn by turn, on a clock that only started elsewhere.
  ASSERT_EQ(R.Turns.size(), Arrows.Turns.size());
  for (size_t I = 0; I < R.Turns.size(); ++I) {
    SCOPED_TRACE(I);
    EXPECT_TRUE(R.Turns[I].Actions == Arrows.Turns[I].Actions);
    ASSERT_EQ(R.Turns[I].Readings.size(), Arrows.Turns[I].Readings.size());
    for (size_t K = 0; K < R.Turns[I].Readings.size(); ++K)
      EXPECT_EQ(R.Turns[I].Readings[K] - R.Turns[0].Readings[0],
                Arrows.Turns[I].Readings[K] - Arrows.Turns[0].Readings[0]);
  }
  size_t Walks = 0;
  for (const TReplayTurn& T : R.Turns)
    Walks += T.Actions.Up || T.Actions.Left ? 1 : 0;
  EXPECT_GT(Walks, 200u);
  TReplayStats Played;
  ASSERT_TRUE(PlayReplay(R, 0, Played));
  ExpectSameStats(Played, Rounds[0].second);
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
  const auto Rounds =
      Record({{gmSurvival, 1, 5, 300}, {gmTimeAttack, 0, 6, 250, false}, {gmArcade, 1, 7, 200}});
  ASSERT_EQ(Rounds.size(), 3u);
  std::vector<TReplay> Replays;
  for (const auto& R : Rounds)
    Replays.push_back(Load(R.first));
  // Out of order, and one twice.
  for (size_t I : {2u, 1u, 0u, 2u}) {
    SCOPED_TRACE(I);
    TReplayStats Played;
    ASSERT_TRUE(PlayReplay(Replays[I], 0, Played));
    ExpectSameStats(Played, Rounds[I].second);
  }
}

// Every round starts from one state: played after none, one or five rounds
// that leave all they can (bonuses on the field, the player's buffs, slow
// motion, the clock run on, the enemies' call timers), in one process, a
// round plays to the same line and world, and its recording plays back to
// it after every round of the process and after one another.
TEST_F(ReplayTest, ARoundStartsTheSameAfterAnyRoundsBefore) {
  const TRoundPlan Kept{gmArcade, 0, 31, 260};
  TRoundPlan Earlier{gmArcade, 1, 40, 450};
  Earlier.Leftovers = true;
  std::vector<std::string> Lines;
  std::vector<TReplay> Replays;
  for (const size_t Before : {0u, 1u, 5u}) {
    SCOPED_TRACE(Before);
    std::vector<TRoundPlan> Plans(Before, Earlier);
    for (size_t I = 0; I < Before; ++I)
      Plans[I].Seed += static_cast<uint32_t>(I);
    Plans.push_back(Kept);
    const auto Rounds = Record(Plans, false);
    ASSERT_EQ(Rounds.size(), Before + 1);
    for (size_t I = 0; I < Before; ++I) {
      EXPECT_GT(Left[I].Bonuses, 0u);
      EXPECT_GT(Left[I].SpeedBonus, 1.0f);
      EXPECT_NE(Left[I].Clock, RoundClockStart);
      EXPECT_GT(Left[I].CallTimersMoved, 0);
    }
    Lines.push_back(FormatRoundStats(Rounds.back().second));
    Replays.emplace_back();
    std::string Error;
    ASSERT_TRUE(DecodeReplay(Rounds.back().first, Replays.back(), Error)) << Error;
  }
  EXPECT_EQ(Lines[1], Lines[0]);
  EXPECT_EQ(Lines[2], Lines[0]);
  // Each played back after all the rounds above, and after one another.
  for (const TReplay& R : Replays) {
    TReplayStats Played;
    ASSERT_TRUE(PlayReplay(R, 0, Played));
    EXPECT_EQ(FormatRoundStats(Played), Lines[0]);
  }
}

// Drawing off, as the headless playback runs: the same line and play digest,
// no frame drawn and no picture read, even with the world's pictures loaded
// while off (nothing of the world reads one). Drawing on again, the frames
// come as before.
TEST_F(ReplayTest, DrawingOffPlaysTheSameRound) {
  const auto Rounds = Record({{gmArcade, 0, 31, 300}});
  ASSERT_EQ(Rounds.size(), 1u);
  const TReplay R = Load(Rounds[0].first);
  static int32_t Frames;
  SetFrameObserver([] { ++Frames; });
  for (const bool On : {false, true}) {
    SCOPED_TRACE(On);
    Frames = 0;
    SetDrawing(On);
    if (!On) {
      TGfxImage Img;
      EXPECT_TRUE(LoadImage("data/level/field.bmp", "", Img));
      EXPECT_EQ(Img.Width, 0);
      EXPECT_FALSE(Img.RGB) << "not decoded";
      const int32_t LegFrames = Player.LegsFrameCount;
      LoadPlayer();
      LoadBullets();
      LoadEnemyKinds();
      LoadExplosions();
      LoadBonuses();
      EXPECT_EQ(Player.LegsFrameCount, LegFrames) << "frame counts come from the lists of files";
    }
    TReplayStats Played;
    ASSERT_TRUE(PlayReplay(R, 0, Played));
    SetDrawing(true);
    ExpectSameStats(Played, Rounds[0].second);
    EXPECT_EQ(Frames > 0, On) << Frames << " frames";
  }
  SetFrameObserver(nullptr);
}

// The play digest follows the play, not the count of turns: a turn that
// changes nothing (no time passes in it or before it, nothing is pressed)
// leaves it as it was; another round's differs.
TEST_F(ReplayTest, ThePlayDigestIsThePlays) {
  const auto Rounds = Record({{gmArcade, 0, 41, 300}, {gmArcade, 0, 42, 300}});
  ASSERT_EQ(Rounds.size(), 2u);
  EXPECT_NE(Rounds[0].second.Play, Rounds[1].second.Play);
  // A turn's step is the length of the turn before it: after one still turn
  // (its clock where the last one's stopped) the next still turn steps by 0.
  const TReplay R = Load(Rounds[0].first);
  const size_t At = R.Turns.size() / 2;
  TReplayTurn Still = R.Turns[At];
  // Held on, nothing new asked: no press toggles anything in it.
  Still.Actions.NextWeapon = Still.Actions.Pause = Still.Actions.GiveUp = false;
  Still.Readings.assign(1, R.Turns[At].Readings.back());
  std::vector<TReplayStats> Played;
  for (size_t Extra : {1u, 2u, 5u}) {
    TReplay Edited = R;
    Edited.Turns.insert(Edited.Turns.begin() + static_cast<std::ptrdiff_t>(At) + 1, Extra, Still);
    Played.emplace_back();
    ASSERT_TRUE(PlayReplay(Edited, 0, Played.back()));
  }
  ExpectSameStats(Played[1], Played[0]);
  ExpectSameStats(Played[2], Played[0]);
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

// A recording denser than the display keeps its pace: recorded at 144 turns
// a second and watched on a display of 60 frames a second (each frame shown
// costs 1/60 s of a fake real clock), it ends within 2 % of its recorded
// span over the speed, showing the last of the turns each frame plays, and
// the world plays every turn to the same end.
TEST_F(ReplayTest, AWatchedRoundKeepsItsRecordedPace) {
  RoundFps = 144;
  const auto Rounds = Record({{gmArcade, 0, 41, 2000, false}});
  ASSERT_EQ(Rounds.size(), 1u);
  const TReplay R = Load(Rounds[0].first);
  const uint32_t Span = R.Turns.back().Readings.back() - R.Turns.front().Readings.front();
  ASSERT_GT(Span, 10000u);
  static int32_t Shown;
  static double Owed;
  SetFrameObserver([] {
    ++Shown;
    Owed += 1000.0 / 60;
    const uint32_t Ms = static_cast<uint32_t>(Owed);
    Owed -= Ms;
    SysMoveFakeRealTicks(Ms);
  });
  for (const double Speed : {1.0, 2.0}) {
    SCOPED_TRACE(Speed);
    Shown = 0;
    Owed = 0;
    SysUseFakeRealTicks(true);
    TReplayStats Played;
    const bool Finished = PlayReplay(R, Speed, Played);
    const uint32_t Took = SysRealTicks();
    SysUseFakeRealTicks(false);
    ASSERT_TRUE(Finished);
    std::printf("[ measured ] speed %.0f: %u turns recorded over %u ms, watched in %u ms, %d frames shown\n", Speed,
                static_cast<unsigned>(R.Turns.size()), Span, Took, Shown);
    ExpectSameStats(Played, Rounds[0].second);
    EXPECT_NEAR(Took, Span / Speed, Span / Speed * 0.02);
    // About one frame shown for each 1/60 s, whatever the turns.
    EXPECT_NEAR(Shown, Span / Speed * 60 / 1000, Span / Speed * 60 / 1000 * 0.05);
    EXPECT_LT(Shown, static_cast<int32_t>(R.Turns.size()) / 2);
  }
  SetFrameObserver(nullptr);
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

// ---- Watching an entry of the internet table ----------------------------------

// A score server of the test's own: the table of ARCADE on level 0, whose
// first entry is verified (older servers send no marks), and a reply to
// every fetch, both as the test sets them.
class WatchTest : public ReplayTest {
protected:
  void SetUp() override {
    ReplayTest::SetUp();
    Server = std::make_unique<TLoopbackServer>([this](TLoopbackServer& S, int Fd) {
      const std::vector<std::string> Requests = S.Requests();
      const bool Fetch = Requests.back().find("mode=fetch") != std::string::npos;
      std::function<void(TLoopbackServer&, int)> Answer;
      {
        std::lock_guard<std::mutex> Guard(Lock);
        Answer = Fetch ? FetchAnswer : TLoopbackServer::Answer(TableReply);
      }
      Answer(S, Fd);
    });
    setenv("WYRD_SCORE_PORT", Server->PortText().c_str(), 1);
    ScoreHost = "127.0.0.1";
    ScorePath = "/scores";
    Settings.ScoreServerEnabled = true;
    Settings.ScoreServerTimeout = 1000;
  }
  void TearDown() override {
    Server.reset();
    unsetenv("WYRD_SCORE_PORT");
    ReplayTest::TearDown();
  }

  // ARCADE's first internet table downloaded, its verified first row's
  // recording not found on the server; the count of requests so far.
  size_t TableWhoseRecordingIsMissing() {
    Serve(Table("ANN", 500, true), TLoopbackServer::Answer("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
    GameMode = gmArcade;
    LevelIndex = 0;
    DownloadScores(gmArcade, 0);
    return Server->Requests().size();
  }
  int32_t FetchesSince(size_t Before) const {
    int32_t Fetches = 0;
    const std::vector<std::string> Requests = Server->Requests();
    for (size_t I = Before; I < Requests.size(); ++I)
      Fetches += Requests[I].find("mode=fetch") != std::string::npos ? 1 : 0;
    return Fetches;
  }

  static std::string Table(const std::string& Name, int32_t Score, bool Marks) {
    std::string Body;
    for (int32_t I = 1; I <= 10; ++I)
      Body += "Name_" + std::to_string(I) + "=" + (I == 1 ? Name : I == 2 ? "BOB" : "") + "\\Score_" +
              std::to_string(I) + "=" + std::to_string(I == 1 ? Score : I == 2 ? 10 : 0) + "\\";
    if (Marks)
      for (int32_t I = 1; I <= 10; ++I)
        Body += "Verified_" + std::to_string(I) + (I == 1 ? "=Yes\\" : "=No\\");
    return HttpOk(Body + "Final\\\\");
  }
  static std::string Fetched(const std::string& Recording, const std::string& Name, int32_t Score) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nX-Wyrd-Name: " + Name +
           "\r\nX-Wyrd-Score: " + std::to_string(Score) + "\r\nContent-Length: " + std::to_string(Recording.size()) +
           "\r\n\r\n" + Recording;
  }
  void Serve(const std::string& Table, std::function<void(TLoopbackServer&, int)> Fetch) {
    std::lock_guard<std::mutex> Guard(Lock);
    TableReply = Table;
    FetchAnswer = std::move(Fetch);
  }

  // The round to watch: recorded, and then its level opened by it closed
  // again, so a watch that saved or kept progress would show.
  std::pair<std::string, TReplayStats> RecordWatched() {
    const auto Rounds = Record({{gmArcade, 0, 77, 400}});
    EXPECT_EQ(Rounds.size(), 1u);
    const std::string Bytes = ReadFile(Rounds[0].first);
    std::filesystem::remove_all("replays");
    std::filesystem::remove("status.dat");
    UnlockedLevels.fill(0);
    UnlockedLevels[0] = 1;
    return {Bytes, Rounds[0].second};
  }

  struct TSession {
    std::string Round;        // the recording of the round played after the table
    TReplayStats Stats;       // its statistics at its end
    bool Watched = false;     // a round was played inside the click's turn (it asked for sounds)
    std::string AfterWatch;   // what differed on the table after the click, "" for nothing
  };

  // From the local table to the internet table (downloaded), a click on its
  // first row at TableTurn 130 when Watch (else the pointer only rests
  // there), a click elsewhere at 260 to leave, then a round of ARCADE on
  // level 0 played through the level screen until Escape, on a scripted
  // 16 ms clock.
  TSession Session(bool Watch) {
    TSession Out;
    int32_t TableTurn = -1, RoundTurn = -1;
    bool Played = false;
    const std::string StatusBefore = std::filesystem::exists("status.dat") ? ReadFile("status.dat") : "<none>";
    const auto LevelsBefore = UnlockedLevels;
    const TScoreTables ScoresBefore = LocalScores;
    static int32_t SoundsAsked;
    SoundsAsked = 0;
    int32_t SoundsBeforeClick = 0;
    SetSampleObserver([](const TSoundSample*) { ++SoundsAsked; });
    StartRecording();
    SysUseScript(16, [&](int32_t Turn, TScriptedInput& In) {
      In.Keys.fill(0);
      In.MouseButtons = 0;
      if (Turn == 0) {
        SetGameState(gsLocalScores);
        return;
      }
      if (GameState == gsLocalScores && !Played) {
        In.MouseButtons = Leaving ? 0 : 1;
        return;
      }
      if (GameState == gsOnlineScores || TableTurn >= 0) {
        ++TableTurn;
        In.MouseX = 160;
        In.MouseY = static_cast<int32_t>(0.28f * 240); // on the first row
        if (TableTurn == 130) {
          In.MouseButtons = Watch ? 1 : 0;
          SoundsBeforeClick = SoundsAsked;
          return;
        }
        if (TableTurn == 131) {
          Out.Watched = SoundsAsked > SoundsBeforeClick;
          // The click's turn is over: the table again, as it was.
          std::string& D = Out.AfterWatch;
          if (GameState != gsOnlineScores || Leaving)
            D += "not the table; ";
          if (!WatchNotice.empty())
            D += "notice " + WatchNotice + "; ";
          if (UnlockedLevels != LevelsBefore)
            D += "open levels; ";
          if ((std::filesystem::exists("status.dat") ? ReadFile("status.dat") : "<none>") != StatusBefore)
            D += "status.dat written; ";
          if (std::filesystem::exists("replays"))
            D += "a recording written; ";
          if (std::filesystem::exists("scores.dat") || LocalScores[0][0][0].Name != ScoresBefore[0][0][0].Name)
            D += "local scores; ";
          if (!Running)
            D += "the game ends; ";
        }
        if (TableTurn == 260) {
          In.MouseY = static_cast<int32_t>(0.1f * 240); // above the rows
          In.MouseButtons = 1;
        }
        if (GameState != gsTitle)
          return;
        TableTurn = -1;
        GameMode = gmArcade;
        LevelIndex = 0;
        SetGameState(gsLevelSelect); // its seed drawn from the generator where it stands
        return;
      }
      if (GameState == gsLevelSelect) {
        In.MouseButtons = 1;
        return;
      }
      if (GameState == gsPlay) {
        ++RoundTurn;
        Played = true;
        In.MouseButtons = RoundTurn > 10 ? 1 : 0;
        In.MouseX = 160 + static_cast<int32_t>(100 * std::sin(RoundTurn * 0.05f));
        In.MouseY = 120;
        In.Keys[static_cast<size_t>((RoundTurn / 40) % 2 ? KeyLeft : KeyUp)] = 1;
        In.Keys[27] = RoundTurn >= 220;
        return;
      }
      In.Quit = Played; // the round is over
    });
    MainLoop();
    StopRecording();
    SetSampleObserver(nullptr);
    Out.Round = ReadFile("replays/last.wyrdrec");
    Out.Stats = LastRoundStats();
    std::filesystem::remove_all("replays");
    return Out;
  }

  std::unique_ptr<TLoopbackServer> Server;
  std::mutex Lock;
  std::string TableReply;
  std::function<void(TLoopbackServer&, int)> FetchAnswer;
};

// The player's round after a watch is the round it would have been without
// one: the same statistics line and the same recording.
// Without, with, and without again from the same start (the last shows the
// start was the same).
TEST_F(WatchTest, AWatchChangesNothingOfThePlayersGame) {
  const auto [Bytes, Live] = RecordWatched();
  Serve(Table("ANN", Live.Score, true), TLoopbackServer::Answer(Fetched(Bytes, "Ann", Live.Score)));
  // The generator somewhere else than where the watched round leaves it.
  SeedRandom(2026);
  const TRandomKeep StartRandom = KeepRandom();
  // The first turn's clock step is the last turn's length before it.
  const int32_t StartFrameMs = FrameMs;
  std::vector<TSession> Runs;
  for (const bool Watch : {false, true, false}) {
    SCOPED_TRACE(Watch ? "with a watch" : "without");
    RestoreRandom(StartRandom);
    UnlockedLevels.fill(0);
    UnlockedLevels[0] = 1;
    FrameMs = StartFrameMs;
    std::filesystem::remove("status.dat");
    const size_t FetchesBefore = Server->Requests().size();
    Runs.push_back(Session(Watch));
    const std::vector<std::string> Requests = Server->Requests();
    int32_t Fetches = 0;
    for (size_t I = FetchesBefore; I < Requests.size(); ++I)
      if (Requests[I].find("GET /scores?mode=fetch&gametype=0_0&place=1 HTTP/1.1") == 0)
        ++Fetches;
    EXPECT_EQ(Fetches, Watch ? 1 : 0);
    EXPECT_EQ(Runs.back().AfterWatch, "");
    EXPECT_EQ(Runs.back().Watched, Watch);
    EXPECT_FALSE(Runs.back().Round.empty());
  }
  EXPECT_EQ(FormatRoundStats(Runs[1].Stats), FormatRoundStats(Runs[0].Stats));
  EXPECT_EQ(FormatRoundStats(Runs[2].Stats), FormatRoundStats(Runs[0].Stats));
  EXPECT_TRUE(Runs[1].Round == Runs[0].Round) << "the round after the watch was recorded otherwise";
  EXPECT_TRUE(Runs[2].Round == Runs[0].Round);
  EXPECT_NE(FormatRoundStats(Runs[0].Stats), FormatRoundStats(Live)) << "the sessions' round is not the watched one";
}

// The table's marks: the verified first entry only, and none from an older
// server that sends no Verified_i keys.
TEST_F(WatchTest, OnlyVerifiedEntriesAreMarked) {
  for (const bool Marks : {true, false}) {
    SCOPED_TRACE(Marks);
    Serve(Table("ANN", 500, Marks), TLoopbackServer::Answer(""));
    DownloadScores(gmArcade, 0);
    ASSERT_TRUE(ScoreServerOK);
    EXPECT_EQ(InternetScores[0][0][0].Verified, Marks);
    EXPECT_FALSE(InternetScores[0][0][1].Verified);
  }
}

// A press on a verified row fetches once, however long the button stays
// held; a press elsewhere then leaves the table as it always has.
TEST_F(WatchTest, AHeldButtonFetchesOnceAndAClickElsewhereLeaves) {
  const size_t Before = TableWhoseRecordingIsMissing();
  std::string NoticeWhileHeld;
  int32_t HoverOverRow = -2, HoverBelow = -2;
  SysUseScript(16, [&](int32_t Turn, TScriptedInput& In) {
    if (Turn == 0)
      SetGameState(gsOnlineScores);
    In.MouseX = 160;
    In.MouseY = static_cast<int32_t>((Turn < 170 ? 0.28f : 0.36f) * 240); // the first row, then the second
    In.MouseButtons = (Turn >= 130 && Turn < 160) || Turn == 180 ? 1 : 0;
    if (Turn == 100)
      HoverOverRow = WatchHover;
    if (Turn == 175)
      HoverBelow = WatchHover;
    if (Turn == 165)
      NoticeWhileHeld = WatchNotice;
    In.Quit = GameState == gsTitle || Turn > 600;
  });
  MainLoop();
  EXPECT_EQ(FetchesSince(Before), 1);
  EXPECT_EQ(NoticeWhileHeld, "RECORDING NOT LOADED");
  EXPECT_EQ(HoverOverRow, 0);
  EXPECT_EQ(HoverBelow, -1) << "the second row is not verified";
  EXPECT_EQ(GameState, gsTitle);
  EXPECT_EQ(WatchNotice, "") << "the line lasts as long as the visit";
}

// The pad chooses a row as the mouse does: a tap of A, shorter than a turn,
// on the verified row under the pointer fetches it.
TEST_F(WatchTest, APadTapOnAVerifiedRowFetchesIt) {
  const size_t Before = TableWhoseRecordingIsMissing();
  std::string Notice;
  SysUseScript(16, [&](int32_t Turn, TScriptedInput& In) {
    if (Turn == 0)
      SetGameState(gsOnlineScores);
    TScriptedJoystick Pad;
    Pad.Axes.assign(PadAxisCount, 0);
    Pad.Buttons.assign(PadButtonCount, 0);
    In.Joysticks = {Pad};
    In.MouseX = 160;
    In.MouseY = static_cast<int32_t>(0.28f * 240); // the first row
    if (Turn == 130) {
      In.Events.push_back({sdPad, 0, pbA, true, 0, 0});
      In.Events.push_back({sdPad, 0, pbA, false, 0, 0});
    }
    if (Turn == 160)
      Notice = WatchNotice;
    In.Quit = Turn >= 170;
  });
  MainLoop();
  EXPECT_EQ(FetchesSince(Before), 1);
  EXPECT_EQ(Notice, "RECORDING NOT LOADED");
  EXPECT_EQ(GameState, gsOnlineScores) << "a tap on the row does not leave the table";
}

// Whatever the fetch brings, the table stays as it was and says in one line
// why nothing was played; the game goes on.
TEST_F(WatchTest, AFetchThatCannotBePlayedLeavesTheTableWithOneLine) {
  const auto [Bytes, Live] = RecordWatched();
  TReplay Other;
  std::string Error;
  ASSERT_TRUE(DecodeReplay(Bytes, Other, Error)) << Error;
  Other.Rules += 1;
  const std::string OtherRules = EncodeReplay(Other);
  Other.Rules -= 1;
  Other.Level = 1;
  const std::string OtherLevel = EncodeReplay(Other);
  std::string OtherFormat = Bytes;
  OtherFormat[8] = 2; // the format number after the magic: the devices' format
  std::string Flipped = Bytes;
  Flipped[Flipped.size() / 2] ^= 0x55;
  const int32_t Score = Live.Score;
  // A port nobody listens on any more.
  std::string Closed;
  {
    TLoopbackServer Gone(TLoopbackServer::Answer(""));
    Closed = Gone.PortText();
  }
  using THandler = std::function<void(TLoopbackServer&, int)>;
  struct TCase {
    const char* What;
    THandler Fetch;
    const char* Notice;
    bool ClosedPort = false;
  };
  const std::vector<TCase> Cases = {
      {"another score", TLoopbackServer::Answer(Fetched(Bytes, "ANN", Score + 1)), "THE TABLE HAS CHANGED"},
      {"another name", TLoopbackServer::Answer(Fetched(Bytes, "ANNA", Score)), "THE TABLE HAS CHANGED"},
      {"another level", TLoopbackServer::Answer(Fetched(OtherLevel, "ANN", Score)), "THE TABLE HAS CHANGED"},
      {"other rules", TLoopbackServer::Answer(Fetched(OtherRules, "ANN", Score)), "MADE BY ANOTHER VERSION"},
      {"another format", TLoopbackServer::Answer(Fetched(OtherFormat, "ANN", Score)), "MADE BY ANOTHER VERSION"},
      {"damaged", TLoopbackServer::Answer(Fetched(Flipped, "ANN", Score)), "RECORDING DAMAGED"},
      {"cut short", TLoopbackServer::Answer(Fetched(Bytes.substr(0, 100), "ANN", Score)), "RECORDING DAMAGED"},
      {"not a recording", TLoopbackServer::Answer(Fetched("<html>hello</html>", "ANN", Score)),
       "RECORDING DAMAGED"},
      {"no name or score", TLoopbackServer::Answer(HttpOk(Bytes)), "RECORDING NOT LOADED"},
      {"404", TLoopbackServer::Answer("HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno\n"),
       "RECORDING NOT LOADED"},
      {"a length past the largest recording",
       TLoopbackServer::Answer("HTTP/1.1 200 OK\r\nX-Wyrd-Name: ANN\r\nX-Wyrd-Score: " + std::to_string(Score) +
                               "\r\nContent-Length: 99999999\r\n\r\nxx"),
       "RECORDING NOT LOADED"},
      {"cut before its length", TLoopbackServer::Answer(Fetched(Bytes, "ANN", Score).substr(0, 300)),
       "RECORDING NOT LOADED"},
      {"kept open", [](TLoopbackServer& S, int Fd) { S.WaitForClientClose(Fd); }, "RECORDING NOT LOADED"},
      {"kept open after the headers",
       [](TLoopbackServer& S, int Fd) {
         TLoopbackServer::SendAll(Fd, "HTTP/1.1 200 OK\r\nX-Wyrd-Name: ANN\r\nContent-Length: 10\r\n\r\n");
         S.WaitForClientClose(Fd);
       },
       "RECORDING NOT LOADED"},
      {"a closed port", TLoopbackServer::Answer(""), "RECORDING NOT LOADED", true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    setenv("WYRD_SCORE_PORT", Server->PortText().c_str(), 1);
    Serve(Table("ANN", Score, true), C.Fetch);
    GameMode = gmArcade;
    LevelIndex = 0;
    DownloadScores(gmArcade, 0);
    ASSERT_TRUE(InternetScores[0][0][0].Verified);
    SetGameState(gsOnlineScores);
    if (C.ClosedPort)
      setenv("WYRD_SCORE_PORT", Closed.c_str(), 1);
    const int32_t ClockBefore = GameClock;
    const TPlayer PlayerBefore = Player;
    const size_t BonusesBefore = Bonuses.size();
    const auto LevelsBefore = UnlockedLevels;
    const uint64_t Random = RandomPosition();
    const auto Start = std::chrono::steady_clock::now();
    Running = true;
    EXPECT_FALSE(WatchInternetEntry(0));
    const auto Ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start).count();
    std::printf("[ measured ] %s: %lld ms\n", C.What, static_cast<long long>(Ms));
    EXPECT_EQ(WatchNotice, C.Notice);
    EXPECT_EQ(GameState, gsOnlineScores);
    EXPECT_TRUE(Running);
    EXPECT_TRUE(ScoreServerOK) << "a fetch is no exchange of scores";
    EXPECT_EQ(InternetScores[0][0][0].Name, "ANN");
    EXPECT_EQ(RandomPosition(), Random);
    EXPECT_EQ(GameClock, ClockBefore);
    EXPECT_TRUE(Player == PlayerBefore) << "the player's last round changed";
    EXPECT_EQ(Bonuses.size(), BonusesBefore);
    EXPECT_EQ(UnlockedLevels, LevelsBefore);
  }
}

} // namespace
