/*
 * Checks a recording against what a score server's entry claims, and measures the round now in
 * play from the shared globals (GameMode, Player, Paused and the game clocks). Each check returns
 * an empty string when the two agree, otherwise a readable reason naming both sides.
 * TPlayDigest::Add is called with the world's fingerprint once per turn and folds it into one
 * FNV-1a number, with the first call starting the chain.
 */
#include "game/unt_Claim.h"

#include "enemies/unt_Level.h"
#include "game/unt_Game.h"
#include "game/unt_Replay.h"
#include "world/unt_Player.h"

namespace {

// Any mode outside the three gives "?", so a message can still be built for an unknown value.
const char* ModeName(int32_t Mode) {
  return Mode == gmArcade ? "ARCADE" : Mode == gmSurvival ? "SURVIVAL" : Mode == gmTimeAttack ? "TIME-ATTACK" : "?";
}

} // namespace

// In ARCADE, a dead player's length is the start-to-death span. For example, a round that started
// 10000 ms ago with a death 2500 ms ago gives 7500.
int32_t RoundLengthMs() {
  if (GameMode != gmArcade)
    return Player.ElapsedMs;
  if (!(Player.Health > 0))
    return ClockSince(RoundStartClock) - ClockSince(Player.DeathClock);
  // A pause's span is taken back from the clock as it ends: until then the
  // round stands where the pause began.
  const int32_t Now = Paused ? PauseSavedClock : GameClock;
  // Subtracting as unsigned makes the difference modular, so it stays right if the clock value has
  // gone past the signed range.
  return static_cast<int32_t>(static_cast<uint32_t>(Now) - static_cast<uint32_t>(RoundStartClock));
}

std::string LevelOutsideCatalogue(const TReplay& Replay) {
  if (Replay.Level >= 0 && static_cast<size_t>(Replay.Level) < Levels.size())
    return "";
  return "level " + std::to_string(Replay.Level) + " is not among the " + std::to_string(Levels.size()) +
         " levels of this game";
}

std::string HeaderAgainstClaim(const TReplay& Replay, const TReplayClaim& Claim) {
  if (Replay.Mode != Claim.Mode)
    return std::string("recorded in ") + ModeName(Replay.Mode) + ", claimed in " + ModeName(Claim.Mode);
  if (Replay.Level != Claim.Level)
    return "recorded on level " + std::to_string(Replay.Level) + ", claimed on level " + std::to_string(Claim.Level);
  // The seed is compared only when the claim carries one.
  if (Claim.SeedGiven && Replay.RoundSeed != Claim.Seed)
    return "recorded with seed " + std::to_string(Replay.RoundSeed) + ", claimed with seed " +
           std::to_string(Claim.Seed);
  return "";
}

std::string ResultAgainstClaim(const TReplayStats& Stats, const TReplayClaim& Claim) {
  // The claim's mode picks the measure. For example, a survival of 61234 ms against a claim of
  // 61000 gives "survived 61234 ms, claimed 61000 ms".
  const bool Time = Claim.Mode == gmSurvival;
  const int32_t Played = Time ? Stats.TimeMs : Stats.Score;
  if (Played == Claim.Result)
    return "";
  return std::string(Time ? "survived " : "scored ") + std::to_string(Played) + (Time ? " ms" : "") +
         ", claimed " + std::to_string(Claim.Result) + (Time ? " ms" : "");
}

void TPlayDigest::Add(uint64_t World) {
  // Any separates the first call from a repeat, because Last starts at 0 and a first fingerprint
  // of 0 must still be added.
  if (Any && World == Last)
    return;
  Any = true;
  Last = World;
  // The fingerprint's eight bytes go in from lowest to highest, each XORed in and then multiplied.
  for (int I = 0; I < 8; ++I) {
    Digest ^= (World >> (8 * I)) & 0xFF;
    Digest *= 0x100000001b3ull; // FNV-1a's prime
  }
}
