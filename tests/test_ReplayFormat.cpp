// The replay file: what is written reads back the same, and every kind of
// bad file is refused with a message instead of being misread.
#include "game/unt_Replay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <zlib.h>

namespace {

// A replay built to reach the format's corners: a stick tilted fully negative, an aim left of the
// window, aims at INT32_MIN and INT32_MAX, a clock that passes 2^32 between readings, a turn
// repeating the one before, and a turn with no readings. Encoding it and decoding it again must
// keep all of these.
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
  R.Daily = true;
  TReplayTurn T0;
  T0.Readings = {4000000000u, 4000000016u};
  TReplayTurn T1;
  TActions& A = T1.Actions;
  A.Left = A.Down = A.Fire = A.GiveUp = true;
  A.StickX = -ActionStickFull;
  A.StickY = ActionStickFull;
  A.AimX = -3; // outside the window
  A.AimY = 767;
  T1.Readings = {4000000016u, 17u, 17u}; // the clock wraps too
  TReplayTurn T2 = T1; // the same clock steps: one run
  T2.Readings = {17u, 18u, 18u};
  TReplayTurn T3 = T1; // nothing changed, no readings
  T3.Readings.clear();
  TReplayTurn T4;
  T4.Actions.Right = T4.Actions.Up = T4.Actions.NextWeapon = T4.Actions.Pause = true;
  T4.Actions.AimX = INT32_MIN; // the farthest step there is
  T4.Actions.AimY = INT32_MAX;
  T4.Readings = {20};
  R.Turns = {T0, T1, T2, T3, T4};
  return R;
}

// Compares every header field, then the turns one by one. ASSERT_EQ on the turn counts stops the
// test before the loop could index past the shorter list, and SCOPED_TRACE tags each failure with
// its turn index.
void ExpectSame(const TReplay& A, const TReplay& B) {
  EXPECT_EQ(A.Rules, B.Rules);
  EXPECT_EQ(A.Catalogue, B.Catalogue);
  EXPECT_EQ(A.RoundSeed, B.RoundSeed);
  EXPECT_EQ(A.Mode, B.Mode);
  EXPECT_EQ(A.Level, B.Level);
  EXPECT_EQ(A.ScreenWidth, B.ScreenWidth);
  EXPECT_EQ(A.ScreenHeight, B.ScreenHeight);
  EXPECT_EQ(A.Mist, B.Mist);
  EXPECT_EQ(A.Daily, B.Daily);
  ASSERT_EQ(A.Turns.size(), B.Turns.size());
  for (size_t I = 0; I < A.Turns.size(); ++I) {
    SCOPED_TRACE(I);
    EXPECT_TRUE(A.Turns[I].Actions == B.Turns[I].Actions);
    EXPECT_EQ(A.Turns[I].Readings, B.Turns[I].Readings);
  }
}

// The same bytes with the checksum made right again, so a test reaches the
// checks behind it.
std::string Resealed(std::string Bytes) {
  // Drops the last four bytes, computes ReplayChecksum over what remains, and appends the result
  // lowest byte first. For example, 0x11223344 is appended as the bytes 44 33 22 11.
  Bytes.resize(Bytes.size() - 4);
  const uint32_t C = ReplayChecksum(Bytes, Bytes.size());
  for (int I = 0; I < 4; ++I)
    Bytes += static_cast<char>((C >> (8 * I)) & 0xFF);
  return Bytes;
}

// Little-endian, as the header stores its numbers: 32 becomes the bytes 20 00 00 00.
std::string Le32(uint32_t V) {
  std::string S;
  for (int I = 0; I < 4; ++I)
    S += static_cast<char>((V >> (8 * I)) & 0xFF);
  return S;
}

// The header's length and where its fields lie: magic 8, format 2, inflated
// size 4, rules 4, catalogue 8, mode 1, level 4, seed 4, width 4, height 4,
// mist 1, daily 1, turn count 4.
constexpr size_t AtInflated = 10, AtMode = 26, AtLevel = 27, AtWidth = 35, AtDaily = 44, AtTurnCount = 45,
                 HeaderSize = 49;

// A file of the sample's header around turns written by hand (inflated), so
// a test reaches what no writer makes.
std::string WithTurns(const std::string& Raw, uint32_t TurnCount) {
  // Takes the first HeaderSize bytes of the sample's encoding, rewrites its inflated size and turn
  // count to fit Raw, and deflates Raw with zlib's compress. compressBound gives the largest size
  // compress may need, and compress then sets Size to the real length. "CRC!" only holds the
  // checksum's four bytes until Resealed writes the real one over them.
  std::string Out = EncodeReplay(Sample()).substr(0, HeaderSize);
  Out.replace(AtInflated, 4, Le32(static_cast<uint32_t>(Raw.size())));
  Out.replace(AtTurnCount, 4, Le32(TurnCount));
  uLongf Size = compressBound(static_cast<uLong>(Raw.size()));
  std::string Packed(Size, '\0');
  compress(reinterpret_cast<Bytef*>(Packed.data()), &Size, reinterpret_cast<const Bytef*>(Raw.data()),
           static_cast<uLong>(Raw.size()));
  Packed.resize(Size);
  return Resealed(Out + Packed + "CRC!");
}

// Re-encoding the decoded replay must give the very same bytes, so the encoding of a given replay
// is fixed.
TEST(ReplayFormat, WhatIsWrittenReadsBackTheSame) {
  const TReplay R = Sample();
  const std::string Bytes = EncodeReplay(R);
  TReplay Back;
  std::string Error;
  ASSERT_TRUE(DecodeReplay(Bytes, Back, Error)) << Error;
  ExpectSame(R, Back);
  EXPECT_EQ(EncodeReplay(Back), Bytes);
  // The hand-made turns say what the writer writes: one turn of no clock
  // and no change is one byte.
  TReplay One;
  // Eight hand-written bytes declared as one turn. They must decode to default actions and no
  // readings.
  ASSERT_TRUE(DecodeReplay(WithTurns(std::string("\0\0\0\0\1\1\0\0", 8), 1), One, Error)) << Error;
  ASSERT_EQ(One.Turns.size(), 1u);
  EXPECT_TRUE(One.Turns[0].Actions == TActions());
  EXPECT_TRUE(One.Turns[0].Readings.empty());
}

// Long still stretches, and a clock whose turns step alike, cost next to
// nothing: the clock is written as runs and the turns are deflated.
TEST(ReplayFormat, StillTurnsCostNextToNothing) {
  // Before is the size of the five sample turns. Each added turn copies the last turn's actions
  // and has two equal readings, 4 ms after the previous turn's, because both braces read back()
  // before the assignment. Starting from {20}, that gives {24,24}, {28,28} and so on. The 100000
  // added turns must cost under 1000 bytes.
  TReplay R = Sample();
  const size_t Before = EncodeReplay(R).size();
  TReplayTurn Same = R.Turns.back();
  for (int32_t I = 0; I < 100000; ++I) {
    Same.Readings = {Same.Readings.back() + 4, Same.Readings.back() + 4};
    R.Turns.push_back(Same);
  }
  EXPECT_LT(EncodeReplay(R).size(), Before + 1000);
}

TEST(ReplayFormat, BadFilesAreRefusedWithTheirReason) {
  const std::string Good = EncodeReplay(Sample());
  // Patches bytes at Offset and then reseals, so the checksum passes and the check the patch aims
  // at is the one that refuses the file.
  auto At = [&](size_t Offset, std::string Patch) {
    std::string B = Good;
    B.replace(Offset, Patch.size(), Patch);
    return Resealed(B);
  };
  std::string NewerVersion = Good;
  // Byte 8 starts the two-byte format field just after the magic. NewerVersion, Format1 and
  // Format2 keep their old checksum, yet each case expects the version message. That message is
  // therefore reported before the checksum is checked.
  NewerVersion[8] = static_cast<char>(ReplayFormatVersion + 1);
  std::string Format1 = Good, Format2 = Good;
  Format1[8] = 1;
  Format2[8] = 2;
  std::string Flipped = Good;
  // Flips a single bit in the middle of the file, and the file is not resealed.
  Flipped[Good.size() / 2] ^= 0x10;
  std::string TrailingByte = Good;
  // Adds a zero byte just before the checksum. The case reseals it, so the only fault left is the
  // extra byte.
  TrailingByte.insert(Good.size() - 4, 1, '\0');
  TReplay NoTurns = Sample();
  NoTurns.Turns.clear();
  TReplay Crowded = Sample();
  // One reading more than ReplayMaxReadings, all of them 5.
  Crowded.Turns[1].Readings.assign(ReplayMaxReadings + 1, 5);
  TReplay PastTheRim = Sample();
  // One step past the stick's negative limit.
  PastTheRim.Turns[1].Actions.StickY = -ActionStickFull - 1;
  // Hand-made turns: the clock's start, its runs, then each turn's actions.
  const std::string Clock1 = std::string("\0\0\0\0\1\1\0", 7);
  // Message is a substring that must appear in the decoder's error, not the whole text.
  struct TCase {
    const char* Name;
    std::string Bytes;
    const char* Message;
  } Cases[] = {
      {"empty", "", "not a Wyrdhollow replay"},
      {"another file", "############# CONFIG FOR WYRDHOLLOW", "not a Wyrdhollow replay"},
      {"magic only", Good.substr(0, 8), "cut short"},
      {"newer version", NewerVersion, "recorded by another version of the game (replay format 4; this game plays format 3)"},
      {"format 2, of devices", Format2, "recorded by another version of the game (replay format 2; this game plays format 3)"},
      {"format 1", Format1, "recorded by another version of the game (replay format 1; this game plays format 3)"},
      {"version 0", At(8, std::string(2, '\0')), "replay format 0"},
      {"cut in the header", Good.substr(0, 30), "checksum does not match"},
      {"cut in the turns", Good.substr(0, Good.size() - 7), "checksum does not match"},
      {"one byte changed", Flipped, "checksum does not match"},
      {"a byte too many", Resealed(TrailingByte), "bytes after the last turn"},
      {"cut but resealed", Resealed(Good.substr(0, Good.size() - 9) + "CRC!"), "do not inflate"},
      {"header only, resealed", Resealed(Good.substr(0, HeaderSize) + "CRC!"), "do not inflate"},
      {"mode 3", At(AtMode, std::string(1, '\3')), "play settings are impossible"},
      {"level 32", At(AtLevel, Le32(32)), "play settings are impossible"},
      {"width 333", At(AtWidth, Le32(333)), "play settings are impossible"},
      {"daily 2", At(AtDaily, std::string(1, '\2')), "play settings are impossible"},
      {"no turns", EncodeReplay(NoTurns), "holds no turns"},
      {"too many turns", At(AtTurnCount, Le32(ReplayMaxTurns + 1)), "too many turns"},
      {"inflated past the cap", At(AtInflated, Le32(ReplayMaxInflated + 1)), "impossible size of its turns"},
      {"inflated smaller than its turns", At(AtInflated, Le32(4)), "impossible size of its turns"},
      {"inflated size too small", At(AtInflated, Le32(12)), "do not inflate"},
      {"inflated size too large", At(AtInflated, Le32(4000)), "do not inflate"},
      {"more turns than the clock has", At(AtTurnCount, Le32(6)), "clock runs do not match"},
      {"too many readings", EncodeReplay(Crowded), "too many clock readings"},
      {"a stick past its rim", EncodeReplay(PastTheRim), "stick tilted past its rim"},
      {"a run of no turns", WithTurns(std::string("\0\0\0\0\1\0\0\0", 8), 1), "clock runs do not match"},
      {"more runs than turns", WithTurns(std::string("\0\0\0\0\2\1\0\1\0\0", 10), 1), "more clock runs"},
      {"a turn of unknown shape", WithTurns(Clock1 + "\x08", 1), "a turn of unknown shape"},
      {"turns that end early", WithTurns(Clock1 + "\x01\x02", 1), "its turns end early"},
      {"a byte after the last turn", WithTurns(Clock1 + std::string("\0\0", 2), 1), "bytes after the last turn"},
      {"a number past 32 bits", WithTurns(Clock1 + "\x01\xff\xff\xff\xff\x7f\x00", 1), "a number out of range"},
  };
  // Each case must be refused with its message. Out.Level starts at 99 and must still be 99
  // afterwards, so a failed decode leaves the output replay untouched.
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

// Every prefix shorter than the whole file, from the empty string up, must be refused with a
// non-empty error.
TEST(ReplayFormat, AnyCutOfAFileIsRefused) {
  const std::string Good = EncodeReplay(Sample());
  for (size_t N = 0; N < Good.size(); ++N) {
    TReplay Out;
    std::string Error;
    EXPECT_FALSE(DecodeReplay(Good.substr(0, N), Out, Error)) << N;
    EXPECT_FALSE(Error.empty()) << N;
  }
}

// 83456 ms is shown as 01:23:45: minutes, seconds, then hundredths, with the last millisecond
// dropped. The world hash and the play value are shown as 16 lowercase hex digits padded with
// zeros.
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
  // Only the mode's name is compared, here the hyphenated TIME-ATTACK followed by its space.
  EXPECT_EQ(FormatRoundStats(S).substr(0, 12), "TIME-ATTACK ");
}

} // namespace
