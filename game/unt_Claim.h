// unt_Claim: what a score server says an entry claims (its mode, level,
// result and round length), the playback's judgement of a recording against
// it, and the play digest: one number for the play a recording holds.
#pragma once

#include "game/unt_GameGlobals.h"

#include <cstdint>
#include <string>

struct TReplay;
struct TReplayStats;

struct TReplayClaim {
  bool Given = false;
  TGameMode Mode = gmArcade;
  int32_t Level = 0;
  int32_t Result = 0; // the score, or in SURVIVAL the milliseconds survived
  int32_t Ms = 0;     // the round's length in game milliseconds
  bool SeedGiven = false;
  uint32_t Seed = 0;  // a daily round's
};

// The round in play's length in game milliseconds: in SURVIVAL and TIME
// ATTACK the time counted (the result in SURVIVAL), in ARCADE the time to
// the death or to now. A pause counts for nothing, even before it ends.
// Never falls as the round goes on, so a round past a length stays past it.
int32_t RoundLengthMs();

// Empty when the recording's level is one of the catalogue now loaded, else
// why not: a level the game does not have plays as an empty field.
std::string LevelOutsideCatalogue(const TReplay& Replay);
// Empty when the recording's header names what the claim does (mode, level,
// and the seed when the claim gives one), else the first difference.
std::string HeaderAgainstClaim(const TReplay& Replay, const TReplayClaim& Claim);
// Empty when the round's end gives the claimed result (SURVIVAL: the time to
// the millisecond), else both numbers.
std::string ResultAgainstClaim(const TReplayStats& Stats, const TReplayClaim& Claim);

// The play digest: the world's fingerprint after every turn, chained. A turn
// that leaves the fingerprint as it was adds nothing, so turns in which
// nothing happens (no time passed, nothing moved) do not make another
// digest of the same play.
class TPlayDigest {
public:
  void Add(uint64_t World);
  uint64_t Value() const { return Digest; }

private:
  uint64_t Digest = 0xcbf29ce484222325ull; // FNV-1a's start
  uint64_t Last = 0;
  bool Any = false;
};
