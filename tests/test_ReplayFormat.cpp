// The replay file: what is written reads back the same, and every kind of
// bad file is refused with a message instead of being misread.
#include "game/unt_Replay.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TReplay Sample() {
  TReplay R;
  R.Rules = 7;
  R.Catalogue = 0x0123'4567'89ab'cdefULL;
  R.RoundSeed = 0xDEADBEEF;
  R.Mode = gmTimeAttack;
  R.Level = 7;
  R.ScreenWidth = 1024;
  R.ScreenHeight = 768;
  R.Mist = true;
  TReplaySnapshot& S = R.Snapshot;
  S.GameClock = -5; // the clock wraps after 24 days of play
  S.PauseToggleTick = 0x1'2345'6789LL;
  S.PauseSavedClock = 4242;
  S.UnlockedLevels[0] = S.UnlockedLevels[31] = 1;
  S.MistOffset1 = 0.25f;
  S.MistOffset2 = 0.75f;
  S.MistTop = -0.5f;
  S.LastCallTimes[17] = 123456;
  TBonus B;
  B.X = 0.3f;
  B.Alpha = 0.5f;
  B.Frame = 2;
  B.Kind = bkSlowTime;
  B.SpawnClock = 99;
  S.Bonuses = {B, B};
  S.Player.Body.X = 0.4f;
  S.Player.Legs.Angle = 3.0f;
  S.Player.VelX = -0.01f;
  S.Player.Health = 37.5f;
  S.Player.LastHurtClock = 777;
  S.Player.Weapons[32] = {true, 8, 3};
  S.Player.CurrentWeapon = 32;
  TReplayTurn T0;
  T0.Readings = {4000000000u, 4000000016u};
  TReplayTurn T1;
  T1.MouseX = -3; // outside the window
  T1.MouseY = 479;
  T1.MouseButtons = 5;
  T1.Modifiers = 0x4001;
  T1.Keys = {0, 32, 273, 511};
  T1.Readings = {4000000016u, 17u, 17u}; // the clock wraps too
  // Typed in this order, a click beside the pointer, a pad's button.
  T1.Inputs = {{sdKeyboard, 0, 'b', true, 0, 0},   {sdKeyboard, 0, 'a', true, 0, 0},
               {sdKeyboard, 0, 'b', false, 0, 0},  {sdMouse, 0, 1, true, -40, 500},
               {sdMouse, 0, 1, false, -3, 479},    {sdPad, 3, 300, true, 0, 0}};
  T1.Pads = {TScriptedJoystick{{-32768, 32767}, {{-5, 70000}}, {0, 1}, {8}}, TScriptedJoystick{}};
  TReplayTurn T2 = T1; // nothing changed: the shortest turn
  T2.Readings.clear();
  TReplayTurn T3 = T1;
  T3.Keys.clear();
  T3.Inputs = {{sdKeyboard, 0, 511, false, 0, 0}};
  T3.Pads.clear();
  T3.MouseX = 100000;
  T3.Readings = {20};
  R.Turns = {T0, T1, T2, T3};
  return R;
}

void ExpectSame(const TReplay& A, const TReplay& B) {
  EXPECT_EQ(A.Rules, B.Rules);
  EXPECT_EQ(A.Catalogue, B.Catalogue);
  EXPECT_EQ(A.RoundSeed, B.RoundSeed);
  EXPECT_EQ(A.Mode, B.Mode);
  EXPECT_EQ(A.Level, B.Level);
  EXPECT_EQ(A.ScreenWidth, B.ScreenWidth);
  EXPECT_EQ(A.ScreenHeight, B.ScreenHeight);
  EXPECT_EQ(A.Mist, B.Mist);
  const TReplaySnapshot &SA = A.Snapshot, &SB = B.Snapshot;
  EXPECT_EQ(SA.GameClock, SB.GameClock);
  EXPECT_EQ(SA.PauseToggleTick, SB.PauseToggleTick);
  EXPECT_EQ(SA.PauseSavedClock, SB.PauseSavedClock);
  EXPECT_EQ(SA.UnlockedLevels, SB.UnlockedLevels);
  EXPECT_EQ(SA.MistOffset1, SB.MistOffset1);
  EXPECT_EQ(SA.MistOffset2, SB.MistOffset2);
  EXPECT_EQ(SA.MistTop, SB.MistTop);
  EXPECT_EQ(SA.LastCallTimes, SB.LastCallTimes);
  ASSERT_EQ(SA.Bonuses.size(), SB.Bonuses.size());
  for (size_t I = 0; I < SA.Bonuses.size(); ++I) {
    EXPECT_EQ(static_cast<const TAnimSprite&>(SA.Bonuses[I]), static_cast<const TAnimSprite&>(SB.Bonuses[I]));
    EXPECT_EQ(SA.Bonuses[I].Kind, SB.Bonuses[I].Kind);
    EXPECT_EQ(SA.Bonuses[I].SpawnClock, SB.Bonuses[I].SpawnClock);
  }
  EXPECT_EQ(SA.Player, SB.Player);
  ASSERT_EQ(A.Turns.size(), B.Turns.size());
  for (size_t I = 0; I < A.Turns.size(); ++I) {
    SCOPED_TRACE(I);
    EXPECT_EQ(A.Turns[I].MouseX, B.Turns[I].MouseX);
    EXPECT_EQ(A.Turns[I].MouseY, B.Turns[I].MouseY);
    EXPECT_EQ(A.Turns[I].MouseButtons, B.Turns[I].MouseButtons);
    EXPECT_EQ(A.Turns[I].Modifiers, B.Turns[I].Modifiers);
    EXPECT_EQ(A.Turns[I].Keys, B.Turns[I].Keys);
    EXPECT_EQ(A.Turns[I].Inputs, B.Turns[I].Inputs);
    EXPECT_EQ(A.Turns[I].Pads, B.Turns[I].Pads);
    EXPECT_EQ(A.Turns[I].Readings, B.Turns[I].Readings);
  }
}

// The same bytes with the checksum made right again, so a test reaches the
// checks behind it.
std::string Resealed(std::string Bytes) {
  Bytes.resize(Bytes.size() - 4);
  const uint32_t C = ReplayChecksum(Bytes, Bytes.size());
  for (int I = 0; I < 4; ++I)
    Bytes += static_cast<char>((C >> (8 * I)) & 0xFF);
  return Bytes;
}

TEST(ReplayFormat, WhatIsWrittenReadsBackTheSame) {
  const TReplay R = Sample();
  const std::string Bytes = EncodeReplay(R);
  TReplay Back;
  std::string Error;
  ASSERT_TRUE(DecodeReplay(Bytes, Back, Error)) << Error;
  ExpectSame(R, Back);
  EXPECT_EQ(EncodeReplay(Back), Bytes);
}

TEST(ReplayFormat, TurnsThatChangeNothingCostTwoBytes) {
  TReplay R = Sample();
  const size_t Before = EncodeReplay(R).size();
  TReplayTurn Same = R.Turns.back();
  Same.Readings.clear();
  Same.Inputs.clear();
  R.Turns.insert(R.Turns.end(), 1000, Same);
  EXPECT_EQ(EncodeReplay(R).size(), Before + 1000 * 2);
}

TEST(ReplayFormat, BadFilesAreRefusedWithTheirReason) {
  const std::string Good = EncodeReplay(Sample());
  // Offsets into the header: magic 8, version 2, rules 4, catalogue 8, seed 4, mode 1, level 4, width 4.
  auto At = [&](size_t Offset, std::string Patch) {
    std::string B = Good;
    B.replace(Offset, Patch.size(), Patch);
    return Resealed(B);
  };
  std::string NewerVersion = Good;
  NewerVersion[8] = static_cast<char>(ReplayFormatVersion + 1);
  std::string OlderVersion = Good;
  OlderVersion[8] = 1;
  std::string Flipped = Good;
  Flipped[Good.size() / 2] ^= 0x10;
  std::string TrailingByte = Good;
  TrailingByte.insert(Good.size() - 4, 1, '\0');
  TReplay NoTurns = Sample();
  NoTurns.Turns.clear();
  TReplay BadKey = Sample();
  BadKey.Turns[1].Keys = {600}; // outside the key array
  TReplay Crowded = Sample();
  Crowded.Turns[1].Readings.assign(ReplayMaxReadings + 1, 5);
  TReplay NoDevice = Sample();
  NoDevice.Turns[1].Inputs[0].Device = 3;
  TReplay BadPress = Sample();
  BadPress.Turns[1].Inputs[0].Button = 600;
  TReplay BusyTurn = Sample();
  BusyTurn.Turns[1].Inputs.assign(ReplayMaxInputs + 1, TSysInput{});
  TReplay ManyPads = Sample();
  ManyPads.Turns[1].Pads.resize(ReplayMaxPads + 1);

  struct TCase {
    const char* Name;
    std::string Bytes;
    const char* Message;
  } Cases[] = {
      {"empty", "", "not a Wyrdhollow replay"},
      {"another file", "############# CONFIG FOR WYRDHOLLOW", "not a Wyrdhollow replay"},
      {"magic only", Good.substr(0, 8), "cut short"},
      {"newer version", NewerVersion, "recorded by another version of the game (replay format 3; this game plays format 2)"},
      {"older version", OlderVersion, "recorded by another version of the game (replay format 1; this game plays format 2)"},
      {"version 0", At(8, std::string(2, '\0')), "replay format 0"},
      {"cut in the header", Good.substr(0, 30), "checksum does not match"},
      {"cut in the turns", Good.substr(0, Good.size() - 7), "checksum does not match"},
      {"one byte changed", Flipped, "checksum does not match"},
      {"a byte too many", Resealed(TrailingByte), "bytes after the last turn"},
      {"cut but resealed", Resealed(Good.substr(0, Good.size() - 9) + "CRC!"), "cut short"},
      {"mode 3", At(26, std::string(1, '\3')), "play settings are impossible"},
      {"level 32", At(27, std::string("\x20\0\0\0", 4)), "play settings are impossible"},
      {"width 333", At(31, std::string("\x4d\x01\0\0", 4)), "play settings are impossible"},
      {"no turns", EncodeReplay(NoTurns), "holds no turns"},
      {"key code 600", EncodeReplay(BadKey), "key code out of range"},
      {"too many readings", EncodeReplay(Crowded), "too many clock readings"},
      {"a press of device 3", EncodeReplay(NoDevice), "a press of no device"},
      {"a press of key code 600", EncodeReplay(BadPress), "a button out of range"},
      {"too many presses", EncodeReplay(BusyTurn), "too many presses in a turn"},
      {"too many pads", EncodeReplay(ManyPads), "too many pads"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TReplay Out;
    Out.Level = 99;
    std::string Error;
    EXPECT_FALSE(DecodeReplay(C.Bytes, Out, Error));
    EXPECT_NE(Error.find(C.Message), std::string::npos) << Error;
    EXPECT_EQ(Out.Level, 99) << "a refused file leaves the replay as it was";
  }
}

TEST(ReplayFormat, AnyCutOfAFileIsRefused) {
  const std::string Good = EncodeReplay(Sample());
  for (size_t N = 0; N < Good.size(); ++N) {
    TReplay Out;
    std::string Error;
    EXPECT_FALSE(DecodeReplay(Good.substr(0, N), Out, Error)) << N;
    EXPECT_FALSE(Error.empty()) << N;
  }
}

TEST(ReplayFormat, StatisticsLine) {
  TReplayStats S;
  S.Mode = gmSurvival;
  S.Level = 3;
  S.Score = 4250;
  S.TimeMs = 83456;
  S.Kills = 57;
  S.Shots = 310;
  S.Hash = 0x00ab'cdef'0123'4567ULL;
  S.Play = 0xfedc'ba98'7654'3210ULL;
  EXPECT_EQ(FormatRoundStats(S), "SURVIVAL level 3 score 4250 time 01:23:45 kills 57 shots 310 world 00abcdef01234567 "
                                 "ms 83456 play fedcba9876543210");
  S.Mode = gmTimeAttack;
  EXPECT_EQ(FormatRoundStats(S).substr(0, 12), "TIME-ATTACK ");
}

} // namespace
