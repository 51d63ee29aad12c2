// wyrd_balance: plays the level catalogue with two scripted players and
// prints how each level treats them, to tune the campaign's difficulty.
//
//   wyrd_balance [--levels A-B] [--modes arcade,timeattack,survival]
//                [--players strong,weak] [--seeds N] [--limit MS]
//                [--survival-limit MS] [--catalogue FILE] [--pak FILE] [--rounds]
//                [--frame-ms N|A-B] [--shots PREFIX [--renderer soft|gl]]
//
// The game runs headless on SDL's dummy drivers in a scratch game folder
// holding a copy of data.pak (and the catalogue FILE as a loose file, which
// wins over the packed one). Every round is the real round: the main loop on a
// scripted clock with scripted keys and mouse, seeded with round seeds 1..N.
// Its frames last 16 ms, or N ms with --frame-ms N; with --frame-ms A-B each
// frame's length is drawn between A and B from a generator of the harness's
// own, seeded by the round seed (the game's Random stays the game's), so the
// game can be seen to play the same at every frame rate. The strong player
// walks away from what comes at it, picks up bonuses in reach, aims ahead of the nearest enemy and fires the strongest weapon;
// the weak one stands in the middle and fires the first weapon at the nearest
// enemy. Levels are numbered from 1 here, as the level screen counts them.
// With --shots the rounds are drawn in a 640 x 480 window of the video driver
// the environment names (under Xvfb, say), and the frame two seconds into
// each "NOW AVAILABLE" banner is written as PREFIX-L<level>-<mode>-<player>.ppm.
#include "enemies/unt_Ennemy.h"
#include "enemies/unt_Level.h"
#include "game/unt_Game.h"
#include "game/unt_GameGlobals.h"
#include "platform/wrp_Graphics.h"
#include "platform/wrp_System.h"
#include "world/unt_Bonus.h"
#include "world/unt_Bullets.h"
#include "world/unt_Player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t StepMs = 16; // one frame of a 60 Hz display, unless --frame-ms says otherwise
constexpr int32_t SampleEveryMs = 10000; // enemies alive are printed every 10 s of round time

enum TBot { btStrong, btWeak };
const char* const BotNames[] = {"strong", "weak"};
const char* const ModeKeys[] = {"arcade", "survival", "timeattack"};

struct TOptions {
  int32_t FirstLevel = 1, LastLevel = 0; // 0: the catalogue's last
  std::vector<TGameMode> Modes = {gmArcade, gmTimeAttack, gmSurvival};
  std::vector<TBot> Bots = {btStrong, btWeak};
  int32_t Seeds = 4;
  int32_t Limit = 0;              // ms of an ARCADE round; 0: the unlock time and 20 s more
  int32_t SurvivalLimit = 90000; // ms of a SURVIVAL round
  std::string Catalogue;
  std::string Pak = WYRD_GAME_DIR "/data.pak";
  bool EachRound = false; // a line per round as well
  std::string Shots;      // prefix of the banner frames; empty: none, and the dummy drivers
  std::string Renderer = "SFT";
  int32_t FrameMin = StepMs, FrameMax = StepMs; // ms of each frame
};

// The frame lengths of one round: a generator apart from the game's.
class TFrameLengths {
public:
  TFrameLengths(const TOptions& O, uint32_t Seed) : Min(O.FrameMin), Max(O.FrameMax), State(Seed) {}
  uint32_t Next() {
    if (Min == Max)
      return static_cast<uint32_t>(Min);
    // splitmix64
    uint64_t Z = (State += 0x9e3779b97f4a7c15ULL);
    Z = (Z ^ (Z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    Z = (Z ^ (Z >> 27)) * 0x94d049bb133111ebULL;
    Z ^= Z >> 31;
    return static_cast<uint32_t>(Min + static_cast<int64_t>(Z % static_cast<uint64_t>(Max - Min + 1)));
  }

private:
  int32_t Min, Max;
  uint64_t State;
};

// What one round left behind.
struct TRoundStats {
  int32_t EndMs = 0;      // round time of the death, or of the limit
  bool Died = false;      // false: still alive when the limit (or TIME ATTACK's two minutes) came
  int32_t Score = 0;
  int32_t UnlockMs = -1;  // round time at which the next level opened; -1 never
  float UnlockHealth = 0; // the player's health then
  int32_t Kills = 0;
  int32_t Spawned = 0;
  std::vector<int32_t> Alive; // living enemies at 0, 10, 20 ... s
};

// ---- The scripted players -------------------------------------------------------

struct TVec {
  float X = 0, Y = 0;
};

bool Targetable(const TEnemy& E) { return !E.Dying && !E.Spawning; }

// Where E will be after Seconds if it keeps walking as it does now.
TVec Ahead(const TEnemy& E, float Seconds) {
  const TEnemyKind& K = EnemyKinds[static_cast<size_t>(E.KindIndex)];
  const bool Walking = !E.Hit || K.MovesAlways;
  const float V = Walking ? E.Speed / 10 : 0;
  return {E.X + V * Seconds * std::sin(E.Angle), E.Y + V * Seconds * std::cos(E.Angle)};
}

// The nearest enemy that can be shot, or nothing.
const TEnemy* Nearest(TVec P) {
  const TEnemy* Best = nullptr;
  float BestD = 1e9f;
  for (const TEnemy& E : Enemies) {
    const float D = std::hypot(E.X - P.X, E.Y - P.Y);
    if (Targetable(E) && D < BestD) {
      BestD = D;
      Best = &E;
    }
  }
  return Best;
}

// The mouse on the line from the player through the target, pulled inside the
// window as a real pointer would be: the heading stays the same.
void PointAt(TVec P, TVec T, TScriptedInput& In) {
  float DX = T.X - P.X, DY = T.Y - P.Y;
  float S = 1;
  auto Fit = [&](float From, float D) {
    if (From + D * S > 0.999f)
      S = std::min(S, (0.999f - From) / D);
    if (From + D * S < 0.001f)
      S = std::min(S, (0.001f - From) / D);
  };
  Fit(P.X, DX);
  Fit(P.Y, DY);
  S = std::max(S, 0.0f);
  const float FX = P.X + DX * S, FY = 1 - (P.Y + DY * S);
  In.MouseX = static_cast<int32_t>(FX * Settings.ScreenWidth);
  In.MouseY = static_cast<int32_t>(FY * Settings.ScreenHeight);
}

// The available weapon that deals the most damage per second.
int32_t StrongestWeapon() {
  int32_t Best = Player.CurrentWeapon;
  double BestRate = -1;
  for (int32_t W = 0; W < WeaponSlotCount; ++W) {
    const TBulletKind& K = BulletKinds[static_cast<size_t>(W)];
    if (!Player.Weapons[static_cast<size_t>(W)].Available || K.FireInterval <= 0)
      continue;
    const double Rate = static_cast<double>(K.Damage) / K.FireInterval;
    if (Rate > BestRate) {
      BestRate = Rate;
      Best = W;
    }
  }
  return Best;
}

void StrongPlayer(TScriptedInput& In) {
  const TVec P{Player.Body.X, Player.Body.Y};
  // Away from everything that hurts, more from what is close and heavy.
  TVec Push;
  for (const TEnemy& E : Enemies) {
    if (E.Dying)
      continue;
    const TVec At = Ahead(E, 0.5f);
    const float DX = P.X - At.X, DY = P.Y - At.Y;
    const float D = std::max(std::hypot(DX, DY), 0.02f);
    if (D > 0.45f)
      continue;
    const float Weight = (E.KindIndex >= BossOffset ? 3.0f : 1.0f) * (E.Spawning ? 0.5f : 1.0f) / (D * D);
    Push.X += Weight * DX / D;
    Push.Y += Weight * DY / D;
  }
  for (const TBullet& B : Bullets) {
    if (B.FromPlayer)
      continue;
    const float DX = P.X - B.X, DY = P.Y - B.Y;
    const float D = std::max(std::hypot(DX, DY), 0.02f);
    if (D < 0.25f) {
      Push.X += 0.5f * DX / (D * D * D);
      Push.Y += 0.5f * DY / (D * D * D);
    }
  }
  // The edges corner the player: the middle of the field is kept in reach.
  Push.X += 20 * (0.5f - P.X);
  Push.Y += 20 * (0.5f - P.Y);
  // A bonus in reach is worth a detour.
  for (const TBonus& B : Bonuses) {
    const float DX = B.X - P.X, DY = B.Y - P.Y;
    const float D = std::max(std::hypot(DX, DY), 0.01f);
    if (D < 0.3f && B.X > 0.02f && B.X < 0.98f && B.Y > 0.02f && B.Y < 0.98f) {
      Push.X += 60 * DX / D;
      Push.Y += 60 * DY / D;
    }
  }
  const float Len = std::hypot(Push.X, Push.Y);
  if (Len > 4) {
    const float Cut = 0.38f * Len; // a direction within about 22 degrees of an axis keeps to that axis
    In.Keys[static_cast<size_t>(KeyLeft)] = Push.X < -Cut;
    In.Keys[static_cast<size_t>(KeyRight)] = Push.X > Cut;
    In.Keys[static_cast<size_t>(KeyUp)] = Push.Y > Cut;
    In.Keys[static_cast<size_t>(KeyDown)] = Push.Y < -Cut;
  }

  const TEnemy* T = Nearest(P);
  if (T) {
    const float Speed = BulletKinds[static_cast<size_t>(Player.CurrentWeapon)].Speed / 10;
    const float Time = Speed > 0 ? std::hypot(T->X - P.X, T->Y - P.Y) / Speed : 0;
    PointAt(P, Ahead(*T, Time), In);
    In.MouseButtons = 1;
  }
  if (Player.CurrentWeapon != StrongestWeapon())
    In.MouseButtons |= 4;
}

void WeakPlayer(TScriptedInput& In) {
  const TVec P{Player.Body.X, Player.Body.Y};
  if (const TEnemy* T = Nearest(P)) {
    PointAt(P, {T->X, T->Y}, In);
    In.MouseButtons = 1;
  }
}

// ---- Rounds ------------------------------------------------------------------

int32_t UnlockTime(const LevelStuff& L) {
  for (const TLevelAction& A : L.Actions)
    if (A.Command == lcNextLevelAppear)
      return A.Time;
  return -1;
}

int32_t RoundLimit(const TOptions& O, TGameMode Mode, int32_t Level) {
  if (Mode == gmSurvival)
    return O.SurvivalLimit;
  if (Mode == gmTimeAttack)
    return 120000 + 1000; // its own end comes first
  if (O.Limit > 0)
    return O.Limit;
  const int32_t Unlock = UnlockTime(Levels[static_cast<size_t>(Level)]);
  return std::max(Unlock, 100000) + 20000;
}

TRoundStats PlayOne(const TOptions& O, TGameMode Mode, int32_t Level, TBot Bot, uint32_t Seed) {
  TRoundStats S;
  const int32_t Limit = RoundLimit(O, Mode, Level);
  const bool HasNext = Level + 1 < static_cast<int32_t>(Levels.size());
  if (HasNext)
    UnlockedLevels[static_cast<size_t>(Level + 1)] = 0;
  int32_t LastTurnClock = 0;
  bool Started = false;
  TFrameLengths Frames(O, Seed);
  SysUseScript(static_cast<uint32_t>(O.FrameMin), [&](int32_t, TScriptedInput& In) {
    In.Keys.fill(0);
    In.MouseButtons = 0;
    SysSetScriptStep(Frames.Next()); // the length of this turn, as the next one measures it
    if (!Started) { // the turn that runs the round's first frame
      Started = true;
      LastTurnClock = GameClock;
      return;
    }
    const int32_t Now = ClockSince(RoundStartClock);
    for (const TEnemy& E : Enemies)
      S.Kills += E.Dying && E.DeathTime > LastTurnClock;
    LastTurnClock = GameClock;
    if (static_cast<int32_t>(S.Alive.size()) * SampleEveryMs <= Now) {
      int32_t Living = 0;
      for (const TEnemy& E : Enemies)
        Living += !E.Dying;
      S.Alive.push_back(Living);
    }
    if (HasNext && S.UnlockMs < 0 && UnlockedLevels[static_cast<size_t>(Level + 1)]) {
      S.UnlockMs = Now;
      S.UnlockHealth = Player.Health;
    }
    const bool Dead = !(Player.Health > 0);
    if (Dead || Now >= Limit || GameState != gsPlay) {
      S.Died = Dead && !(Mode == gmTimeAttack && Player.ElapsedMs >= 120000);
      S.EndMs = Dead ? ClockSince(RoundStartClock) - ClockSince(Player.DeathClock) : Now;
      S.Score = Player.Score;
      for (const TEnemy& E : Enemies)
        S.Spawned += !E.Dying;
      S.Spawned += S.Kills;
      // Not a quit event: the shell keeps the last event it saw, and a quit
      // would end the next round's loop in its first turn.
      Running = false;
      return;
    }
    if (Bot == btStrong)
      StrongPlayer(In);
    else
      WeakPlayer(In);
  });
  GameMode = Mode;
  LevelIndex = Level;
  SetNextRoundSeed(Seed);
  SetGameState(gsPlay);
  MainLoop();
  return S;
}

// ---- Report ------------------------------------------------------------------

std::string Seconds(int32_t Ms) {
  char B[32];
  std::snprintf(B, sizeof B, "%.1f", Ms / 1000.0);
  return B;
}

std::string Line(int32_t Level, TGameMode Mode, TBot Bot, const std::vector<TRoundStats>& R) {
  const LevelStuff& L = Levels[static_cast<size_t>(Level)];
  const int32_t N = static_cast<int32_t>(R.size());
  std::vector<int32_t> Ends;
  int64_t Score = 0, Spawned = 0;
  int32_t Deaths = 0, Unlocks = 0;
  float Health = 0;
  size_t Samples = 0;
  for (const TRoundStats& S : R) {
    Ends.push_back(S.EndMs);
    Score += S.Score;
    Spawned += S.Spawned;
    Deaths += S.Died;
    Unlocks += S.UnlockMs >= 0;
    Health += S.UnlockMs >= 0 ? S.UnlockHealth : 0;
    Samples = std::max(Samples, S.Alive.size());
  }
  std::sort(Ends.begin(), Ends.end());
  std::string Out;
  char B[256];
  std::snprintf(B, sizeof B, "L%-2d %-20s %-10s %-6s", Level + 1, L.Name.c_str(), ModeKeys[Mode], BotNames[Bot]);
  Out += B;
  // Median end time; deaths counted apart, since a round still alive at its
  // limit ends without one.
  std::snprintf(B, sizeof B, " end %6ss (min %5ss) died %d/%d score %6lld spawned %4lld", Seconds(Ends[Ends.size() / 2]).c_str(),
                Seconds(Ends.front()).c_str(), Deaths, N, static_cast<long long>(Score / N),
                static_cast<long long>(Spawned / N));
  Out += B;
  if (Mode != gmSurvival) {
    const int32_t U = UnlockTime(L);
    // With the health left then, over the rounds that got there.
    if (U >= 0)
      std::snprintf(B, sizeof B, " unlock %5ss %d/%d health %3.0f", Seconds(U).c_str(), Unlocks, N,
                    Unlocks > 0 ? static_cast<double>(Health) / Unlocks : 0.0);
    else
      std::snprintf(B, sizeof B, " unlock      -              ");
    Out += B;
  }
  // Mean enemies alive every 10 s, over the rounds still running then.
  Out += " alive/10s:";
  for (size_t I = 0; I < Samples; ++I) {
    int32_t Sum = 0, Count = 0;
    for (const TRoundStats& S : R)
      if (I < S.Alive.size()) {
        Sum += S.Alive[I];
        ++Count;
      }
    std::snprintf(B, sizeof B, " %d", (Sum + Count / 2) / Count);
    Out += B;
  }
  return Out;
}

bool ParseRange(const std::string& S, int32_t& A, int32_t& B) {
  const size_t Dash = S.find('-');
  return ParseWholeInteger(S.substr(0, Dash), A) &&
         (Dash == std::string::npos ? (B = A, true) : ParseWholeInteger(S.substr(Dash + 1), B));
}

template <typename T, size_t N>
bool ParseList(const std::string& S, const char* const (&Names)[N], std::vector<T>& Out) {
  Out.clear();
  size_t At = 0;
  while (At <= S.size()) {
    const size_t Comma = std::min(S.find(',', At), S.size());
    const std::string Word = S.substr(At, Comma - At);
    const auto It = std::find_if(std::begin(Names), std::end(Names), [&](const char* Name) { return Word == Name; });
    if (It == std::end(Names))
      return false;
    Out.push_back(static_cast<T>(It - std::begin(Names)));
    At = Comma + 1;
  }
  return !Out.empty();
}

[[noreturn]] void Usage(const char* Why) {
  std::fprintf(stderr,
               "wyrd_balance: %s\nusage: wyrd_balance [--levels A-B] [--modes arcade,timeattack,survival]\n"
               "       [--players strong,weak] [--seeds N] [--limit MS] [--survival-limit MS]\n"
               "       [--catalogue FILE] [--pak FILE] [--rounds] [--frame-ms N|A-B]\n"
               "       [--shots PREFIX [--renderer soft|gl]]\n",
               Why);
  std::exit(64);
}

// ---- Banner frames ---------------------------------------------------------------

std::string ShotName; // for the round being played; empty once written

void KeepBannerFrame() {
  if (ShotName.empty() || !BannerShown || BannerText.find("NOW AVAILABLE") == std::string::npos ||
      ClockSince(BannerClock) < 2000)
    return;
  const std::vector<uint8_t> F = ReadFrame(); // blue, green, red; top row first
  const TVideoState& V = Video();
  std::ofstream Out(ShotName, std::ios::binary);
  Out << "P6\n" << V.ScreenW << " " << V.ScreenH << "\n255\n";
  for (size_t I = 0; I + 2 < F.size(); I += 3) {
    const char Px[3] = {static_cast<char>(F[I + 2]), static_cast<char>(F[I + 1]), static_cast<char>(F[I])};
    Out.write(Px, 3);
  }
  std::printf("  %s\n", ShotName.c_str());
  ShotName.clear();
}

TOptions ParseOptions(int Argc, char** Argv) {
  TOptions O;
  for (int I = 1; I < Argc; ++I) {
    const std::string A = Argv[I];
    if (A == "--renderer" && I + 1 < Argc) {
      const std::string V = Argv[++I];
      if (V != "soft" && V != "gl")
        Usage(("bad value for --renderer: " + V).c_str());
      O.Renderer = V == "gl" ? "OGL" : "SFT";
      continue;
    }
    if (A == "--rounds") {
      O.EachRound = true;
      continue;
    }
    if (I + 1 >= Argc)
      Usage(("a value is missing after " + A).c_str());
    const std::string V = Argv[++I];
    bool Ok = true;
    if (A == "--levels")
      Ok = ParseRange(V, O.FirstLevel, O.LastLevel) && O.FirstLevel >= 1 && O.LastLevel >= O.FirstLevel;
    else if (A == "--modes")
      Ok = ParseList(V, ModeKeys, O.Modes);
    else if (A == "--players")
      Ok = ParseList(V, BotNames, O.Bots);
    else if (A == "--seeds")
      Ok = ParseWholeInteger(V, O.Seeds) && O.Seeds >= 1;
    else if (A == "--limit")
      Ok = ParseWholeInteger(V, O.Limit) && O.Limit > 0;
    else if (A == "--survival-limit")
      Ok = ParseWholeInteger(V, O.SurvivalLimit) && O.SurvivalLimit > 0;
    else if (A == "--frame-ms")
      Ok = ParseRange(V, O.FrameMin, O.FrameMax) && O.FrameMin >= 1 && O.FrameMax >= O.FrameMin &&
           O.FrameMax <= 1000;
    else if (A == "--catalogue")
      O.Catalogue = V;
    else if (A == "--pak")
      O.Pak = V;
    else if (A == "--shots")
      O.Shots = V;
    else
      Usage(("unknown option " + A).c_str());
    if (!Ok)
      Usage(("bad value for " + A + ": " + V).c_str());
  }
  return O;
}

fs::path GameFolder;
void RemoveGameFolder() {
  std::error_code Ec;
  fs::current_path(fs::temp_directory_path(), Ec);
  fs::remove_all(GameFolder, Ec);
}

// A scratch game folder: the archive, a silent 320 x 240 software window, and
// the catalogue under test as a loose file.
void MakeGameFolder(const TOptions& O) {
  std::string Pattern = (fs::temp_directory_path() / "wyrd-balance-XXXXXX").string();
  if (!mkdtemp(Pattern.data()))
    Usage("cannot make a scratch folder");
  GameFolder = Pattern;
  std::atexit(RemoveGameFolder);
  std::error_code Ec;
  fs::copy_file(O.Pak, GameFolder / "data.pak", Ec);
  if (Ec)
    Usage(("cannot copy " + O.Pak + ": " + Ec.message()).c_str());
  if (!O.Catalogue.empty()) {
    fs::create_directories(GameFolder / "data/level");
    fs::copy_file(O.Catalogue, GameFolder / "data/level/levels.txt", Ec);
    if (Ec)
      Usage(("cannot copy " + O.Catalogue + ": " + Ec.message()).c_str());
  }
  const bool Shots = !O.Shots.empty();
  std::ofstream Cfg(GameFolder / "Wyrd.cfg", std::ios::binary);
  Cfg << "############# CONFIG FOR WYRDHOLLOW ############\r\nFULLSCREEN = 0\r\nSMOOTHING =  0\r\n"
      << "MIST =       0\r\nSCREENRESX = " << (Shots ? "640" : "320") << "\r\nSCREENRESY = " << (Shots ? "480" : "240")
      << "\r\nGRAPHICS =   " << (Shots ? O.Renderer : "SFT") << "\r\nSOUNDS =     OFF\r\n"
      << "IPHIGHSC =   DIS\r\nTIMEOUT  =   DISAB\r\n";
  fs::current_path(GameFolder);
}

} // namespace

int main(int Argc, char** Argv) {
  TOptions O = ParseOptions(Argc, Argv);
  if (O.Shots.empty())
    setenv("SDL_VIDEODRIVER", "dummy", 0);
  else // the frames are written beside the caller, not in the scratch folder
    O.Shots = fs::absolute(O.Shots).string();
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  MakeGameFolder(O);
  SysUseScript(StepMs, nullptr); // the loading picture's fades pass at once
  StartModules((GameFolder / "wyrdhollow").string());
  Initialise();
  if (!O.Shots.empty())
    SetFrameObserver(KeepBannerFrame);
  const int32_t Count = static_cast<int32_t>(Levels.size());
  const int32_t Last = O.LastLevel == 0 ? Count : std::min(O.LastLevel, Count);
  if (Count == 0 || O.FirstLevel > Last) {
    std::fprintf(stderr, "wyrd_balance: no such level in a catalogue of %d\n", Count);
    Shutdown(1);
  }
  for (int32_t Level = O.FirstLevel - 1; Level < Last; ++Level)
    for (TGameMode Mode : O.Modes)
      for (TBot Bot : O.Bots) {
        std::vector<TRoundStats> Rounds;
        for (int32_t Seed = 1; Seed <= O.Seeds; ++Seed) {
          if (!O.Shots.empty())
            ShotName = O.Shots + "-L" + std::to_string(Level + 1) + "-" + ModeKeys[Mode] + "-" + BotNames[Bot] +
                       (O.Seeds > 1 ? "-" + std::to_string(Seed) : "") + ".ppm";
          Rounds.push_back(PlayOne(O, Mode, Level, Bot, static_cast<uint32_t>(Seed)));
          if (O.EachRound)
            std::printf("  seed %d: %s\n", Seed, Line(Level, Mode, Bot, {Rounds.back()}).c_str());
        }
        std::printf("%s\n", Line(Level, Mode, Bot, Rounds).c_str());
        std::fflush(stdout);
      }
  Shutdown(0);
}
