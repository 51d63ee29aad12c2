#include "enemies/unt_Ennemy.h"

#include "game/unt_DataFiles.h"
#include "game/unt_GameGlobals.h"
#include "world/unt_Bullets.h"
#include "world/unt_Explosions.h"
#include "world/unt_Player.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

std::array<TEnemyKind, EnemyKindCount> EnemyKinds;
std::vector<TEnemy> Enemies;

namespace {

// A keyword that contains another comes before it, so "BOSS_ZOMBIESTUMP"
// never leaves a trace of "ZOMBIE".
constexpr std::array<std::pair<const char*, const char*>, EnemyKindCount> Keywords = {{
    {"BOSS_ZOMBIESTUMP", "17"},
    {"BOSS_FATZOMBIE", "14"},
    {"BOSS_SKELETON", "9"},
    {"BOSS_PUMPKIN", "10"},
    {"BOSS_ZOMBIE", "11"},
    {"BOSS_MUDMAN", "12"},
    {"BOSS_GOBLIN", "13"},
    {"BOSS_WITCH", "15"},
    {"BOSS_GHOST", "16"},
    {"ZOMBIESTUMP", "8"},
    {"FATZOMBIE", "5"},
    {"SKELETON", "0"},
    {"PUMPKIN", "1"},
    {"ZOMBIE", "2"},
    {"MUDMAN", "3"},
    {"GOBLIN", "4"},
    {"WITCH", "6"},
    {"GHOST", "7"},
}};

enum : int32_t {
  ekSkeleton = 0,
  ekPumpkin = 1,
  ekZombie = 2,
  ekMudman = 3,
  ekGoblin = 4,
  ekFatZombie = 5,
  ekWitch = 6,
  ekGhost = 7,
  ekStump = 8,
};

// The numbers of the nine ordinary kinds; width and height are equal.
struct TKindNumbers {
  int32_t Health;
  float Speed;
  float Size;
  int32_t HitScore, KillScore, WalkCycle, HitDuration, DeathDuration, FadeDuration, HitExplosion;
  bool MovesAlways;
};
constexpr std::array<TKindNumbers, BossOffset> KindNumbers = {{
    {100, 0.6f, 0.06f, 10, 50, 3000, 0, 1000, 5000, 3, false},     // skeleton
    {50, 0.2f, 0.03f, 10, 0, 1000, 0, 500, 2000, 1, false},        // pumpkin
    {90, 0.4f, 0.08f, 20, 100, 3000, 1000, 1000, 5000, 1, false},  // zombie
    {175, 0.4f, 0.08f, 20, 100, 3000, 1000, 1000, 5000, 4, false}, // mud man
    {150, 0.6f, 0.08f, 20, 100, 1000, 1000, 1000, 5000, 1, false}, // goblin
    {200, 0.3f, 0.08f, 20, 100, 3000, 1000, 1000, 5000, 5, false}, // fat zombie
    {125, 2.5f, 0.08f, 20, 100, 3000, 0, 2000, 5000, 4, true},     // witch
    {80, 0.9f, 0.08f, 20, 100, 3000, 0, 2000, 5000, -1, true},     // ghost
    {50, 0.25f, 0.08f, 20, 100, 3000, 1000, 1000, 5000, 1, false}, // zombie stump
}};

// Kinds that attack or climb out of the ground; the others never do.
struct TAttackNumbers {
  int32_t Kind, AttackDuration, AttackFireTime, AttackInterval, AttackBullet, SpawnDuration;
  float SpawnDistance;
};
constexpr std::array<TAttackNumbers, 3> AttackNumbers = {{
    {ekMudman, 2000, 1300, 2000, 1, 3000, 0.3f}, // mud
    {ekWitch, 1500, 1100, 8000, 2, 0, 0.8f},     // globual
    {ekGhost, 1500, 1100, 12000, 2, 0, 0.8f},
}};

// Timed calls: at most once per Gap ms per kind, then a one in Odds chance
// per reference frame.
struct TCallRule {
  int32_t Gap, Odds;
};

int32_t Now() { return GameClock; }

void ReplaceAll(std::string& Text, const std::string& From, const std::string& To) {
  for (size_t At = Text.find(From); At != std::string::npos; At = Text.find(From, At + To.size()))
    Text.replace(At, From.size(), To);
}

void LoadKindMedia(int32_t K) {
  TEnemyKind& Kind = EnemyKinds[static_cast<size_t>(K)];
  const TEnemyMedia& Media = EnemyMedia[static_cast<size_t>(K)];
  const bool SelfMasked = Media.Mask == mrSelf;
  std::array<int32_t, EnemyGroupCount> Counts{};
  for (int32_t G = 0; G < EnemyGroupCount; ++G) {
    const TFrameRun& Run = Media.Groups[static_cast<size_t>(G)];
    for (int32_t I = 0; I < Run.Count; ++I) {
      const std::string File = FrameFileName(Run, I);
      // A frame that fails to load still takes its place, so the groups'
      // offsets stay right.
      AddFrame(File, SelfMasked ? File : std::string(), !SelfMasked, Kind.Frames);
      ++Counts[static_cast<size_t>(G)];
    }
  }
  Kind.WalkFrames = Counts[egWalk];
  Kind.DeathFrames = Counts[egDeath];
  Kind.HitFrames = Counts[egHit];
  Kind.AttackFrames = Counts[egAttack];
  Kind.SpawnFrames = Counts[egSpawn];
  const TEnemySounds& Sounds = EnemySounds[static_cast<size_t>(K)];
  if (Sounds.Hit[0] != '\0')
    LoadSample(Sounds.Hit, Kind.HitSound);
  if (Sounds.Call[0] != '\0')
    LoadSample(Sounds.Call, Kind.CallSound);
}

void SetKindNumbers(int32_t K) {
  TEnemyKind& Kind = EnemyKinds[static_cast<size_t>(K)];
  const TKindNumbers& N = KindNumbers[static_cast<size_t>(K)];
  Kind.Health = N.Health;
  Kind.Speed = N.Speed;
  Kind.Width = Kind.Height = N.Size;
  // The pumpkin is hit anywhere on its picture.
  Kind.HitWidth = K == ekPumpkin ? N.Size : 0.7f * N.Size;
  Kind.HitHeight = Kind.HitWidth;
  Kind.HurtsOnContact = true;
  Kind.HitPlayerDamage = 0;
  Kind.HitScore = N.HitScore;
  Kind.KillScore = N.KillScore;
  Kind.WalkCycle = N.WalkCycle;
  Kind.HitDuration = N.HitDuration;
  Kind.DeathDuration = N.DeathDuration;
  Kind.FadeDuration = N.FadeDuration;
  Kind.HitExplosion = N.HitExplosion;
  Kind.MovesAlways = N.MovesAlways;
  Kind.AttackDuration = Kind.AttackFireTime = Kind.AttackInterval = Kind.SpawnDuration = 0;
  Kind.AttackBullet = -1;
  Kind.SpawnDistance = 0.8f;
  for (const TAttackNumbers& A : AttackNumbers)
    if (A.Kind == K) {
      Kind.AttackDuration = A.AttackDuration;
      Kind.AttackFireTime = A.AttackFireTime;
      Kind.AttackInterval = A.AttackInterval;
      Kind.AttackBullet = A.AttackBullet;
      Kind.SpawnDuration = A.SpawnDuration;
      Kind.SpawnDistance = A.SpawnDistance;
    }
  Kind.LastCallTime = 0;
}

void MakeBoss(int32_t K) {
  TEnemyKind& Boss = EnemyKinds[static_cast<size_t>(K + BossOffset)];
  Boss = EnemyKinds[static_cast<size_t>(K)]; // shares the frame list and the sounds
  Boss.Health *= K == ekWitch ? 8 : 10;
  Boss.Speed *= K == ekWitch || K == ekGhost ? 1.5f : 2.0f;
  Boss.Width *= 2;
  Boss.Height *= 2;
  Boss.HitWidth = 0.7f * Boss.Width;
  Boss.HitHeight = 0.7f * Boss.Height;
}

// Integer frame arithmetic in 64 bits: the products of long times and
// counts never overflow, and the results are those of 32-bit integers in
// every case that fits.
int32_t FrameOf(int64_t Elapsed, int32_t Frames, int32_t Duration, int32_t First) {
  if (Duration <= 0)
    return First;
  return static_cast<int32_t>(Elapsed * Frames / Duration + First);
}

float WrapAngle(float A) {
  constexpr float Pi = std::numbers::pi_v<float>;
  if (A > Pi)
    A -= 2 * Pi;
  if (A < -Pi)
    A += 2 * Pi;
  return A;
}

float HeadingToPlayer(const TEnemy& E) {
  return HeadingAngle(E.X, 1 - E.Y, Player.Body.X, 1 - Player.Body.Y);
}

// Witches and ghosts turn at a limited rate (per 10 s) and so sweep in arcs.
float TurnRate(int32_t Kind) {
  switch (Kind) {
  case ekWitch:
    return 10;
  case ekWitch + BossOffset:
    return 20;
  case ekGhost:
    return 14;
  case ekGhost + BossOffset:
    return 20;
  default:
    return 0;
  }
}

TCallRule CallRule(int32_t Kind) {
  switch (Kind) {
  case ekMudman:
  case ekMudman + BossOffset:
    return {3000, 400};
  case ekGoblin:
  case ekGoblin + BossOffset:
    return {2000, 300};
  case ekFatZombie:
  case ekFatZombie + BossOffset:
    return {2000, 500};
  case ekWitch:
  case ekGhost:
  case ekGhost + BossOffset:
    return {6000, 600};
  case ekWitch + BossOffset:
    return {4000, 300};
  default:
    return {0, 0};
  }
}

void CallOut(TEnemy& E, TEnemyKind& Kind) {
  if (E.KindIndex == ekZombie || E.KindIndex == ekZombie + BossOffset) {
    // Zombies moan near the player, without a timer.
    const bool Near = std::fabs(E.X - Player.Body.X) < 2 * E.Width && std::fabs(E.Y - Player.Body.Y) < 2 * E.Height;
    if (ChanceThisFrame(PerReferenceFrame(1.0f / 500)) && Near)
      PlaySample(Kind.CallSound, 0);
    return;
  }
  const TCallRule Rule = CallRule(E.KindIndex);
  if (Rule.Odds == 0)
    return;
  // The random number is drawn only once the kind's timer allows a call,
  // and the chance is that of the part of the step after the gap ended; the
  // next gap runs from the moment in the step the call came, so the gaps
  // keep their length at any frame length.
  const int64_t Open = static_cast<int64_t>(ClockSince(Kind.LastCallTime)) - Rule.Gap;
  int32_t Ago = 0;
  if (Open > 0 && ChanceInStep(PerReferenceFrame(1.0f / Rule.Odds), static_cast<int32_t>(std::min<int64_t>(Open, ClockStep)), Ago)) {
    PlaySample(Kind.CallSound, 0);
    Kind.LastCallTime = static_cast<int32_t>(static_cast<uint32_t>(Now()) - static_cast<uint32_t>(Ago));
  }
}

bool OnScreen(const TEnemy& E) { return E.X >= 0 && E.X <= 1 && E.Y >= 0 && E.Y <= 1; }

// A timed state's step: the enemy moves only if its kind always does, and
// the group's frames are spread over Duration from Start, held at the group's
// last frame (a kind without hit frames shows its last death frame). The
// time since Start is the result.
int32_t PlayGroup(TEnemy& E, const TEnemyKind& Kind, int32_t Start, int32_t Duration, int32_t First,
                  int32_t Count) {
  if (Kind.MovesAlways)
    MoveEnemy(E);
  const int32_t T = ClockSince(Start);
  if (Duration > 0)
    E.Frame = FrameOf(T, Count, Duration, First);
  if (E.Frame > First + Count - 1)
    E.Frame = First + Count - 1;
  return T;
}

// One update of a living enemy; Dying may be set by it.
void UpdateLiving(TEnemy& E, TEnemyKind& Kind) {
  if (E.Health <= 0) {
    E.Dying = true;
    ++Player.Kills;
    E.DeathTime = Now();
  }
  const int32_t HitFirst = Kind.WalkFrames + Kind.DeathFrames;
  const int32_t AttackFirst = HitFirst + Kind.HitFrames;
  const int32_t SpawnFirst = AttackFirst + Kind.AttackFrames;
  if (E.Hit) {
    if (PlayGroup(E, Kind, E.HitTime, Kind.HitDuration, HitFirst, Kind.HitFrames) >= Kind.HitDuration)
      E.Hit = false;
  } else if (E.Attacking) {
    const int32_t T = PlayGroup(E, Kind, E.AttackTime, Kind.AttackDuration, AttackFirst, Kind.AttackFrames);
    // Fired only from on the screen: late, or not at all if the attack ends
    // first. A shot due earlier in this step flies from its own moment.
    if (!E.Fired && T >= Kind.AttackFireTime && OnScreen(E)) {
      E.Fired = true;
      const int32_t Late = T - Kind.AttackFireTime;
      AddBullet(Kind.AttackBullet, false, E.X, E.Y, HeadingToPlayer(E), 1.0f, Late < ClockStep ? Late : 0);
    }
    if (T >= Kind.AttackDuration) {
      E.Attacking = false;
      // The end as it fell due, so the interval to the next keeps its phase.
      E.AttackTime = PhaseFrom(static_cast<int32_t>(static_cast<uint32_t>(E.AttackTime) +
                                                    static_cast<uint32_t>(Kind.AttackDuration)));
    }
  } else if (E.Spawning) {
    if (PlayGroup(E, Kind, E.SpawnTime, Kind.SpawnDuration, SpawnFirst, Kind.SpawnFrames) >= Kind.SpawnDuration)
      E.Spawning = false;
  } else {
    if (Kind.HurtsOnContact && !E.Dying && SpritesOverlap(Player.Body, E))
      DamagePlayer(FrameStep(PerReferenceFrame(static_cast<float>(E.Health) / 5)));
    // The attack starts when it fell due (TimesDue leaves AttackTime there),
    // or now after a hit or a spawn held it up.
    if (Kind.AttackInterval > 0 && Kind.AttackBullet >= 0 && TimesDue(E.AttackTime, Kind.AttackInterval) > 0) {
      E.Attacking = true;
      E.Fired = false;
    }
    CallOut(E, Kind);
    MoveEnemy(E);
  }
}

} // namespace

void LoadEnemyKinds() {
  Enemies.clear();
  for (TEnemyKind& Kind : EnemyKinds)
    Kind = TEnemyKind();
  for (int32_t K = 0; K < BossOffset; ++K) {
    LoadKindMedia(K);
    SetKindNumbers(K);
  }
  for (int32_t K = 0; K < BossOffset; ++K)
    MakeBoss(K);
}

void ReplaceEnemyKeywords(std::string& Text) {
  for (const auto& [Keyword, Number] : Keywords)
    ReplaceAll(Text, Keyword, Number);
}

void AddEnemy(int32_t Kind, float X, float Y, float Angle) {
  if (Kind < 0 || Kind >= EnemyKindCount)
    return;
  const TEnemyKind& K = EnemyKinds[static_cast<size_t>(Kind)];
  TEnemy E;
  E.Frames = K.Frames.get();
  E.KindIndex = Kind;
  E.X = X;
  E.Y = Y;
  E.Angle = Angle;
  E.Alpha = 1.0f;
  E.Width = K.Width;
  E.Height = K.Height;
  E.HitWidth = K.HitWidth;
  E.HitHeight = K.HitHeight;
  E.Health = K.Health;
  E.Speed = K.Speed;
  E.Frame = 0;
  E.Spawning = true;
  E.SpawnTime = Now();
  E.WalkPhase = Random(K.WalkCycle);
  // A clock value below the interval, not "now" minus a random amount: the
  // first attack of a kind that attacks begins at its first walking update.
  E.AttackTime = Random(K.AttackInterval);
  Enemies.push_back(E);
}

void HitEnemy(int32_t Index, int32_t Damage, float Angle) {
  if (Index < 0 || Index >= static_cast<int32_t>(Enemies.size()))
    return;
  TEnemy& E = Enemies[static_cast<size_t>(Index)];
  const TEnemyKind& Kind = EnemyKinds[static_cast<size_t>(E.KindIndex)];
  if (Kind.HitSound)
    PlaySample(Kind.HitSound, 0);
  // Saturating, so no damage can wrap a nearly dead enemy back to health.
  const bool WasAlive = E.Health > 0;
  const int64_t Left = static_cast<int64_t>(E.Health) - Damage;
  E.Health = static_cast<int32_t>(std::max<int64_t>(Left, std::numeric_limits<int32_t>::min()));
  AddExplosion(true, Kind.HitExplosion, E.X, E.Y, E.Width, Angle);
  Player.Score += Kind.HitScore;
  // Only the hit that kills pays the kill: the enemy starts dying at its next
  // update, and hits before it must not pay again.
  if (WasAlive && E.Health <= 0)
    Player.Score += Kind.KillScore;
  if (Kind.HitPlayerDamage > 0)
    DamagePlayer(Kind.HitPlayerDamage * 10);
  E.HitTime = Now();
  E.Hit = true;
}

void MoveEnemy(TEnemy& E) {
  const TEnemyKind& Kind = EnemyKinds[static_cast<size_t>(E.KindIndex)];
  float Target = HeadingToPlayer(E);
  const float Rate = TurnRate(E.KindIndex);
  if (Rate > 0) {
    // Never settles on the target: it overshoots and swings back.
    Target = WrapAngle(Target);
    if (std::sin(E.Angle - Target) < 0)
      E.Angle += FrameStep(Rate);
    else
      E.Angle -= FrameStep(Rate);
    E.Angle = WrapAngle(E.Angle);
  } else {
    E.Angle = Target;
  }
  float V = E.Speed;
  if (E.Dying && Kind.DeathDuration > 0) // slows to a stop at the end of the death animation
    V *= 1 - static_cast<float>(ClockSince(E.DeathTime)) / static_cast<float>(Kind.DeathDuration);
  E.X += FrameStep(V * std::sin(E.Angle));
  E.Y += FrameStep(V * std::cos(E.Angle));
  if (Kind.WalkCycle > 0) {
    int64_t Phase = (static_cast<int64_t>(Now()) + E.WalkPhase) % Kind.WalkCycle;
    if (Phase < 0)
      Phase += Kind.WalkCycle; // a clock past its wrap still walks forward
    E.Frame = FrameOf(Phase, Kind.WalkFrames, Kind.WalkCycle, 0);
  }
}

void UpdateEnemies() {
  UpdateAndRemove(Enemies, [](size_t I) {
    TEnemy& E = Enemies[I];
    TEnemyKind& Kind = EnemyKinds[static_cast<size_t>(E.KindIndex)];
    if (!E.Dying) {
      UpdateLiving(E, Kind);
      return true;
    }
    const int32_t T = ClockSince(E.DeathTime);
    if (T < Kind.DeathDuration) {
      if (Kind.MovesAlways)
        MoveEnemy(E);
      E.Alpha = 1;
      E.Frame = FrameOf(T, Kind.DeathFrames, Kind.DeathDuration, Kind.WalkFrames);
    } else {
      // The corpse: the last death frame, fading.
      E.Frame = Kind.WalkFrames + Kind.DeathFrames - 1;
      E.Alpha = Kind.FadeDuration > 0
                    ? 1 - static_cast<float>(T - Kind.DeathDuration) / static_cast<float>(Kind.FadeDuration)
                    : 0;
    }
    return static_cast<int64_t>(T) <= static_cast<int64_t>(Kind.DeathDuration) + Kind.FadeDuration;
  });
}

void DrawDeadEnemies() {
  const size_t Count = Enemies.size();
  for (size_t I = 0; I < Count; ++I)
    if (Enemies[I].Dying)
      DrawSprite(Enemies[I]);
}

void DrawLivingEnemies() {
  const size_t Count = Enemies.size();
  for (size_t I = 0; I < Count; ++I)
    if (!Enemies[I].Dying)
      DrawSprite(Enemies[I]);
}

void ClearEnemies() {
  Enemies.clear();
  for (TEnemyKind& Kind : EnemyKinds)
    Kind.LastCallTime = 0;
}
