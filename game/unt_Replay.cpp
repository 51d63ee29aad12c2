#include "game/unt_Replay.h"

#include "enemies/unt_Level.h"
#include "game/unt_Claim.h"
#include "game/unt_Game.h"
#include "platform/wrp_System.h"
#include "world/unt_Bullets.h"
#include "world/unt_Explosions.h"
#include "world/unt_Mist.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// "WYRDREC" and a byte that stops a text viewer, so a file shows what it is.
constexpr char Magic[8] = {'W', 'Y', 'R', 'D', 'R', 'E', 'C', '\x1a'};

// Turn flags: what changed since the turn before, and whether the turn had
// presses or releases.
constexpr uint8_t tfMouse = 1, tfButtons = 2, tfModifiers = 4, tfKeys = 8, tfInputs = 16, tfPads = 32;
constexpr uint8_t tfAll = tfMouse | tfButtons | tfModifiers | tfKeys | tfInputs | tfPads;
// An input's first byte: its device, and this bit when it is a press.
constexpr uint8_t InputDown = 0x80;

} // namespace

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
  std::string Out;
  void U8(uint8_t V) { Out += static_cast<char>(V); }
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
  void F32(float V) { U32(std::bit_cast<uint32_t>(V)); }
  void Var(uint32_t V) {
    while (V >= 0x80) {
      U8(static_cast<uint8_t>(V | 0x80));
      V >>= 7;
    }
    U8(static_cast<uint8_t>(V));
  }
  // Small signed steps of the mouse as small unsigned numbers.
  void Signed(int32_t V) {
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
  TReader(const std::string& Bytes, size_t From, size_t To) : In(Bytes), Pos(From), End(To) {}
  const std::string& In;
  size_t Pos;
  size_t End;
  std::string Error;

  bool Fail(const std::string& Why) {
    if (Error.empty())
      Error = Why;
    return false;
  }
  bool Take(size_t N) {
    if (!Error.empty())
      return false;
    if (End - Pos < N)
      return Fail("the file is cut short");
    return true;
  }
  uint8_t U8() { return Take(1) ? static_cast<uint8_t>(In[Pos++]) : 0; }
  uint16_t U16() {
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
  float F32() { return std::bit_cast<float>(U32()); }
  uint32_t Var() {
    uint32_t V = 0;
    for (int Shift = 0; Shift < 35; Shift += 7) {
      const uint8_t B = U8();
      if (!Error.empty())
        return 0;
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
    return static_cast<int32_t>((U >> 1) ^ (0u - (U & 1)));
  }
  void Sprite(TAnimSprite& S) {
    for (float* F : {&S.X, &S.Y, &S.Angle, &S.Alpha, &S.VX, &S.VY, &S.Width, &S.Height, &S.HitWidth, &S.HitHeight})
      *F = F32();
    S.Frame = I32();
  }
  void Float(float& V) { V = F32(); }
  void Int(int32_t& V) { V = I32(); }
  void Flag(bool& V) { V = U8() != 0; }
};

bool KnownScreenSize(int32_t W, int32_t H) {
  return (W == 320 && H == 240) || (W == 640 && H == 480) || (W == 800 && H == 600) || (W == 1024 && H == 768);
}

// The player's numbers in file order, for the writer (a const player) and
// the reader alike.
template <typename TIo, typename TP> void PlayerFields(TIo& Io, TP& P) {
  Io.Sprite(P.Body);
  Io.Sprite(P.Legs);
  for (auto* F : {&P.SpeedBonus, &P.Acceleration, &P.MaxSpeed, &P.VelX, &P.VelY})
    Io.Float(*F);
  Io.Int(P.LastShotClock);
  Io.Int(P.LastSwitchClock);
  Io.Float(P.Health);
  Io.Int(P.Score);
  Io.Int(P.ElapsedMs);
  Io.Float(P.BodyAnim);
  Io.Float(P.LegsAnim);
  Io.Int(P.LegsFrameCount);
  Io.Int(P.BodyFrameCount);
  Io.Float(P.AimX);
  Io.Float(P.AimY);
  Io.Int(P.DeathClock);
  Io.Int(P.LastHurtClock);
  for (auto& S : P.Weapons) {
    Io.Flag(S.Available);
    Io.Int(S.Power);
    Io.Int(S.Rate);
  }
  Io.Int(P.CurrentWeapon);
}

void WritePlayer(TWriter& W, const TPlayer& P) { PlayerFields(W, P); }

// A mouse button's position as its step from the turn's pointer: 0 0 mostly.
int32_t Step(int32_t From, int32_t To) {
  return static_cast<int32_t>(static_cast<uint32_t>(To) - static_cast<uint32_t>(From));
}
int32_t Stepped(int32_t From, int32_t Step) {
  return static_cast<int32_t>(static_cast<uint32_t>(From) + static_cast<uint32_t>(Step));
}

void WriteInputs(TWriter& W, const TReplayTurn& T) {
  W.Var(static_cast<uint32_t>(T.Inputs.size()));
  for (const TSysInput& I : T.Inputs) {
    W.U8(static_cast<uint8_t>(I.Device | (I.Down ? InputDown : 0)));
    if (I.Device == sdPad)
      W.U8(I.Pad);
    W.Var(I.Button);
    if (I.Device == sdMouse) {
      W.Signed(Step(T.MouseX, I.X));
      W.Signed(Step(T.MouseY, I.Y));
    }
  }
}

void WritePads(TWriter& W, const std::vector<TScriptedJoystick>& Pads) {
  W.Var(static_cast<uint32_t>(Pads.size()));
  for (const TScriptedJoystick& P : Pads) {
    W.Var(static_cast<uint32_t>(P.Axes.size()));
    for (int16_t A : P.Axes)
      W.Signed(A);
    W.Var(static_cast<uint32_t>(P.Balls.size()));
    for (const std::array<int32_t, 2>& B : P.Balls) {
      W.Signed(B[0]);
      W.Signed(B[1]);
    }
    W.Var(static_cast<uint32_t>(P.Buttons.size()));
    for (uint8_t B : P.Buttons)
      W.U8(B);
    W.Var(static_cast<uint32_t>(P.Hats.size()));
    for (uint8_t H : P.Hats)
      W.U8(H);
  }
}

void ReadInputs(TReader& R, TReplayTurn& T) {
  const uint32_t Count = R.Var();
  if (Count > ReplayMaxInputs)
    R.Fail("the file is damaged (too many presses in a turn)");
  for (uint32_t K = 0; K < Count && R.Error.empty(); ++K) {
    TSysInput I;
    const uint8_t Head = R.U8();
    I.Device = static_cast<uint8_t>(Head & ~InputDown);
    I.Down = (Head & InputDown) != 0;
    if (I.Device > sdPad)
      R.Fail("the file is damaged (a press of no device)");
    if (I.Device == sdPad)
      I.Pad = R.U8();
    const uint32_t Button = R.Var();
    const uint32_t Limit = I.Device == sdKeyboard ? SysKeyCount : I.Device == sdMouse ? 256 : 65536;
    if (R.Error.empty() && Button >= Limit)
      R.Fail("the file is damaged (a button out of range)");
    I.Button = static_cast<uint16_t>(Button);
    if (I.Device == sdMouse) {
      I.X = Stepped(T.MouseX, R.Signed());
      I.Y = Stepped(T.MouseY, R.Signed());
    }
    T.Inputs.push_back(I);
  }
}

void ReadPads(TReader& R, std::vector<TScriptedJoystick>& Pads) {
  Pads.clear();
  auto Count = [&R]() {
    const uint32_t N = R.Var();
    if (N > ReplayMaxPadControls) {
      R.Fail("the file is damaged (a pad of too many controls)");
      return 0u;
    }
    return N;
  };
  const uint32_t N = R.Var();
  if (N > ReplayMaxPads)
    R.Fail("the file is damaged (too many pads)");
  for (uint32_t P = 0; P < N && R.Error.empty(); ++P) {
    TScriptedJoystick J;
    J.Axes.resize(Count());
    for (int16_t& A : J.Axes) {
      const int32_t V = R.Signed();
      if (V < -32768 || V > 32767)
        R.Fail("the file is damaged (a pad axis out of range)");
      A = static_cast<int16_t>(V);
    }
    J.Balls.resize(Count());
    for (std::array<int32_t, 2>& B : J.Balls) {
      B[0] = R.Signed();
      B[1] = R.Signed();
    }
    J.Buttons.resize(Count());
    for (uint8_t& B : J.Buttons)
      B = R.U8();
    J.Hats.resize(Count());
    for (uint8_t& H : J.Hats)
      H = R.U8();
    Pads.push_back(std::move(J));
  }
}

void ReadPlayer(TReader& R, TPlayer& P) { PlayerFields(R, P); }

// ---- Fingerprint ---------------------------------------------------------------

struct THash {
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
  void Float(float V) { Int(std::bit_cast<uint32_t>(V)); }
  void Sprite(const TAnimSprite& S) {
    for (float F : {S.X, S.Y, S.Angle, S.Alpha, S.VX, S.VY, S.Width, S.Height, S.HitWidth, S.HitHeight})
      Float(F);
    Int(S.Frame);
  }
};

} // namespace

std::string EncodeReplay(const TReplay& R) {
  TWriter W;
  W.Out.append(Magic, sizeof Magic);
  W.U16(ReplayFormatVersion);
  W.U32(R.Rules);
  W.U64(R.Catalogue);
  W.U32(R.RoundSeed);
  W.U8(static_cast<uint8_t>(R.Mode));
  W.I32(R.Level);
  W.I32(R.ScreenWidth);
  W.I32(R.ScreenHeight);
  W.U8(R.Mist ? 1 : 0);

  const TReplaySnapshot& S = R.Snapshot;
  W.I32(S.GameClock);
  W.U64(static_cast<uint64_t>(S.PauseToggleTick));
  W.I32(S.PauseSavedClock);
  for (uint8_t U : S.UnlockedLevels)
    W.U8(U);
  W.F32(S.MistOffset1);
  W.F32(S.MistOffset2);
  W.F32(S.MistTop);
  for (int32_t T : S.LastCallTimes)
    W.I32(T);
  W.U32(static_cast<uint32_t>(S.Bonuses.size()));
  for (const TBonus& B : S.Bonuses) {
    W.Sprite(B);
    W.I32(B.Kind);
    W.I32(B.SpawnClock);
  }
  WritePlayer(W, S.Player);

  W.U32(static_cast<uint32_t>(R.Turns.size()));
  TReplayTurn Last;
  uint32_t LastReading = 0;
  for (const TReplayTurn& T : R.Turns) {
    uint8_t Flags = 0;
    if (T.MouseX != Last.MouseX || T.MouseY != Last.MouseY)
      Flags |= tfMouse;
    if (T.MouseButtons != Last.MouseButtons)
      Flags |= tfButtons;
    if (T.Modifiers != Last.Modifiers)
      Flags |= tfModifiers;
    if (T.Keys != Last.Keys)
      Flags |= tfKeys;
    if (!T.Inputs.empty())
      Flags |= tfInputs;
    if (T.Pads != Last.Pads)
      Flags |= tfPads;
    W.U8(Flags);
    if (Flags & tfMouse) {
      W.Signed(static_cast<int32_t>(static_cast<uint32_t>(T.MouseX) - static_cast<uint32_t>(Last.MouseX)));
      W.Signed(static_cast<int32_t>(static_cast<uint32_t>(T.MouseY) - static_cast<uint32_t>(Last.MouseY)));
    }
    if (Flags & tfButtons)
      W.U8(T.MouseButtons);
    if (Flags & tfModifiers)
      W.U16(T.Modifiers);
    if (Flags & tfKeys) {
      W.Var(static_cast<uint32_t>(T.Keys.size()));
      uint16_t Prev = 0;
      for (uint16_t K : T.Keys) {
        W.Var(static_cast<uint32_t>(K - Prev));
        Prev = K;
      }
    }
    if (Flags & tfInputs)
      WriteInputs(W, T);
    if (Flags & tfPads)
      WritePads(W, T.Pads);
    W.Var(static_cast<uint32_t>(T.Readings.size()));
    for (uint32_t Reading : T.Readings) {
      W.Var(Reading - LastReading); // the clock only moves on: small steps
      LastReading = Reading;
    }
    Last = T;
  }
  W.U32(ReplayChecksum(W.Out, W.Out.size()));
  return W.Out;
}

bool DecodeReplay(const std::string& Bytes, TReplay& Out, std::string& Error) {
  if (Bytes.size() < sizeof Magic || Bytes.compare(0, sizeof Magic, Magic, sizeof Magic) != 0) {
    Error = "not a Wyrdhollow replay";
    return false;
  }
  TReader R(Bytes, sizeof Magic, Bytes.size());
  const uint16_t Version = R.U16();
  if (R.Error.empty() && Version == 0)
    R.Fail("the file is damaged (replay format 0)");
  if (R.Error.empty() && Version != ReplayFormatVersion) {
    // Input is read and recorded otherwise in each format: an older round
    // played under today's rules would not be the round it was.
    Error = "recorded by another version of the game (replay format " + std::to_string(Version) +
            "; this game plays format " + std::to_string(ReplayFormatVersion) + ")";
    return false;
  }
  if (R.Error.empty() && Bytes.size() < R.Pos + 4)
    R.Fail("the file is cut short");
  if (!R.Error.empty()) {
    Error = R.Error;
    return false;
  }
  R.End = Bytes.size() - 4;
  {
    TReader Tail(Bytes, R.End, Bytes.size());
    if (Tail.U32() != ReplayChecksum(Bytes, R.End)) {
      // A file cut short ends in the middle of a turn, so its last four bytes
      // are no checksum either: both read as damage.
      Error = "the file is damaged or cut short (its checksum does not match)";
      return false;
    }
  }

  TReplay P;
  P.Rules = R.U32();
  P.Catalogue = R.U64();
  P.RoundSeed = R.U32();
  const uint8_t Mode = R.U8();
  P.Mode = static_cast<TGameMode>(Mode);
  P.Level = R.I32();
  P.ScreenWidth = R.I32();
  P.ScreenHeight = R.I32();
  const uint8_t Mist = R.U8();
  P.Mist = Mist != 0;
  if (R.Error.empty() && (Mode > gmTimeAttack || P.Level < 0 || P.Level >= MaxTrackedLevels || Mist > 1 ||
                          !KnownScreenSize(P.ScreenWidth, P.ScreenHeight)))
    R.Fail("the file is damaged (its play settings are impossible)");

  TReplaySnapshot& S = P.Snapshot;
  S.GameClock = R.I32();
  S.PauseToggleTick = static_cast<int64_t>(R.U64());
  S.PauseSavedClock = R.I32();
  for (uint8_t& U : S.UnlockedLevels)
    U = R.U8();
  S.MistOffset1 = R.F32();
  S.MistOffset2 = R.F32();
  S.MistTop = R.F32();
  for (int32_t& T : S.LastCallTimes)
    T = R.I32();
  const uint32_t BonusCount = R.U32();
  if (BonusCount > ReplayMaxBonuses)
    R.Fail("the file is damaged (too many bonuses)");
  for (uint32_t I = 0; I < BonusCount && R.Error.empty(); ++I) {
    TBonus B;
    R.Sprite(B);
    B.Kind = R.I32();
    B.SpawnClock = R.I32();
    if (R.Error.empty() && (B.Kind < 0 || B.Kind >= BonusKindCount))
      R.Fail("the file is damaged (a bonus of no kind)");
    S.Bonuses.push_back(B);
  }
  ReadPlayer(R, S.Player);
  if (R.Error.empty() && (S.Player.CurrentWeapon < 0 || S.Player.CurrentWeapon >= WeaponSlotCount))
    R.Fail("the file is damaged (no such weapon)");

  const uint32_t TurnCount = R.U32();
  if (TurnCount > ReplayMaxTurns)
    R.Fail("the file is damaged (too many turns)");
  // Each turn takes at least two bytes: no count larger than the file can be honest.
  if (R.Error.empty() && TurnCount > (R.End - R.Pos) / 2)
    R.Fail("the file is cut short");
  if (R.Error.empty())
    P.Turns.reserve(TurnCount);
  TReplayTurn Last;
  uint32_t LastReading = 0;
  for (uint32_t I = 0; I < TurnCount && R.Error.empty(); ++I) {
    TReplayTurn T = Last;
    T.Readings.clear();
    T.Inputs.clear();
    const uint8_t Flags = R.U8();
    if (Flags & ~tfAll)
      R.Fail("the file is damaged (a turn of unknown shape)");
    if (Flags & tfMouse) {
      T.MouseX = static_cast<int32_t>(static_cast<uint32_t>(Last.MouseX) + static_cast<uint32_t>(R.Signed()));
      T.MouseY = static_cast<int32_t>(static_cast<uint32_t>(Last.MouseY) + static_cast<uint32_t>(R.Signed()));
    }
    if (Flags & tfButtons)
      T.MouseButtons = R.U8();
    if (Flags & tfModifiers)
      T.Modifiers = R.U16();
    if (Flags & tfKeys) {
      const uint32_t Count = R.Var();
      if (Count > SysKeyCount)
        R.Fail("the file is damaged (too many keys held)");
      T.Keys.clear();
      uint32_t Code = 0;
      for (uint32_t K = 0; K < Count && R.Error.empty(); ++K) {
        const uint32_t Step = R.Var();
        // Ascending and inside the key array: each code at most once.
        if (Step > SysKeyCount || (K > 0 && Step == 0) || Code + Step >= SysKeyCount) {
          R.Fail("the file is damaged (a key code out of range)");
          break;
        }
        Code += Step;
        T.Keys.push_back(static_cast<uint16_t>(Code));
      }
    }
    if (Flags & tfInputs) {
      ReadInputs(R, T);
      if (R.Error.empty() && T.Inputs.empty())
        R.Fail("the file is damaged (a turn of unknown shape)"); // the writer sets the flag only for some
    }
    if (Flags & tfPads)
      ReadPads(R, T.Pads);
    const uint32_t Readings = R.Var();
    if (Readings > ReplayMaxReadings)
      R.Fail("the file is damaged (too many clock readings in a turn)");
    for (uint32_t K = 0; K < Readings && R.Error.empty(); ++K) {
      LastReading += R.Var();
      T.Readings.push_back(LastReading);
    }
    Last = T;
    P.Turns.push_back(std::move(T));
  }
  if (R.Error.empty() && R.Pos != R.End)
    R.Fail("the file is damaged (bytes after the last turn)");
  if (R.Error.empty() && P.Turns.empty())
    R.Fail("the file holds no turns");
  if (!R.Error.empty()) {
    Error = R.Error;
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
  Bytes << In.rdbuf();
  if (In.bad()) {
    Error = "cannot be read";
    return false;
  }
  return DecodeReplay(Bytes.str(), Replay, Error);
}

bool ReadReplayToJudge(const std::string& Path, const std::string& Shown, TReplay& Replay, std::string& Refusal) {
  std::string Error;
  if (ReadReplayFile(Path, Replay, Error))
    return true;
  // A file with the magic and a format number this game does not read comes
  // from another version; whatever else fails to read is damage.
  std::ifstream In(Path, std::ios::binary);
  char Head[sizeof Magic + 2] = {};
  In.read(Head, sizeof Head);
  const uint16_t Version = static_cast<uint16_t>(static_cast<uint8_t>(Head[8]) | static_cast<uint8_t>(Head[9]) << 8);
  const bool OtherVersion = In.gcount() == sizeof Head && std::equal(Magic, Magic + sizeof Magic, Head) &&
                            Version != 0 && Version != ReplayFormatVersion;
  Refusal = std::string(OtherVersion ? "version: " : "damaged: ") + Shown + ": " + Error;
  return false;
}

std::string OtherRulesOrCatalogue(const TReplay& Replay) {
  if (Replay.Rules != ReplayRulesVersion)
    return "recorded under rules " + std::to_string(Replay.Rules) + "; this game plays rules " +
           std::to_string(ReplayRulesVersion);
  if (Replay.Catalogue != CatalogueDigest())
    return "recorded on another level catalogue";
  return "";
}

std::string ImplausibleCarriedState(const TReplaySnapshot& S) {
  const TPlayer& P = S.Player;
  if (P.Acceleration != Player.Acceleration || P.MaxSpeed != Player.MaxSpeed)
    return "the player's acceleration or top speed differs from the game's";
  for (const auto& [Carried, Loaded] : {std::pair{&P.Body, &Player.Body}, std::pair{&P.Legs, &Player.Legs}})
    if (Carried->Width != Loaded->Width || Carried->Height != Loaded->Height ||
        Carried->HitWidth != Loaded->HitWidth || Carried->HitHeight != Loaded->HitHeight)
      return "the player's size differs from the game's";
  if (P.BodyFrameCount != Player.BodyFrameCount || P.LegsFrameCount != Player.LegsFrameCount)
    return "the player's animation differs from the game's";
  for (const TBonus& B : S.Bonuses) {
    const TBonusKind& K = BonusKinds[static_cast<size_t>(B.Kind)];
    const int32_t Age = static_cast<int32_t>(static_cast<uint32_t>(S.GameClock) - static_cast<uint32_t>(B.SpawnClock));
    // Written as negations so that a NaN fails too. A bonus may be older
    // than its lifetime: the clock runs on in the menus, where bonuses are
    // not updated, and the next round removes it. One dropped after the
    // round start would stay past its time.
    if (!(B.X >= 0 && B.X < 1 && B.Y >= 0 && B.Y < 1) || !(B.VX == 0 && B.VY == 0 && B.Angle == 0) ||
        !(B.Width >= 0 && B.Width <= K.Size && B.Height == B.Width) || Age < 0)
      return "a bonus on the field that no round leaves";
  }
  return "";
}

TReplaySnapshot TakeSnapshot() {
  TReplaySnapshot S;
  S.GameClock = GameClock;
  S.PauseToggleTick = PauseToggleTick;
  S.PauseSavedClock = PauseSavedClock;
  S.UnlockedLevels = UnlockedLevels;
  S.MistOffset1 = MistOffset1;
  S.MistOffset2 = MistOffset2;
  S.MistTop = MistTop;
  for (size_t K = 0; K < EnemyKinds.size(); ++K)
    S.LastCallTimes[K] = EnemyKinds[K].LastCallTime;
  S.Bonuses = Bonuses;
  for (TBonus& B : S.Bonuses)
    B.Frames = nullptr;
  S.Player = Player;
  S.Player.BodyFrames = S.Player.LegsFrames = nullptr;
  S.Player.Body.Frames = S.Player.Legs.Frames = nullptr;
  S.Player.HurtSound = S.Player.DeathSound = S.Player.ReloadSound = nullptr;
  return S;
}

void RestoreSnapshot(const TReplaySnapshot& S) {
  GameClock = S.GameClock;
  PauseToggleTick = S.PauseToggleTick;
  PauseSavedClock = S.PauseSavedClock;
  UnlockedLevels = S.UnlockedLevels;
  MistOffset1 = S.MistOffset1;
  MistOffset2 = S.MistOffset2;
  MistTop = S.MistTop;
  for (size_t K = 0; K < EnemyKinds.size(); ++K)
    EnemyKinds[K].LastCallTime = S.LastCallTimes[K];
  Bonuses = S.Bonuses;
  for (TBonus& B : Bonuses)
    B.Frames = BonusKinds[static_cast<size_t>(B.Kind)].Frames.get();
  TPlayer P = S.Player;
  P.BodyFrames = Player.BodyFrames;
  P.LegsFrames = Player.LegsFrames;
  P.Body.Frames = Player.Body.Frames;
  P.Legs.Frames = Player.Legs.Frames;
  P.HurtSound = Player.HurtSound;
  P.DeathSound = Player.DeathSound;
  P.ReloadSound = Player.ReloadSound;
  Player = P;
}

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

uint64_t WorldHash() {
  THash H;
  TWriter PlayerBytes;
  WritePlayer(PlayerBytes, Player);
  H.Bytes(PlayerBytes.Out.data(), PlayerBytes.Out.size());
  H.Int(Player.Kills);
  H.Int(Player.ShotsFired);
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
    for (int64_t V : {int64_t{B.FromPlayer}, int64_t{B.Damage}, int64_t{B.Kind}, int64_t{B.SpawnClock}})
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
  for (int64_t V : {int64_t{GameClock}, int64_t{Paused}, int64_t{PauseSavedClock}, int64_t{RoundStartClock},
                    int64_t{LastSpawnClock}, int64_t{LastBonusClock}})
    H.Int(V);
  H.Float(TimeScale);
  H.Bytes(UnlockedLevels.data(), UnlockedLevels.size());
  H.Float(MistOffset1);
  H.Float(MistOffset2);
  H.Float(MistTop);
  H.Int(static_cast<int64_t>(RandomPosition()));
  return H.H;
}

TReplayStats CurrentRoundStats() {
  TReplayStats S;
  S.Mode = GameMode;
  S.Level = LevelIndex;
  S.Score = Player.Score;
  S.TimeMs = RoundLengthMs();
  S.Kills = Player.Kills;
  S.Shots = Player.ShotsFired;
  S.Hash = WorldHash();
  return S;
}

std::string FormatRoundStats(const TReplayStats& S) {
  static const char* const Names[] = {"ARCADE", "SURVIVAL", "TIME-ATTACK"};
  const int32_t M = S.Mode >= gmArcade && S.Mode <= gmTimeAttack ? S.Mode : 0;
  char Hash[17], Play[17];
  std::snprintf(Hash, sizeof Hash, "%016llx", static_cast<unsigned long long>(S.Hash));
  std::snprintf(Play, sizeof Play, "%016llx", static_cast<unsigned long long>(S.Play));
  return std::string(Names[M]) + " level " + std::to_string(S.Level) + " score " + std::to_string(S.Score) +
         " time " + FormatTime(S.TimeMs) + " kills " + std::to_string(S.Kills) + " shots " +
         std::to_string(S.Shots) + " world " + Hash + " ms " + std::to_string(S.TimeMs) + " play " + Play;
}
