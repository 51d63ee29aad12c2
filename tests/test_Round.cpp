// Rounds played through the real main loop on a scripted clock and scripted
// input: the modes' ends, pause, slow motion, the HUD, the death iris, the
// bonuses and the mist, on a one-level fixture drawn by the software renderer.
#include "enemies/unt_Ennemy.h"
#include "enemies/unt_Level.h"
#include "game/unt_Game.h"
#include "game/unt_GameGlobals.h"
#include "game/unt_Replay.h"
#include "log/Logger.h"
#include "platform/wrp_Audio.h"
#include "platform/wrp_Graphics.h"
#include "platform/wrp_System.h"
#include "scores/unt_Hiscore.h"
#include "tests/TestSupport.h"
#include "tests/test_ImagesBmp.h"
#include "world/unt_Bonus.h"
#include "world/unt_Bullets.h"
#include "world/unt_Explosions.h"
#include "world/unt_Mist.h"
#include "world/unt_Player.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

namespace {

constexpr int32_t ScreenW = 320, ScreenH = 240;

// A short silent mono WAV, so the sounds the round plays can be seen starting.
std::string MakeWav() {
  const uint32_t Samples = 22050, DataBytes = Samples * 2;
  std::string W = "RIFF";
  auto Put32 = [&](uint32_t V) {
    for (int I = 0; I < 4; ++I)
      W += static_cast<char>((V >> (8 * I)) & 0xFF);
  };
  auto Put16 = [&](uint16_t V) {
    W += static_cast<char>(V & 0xFF);
    W += static_cast<char>(V >> 8);
  };
  Put32(36 + DataBytes);
  W += "WAVEfmt ";
  Put32(16);
  Put16(1);
  Put16(1);
  Put32(22050);
  Put32(44100);
  Put16(2);
  Put16(16);
  W += "data";
  Put32(DataBytes);
  W += std::string(DataBytes, '\0');
  return W;
}

void WriteSolidBmp(const std::string& Name, TBmpPixel Colour) {
  std::filesystem::create_directories(std::filesystem::path(Name).parent_path());
  WriteFile(Name, MakeBmp(24, 8, 8, std::vector<TBmpPixel>(64, Colour)));
}

// One level with a green background, no enemy flows unless the script adds
// some, and the given bonus intervals.
void WriteLevels(int32_t Arcade, int32_t Survival, int32_t TimeAttack) {
  std::filesystem::create_directories("data/level");
  WriteFile("data/level/levels.txt", "[Definition]\r\nNumberOfLevels = 1\r\n[Level 0]\r\nName = Fixture\r\n"
                                     "Bitmap = data/level/field.bmp\r\nMusic = \r\nSurvivalEnemy = 0\r\n"
                                     "SurvivalBonusInterval = " +
                                         std::to_string(Survival) + "\r\nArcadeBonusInterval = " +
                                         std::to_string(Arcade) + "\r\nTimeAttackBonusInterval = " +
                                         std::to_string(TimeAttack) + "\r\n");
}

// Every glyph a solid 5 x 8 block whose red byte is its character code, so
// text drawn on the frame can be read back (glyphs advance by 5.5 pixels).
constexpr uint8_t GlyphGreen = 201, GlyphBlue = 7;
void UseReadableFont() {
  for (int32_t I = 0; I < FontGlyphCount; ++I) {
    TGfxImage& G = GameFont[static_cast<size_t>(I)];
    CreateImage(5, 8, G);
    for (int32_t P = 0; P < 40; ++P) {
      G.RGB[P * 3 + 0] = GlyphBlue;
      G.RGB[P * 3 + 1] = GlyphGreen;
      G.RGB[P * 3 + 2] = static_cast<uint8_t>(32 + I);
      G.Alpha[P] = 255;
    }
    UploadTexture(G);
  }
}

const uint8_t* Pixel(const std::vector<uint8_t>& F, int32_t X, int32_t Y) {
  return &F[(static_cast<size_t>(Y) * ScreenW + X) * 3];
}

// The text drawn left-aligned at (Left, Top), "" when none.
std::string TextAt(const std::vector<uint8_t>& F, float Left, float Top) {
  std::string S;
  const int32_t Y = static_cast<int32_t>(Top * ScreenH) + 4;
  for (int32_t I = 0; I < 60; ++I) {
    const int32_t X = static_cast<int32_t>(Left * ScreenW + 5.5 * I + 2.5);
    if (X >= ScreenW)
      break;
    const uint8_t* P = Pixel(F, X, Y);
    if (P[0] != GlyphBlue || P[1] != GlyphGreen)
      break;
    S += static_cast<char>(P[2]);
  }
  return S;
}

std::vector<uint8_t> LastFrame;
void KeepFrame() { LastFrame = ReadFrame(); }

class RoundTest : public TempDirTest {
protected:
  void SetUp() override {
    TempDirTest::SetUp();
    CatchProgramEnd();
    WriteFile("Wyrd.cfg", WindowedCfg("SFT", "OFF"));
    WriteLevels(-1, -1, -1);
    WriteSolidBmp("data/level/field.bmp", {0, 160, 0});
    std::filesystem::create_directories("data/player");
    std::filesystem::create_directories("data/bonuses");
    WriteFile("data/player/death.wav", MakeWav());
    WriteFile("data/bonuses/bonus.wav", MakeWav());
    WriteFile("data/bonuses/health.wav", MakeWav());
    LastFrame.clear();
  }
  void TearDown() override {
    SetFrameObserver(nullptr);
    SysUseRealInput();
    ShutdownAudio();
    ShutdownVideo();
    SysQuit();
    StopLog();
    TempDirTest::TearDown();
  }
  // Starts the game, then a round of Mode on level 0 as entering the play
  // state does, and runs the main loop until the script quits. Script sees
  // each turn before the turn runs (GameClock still that of the turn before,
  // LastFrame its frame); BeforeRound runs just before the round starts.
  void Play(TGameMode Mode, uint32_t StepMs, std::function<void(int32_t, TScriptedInput&)> Script,
            std::function<void()> BeforeRound = [] {}) {
    SysUseScript(StepMs, [Script](int32_t Turn, TScriptedInput& In) {
      In.Keys.fill(0);
      Script(Turn, In);
    });
    testing::internal::CaptureStderr(); // the fixture lacks most pictures
    StartModules((Dir / "wyrdhollow").string());
    Initialise();
    testing::internal::GetCapturedStderr();
    UseReadableFont();
    ScoreServerOK = false;
    GameMode = Mode;
    LevelIndex = 0;
    BeforeRound();
    SetGameState(gsPlay);
    SetFrameObserver(KeepFrame);
    MainLoop();
  }
  static void SetLocalTable(int32_t Value) {
    for (TScoreEntry& E : LocalScores[GameMode][LevelIndex])
      E.Score = Value;
  }
};

TEST_F(RoundTest, EscapeEndsTheRoundTwoSecondsLaterWhereTheResultLeads) {
  // Delta: the local table's entries relative to the result (one entry of -1 qualifies).
  struct TCase {
    TGameMode Mode;
    bool ServerOK;
    int32_t Delta;
    TGameState Next;
  } Cases[] = {
      {gmArcade, false, 0, gsLocalScores},    // an equal entry does not qualify
      {gmArcade, false, -1, gsNameEntry},
      {gmArcade, true, 0, gsNameEntry},       // the server answered last time
      {gmArcade, false, 5, gsLocalScores},
      {gmSurvival, false, 0, gsLocalScores},  // the result is the time survived
      {gmSurvival, false, -1, gsNameEntry},
      {gmTimeAttack, false, -1, gsNameEntry},
      {gmTimeAttack, false, 0, gsLocalScores},
  };
  for (const TCase& C : Cases) {
    int32_t DeathClock = -1, EndClock = -1, Result = -1;
    TGameState After = gsPlay;
    Play(C.Mode, 16, [&](int32_t Turn, TScriptedInput& In) {
      if (Turn == 10)
        Player.Score = 50;
      In.Keys[27] = Turn >= 30 && Turn < 40;
      if (Turn == 31) {
        DeathClock = Player.DeathClock;
        Result = C.Mode == gmSurvival ? Player.ElapsedMs : Player.Score;
        ScoreServerOK = C.ServerOK;
        SetLocalTable(Result + (C.Delta == -1 ? 0 : C.Delta));
        if (C.Delta == -1)
          LocalScores[GameMode][LevelIndex][9].Score = Result - 1;
      }
      if (GameState != gsPlay && EndClock < 0) {
        EndClock = GameClock;
        After = GameState;
      }
      In.Quit = Turn == 200;
    });
    EXPECT_EQ(Result, C.Mode == gmSurvival ? 29 * 16 : 50) << int(C.Mode);
    EXPECT_EQ(EndClock - DeathClock, 2000) << int(C.Mode);
    EXPECT_EQ(After, C.Next) << int(C.Mode) << " " << C.ServerOK << " " << C.Delta;
    EXPECT_EQ(RoundResult(), Result);
  }
}

// The network starts whether or not internet scores are on; with them off the
// first round's result, too low for the local table, asks for no name.
TEST_F(RoundTest, FirstRoundWithInternetScoresOffGoesStraightToTheLocalTable) {
  TGameState After = gsPlay;
  SysUseScript(16, [&](int32_t Turn, TScriptedInput& In) {
    In.Keys.fill(0);
    In.Keys[27] = Turn >= 30 && Turn < 40;
    if (GameState != gsPlay && After == gsPlay)
      After = GameState;
    In.Quit = Turn == 200;
  });
  testing::internal::CaptureStderr();
  StartModules((Dir / "wyrdhollow").string());
  ASSERT_TRUE(ScoreServerOK) << "the network did not start: nothing to tell apart";
  Initialise();
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(Settings.ScoreServerEnabled);
  EXPECT_FALSE(ScoreServerOK);
  GameMode = gmArcade;
  LevelIndex = 0;
  SetGameState(gsPlay);
  MainLoop();
  EXPECT_EQ(After, gsLocalScores);
}

TEST_F(RoundTest, TimeAttackEndsWhenTheTimeFirstExceedsTwoMinutes) {
  std::string HudAtMinute, HudAtEnd;
  int32_t DeathRoundTime = -1, ElapsedAtEnd = -1;
  TSoundSample* DeathSound = nullptr;
  bool SoundBeforeEnd = true;
  Play(gmTimeAttack, 16, [&](int32_t Turn, TScriptedInput& In) {
    if (Turn == 1) {
      DeathSound = Player.DeathSound;
      SoundBeforeEnd = DeathSound && DeathSound->State == 0;
    }
    if (Turn == 60000 / 16 + 1)
      HudAtMinute = TextAt(LastFrame, 0.72f, 0.02f);
    if (Player.Health <= 0 && DeathRoundTime < 0) {
      DeathRoundTime = Player.DeathClock - RoundStartClock;
      ElapsedAtEnd = Player.ElapsedMs;
      HudAtEnd = TextAt(LastFrame, 0.72f, 0.02f);
    }
    In.Quit = GameState != gsPlay;
  });
  EXPECT_EQ(HudAtMinute, "01:00:00");
  EXPECT_EQ(DeathRoundTime, 120016); // 120000 itself is not over the limit
  EXPECT_EQ(ElapsedAtEnd, 120000);
  EXPECT_EQ(HudAtEnd, "00:00:00");
  ASSERT_NE(DeathSound, nullptr);
  EXPECT_FALSE(SoundBeforeEnd);
  EXPECT_EQ(DeathSound->State, 0) << "the death sound played";
  EXPECT_EQ(GameState, gsLocalScores);
}

TEST_F(RoundTest, SurvivalTimeStopsAtTheDeath) {
  std::string Hud;
  int32_t AtDeath = -1, Later = -1;
  Play(gmSurvival, 16, [&](int32_t Turn, TScriptedInput& In) {
    In.Keys[27] = Turn == 100;
    if (Turn == 101)
      AtDeath = Player.ElapsedMs;
    if (Turn == 200) {
      Later = Player.ElapsedMs;
      Hud = TextAt(LastFrame, 0.51f, 0.02f);
    }
    In.Quit = Turn == 200;
  });
  // Escape kills before the round tick, so the time is that of the turn before.
  EXPECT_EQ(AtDeath, 99 * 16);
  EXPECT_EQ(Later, 99 * 16);
  EXPECT_EQ(Hud, "TIME:00:01:58");
}

TEST_F(RoundTest, TenSecondPauseLeavesRoundTimeAndTimersAsTheyWere) {
  WriteLevels(-1, -1, -1);
  struct TSnap {
    int32_t Clock, Elapsed, Spawn, Bonus;
    float Alpha;
  };
  std::map<int32_t, TSnap> Snap;
  std::string PausedText;
  bool PausedBetween = true;
  // After the fade-in, which holds while paused and would dim the text.
  const int32_t PauseTurn = 150, ResumeTurn = 150 + 625;
  Play(gmSurvival, 16, [&](int32_t Turn, TScriptedInput& In) {
    if (Turn == 20)
      AddBonus(bkHealth, 0.9f, 0.9f);
    In.Keys[KeyPause] = Turn == PauseTurn || Turn == ResumeTurn;
    if (Turn > PauseTurn && Turn <= ResumeTurn)
      PausedBetween = PausedBetween && Paused;
    if (Turn == PauseTurn + 300)
      PausedText = TextAt(LastFrame, 0.5f - 3 * 5.0f / ScreenW, 0.5f);
    if (Turn == PauseTurn || Turn == ResumeTurn + 1 || Turn == PauseTurn + 300)
      Snap[Turn] = {GameClock, Player.ElapsedMs, LastSpawnClock, LastBonusClock,
                    Bonuses.empty() ? -1.0f : Bonuses[0].Alpha};
    In.Quit = Turn == ResumeTurn + 1;
  });
  EXPECT_TRUE(PausedBetween);
  EXPECT_EQ(PausedText, "PAUSED");
  const TSnap& Before = Snap[PauseTurn];
  const TSnap& During = Snap[PauseTurn + 300];
  const TSnap& After = Snap[ResumeTurn + 1];
  EXPECT_EQ(During.Clock - Before.Clock, 300 * 16) << "the clock runs on while paused";
  EXPECT_EQ(During.Elapsed, Before.Elapsed);
  EXPECT_EQ(During.Alpha, Before.Alpha);
  // One turn of play in the pausing turn's clock step, one in the resuming turn's.
  EXPECT_EQ(After.Clock - Before.Clock, 16);
  EXPECT_EQ(After.Elapsed - Before.Elapsed, 16);
  EXPECT_GE(After.Spawn, Before.Spawn);
  EXPECT_LE(After.Spawn, After.Clock);
  EXPECT_EQ(After.Bonus, Before.Bonus);
  EXPECT_NEAR(After.Alpha, Before.Alpha, 2 * 16 / 15000.0f);
  EXPECT_FALSE(Paused);
}

// Switching between full screen and a window mid-round, by Alt+Return, by
// the keypad's Enter with Alt and by F11, leaves the round exactly as it would
// have been: the same clock, the same world, the same statistics. The keys
// never reach the round.
TEST_F(RoundTest, ScreenTogglesLeaveTheRoundAsItWas) {
  constexpr uint16_t LAlt = 308, Return = 13, KpEnter = 271, F11 = 292;
  struct TEnd {
    int32_t Clock = 0, Elapsed = 0;
    std::string Stats;
    std::vector<bool> Full;
  };
  auto PlayOnce = [&](bool Toggle) {
    TEnd End;
    Play(
        gmSurvival, 16,
        [&](int32_t Turn, TScriptedInput& In) {
          End.Full.push_back(Video().ScreenFullscreen);
          In.Keys[KeyRight] = Turn >= 10 && Turn < 60;
          In.Keys[KeyUp] = Turn >= 40 && Turn < 90;
          In.MouseX = 40 + Turn;
          In.MouseY = 60;
          In.MouseButtons = Turn % 20 < 10 ? 1 : 0;
          if (Toggle && (Turn == 30 || Turn == 50)) {
            In.Keys[LAlt] = 1;
            In.Modifiers = 0x0100;
            In.Events = {{sdKeyboard, 0, Turn == 30 ? Return : KpEnter, true, 0, 0},
                         {sdKeyboard, 0, Turn == 30 ? Return : KpEnter, false, 0, 0}};
          }
          if (Toggle && Turn >= 70 && Turn < 74)
            In.Keys[F11] = 1;
          In.Quit = Turn == 120;
        },
        [] { SeedRandom(29); });
    End.Clock = GameClock;
    End.Elapsed = Player.ElapsedMs;
    End.Stats = FormatRoundStats(CurrentRoundStats());
    return End;
  };
  const TEnd Plain = PlayOnce(false);
  const TEnd Toggled = PlayOnce(true);
  EXPECT_EQ(Toggled.Clock, Plain.Clock);
  EXPECT_EQ(Toggled.Elapsed, Plain.Elapsed);
  EXPECT_EQ(Toggled.Stats, Plain.Stats);
  ASSERT_EQ(Toggled.Full.size(), 121u);
  EXPECT_FALSE(Toggled.Full[30]);
  EXPECT_TRUE(Toggled.Full[31]) << "Alt+Return";
  EXPECT_TRUE(Toggled.Full[50]);
  EXPECT_FALSE(Toggled.Full[51]) << "Alt with the keypad's Enter";
  EXPECT_TRUE(Toggled.Full[71]) << "F11";
  EXPECT_TRUE(Toggled.Full[120]) << "F11 held acts once";
}

TEST_F(RoundTest, DeathIrisClosesWhilePausedAndEndsTheRound) {
  std::map<int32_t, std::array<int, 2>> CornerAndCentreGreen; // by ms since the death
  int32_t DeathClock = -1, EndClock = -1;
  bool PausedAtEnd = false;
  Play(gmArcade, 16, [&](int32_t Turn, TScriptedInput& In) {
    In.Keys[27] = Turn == 200; // after the fade-in
    if (Turn == 201)
      DeathClock = Player.DeathClock;
    In.Keys[KeyPause] = Turn == 210;
    if (DeathClock >= 0 && GameState == gsPlay && !LastFrame.empty())
      CornerAndCentreGreen[GameClock - DeathClock] = {Pixel(LastFrame, 2, 2)[1], Pixel(LastFrame, 160, 120)[1]};
    if (GameState != gsPlay && EndClock < 0) {
      EndClock = GameClock;
      PausedAtEnd = Paused;
    }
    In.Quit = GameState != gsPlay;
  });
  EXPECT_TRUE(PausedAtEnd);
  EXPECT_EQ(EndClock - DeathClock, 2000);
  // The mask is five screens wide at the death: the bands lie off the screen.
  EXPECT_GT(CornerAndCentreGreen[16][0], 100);
  EXPECT_GT(CornerAndCentreGreen[16][1], 100);
  // Nine tenths closed: the mask is half a screen wide and the corner black.
  EXPECT_EQ(CornerAndCentreGreen[1808][0], 0);
  EXPECT_GT(CornerAndCentreGreen[1808][1], 100);
}

TEST_F(RoundTest, SlowMotionShowsItsPercentageAndRecoversInAboutFortySeconds) {
  struct TCase {
    float Scale;
    std::string Text;
  } Cases[] = {{0.3f, "SLOW MOTION 30"}, {0.5f, "SLOW MOTION 50"}, {0.999f, "SLOW MOTION 99"}, {1.0f, ""}};
  for (const TCase& C : Cases) {
    std::string Shown;
    Play(gmArcade, 16, [&](int32_t Turn, TScriptedInput& In) {
      if (Turn == 200) // after the fade-in
        TimeScale = C.Scale;
      if (Turn == 201)
        Shown = TextAt(LastFrame, 0.6f, 0.93f);
      In.Quit = Turn == 201;
    });
    EXPECT_EQ(Shown, C.Text) << C.Scale;
  }
  // Recovery: a real 16 ms turn adds FrameStep(0.3) of the scale itself.
  std::map<int32_t, float> Scale;
  Play(gmArcade, 16, [&](int32_t Turn, TScriptedInput& In) {
    if (Turn == 10)
      ApplyBonus(bkSlowTime);
    Scale[Turn] = TimeScale;
    In.Quit = Turn == 10 + 41500 / 16;
  });
  EXPECT_FLOAT_EQ(Scale[11], 0.3f + 16 * 0.3f * 0.3f / 10000);
  EXPECT_LT(Scale[10 + 39000 / 16], 1.0f);
  EXPECT_EQ(Scale[10 + 41500 / 16], 1.0f);
}

TEST_F(RoundTest, HealthBarLosesFromTheRightEnd) {
  ASSERT_TRUE(InitVideo(ScreenW, ScreenH, false, rdSoftware, "bar"));
  SetClipRect(0, 0, ScreenW, ScreenH);
  CreateImage(4, 4, ImgHealthMinus);
  for (int32_t P = 0; P < 16; ++P) {
    ImgHealthMinus.RGB[P * 3 + 2] = 255;
    ImgHealthMinus.Alpha[P] = 255;
  }
  UploadTexture(ImgHealthMinus);
  ImgHealthBar = TGfxImage();
  struct TCase {
    float Fraction;
    double Lost; // screen widths
  } Cases[] = {{1.0f, 0}, {0.0f, 0.29246}, {0.5f, 0.14623}};
  for (const TCase& C : Cases) {
    BeginFrame();
    ClearScreen(0, 0, 0);
    DrawHealthBar(C.Fraction, 0.01f, 0.01f);
    const std::vector<uint8_t> F = ReadFrame();
    EndFrame();
    int32_t First = -1, Last = -1;
    for (int32_t X = 0; X < ScreenW; ++X)
      if (Pixel(F, X, 6)[2] == 255) {
        First = First < 0 ? X : First;
        Last = X;
      }
    // The rasterizer covers both end columns of a rectangle.
    if (C.Lost == 0) {
      EXPECT_EQ(First, -1);
    } else {
      EXPECT_NEAR(First, (0.3072307692 - C.Lost) * ScreenW, 1.0) << C.Fraction;
      EXPECT_NEAR(Last, 0.3072307692 * ScreenW, 1.0) << C.Fraction;
    }
  }
  ImgHealthMinus = TGfxImage();
}

TEST_F(RoundTest, BonusUnderThePlayerIsTakenWhileTinyWithBothSounds) {
  float HealthAfter = -1;
  size_t Left = 99;
  int32_t ScoreAfter = -1;
  TSoundSample *Spawn = nullptr, *Pickup = nullptr;
  Play(gmArcade, 16, [&](int32_t Turn, TScriptedInput& In) {
    if (Turn == 20) {
      Player.Health = 40;
      AddBonus(bkHealth, Player.Body.X + 0.02f, Player.Body.Y - 0.02f);
      Spawn = BonusKinds[bkHealth].SpawnSound;
      Pickup = BonusKinds[bkHealth].PickupSound;
    }
    if (Turn == 21) {
      HealthAfter = Player.Health;
      Left = Bonuses.size();
      ScoreAfter = Player.Score;
    }
    In.Quit = Turn == 21;
  });
  EXPECT_EQ(HealthAfter, 90);
  EXPECT_EQ(ScoreAfter, 100);
  EXPECT_EQ(Left, 0u);
  ASSERT_TRUE(Spawn && Pickup);
  EXPECT_EQ(Spawn->State, 0);
  EXPECT_EQ(Pickup->State, 0);
  EXPECT_NE(Spawn->Channel, Pickup->Channel) << "both sounding together";
}

TEST_F(RoundTest, UntouchedBonusGrowsFadesAndGoesAtFifteenSeconds) {
  std::map<int32_t, TBonus> ByAge;
  std::map<int32_t, bool> Present;
  int32_t DropClock = -1;
  Play(gmArcade, 8, [&](int32_t Turn, TScriptedInput& In) {
    if (Turn == 10) {
      AddBonus(bkShotSpeed, 0.1f, 0.9f);
      DropClock = GameClock;
    }
    if (DropClock >= 0) {
      // What the last update made of it, at the previous turn's clock.
      const int32_t Age = GameClock - DropClock;
      Present[Age] = !Bonuses.empty();
      if (!Bonuses.empty())
        ByAge[Age] = Bonuses[0];
    }
    In.Quit = Turn == 10 + 15100 / 8;
  });
  EXPECT_FLOAT_EQ(ByAge[496].Width, 0.05f * 496 / 1000);
  EXPECT_FLOAT_EQ(ByAge[1000].Width, 0.05f);
  EXPECT_FLOAT_EQ(ByAge[7504].Alpha, 1 - 7504.0f / 15000);
  EXPECT_TRUE(Present[14992]);
  EXPECT_NEAR(ByAge[14992].Alpha, 8.0f / 15000, 1e-6);
  EXPECT_FALSE(Present[15000]);
}

TEST_F(RoundTest, BonusEffectsOnThePlayerAreCapped) {
  struct TCase {
    const char* What;
    int32_t Kind, Times;
    float StartHealth;
    float Health, SpeedBonus;
    int32_t Power, Rate, Score;
  } Cases[] = {
      {"health at 80", bkHealth, 1, 80, 100, 1.0f, 1, 1, 100},
      {"health revives the dead", bkHealth, 1, 0, 50, 1.0f, 1, 1, 100},
      {"seven shot power", bkShotPower, 7, 100, 100, 1.0f, 8, 1, 0},
      {"eight shot power", bkShotPower, 8, 100, 100, 1.0f, 8, 1, 0},
      {"nine shot speed", bkShotSpeed, 9, 100, 100, 1.0f, 1, 8, 0},
      {"five player speed", bkPlayerSpeed, 5, 100, 100, 1.5f, 1, 1, 0},
      {"fifteen player speed", bkPlayerSpeed, 15, 100, 100, 2.0f, 1, 1, 0},
  };
  for (const TCase& C : Cases) {
    TPlayer Got;
    Play(gmArcade, 16, [&](int32_t Turn, TScriptedInput& In) {
      if (Turn == 5) {
        Player.CurrentWeapon = 3;
        Player.Health = C.StartHealth;
        for (int32_t I = 0; I < C.Times; ++I)
          ApplyBonus(C.Kind);
        Got = Player;
      }
      In.Quit = Turn == 5;
    });
    EXPECT_FLOAT_EQ(Got.Health, C.Health) << C.What;
    EXPECT_FLOAT_EQ(Got.SpeedBonus, C.SpeedBonus) << C.What;
    EXPECT_EQ(Got.Weapons[3].Power, C.Power) << C.What;
    EXPECT_EQ(Got.Weapons[3].Rate, C.Rate) << C.What;
    EXPECT_EQ(Got.Weapons[0].Power, 1) << C.What << ": only the selected slot";
    EXPECT_EQ(Got.Score, C.Score) << C.What;
  }
}

TEST_F(RoundTest, NukeHurtsByDistanceWithoutTheNormalHit) {
  struct TEnemyCase {
    float DX, DY;
    bool Dying;
    int32_t Lost;
  } Targets[] = {
      {0.4f, 0, false, 100}, {0, -0.78f, false, 5}, {-0.8f, 0, false, 0}, {0.6f, 0.6f, false, 0}, {0.1f, 0, true, 0},
  };
  std::vector<int32_t> Before, After;
  size_t Explosions0 = 0, Explosions1 = 0;
  int32_t Score = -1;
  Play(gmArcade, 16, [&](int32_t Turn, TScriptedInput& In) {
    if (Turn == 5) {
      Player.Body.X = 0.5f;
      Player.Body.Y = 0.5f;
      for (const TEnemyCase& T : Targets) {
        AddEnemy(0, 0.5f + T.DX, 0.5f + T.DY, 0);
        Enemies.back().Dying = T.Dying;
        Before.push_back(Enemies.back().Health);
      }
      Explosions0 = Explosions.size();
      ApplyBonus(bkNuke);
      Explosions1 = Explosions.size();
      for (const TEnemy& E : Enemies)
        After.push_back(E.Health);
      Score = Player.Score;
    }
    In.Quit = Turn == 5;
  });
  ASSERT_EQ(After.size(), std::size(Targets));
  for (size_t I = 0; I < After.size(); ++I)
    EXPECT_EQ(Before[I] - After[I], Targets[I].Lost) << "enemy " << I;
  EXPECT_EQ(Score, 100) << "no score per enemy";
  EXPECT_GE(Explosions1 - Explosions0, 3u) << "one burst per hurt enemy and the blast";
}

TEST_F(RoundTest, RandomBonusDropDrawsPlaceThenKindAndEndsWithTheRound) {
  WriteLevels(1000, -1, -1);
  std::map<int32_t, size_t> Count;
  TBonus First;
  uint32_t Seed = 0;
  int32_t StartClock = -1;
  Play(gmArcade, 16, [&](int32_t Turn, TScriptedInput& In) {
    if (Turn == 0) {
      Seed = RoundSeed;
      StartClock = RoundStartClock;
    }
    Count[Turn] = Bonuses.size();
    if (Turn == 70 && !Bonuses.empty())
      First = Bonuses[0];
    if (Turn == 80)
      SetGameState(gsPlay); // the next round starts on an empty field
    In.Quit = Turn == 81;
  }, [] { SetNextRoundSeed(4242); });
  EXPECT_EQ(Seed, 4242u);
  // Turn k's update runs at clock 16 k: the first drop is the first tick more than 1000 ms in.
  EXPECT_EQ(Count[63], 0u); // turn 62 ran at 992 ms, turn 63 at 1008
  EXPECT_EQ(Count[64], 1u);
  SeedRandom(4242);
  const float X = static_cast<float>(Random(1000)) / 1000;
  const float Y = static_cast<float>(Random(1000)) / 1000;
  const int32_t Kind = Random(6);
  EXPECT_EQ(First.X, X);
  EXPECT_EQ(First.Y, Y);
  EXPECT_EQ(First.Kind, Kind);
  EXPECT_GT(Count[80], 0u);
  EXPECT_EQ(Count[81], 0u);
  EXPECT_GE(StartClock, 0);
}

TEST_F(RoundTest, MistMovesOnlyWhenTheSettingIsOn) {
  for (bool On : {false, true}) {
    float Start1 = 0, Start2 = 0, End1 = 0, End2 = 0;
    Play(gmArcade, 16, [&](int32_t Turn, TScriptedInput& In) {
      if (Turn == 1) {
        Settings.Mist = On;
        MistOffset1 = Start1 = 0.25f;
        MistOffset2 = Start2 = 0.75f;
      }
      if (Turn == 101) {
        End1 = MistOffset1;
        End2 = MistOffset2;
      }
      In.Quit = Turn == 101;
    });
    if (On) {
      EXPECT_NEAR(End1 - Start1, 100 * 16 / 10000.0f, 1e-4);
      EXPECT_NEAR(Start2 - End2, 100 * 16 * 0.6f / 10000.0f, 1e-4);
    } else {
      EXPECT_EQ(End1, Start1);
      EXPECT_EQ(End2, Start2);
    }
  }
}

// ---- The same game at every frame length ------------------------------------------

// Turn lengths from a busy machine's 20 fps to a fast one's 1000 fps.
constexpr uint32_t TurnLengths[] = {1, 2, 5, 16, 33, 50};

TEST_F(RoundTest, SlowMotionRunsTheClockAtItsShareAndTheWorldWithIt) {
  // Steps: the turn lengths in turn, 0 and 1 ms alternating standing for turns
  // under a millisecond. World time is read off the mist, which moves one
  // field width per 10 s of it.
  struct TCase {
    std::vector<uint32_t> Steps;
    bool Slow;
  };
  std::vector<TCase> Cases;
  for (uint32_t L : TurnLengths)
    Cases.push_back({{L}, true});
  Cases.push_back({{0, 1}, true});
  Cases.push_back({{0, 1}, false});
  constexpr int32_t RealMs = 1000;
  for (const TCase& C : Cases) {
    int32_t Real = 0, Clock0 = 0, Clock1 = 0;
    float Mist0 = 0, Mist1 = 0;
    bool Started = false, Done = false;
    Play(gmArcade, C.Steps[0], [&](int32_t Turn, TScriptedInput& In) {
      SysSetScriptStep(C.Steps[static_cast<size_t>(Turn) % C.Steps.size()]);
      if (Turn == 1)
        Settings.Mist = true;
      if (Turn == 20) {
        if (C.Slow)
          ApplyBonus(bkSlowTime);
        Started = true;
        Clock0 = GameClock;
        Mist0 = MistOffset1 = 0;
      } else if (Started && !Done) {
        Real += static_cast<int32_t>(C.Steps[static_cast<size_t>(Turn - 1) % C.Steps.size()]);
        if (Real >= RealMs) {
          Done = true;
          Clock1 = GameClock;
          Mist1 = MistOffset1;
        }
      }
      In.Quit = Done;
    });
    const std::string What = std::to_string(C.Steps[0]) + (C.Steps.size() > 1 ? "/1 ms" : " ms") +
                             (C.Slow ? " slow" : "");
    const double ClockMs = Clock1 - Clock0, WorldMs = (Mist1 - Mist0) * 10000.0;
    // The scale recovers by 0.3 of itself per 10 s: 1.5 % over the second.
    const double Share = C.Slow ? 0.3 * 1.0151 : 1.0;
    EXPECT_NEAR(ClockMs / Real, Share, 0.02 * Share) << What;
    EXPECT_NEAR(WorldMs, ClockMs, 1.0) << What << ": the world moves as far as the clock";
  }
}

TEST_F(RoundTest, ContactCostsTheSameHealthPerGameSecondAtEveryFrameLength) {
  struct TCase {
    uint32_t Step;
    bool Slow;
  };
  std::vector<TCase> Cases;
  for (uint32_t L : TurnLengths)
    Cases.push_back({L, false});
  Cases.push_back({16, true});
  // A skeleton of 100 health costs a fifth of it x 10 / 75 health per 16 ms.
  const double PerSecond = 100.0 / 5 * 10 / 75 * 1000 / 16 / 10;
  for (const TCase& C : Cases) {
    int32_t Clock0 = -1, Clock1 = -1;
    float Health0 = 0, Health1 = 0;
    Play(gmArcade, C.Step, [&](int32_t, TScriptedInput& In) {
      if (Clock0 < 0) {
        if (C.Slow)
          ApplyBonus(bkSlowTime);
        AddEnemy(0, Player.Body.X, Player.Body.Y, 0);
        Clock0 = GameClock;
        Health0 = Player.Health;
      } else if (GameClock - Clock0 >= 1000) {
        Clock1 = GameClock;
        Health1 = Player.Health;
      }
      In.Quit = Clock1 >= 0;
    });
    const double Lost = (Health0 - Health1) * 1000.0 / (Clock1 - Clock0);
    EXPECT_NEAR(Lost, PerSecond, 0.05 * PerSecond) << C.Step << " ms" << (C.Slow ? " slow" : "");
  }
}

TEST_F(RoundTest, EveryWeaponFiresByItsIntervalAtEveryFrameLength) {
  struct TWeapon {
    int32_t Slot, IntervalMs; // the kind's interval / (1/8 + 1), rounded up
  } Weapons[] = {{0, 89}, {3, 445}, {4, 54}, {5, 800}};
  for (uint32_t L : TurnLengths) {
    for (const TWeapon& W : Weapons) {
      std::vector<int32_t> ShotClocks;
      int32_t Shots = 0, StartClock = -1;
      const int32_t Span = std::max(1000, 6 * W.IntervalMs);
      Play(gmArcade, L, [&](int32_t, TScriptedInput& In) {
        if (Player.ShotsFired != Shots) {
          Shots = Player.ShotsFired;
          ShotClocks.push_back(GameClock);
        }
        if (StartClock < 0) {
          StartClock = GameClock;
          Player.CurrentWeapon = W.Slot;
        }
        In.MouseX = ScreenW / 2;
        In.MouseY = 0;
        In.MouseButtons = 1;
        In.Quit = GameClock - StartClock > Span;
      });
      ASSERT_GE(ShotClocks.size(), 3u) << L << " ms, weapon " << W.Slot;
      const double PerSecond = (ShotClocks.size() - 1) * 1000.0 / (ShotClocks.back() - ShotClocks.front());
      const double Want = 1000.0 / W.IntervalMs;
      EXPECT_NEAR(PerSecond, Want, 0.05 * Want) << L << " ms, weapon " << W.Slot;
    }
  }
}

TEST_F(RoundTest, SurvivalSpawnsFiveASecondAtEveryFrameLength) {
  for (uint32_t L : TurnLengths) {
    std::vector<int32_t> Spawns;
    int32_t Last = 0;
    Play(gmSurvival, L, [&](int32_t Turn, TScriptedInput& In) {
      Enemies.clear(); // the skeletons never end the round
      if (Turn > 0 && LastSpawnClock != Last)
        Spawns.push_back(GameClock);
      Last = LastSpawnClock;
      In.Quit = GameClock - RoundStartClock > 20000;
    });
    ASSERT_GE(Spawns.size(), 2u) << L << " ms";
    const double PerMinute = (Spawns.size() - 1) * 60000.0 / (Spawns.back() - Spawns.front());
    EXPECT_NEAR(PerMinute, 300, 0.03 * 300) << L << " ms";
  }
}

TEST_F(RoundTest, APistolShotHitsThePumpkinInItsPathAtEveryFrameLength) {
  std::vector<uint32_t> Lengths(std::begin(TurnLengths), std::end(TurnLengths));
  Lengths.insert(Lengths.end(), {100, 400, 1000}); // the last is the longest frame the world takes
  for (uint32_t L : Lengths) {
    int32_t Health = -1, Fired = -1;
    size_t Flying = 99;
    Play(gmArcade, L, [&](int32_t Turn, TScriptedInput& In) {
      if (Turn == 1) {
        Player.Body.X = 0.5f;
        Player.Body.Y = 0.2f;
        AddEnemy(1, 0.5f, 0.6f, 0); // a pumpkin straight up the field, 0.4 away
        Player.LastShotClock = GameClock - 1000; // the weapon rested
      }
      In.MouseX = ScreenW / 2;
      In.MouseY = 0;
      In.MouseButtons = Turn == 3;
      if (Turn == 4)
        Fired = Player.ShotsFired;
      if (Turn == 4 + static_cast<int32_t>(1000 / L)) { // a second on: the shot has flown two screens
        Health = Enemies.empty() ? -1 : Enemies[0].Health;
        Flying = Bullets.size();
      }
      In.Quit = Turn == 4 + static_cast<int32_t>(1000 / L);
    });
    EXPECT_EQ(Fired, 1) << L << " ms";
    EXPECT_EQ(Health, 40) << L << " ms: one hit of 10";
    EXPECT_EQ(Flying, 0u) << L << " ms";
  }
}

TEST_F(RoundTest, AFanOfEightPaysOneKillAndFliesOnPastTheDead) {
  for (uint32_t L : TurnLengths) {
    int32_t Score = -1;
    size_t Flying = 0;
    Play(gmArcade, L, [&](int32_t Turn, TScriptedInput& In) {
      if (Turn == 3) {
        Player.Weapons[0].Power = 8;
        // A zombie on the muzzle with one health left: every bullet of the fan
        // meets it in the update that fires them.
        AddEnemy(2, Player.Body.X, Player.Body.Y, 0);
        Enemies.back().Health = 1;
        Player.LastShotClock = GameClock - 1000;
      }
      In.MouseX = ScreenW / 2;
      In.MouseY = 0;
      In.MouseButtons = Turn == 3;
      if (Turn == 4) {
        Score = Player.Score;
        Flying = Bullets.size();
      }
      In.Quit = Turn == 4;
    });
    EXPECT_EQ(Score, 20 + 100) << L << " ms: one hit score and one kill score";
    EXPECT_EQ(Flying, 7u) << L << " ms: the others pass the dead one";
  }
}

TEST_F(RoundTest, PauseInTheFadeInHoldsItAndResumesWhereItStood) {
  // The field's green under the fade, at a point nothing else is drawn on.
  std::map<int32_t, int> Green;
  const int32_t PauseTurn = 40, ResumeTurn = 140;
  Play(gmArcade, 16, [&](int32_t Turn, TScriptedInput& In) {
    if (!LastFrame.empty())
      Green[Turn] = Pixel(LastFrame, 160, 200)[1];
    In.Keys[KeyPause] = Turn == PauseTurn || Turn == ResumeTurn;
    In.Quit = Turn == ResumeTurn + 20;
  });
  const int Before = Green[PauseTurn];
  EXPECT_GT(Before, 0);
  EXPECT_LT(Before, 100) << "paused early in the fade";
  for (int32_t T = PauseTurn + 2; T <= ResumeTurn; ++T)
    EXPECT_NEAR(Green[T], Before, 2) << "turn " << T << ": the fade holds while paused";
  for (int32_t T = ResumeTurn + 2; T <= ResumeTurn + 20; ++T) {
    EXPECT_GE(Green[T], Green[T - 1]) << "turn " << T << ": the fade goes on, never back";
    EXPECT_LE(Green[T], Before + 2 * 16 * 160 / 2000 * (T - ResumeTurn)) << "turn " << T;
  }
}

} // namespace
