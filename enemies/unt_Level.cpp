#include "enemies/unt_Level.h"

#include "enemies/unt_Ennemy.h"
#include "game/unt_DataFiles.h"
#include "game/unt_Game.h"
#include "game/unt_GameGlobals.h"
#include "platform/wrp_Packer.h"
#include "textfiles/tqx_IniFileLib.h"
#include "world/unt_Player.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

std::vector<LevelStuff> Levels;
LevelStuff CurrentLevel;
TGfxImage LevelBackground;

namespace {

std::string Upper(std::string S) {
  for (char& C : S)
    if (C >= 'a' && C <= 'z')
      C = static_cast<char>(C - 'a' + 'A');
  return S;
}

// Optional sign and decimal digits, fitting 32 bits; nothing else.
bool ParseInteger(const std::string& S, int32_t& Value) {
  size_t I = 0;
  bool Negative = false;
  if (I < S.size() && (S[I] == '+' || S[I] == '-'))
    Negative = S[I++] == '-';
  if (I == S.size())
    return false;
  int64_t N = 0;
  for (; I < S.size(); ++I) {
    if (S[I] < '0' || S[I] > '9')
      return false;
    N = N * 10 + (S[I] - '0');
    if (N > int64_t{INT32_MAX} + 1)
      return false;
  }
  N = Negative ? -N : N;
  if (N > INT32_MAX)
    return false;
  Value = static_cast<int32_t>(N);
  return true;
}

int32_t IntegerOr(const std::string& S, int32_t Otherwise) {
  int32_t V = 0;
  return ParseInteger(S, V) ? V : Otherwise;
}

} // namespace

TLevelAction ParseLevelAction(const std::string& Line) {
  const TLevelAction Empty;
  if (Line.empty())
    return Empty;
  std::string S = Upper(TrimBlanks(Line));
  ReplaceEnemyKeywords(S);

  const size_t Colon = S.find(':');
  if (Colon == std::string::npos)
    return Empty;
  const std::string Left = TrimBlanks(S.substr(0, Colon));
  const std::string Right = TrimBlanks(S.substr(Colon + 1));

  TLevelAction A;
  if (Left.compare(0, 4, "TIME") != 0 || !ParseInteger(TrimBlanks(Left.substr(4)), A.Time))
    return Empty; // "TIME500" and "TIME 500" both read 500

  std::string Word = Right, First, Second;
  const size_t Blank = Right.find(' ');
  if (Blank != std::string::npos) {
    Word = Right.substr(0, Blank);
    const size_t Comma = Right.find(',', Blank);
    if (Comma != std::string::npos) {
      First = Right.substr(Blank + 1, Comma - Blank - 1);
      Second = Right.substr(Comma + 1);
    }
  }
  Word = TrimBlanks(Word);
  if (Word == "SETENEMYFLOW")
    A.Command = lcSetEnemyFlow;
  else if (Word == "NEXTLEVELAPPEAR")
    A.Command = lcNextLevelAppear;
  else
    return Empty;
  A.Kind = IntegerOr(TrimBlanks(First), -1);
  A.Interval = IntegerOr(TrimBlanks(Second), -1);
  return A;
}

void LoadLevels() {
  Levels.clear();
  // Read only: the catalogue is never written back, and a missing one is not
  // created empty beside the game.
  const std::string Path = ResolvePath(DataLevelCatalogue);
  std::error_code Ec;
  if (!std::filesystem::is_regular_file(Path, Ec))
    return;
  TTQX_TextFile TF;
  if (!TextFileOpen(TF, Path))
    return;
  // A catalogue asks for some 1032 keys per level: one pass over the lines
  // instead of one scan per key.
  TKeyFileIndex Index;
  KeyFileBuildIndex(TF, Index);
  TextFileDiscard(TF);

  const int32_t Count = KeyFileIndexReadInteger(Index, "Definition", "NumberOfLevels", 0);
  const int32_t Kept = Count < 0 ? 0 : Count > MaxLevels ? MaxLevels : Count;
  Levels.reserve(static_cast<size_t>(Kept));
  std::string Value;
  for (int32_t N = 0; N < Kept; ++N) {
    const std::string Section = "Level " + std::to_string(N);
    LevelStuff& L = Levels.emplace_back();
    KeyFileIndexReadString(Index, Section, "Name", "", L.Name);
    KeyFileIndexReadString(Index, Section, "Bitmap", "", L.Bitmap);
    KeyFileIndexReadString(Index, Section, "Music", "", L.Music);
    KeyFileIndexReadString(Index, Section, "SurvivalEnemy", "0", Value);
    Value = Upper(Value);
    ReplaceEnemyKeywords(Value);
    L.SurvivalEnemy = IntegerOr(Value, 0);
    L.SurvivalBonusInterval = KeyFileIndexReadInteger(Index, Section, "SurvivalBonusInterval", -1);
    L.ArcadeBonusInterval = KeyFileIndexReadInteger(Index, Section, "ArcadeBonusInterval", 45000);
    L.TimeAttackBonusInterval = KeyFileIndexReadInteger(Index, Section, "TimeAttackBonusInterval", 30000);
    for (int32_t I = 0; I < LevelActionCount; ++I) {
      KeyFileIndexReadString(Index, Section, "Action_" + std::to_string(I), "", Value);
      L.Actions[static_cast<size_t>(I)] = ParseLevelAction(Value);
    }
  }
}

void LoadLevel(int32_t Index) {
  CurrentLevel = Index >= 0 && Index < static_cast<int32_t>(Levels.size()) ? Levels[static_cast<size_t>(Index)]
                                                                            : LevelStuff();
  // A picture that fails to load leaves no picture, not the previous level's.
  // Loaded without a mask it is opaque already: decoded and uploaded once.
  if (!LoadImage(CurrentLevel.Bitmap, "", LevelBackground))
    FreeImagePlanes(LevelBackground);
}

void DrawLevelBackground() {
  DrawImage(Settings.Smoothing ? 1 : 0, LevelBackground, 0, -0.01f, 1.0f, 1.02f, 1.0f, 1.0f);
}

void ResetLevelScript() {
  for (TEnemyFlow& F : CurrentLevel.Flows)
    F.Interval = -1;
  for (TLevelAction& A : CurrentLevel.Actions)
    A.Done = false;
}

namespace {

bool IsEnemyKind(int32_t Kind) { return Kind >= 0 && Kind < EnemyKindCount; }

// Most kinds appear on a ring 0.8 from the screen centre, just off the
// screen; a mud man anywhere from its own distance out to that ring.
void SpawnAtRandomPoint(int32_t Kind) {
  if (!IsEnemyKind(Kind))
    return; // a kind the catalogue cannot name: nothing to create
  const float Least = EnemyKinds[static_cast<size_t>(Kind)].SpawnDistance;
  const float A = static_cast<float>(Random(628)) / 100;
  // Whole thousandths of 0.8 minus the single-precision distance: 499 for 0.3.
  const double Span = std::trunc((0.8 - static_cast<double>(Least)) * 1000);
  const float D = Least + static_cast<float>(Random(Span > 0 ? static_cast<int32_t>(Span) : 0)) / 1000;
  const float X = 0.5f + D * std::cos(A);
  const float Y = 0.5f + D * std::sin(A);
  AddEnemy(Kind, X, Y, HeadingAngle(X, 1 - Y, Player.Body.X, 1 - Player.Body.Y));
}

// Every enemy of the flow that fell due in the update, so the stream is the
// same at every frame length. An interval shorter than the reference frame
// (0 flooded one per update) counts as one frame of it.
void SpawnFlowDue(int32_t Kind) {
  TEnemyFlow& F = CurrentLevel.Flows[static_cast<size_t>(Kind)];
  if (F.Interval < 0)
    return;
  for (int32_t N = TimesDue(F.LastSpawn, std::max(F.Interval, ReferenceFrameMs)); N > 0; --N)
    SpawnAtRandomPoint(Kind);
}

} // namespace

void SpawnEnemies() {
  if (GameMode == gmSurvival) {
    SpawnAtRandomPoint(CurrentLevel.SurvivalEnemy);
    return;
  }
  for (int32_t I = 0; I < LevelFlowCount; ++I)
    SpawnFlowDue(I);
}

void RunLevelActions(int32_t RoundStart, int32_t RoundTime) {
  const int32_t Count = static_cast<int32_t>(Levels.size());
  for (TLevelAction& A : CurrentLevel.Actions) {
    if (A.Done || A.Time > RoundTime)
      continue;
    A.Done = true;
    if (A.Command == lcSetEnemyFlow && IsEnemyKind(A.Kind)) {
      TEnemyFlow& F = CurrentLevel.Flows[static_cast<size_t>(A.Kind)];
      F.Interval = A.Interval;
      // The flow's first enemy comes one interval after the line's time,
      // however late in a long frame the line was read; one already due
      // comes in this update.
      F.LastSpawn = PhaseFrom(static_cast<int32_t>(static_cast<uint32_t>(RoundStart) + static_cast<uint32_t>(A.Time)));
      SpawnFlowDue(A.Kind);
    } else if (A.Command == lcNextLevelAppear && LevelIndex >= 0 && LevelIndex + 1 < Count) {
      UnlockedLevels[static_cast<size_t>(LevelIndex + 1)] = 1;
      ShowBanner(Levels[static_cast<size_t>(LevelIndex + 1)].Name + " NOW AVAILABLE");
    }
  }
}
