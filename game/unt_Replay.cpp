/*
 * Turns a recorded round into a compact, checked file and back, and fingerprints the level
 * catalogue and the live world so a replay can be judged. EncodeReplay writes a fixed
 * little-endian header, then the turns as EncodeTurns lays them out (clock readings as runs of
 * equal step lists, actions as changes from the turn before) deflated with zlib, then a CRC-32 of
 * every byte before it. DecodeReplay checks the magic, format, checksum and every header bound
 * before inflating, then DecodeTurns rebuilds each turn through a TReader whose first error sticks
 * and stops all later reads. ReadReplayFile and ReadReplayToJudge wrap it for files on disk, and
 * THash feeds both CatalogueDigest and WorldHash, whose value goes into the statistics line.
 */
#include "game/unt_Replay.h"

#include "enemies/unt_Level.h"
#include "game/unt_Claim.h"
#include "game/unt_Game.h"
#include "platform/wrp_System.h"
#include "world/unt_Bullets.h"
#include "world/unt_Explosions.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <zlib.h>

namespace {

// "WYRDREC" and a byte that stops a text viewer, so a file shows what it is.
constexpr char Magic[8] = {'W', 'Y', 'R', 'D', 'R', 'E', 'C', '\x1a'};

} // namespace

// Reflected CRC-32: the 256-entry table is built once on the first call, the register starts all
// ones and is inverted at the end. Count must not exceed Bytes.size(); DecodeReplay passes the
// length without the four trailing checksum bytes.
uint32_t ReplayChecksum(const std::string& Bytes, size_t Count) {
  static const std::array<uint32_t, 256> Table = [] {
    std::array<uint32_t, 256> T{};
    for (uint32_t I = 0; I < 256; ++I) {
      uint32_t C = I;
      for (int K = 0; K < 8; ++K)
        C = (C & 1) ? 0xEDB88320u ^ (C >> 1) : C >> 1;
      T[I] = C;
    }
    return T;
  }();
  uint32_t C = 0xFFFFFFFFu;
  for (size_t I = 0; I < Count; ++I)
    C = Table[(C ^ static_cast<uint8_t>(Bytes[I])) & 0xFF] ^ (C >> 8);
  return ~C;
}

namespace {

// ---- Writing: little-endian, fixed sizes; varints for the turns -------------

struct TWriter {
  // The bytes written so far; every method appends, so the order of calls is the order of fields
  // in the file.
  std::string Out;
  void U8(uint8_t V) { Out += static_cast<char>(V); }
  // Low byte first: U16(0x1234) appends 0x34 then 0x12, and U32 and U64 build on it the same way.
  void U16(uint16_t V) {
    U8(static_cast<uint8_t>(V));
    U8(static_cast<uint8_t>(V >> 8));
  }
  void U32(uint32_t V) {
    U16(static_cast<uint16_t>(V));
    U16(static_cast<uint16_t>(V >> 16));
  }
  void U64(uint64_t V) {
    U32(static_cast<uint32_t>(V));
    U32(static_cast<uint32_t>(V >> 32));
  }
  void I32(int32_t V) { U32(static_cast<uint32_t>(V)); }
  // The float's exact bit pattern, so it reads back bit for bit, -0.0 and NaN payloads included.
  void F32(float V) { U32(std::bit_cast<uint32_t>(V)); }
  // Seven bits per byte, lowest first, with the high bit set on every byte but the last: 300 is
  // written as 0xAC 0x02, a value below 128 takes one byte and a full 32-bit value five.
  void Var(uint32_t V) {
    while (V >= 0x80) {
      U8(static_cast<uint8_t>(V | 0x80));
      V >>= 7;
    }
    U8(static_cast<uint8_t>(V));
  }
  // Small signed steps of the mouse as small unsigned numbers.
  void Signed(int32_t V) {
    // Zigzag mapping: the sign moves to bit 0, so 0, -1, 1, -2 become 0, 1, 2, 3 and a small step
    // of either sign stays a one-byte varint.
    const uint32_t U = static_cast<uint32_t>(V);
    Var((U << 1) ^ (V < 0 ? 0xFFFFFFFFu : 0u));
  }
  void Sprite(const TAnimSprite& S) {
    for (float F : {S.X, S.Y, S.Angle, S.Alpha, S.VX, S.VY, S.Width, S.Height, S.HitWidth, S.HitHeight})
      F32(F);
    I32(S.Frame);
  }
  void Float(const float& V) { F32(V); }
  void Int(const int32_t& V) { I32(V); }
  void Flag(const bool& V) { U8(V ? 1 : 0); }
};

// ---- Reading: every read checks what is left; the first failure sticks -------

struct TReader {
  // From and To bound the bytes this reader may take; Take relies on Pos never passing End.
  TReader(const std::string& Bytes, size_t From, size_t To) : In(Bytes), Pos(From), End(To) {}
  const std::string& In;
  size_t Pos;
  size_t End;
  // Empty while every read has succeeded; the first message set is kept.
  std::string Error;

  bool Fail(const std::string& Why) {
    if (Error.empty())
      Error = Why;
    return false;
  }
  // Once anything has failed every read returns false, so the value readers give 0 and a caller
  // can read a whole block and check Error once.
  bool Take(size_t N) {
    if (!Error.empty())
      return false;
    // Written as End - Pos so a large N cannot overflow the comparison.
    if (End - Pos < N)
      return Fail("the file is cut short");
    return true;
  }
  uint8_t U8() { return Take(1) ? static_cast<uint8_t>(In[Pos++]) : 0; }
  uint16_t U16() {
    // The low byte is read in its own statement because the order in which operands of one
    // expression are evaluated is unspecified; this fixes which byte comes first.
    const uint16_t Lo = U8();
    return static_cast<uint16_t>(Lo | (U8() << 8));
  }
  uint32_t U32() {
    const uint32_t Lo = U16();
    return Lo | (static_cast<uint32_t>(U16()) << 16);
  }
  uint64_t U64() {
    const uint64_t Lo = U32();
    return Lo | (static_cast<uint64_t>(U32()) << 32);
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  uint32_t Var() {
    uint32_t V = 0;
    // At most five bytes: four carry 28 bits and the fifth may add only the top four.
    for (int Shift = 0; Shift < 35; Shift += 7) {
      const uint8_t B = U8();
      if (!Error.empty())
        return 0;
      // A fifth byte above 0x0F would set bits past 32 or ask for a sixth byte; both count as
      // damage, so the loop never runs out.
      if (Shift == 28 && B > 0x0F) {
        Fail("the file is damaged (a number out of range)");
        return 0;
      }
      V |= static_cast<uint32_t>(B & 0x7F) << Shift;
      if (!(B & 0x80))
        return V;
    }
    return 0; // not reached: the fifth byte either ends the number or fails
  }
  int32_t Signed() {
    const uint32_t U = Var();
    // Undoes the zigzag: 3 gives 1 ^ 0xFFFFFFFF, which is -2.
    return static_cast<int32_t>((U >> 1) ^ (0u - (U & 1)));
  }
};

// Only these four screen sizes pass DecodeReplay's check of the play settings.
bool KnownScreenSize(int32_t W, int32_t H) {
  return (W == 320 && H == 240) || (W == 640 && H == 480) || (W == 800 && H == 600) || (W == 1024 && H == 768);
}

// The player's numbers in order, for the world's fingerprint.
// ---- Fingerprint ---------------------------------------------------------------

struct THash {
  // The 64-bit FNV-1a offset basis; each byte is XORed in, then the sum is multiplied by the FNV
  // prime.
  uint64_t H = 0xcbf29ce484222325ULL;
  void Bytes(const void* P, size_t N) {
    const auto* B = static_cast<const uint8_t*>(P);
    for (size_t I = 0; I < N; ++I) {
      H ^= B[I];
      H *= 0x100000001b3ULL;
    }
  }
  // Field by field, so padding between fields never enters.
  void Int(int64_t V) { Bytes(&V, sizeof V); }
  // Goes through the bit pattern, so 0.0 and -0.0 hash differently and equal bits always hash
  // alike.
  void Float(float V) { Int(std::bit_cast<uint32_t>(V)); }
  void Sprite(const TAnimSprite& S) {
    for (float F : {S.X, S.Y, S.Angle, S.Alpha, S.VX, S.VY, S.Width, S.Height, S.HitWidth, S.HitHeight})
      Float(F);
    Int(S.Frame);
  }
  // The player's play state: everything but its frames and sounds.
  void PlayerState(const TPlayer& P) {
    // The order of fields is part of the fingerprint: reordering them changes the hash of the same
    // world.
    Sprite(P.Body);
    Sprite(P.Legs);
    for (float F : {P.SpeedBonus, P.Acceleration, P.MaxSpeed, P.VelX, P.VelY, P.Health, P.BodyAnim, P.LegsAnim,
                    P.AimX, P.AimY})
      Float(F);
    for (int32_t V : {P.LastShotClock, P.LastSwitchClock, P.Score, P.ElapsedMs, P.LegsFrameCount, P.BodyFrameCount,
                      P.DeathClock, P.LastHurtClock, P.CurrentWeapon, P.Kills, P.ShotsFired})
      Int(V);
    // Every weapon slot, available or not, as three integers.
    for (const TWeaponSlot& S : P.Weapons)
      for (int32_t V : {int32_t{S.Available}, S.Power, S.Rate})
        Int(V);
  }
};


// ---- The file -------------------------------------------------------------------

// The turns' bytes before deflating. Each turn's actions as what changed
// from the turn before: a byte of flags, then the aim's step, the stick's
// step and the eight switches, each only when changed. The clock readings
// apart, as runs: turns in a row whose readings step alike (the same
// frame length, turn after turn) are one run, written once.
constexpr uint8_t afAim = 1, afStick = 2, afSwitches = 4;
// DecodeTurns refuses any flags byte with a bit outside this mask.
constexpr uint8_t afAll = afAim | afStick | afSwitches;

// Packs the eight switches into one byte, Left in bit 0 through GiveUp in bit 7; SetSwitches must
// keep the same order.
uint8_t Switches(const TActions& A) {
  uint8_t S = 0;
  int32_t Bit = 0;
  for (bool B : {A.Left, A.Right, A.Up, A.Down, A.Fire, A.NextWeapon, A.Pause, A.GiveUp})
    S = static_cast<uint8_t>(S | (B ? 1 << Bit : 0)), ++Bit;
  return S;
}

void SetSwitches(TActions& A, uint8_t S) {
  int32_t Bit = 0;
  for (bool* B : {&A.Left, &A.Right, &A.Up, &A.Down, &A.Fire, &A.NextWeapon, &A.Pause, &A.GiveUp})
    *B = (S >> Bit++) & 1;
}

// Steps between readings, wrapping as the clock does.
int32_t Step(int32_t From, int32_t To) {
  // Unsigned arithmetic so the difference wraps instead of overflowing: the step from 2147483647
  // to -2147483648 is 1, and Stepped adds it back to the same value.
  return static_cast<int32_t>(static_cast<uint32_t>(To) - static_cast<uint32_t>(From));
}
int32_t Stepped(int32_t From, int32_t Step) {
  return static_cast<int32_t>(static_cast<uint32_t>(From) + static_cast<uint32_t>(Step));
}

// A turn's readings as steps: the first from the turn before's last reading.
std::vector<uint32_t> ReadingSteps(const std::vector<uint32_t>& Readings, uint32_t& Last) {
  std::vector<uint32_t> Steps;
  Steps.reserve(Readings.size());
  for (uint32_t R : Readings) {
    Steps.push_back(R - Last); // the clock only moves on: small steps
    Last = R;
  }
  return Steps;
}

// Writes the clock section, then the actions section; DecodeTurns reads them in that order and
// needs the header's turn count to know where each ends.
std::string EncodeTurns(const TReplay& R) {
  TWriter W;
  // The clock: where it starts, then the runs.
  uint32_t First = 0;
  // The first reading of the first turn that has any; 0 when no turn made a reading.
  for (const TReplayTurn& T : R.Turns)
    if (!T.Readings.empty()) {
      First = T.Readings.front();
      break;
    }
  W.U32(First);
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> Runs;
  uint32_t Last = First;
  // Each turn's steps are compared with the last run's, and equal lists extend it. Example: First
  // 1000 and readings {1000}, {1016}, {1032} give steps {0}, {16}, {16}, so two runs: one turn of
  // {0} and two turns of {16}.
  for (const TReplayTurn& T : R.Turns) {
    std::vector<uint32_t> Steps = ReadingSteps(T.Readings, Last);
    if (!Runs.empty() && Runs.back().second == Steps)
      ++Runs.back().first;
    else
      Runs.emplace_back(1, std::move(Steps));
  }
  // Then each run as its turn count, its step count and its steps, all varints.
  W.Var(static_cast<uint32_t>(Runs.size()));
  for (const auto& [Turns, Steps] : Runs) {
    W.Var(Turns);
    W.Var(static_cast<uint32_t>(Steps.size()));
    for (uint32_t S : Steps)
      W.Var(S);
  }
  // The actions.
  TActions Before;
  for (const TReplayTurn& T : R.Turns) {
    const TActions& A = T.Actions;
    uint8_t Flags = 0;
    if (A.AimX != Before.AimX || A.AimY != Before.AimY)
      Flags |= afAim;
    if (A.StickX != Before.StickX || A.StickY != Before.StickY)
      Flags |= afStick;
    if (Switches(A) != Switches(Before))
      Flags |= afSwitches;
    // Always written: a turn in which nothing changed costs only this zero byte.
    W.U8(Flags);
    if (Flags & afAim) {
      // Aim values may lie anywhere in int32, so their steps go through Step and wrap rather than
      // overflow.
      W.Signed(Step(Before.AimX, A.AimX));
      W.Signed(Step(Before.AimY, A.AimY));
    }
    if (Flags & afStick) {
      // Plain differences here; the reader rebuilds them in 64 bits and refuses any result past
      // ActionStickFull.
      W.Signed(A.StickX - Before.StickX);
      W.Signed(A.StickY - Before.StickY);
    }
    if (Flags & afSwitches)
      W.U8(Switches(A));
    Before = A;
  }
  return W.Out;
}

// The turns back from their inflated bytes, every value checked.
void DecodeTurns(TReader& R, uint32_t TurnCount, std::vector<TReplayTurn>& Turns) {
  uint32_t Last = R.U32();
  const uint32_t RunCount = R.Var();
  // Every run covers at least one turn, so more runs than turns is damage, caught before the loop
  // tries to read that many.
  if (R.Error.empty() && RunCount > TurnCount)
    R.Fail("the file is damaged (more clock runs than turns)");
  // Flat: a run's turns, its first step and its count of steps.
  struct TRun {
    uint32_t Turns, First, Count;
  };
  std::vector<TRun> Runs;
  std::vector<uint32_t> Steps;
  uint32_t Covered = 0;
  for (uint32_t I = 0; I < RunCount && R.Error.empty(); ++I) {
    const uint32_t Turns = R.Var();
    const uint32_t Count = R.Var();
    // Covered never exceeds TurnCount here, so the subtraction cannot wrap.
    if (R.Error.empty() && (Turns == 0 || Turns > TurnCount - Covered))
      R.Fail("the file is damaged (its clock runs do not match its turns)");
    if (R.Error.empty() && Count > ReplayMaxReadings)
      R.Fail("the file is damaged (too many clock readings in a turn)");
    // First is the run's offset into Steps, which holds every run's steps back to back.
    Runs.push_back({Turns, static_cast<uint32_t>(Steps.size()), Count});
    for (uint32_t K = 0; K < Count && R.Error.empty(); ++K)
      Steps.push_back(R.Var());
    Covered += Turns;
  }
  // The runs must cover exactly TurnCount turns; with TurnCount above zero this also guarantees at
  // least one run, which the lookups into Runs below rely on.
  if (R.Error.empty() && Covered != TurnCount)
    R.Fail("the file is damaged (its clock runs do not match its turns)");
  if (!R.Error.empty())
    return;
  TActions Before;
  size_t Run = 0;
  uint32_t InRun = 0;
  for (uint32_t I = 0; I < TurnCount && R.Error.empty(); ++I) {
    TReplayTurn T;
    // Each turn starts as a copy of the one before, so a field whose flag is clear keeps its
    // value.
    T.Actions = Before;
    TActions& A = T.Actions;
    const uint8_t Flags = R.U8();
    if (Flags & ~afAll)
      R.Fail("the file is damaged (a turn of unknown shape)");
    if (Flags & afAim) {
      A.AimX = Stepped(Before.AimX, R.Signed());
      A.AimY = Stepped(Before.AimY, R.Signed());
    }
    if (Flags & afStick) {
      // Summed in 64 bits so the range check sees the true value before it is narrowed.
      const int64_t X = int64_t{Before.StickX} + R.Signed(), Y = int64_t{Before.StickY} + R.Signed();
      if (R.Error.empty() && (X < -ActionStickFull || X > ActionStickFull || Y < -ActionStickFull ||
                              Y > ActionStickFull))
        R.Fail("the file is damaged (a stick tilted past its rim)");
      A.StickX = static_cast<int16_t>(X);
      A.StickY = static_cast<int16_t>(Y);
    }
    if (Flags & afSwitches)
      SetSwitches(A, R.U8());
    // Moves on once the current run has given all its turns; the first turn never moves, as every
    // run has at least one turn.
    if (InRun == Runs[Run].Turns) {
      ++Run;
      InRun = 0;
    }
    ++InRun;
    T.Readings.reserve(Runs[Run].Count);
    for (uint32_t K = 0; K < Runs[Run].Count; ++K) {
      // Each reading is the one before plus its step, in wrapping unsigned arithmetic, starting
      // from the clock's first reading.
      Last += Steps[Runs[Run].First + K];
      T.Readings.push_back(Last);
    }
    Before = A;
    Turns.push_back(std::move(T));
  }
}

// Deflated at the strongest level: a file is written once a round.
bool Deflate(const std::string& In, std::string& Out) {
  // compressBound is the largest size deflating can produce, so the buffer is large enough before
  // the call and trimmed to the real size after it.
  uLongf Size = compressBound(static_cast<uLong>(In.size()));
  Out.resize(Size);
  if (compress2(reinterpret_cast<Bytef*>(Out.data()), &Size, reinterpret_cast<const Bytef*>(In.data()),
                static_cast<uLong>(In.size()), 9) != Z_OK)
    return false;
  Out.resize(Size);
  return true;
}

} // namespace

// The header is written in the order DecodeReplay reads it; the size stored is that of the turns
// before deflating, so the reader can allocate exactly and check the result. An empty string means
// deflating failed.
std::string EncodeReplay(const TReplay& R) {
  std::string Turns = EncodeTurns(R), Packed;
  if (!Deflate(Turns, Packed))
    return ""; // only without memory; no reader takes an empty file
  TWriter W;
  W.Out.append(Magic, sizeof Magic);
  W.U16(ReplayFormatVersion);
  W.U32(static_cast<uint32_t>(Turns.size()));
  W.U32(R.Rules);
  W.U64(R.Catalogue);
  W.U8(static_cast<uint8_t>(R.Mode));
  W.I32(R.Level);
  W.U32(R.RoundSeed);
  W.I32(R.ScreenWidth);
  W.I32(R.ScreenHeight);
  W.U8(R.Mist ? 1 : 0);
  W.U8(R.Daily ? 1 : 0);
  W.U32(static_cast<uint32_t>(R.Turns.size()));
  W.Out += Packed;
  // The checksum covers the magic, the header and the packed turns, everything written so far.
  W.U32(ReplayChecksum(W.Out, W.Out.size()));
  return W.Out;
}

// Out is written only on success: everything is decoded into P first.
bool DecodeReplay(const std::string& Bytes, TReplay& Out, std::string& Error) {
  if (Bytes.size() < sizeof Magic || Bytes.compare(0, sizeof Magic, Magic, sizeof Magic) != 0) {
    Error = "not a Wyrdhollow replay";
    return false;
  }
  TReader R(Bytes, sizeof Magic, Bytes.size());
  const uint16_t Version = R.U16();
  if (R.Error.empty() && Version == 0)
    R.Fail("the file is damaged (replay format 0)");
  // Checked before the checksum, so a file of another format is reported as such rather than as
  // damage.
  if (R.Error.empty() && Version != ReplayFormatVersion) {
    // Formats 1 and 2 kept the devices and the state carried over from the
    // rounds before: read as this one they would be another round.
    Error = "recorded by another version of the game (replay format " + std::to_string(Version) +
            "; this game plays format " + std::to_string(ReplayFormatVersion) + ")";
    return false;
  }
  // Four checksum bytes must still fit after the format field.
  if (R.Error.empty() && Bytes.size() < R.Pos + 4)
    R.Fail("the file is cut short");
  if (!R.Error.empty()) {
    Error = R.Error;
    return false;
  }
  // From here on the header reads stop before the checksum, so a short file fails as cut short
  // instead of reading into it.
  R.End = Bytes.size() - 4;
  {
    TReader Tail(Bytes, R.End, Bytes.size());
    if (Tail.U32() != ReplayChecksum(Bytes, R.End)) {
      // A file cut short ends in the middle of its turns, so its last four
      // bytes are no checksum either: both read as damage.
      Error = "the file is damaged or cut short (its checksum does not match)";
      return false;
    }
  }

  TReplay P;
  const uint32_t Inflated = R.U32();
  P.Rules = R.U32();
  P.Catalogue = R.U64();
  const uint8_t Mode = R.U8();
  P.Mode = static_cast<TGameMode>(Mode);
  P.Level = R.I32();
  P.RoundSeed = R.U32();
  P.ScreenWidth = R.I32();
  P.ScreenHeight = R.I32();
  const uint8_t Mist = R.U8();
  P.Mist = Mist != 0;
  const uint8_t Daily = R.U8();
  P.Daily = Daily != 0;
  const uint32_t TurnCount = R.U32();
  // These checks run only when every header read succeeded; a failed read has already set its own
  // message.
  if (R.Error.empty() && (Mode > gmTimeAttack || P.Level < 0 || P.Level >= MaxTrackedLevels || Mist > 1 ||
                          Daily > 1 || !KnownScreenSize(P.ScreenWidth, P.ScreenHeight)))
    R.Fail("the file is damaged (its play settings are impossible)");
  if (R.Error.empty() && TurnCount == 0)
    R.Fail("the file holds no turns");
  if (R.Error.empty() && TurnCount > ReplayMaxTurns)
    R.Fail("the file is damaged (too many turns)");
  // Checked before anything is inflated: a turn takes at least a byte, and
  // no honest recording comes near the cap.
  if (R.Error.empty() && (Inflated > ReplayMaxInflated || Inflated < TurnCount))
    R.Fail("the file is damaged (an impossible size of its turns)");
  std::string Turns;
  if (R.Error.empty()) {
    Turns.resize(Inflated);
    uLongf Size = Inflated;
    // Used goes in as the bytes available and comes back as the bytes the stream consumed;
    // anything left over is trailing data.
    uLong Used = static_cast<uLong>(R.End - R.Pos);
    const int Code = uncompress2(reinterpret_cast<Bytef*>(Turns.data()), &Size,
                                 reinterpret_cast<const Bytef*>(Bytes.data() + R.Pos), &Used);
    // The inflated length must equal the size stored in the header exactly.
    if (Code != Z_OK || Size != Inflated)
      R.Fail("the file is damaged (its turns do not inflate)");
    else if (Used != R.End - R.Pos)
      R.Fail("the file is damaged (bytes after the last turn)");
  }
  if (!R.Error.empty()) {
    Error = R.Error;
    return false;
  }
  TReader T(Turns, 0, Turns.size());
  // The turns decode from their own buffer with a fresh reader, so its messages are kept apart
  // from the header's.
  DecodeTurns(T, TurnCount, P.Turns);
  if (T.Error.empty() && T.Pos != T.End)
    T.Fail("the file is damaged (bytes after the last turn)");
  if (!T.Error.empty()) {
    // Running out of inflated bytes is reworded: the file itself was whole, but its turns ended
    // early.
    Error = T.Error == "the file is cut short" ? "the file is damaged (its turns end early)" : T.Error;
    return false;
  }
  Out = std::move(P);
  return true;
}

bool ReadReplayFile(const std::string& FileName, TReplay& Replay, std::string& Error) {
  std::ifstream In(FileName, std::ios::binary);
  if (!In) {
    Error = "cannot be opened";
    return false;
  }
  std::ostringstream Bytes;
  // Copies the whole stream buffer at once; a read error sets badbit, checked next.
  Bytes << In.rdbuf();
  if (In.bad()) {
    Error = "cannot be read";
    return false;
  }
  return DecodeReplay(Bytes.str(), Replay, Error);
}

// Replay is filled only when decoding succeeds. On failure the file's first ten bytes are read
// again to pick the refusal's word.
bool ReadReplayToJudge(const std::string& Path, const std::string& Shown, TReplay& Replay, std::string& Refusal) {
  std::string Error;
  if (ReadReplayFile(Path, Replay, Error))
    return true;
  // A file with the magic and a format number this game does not read comes
  // from another version; whatever else fails to read is damage.
  std::ifstream In(Path, std::ios::binary);
  char Head[sizeof Magic + 2] = {};
  In.read(Head, sizeof Head);
  // Bytes 8 and 9 are the format field, low byte first as TReader::U16 reads it; the zeroed Head
  // keeps this defined for a short file, which the gcount check then rejects.
  const uint16_t Version = static_cast<uint16_t>(static_cast<uint8_t>(Head[8]) | static_cast<uint8_t>(Head[9]) << 8);
  // Only the right magic with a nonzero format other than this game's counts as another version;
  // format 0 and every other failure count as damage, matching DecodeReplay's own checks.
  const bool OtherVersion = In.gcount() == sizeof Head && std::equal(Magic, Magic + sizeof Magic, Head) &&
                            Version != 0 && Version != ReplayFormatVersion;
  Refusal = std::string(OtherVersion ? "version: " : "damaged: ") + Shown + ": " + Error;
  return false;
}

// The rules are compared first, so a round of other rules and another catalogue reports the rules.
std::string OtherRulesOrCatalogue(const TReplay& Replay) {
  if (Replay.Rules != ReplayRulesVersion)
    return "recorded under rules " + std::to_string(Replay.Rules) + "; this game plays rules " +
           std::to_string(ReplayRulesVersion);
  if (Replay.Catalogue != CatalogueDigest())
    return "recorded on another level catalogue";
  return "";
}

// The level count goes in first and every string's length before its bytes, so shifting characters
// between neighbouring strings or levels changes the digest.
uint64_t CatalogueDigest() {
  THash H;
  H.Int(static_cast<int64_t>(Levels.size()));
  for (const LevelStuff& L : Levels) {
    for (const std::string* Text : {&L.Name, &L.Bitmap, &L.Music}) {
      H.Int(static_cast<int64_t>(Text->size()));
      H.Bytes(Text->data(), Text->size());
    }
    for (const TEnemyFlow& F : L.Flows) {
      H.Int(F.Interval);
      H.Int(F.LastSpawn);
    }
    for (const TLevelAction& A : L.Actions)
      for (int64_t V : {int64_t{A.Time}, int64_t{A.Command}, int64_t{A.Kind}, int64_t{A.Interval}, int64_t{A.Done}})
        H.Int(V);
    for (int64_t V : {int64_t{L.SurvivalEnemy}, int64_t{L.SurvivalBonusInterval}, int64_t{L.ArcadeBonusInterval},
                      int64_t{L.TimeAttackBonusInterval}})
      H.Int(V);
  }
  return H.H;
}

// Every list's length goes in before its elements, so worlds whose values are split differently
// between lists still hash apart; the fixed order of fields is part of the fingerprint.
uint64_t WorldHash() {
  THash H;
  H.PlayerState(Player);
  H.Int(static_cast<int64_t>(Enemies.size()));
  for (const TEnemy& E : Enemies) {
    H.Sprite(E);
    for (int64_t V : {int64_t{E.Health}, int64_t{E.KindIndex}, int64_t{E.Hit}, int64_t{E.HitTime},
                      int64_t{E.Dying}, int64_t{E.DeathTime}, int64_t{E.WalkPhase}, int64_t{E.Spawning},
                      int64_t{E.SpawnTime}, int64_t{E.Attacking}, int64_t{E.Fired}, int64_t{E.AttackTime}})
      H.Int(V);
    H.Float(E.Speed);
  }
  H.Int(static_cast<int64_t>(Bullets.size()));
  for (const TBullet& B : Bullets) {
    H.Sprite(B);
    for (int64_t V : {int64_t{B.FromPlayer}, int64_t{B.Damage}, int64_t{B.Kind}, int64_t{B.SpawnClock}, int64_t{B.Lead}})
      H.Int(V);
    H.Float(B.DamageFactor);
  }
  H.Int(static_cast<int64_t>(Explosions.size()));
  for (const TExplosion& E : Explosions) {
    H.Sprite(E);
    for (int64_t V : {int64_t{E.Kind}, int64_t{E.SpawnClock}, int64_t{E.Fading}})
      H.Int(V);
  }
  H.Int(static_cast<int64_t>(Bonuses.size()));
  for (const TBonus& B : Bonuses) {
    H.Sprite(B);
    H.Int(B.Kind);
    H.Int(B.SpawnClock);
  }
  for (const TEnemyKind& K : EnemyKinds)
    H.Int(K.LastCallTime);
  for (const TEnemyFlow& F : CurrentLevel.Flows) {
    H.Int(F.Interval);
    H.Int(F.LastSpawn);
  }
  for (const TLevelAction& A : CurrentLevel.Actions)
    H.Int(A.Done);
  for (int64_t V : {int64_t{GameClock}, int64_t{Paused}, int64_t{PauseSavedClock}, int64_t{PauseSavedStep},
                    int64_t{RoundStartClock}, int64_t{LastSpawnClock}, int64_t{LastBonusClock}})
    H.Int(V);
  H.Float(TimeScale);
  // The random generator's position is included, so two runs that drew a different number of
  // random values differ even when every object matches.
  H.Int(static_cast<int64_t>(RandomPosition()));
  return H.H;
}

TReplayStats CurrentRoundStats() {
  TReplayStats S;
  S.Mode = GameMode;
  S.Level = LevelIndex;
  S.Score = Player.Score;
  // Play stays 0 here; the code that followed the turns sets it.
  S.TimeMs = RoundLengthMs();
  S.Kills = Player.Kills;
  S.Shots = Player.ShotsFired;
  S.Hash = WorldHash();
  return S;
}

std::string FormatRoundStats(const TReplayStats& S) {
  static const char* const Names[] = {"ARCADE", "SURVIVAL", "TIME-ATTACK"};
  // A mode outside gmArcade to gmTimeAttack prints as the first name instead of indexing past the
  // table.
  const int32_t M = S.Mode >= gmArcade && S.Mode <= gmTimeAttack ? S.Mode : 0;
  // Seventeen bytes: sixteen hex digits and the terminating null.
  char Hash[17], Play[17];
  std::snprintf(Hash, sizeof Hash, "%016llx", static_cast<unsigned long long>(S.Hash));
  std::snprintf(Play, sizeof Play, "%016llx", static_cast<unsigned long long>(S.Play));
  return std::string(Names[M]) + " level " + std::to_string(S.Level) + " score " + std::to_string(S.Score) +
         " time " + FormatTime(S.TimeMs) + " kills " + std::to_string(S.Kills) + " shots " +
         std::to_string(S.Shots) + " world " + Hash + " ms " + std::to_string(S.TimeMs) + " play " + Play;
}
