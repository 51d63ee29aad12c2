// The menu screens: the opening screen, the title menu, the mode and level
// choices, the two score tables and the name entry. Each is one main-loop
// turn of its state: input, then either its exit after the 2000 ms fade-out or
// one frame.
#include "game/unt_Game.h"

#include "enemies/unt_Level.h"
#include "game/unt_Claim.h"
#include "game/unt_DataFiles.h"
#include "game/unt_Pad.h"
#include "platform/unt_Fonts.h"
#include "platform/unt_Globals.h"
#include "platform/unt_TQXKeys.h"
#include "platform/wrp_Audio.h"
#include "platform/wrp_Graphics.h"
#include "platform/wrp_Input.h"
#include "platform/wrp_System.h"
#include "scores/unt_Hiscore.h"
#include "world/unt_Player.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

std::string ResultText(int32_t Value) { return GameMode == gmSurvival ? FormatTime(Value) : std::to_string(Value); }

namespace {

constexpr int32_t FadeMs = 2000;
// Left untouched, the opening screen stays this long after program start.
constexpr int32_t TeamShowMs = 8500;
// The level screen's repeat of a held arrow key: the first repeat after this
// long, then one level each interval (8 a second).
constexpr int32_t RepeatDelayMs = 400;
constexpr int32_t RepeatEveryMs = 125;

uint8_t Smooth() { return Settings.Smoothing ? 1 : 0; }

void StartLeaving() {
  Leaving = true;
  LeaveClock = GameClock;
}

// The fade-out is over: the screen makes its exit this turn instead of drawing.
bool ExitDue() { return Leaving && ClockSince(LeaveClock) >= FadeMs; }

uint8_t VolumeAt(float Fraction) { return static_cast<uint8_t>(std::trunc(Fraction * 255)); }

// Each press of the left button latched since the turn before, where it
// went down, in screen fractions, in order, then each press of the pad's A.
std::vector<std::pair<float, float>> LeftPresses() {
  std::vector<std::pair<float, float>> At;
  for (const TSysInput& E : TurnInputs())
    if (E.Device == sdMouse && E.Button == mbLeft && E.Down) {
      if (PadMovedPointer())
        At.emplace_back(MouseFX, MouseFY);
      else
        At.emplace_back(static_cast<float>(static_cast<double>(E.X) / Settings.ScreenWidth),
                        static_cast<float>(static_cast<double>(E.Y) / Settings.ScreenHeight));
    }
  // The pad's A acts where the pointer is.
  for (int32_t I = PadPresses(pbA); I > 0; --I)
    At.emplace_back(MouseFX, MouseFY);
  return At;
}

// Where the left button acted this turn: its presses, then the held button
// (or the pad's A) where the pointer is now.
std::vector<std::pair<float, float>> LeftClicks() {
  std::vector<std::pair<float, float>> At = LeftPresses();
  if (Mouse.Buttons & 1)
    At.emplace_back(MouseFX, MouseFY);
  return At;
}

void DrawCursor() { DrawImage(Smooth(), ImgCursor, MouseFX, MouseFY, 0.04f, 0.0533333346f, 1, 1); }

// One frame of a screen: its background, its content, the fades and the banner.
template <typename TContent>
void DrawScreen(const TGfxImage& Background, TContent Content, bool MusicFadeIn, bool MusicFadeOut) {
  BeginFrame();
  DrawImage(Smooth(), Background, 0, -0.01f, 1.0f, 1.01f, 1, 1);
  Content();
  const int32_t SinceEntry = ClockSince(StateEntryClock);
  if (SinceEntry <= FadeMs) {
    const float T = static_cast<float>(SinceEntry) / FadeMs;
    DrawFade(1 - T);
    if (MusicFadeIn)
      SetMusicVolume(VolumeAt(T));
  }
  const int32_t SinceLeave = ClockSince(LeaveClock);
  if (Leaving && SinceLeave <= FadeMs) {
    const float T = static_cast<float>(SinceLeave) / FadeMs;
    DrawFade(T);
    if (MusicFadeOut)
      SetMusicVolume(VolumeAt(1 - T));
  }
  DrawBanner();
  EndFrame();
}

int32_t LevelCount() { return static_cast<int32_t>(std::min<size_t>(Levels.size(), MaxTrackedLevels)); }

bool LevelOpen(int32_t Index) { return CheatMode || UnlockedLevels[Index] != 0; }

// The next open level round the catalogue from Index, one way. With none open
// (a damaged progress file) the search stops after one round at level 0.
int32_t NextOpenLevel(int32_t Index, int32_t Step) {
  const int32_t Count = LevelCount();
  for (int32_t Tried = 0; Tried < Count; ++Tried) {
    Index = ((Index + Step) % Count + Count) % Count;
    if (LevelOpen(Index))
      return Index;
  }
  return 0;
}

// The steps a key or pad direction makes this turn: one per press, and
// while it stays held one more after RepeatDelayMs and every RepeatEveryMs
// from then on, timed from the turn's start tick so a scripted clock drives
// it. A stick has no presses: pushing it from rest is one (RestCounts);
// a key or button held since before the screen came up is none.
int32_t RepeatSteps(int32_t Pressed, bool HeldNow, bool RestCounts, TKeyRepeat& R) {
  const int64_t Now = FrameStartTick;
  if (!HeldNow) {
    R.Held = false;
    return Pressed;
  }
  if (Pressed > 0 || !R.Held) {
    const bool FromRest = !R.Held && RestCounts;
    R.Held = true;
    R.NextTick = Now + RepeatDelayMs;
    return std::max(Pressed, FromRest ? 1 : 0);
  }
  if (Now < R.NextTick)
    return 0;
  // Keeps its phase, never more than one step behind.
  R.NextTick = std::max(R.NextTick + RepeatEveryMs, Now + 1);
  return 1;
}

int32_t KeySteps(int32_t Code, TKeyRepeat& R) { return RepeatSteps(KeyPresses(Code), KeyHeldNow(Code), false, R); }

// A pad direction of the menus: the d-pad's button, or the left stick pushed
// past PadStickStep that way.
struct TPadWay {
  uint16_t Button;
  float Dx, Dy;
};
constexpr TPadWay PadWayRight{pbRight, 1, 0}, PadWayLeft{pbLeft, -1, 0}, PadWayUp{pbUp, 0, -1},
    PadWayDown{pbDown, 0, 1};

int32_t PadSteps(const TPadWay& Way, TKeyRepeat& R) {
  const TPadStick S = PadLeftStick();
  const bool Stick = S.X * Way.Dx + S.Y * Way.Dy > PadStickStep;
  return RepeatSteps(PadPresses(Way.Button), PadHeld(Way.Button) || Stick, Stick, R);
}

TKeyRepeat PadRightRepeat, PadLeftRepeat, PadUpRepeat, PadDownRepeat;

// The letters the pad offers on the name screen, in the order up runs through them.
constexpr std::string_view PadLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// The letter under the pad's cursor, and whether the pad has been used on
// this visit of the name screen (only then is the letter shown).
int32_t PadLetter = 0;
bool PadNamingShown = false;

// The pad on the name screen: up and down change the letter under the
// cursor, right or A puts it in the name, left or B takes the last one out,
// Start finishes as Return does.
void PadNaming() {
  const int32_t Up = PadSteps(PadWayUp, PadUpRepeat), Down = PadSteps(PadWayDown, PadDownRepeat);
  const int32_t Count = static_cast<int32_t>(PadLetters.size());
  if (Up != Down) {
    // Up runs forwards through the letters, down back.
    PadLetter = ((PadLetter + Up - Down) % Count + Count) % Count;
    PadNamingShown = true;
  }
  const int32_t Add = PadPresses(pbA) + PadSteps(PadWayRight, PadRightRepeat);
  for (int32_t I = 0; I < Add; ++I) {
    PadNamingShown = true;
    if (NameEntry.size() < NameEntryMax)
      NameEntry += PadLetters[static_cast<size_t>(PadLetter)];
  }
  const int32_t Erase = PadPresses(pbB) + PadSteps(PadWayLeft, PadLeftRepeat);
  for (int32_t I = 0; I < Erase; ++I) {
    PadNamingShown = true;
    if (!NameEntry.empty())
      NameEntry.pop_back();
  }
  if (PadPresses(pbStart) > 0)
    StartLeaving();
}

// The name, and while the pad names, the letter under its cursor after it
// on a red mark: a letter not yet in the name.
void DrawNameWithPadLetter() {
  const bool ShowLetter = PadNamingShown && NameEntry.size() < NameEntryMax;
  const std::string Letter = ShowLetter ? std::string(1, PadLetters[static_cast<size_t>(PadLetter)]) : "";
  const std::string Whole = NameEntry + Letter;
  const float Left = 0.5f - TextWidth(Whole, GameFont) / 2;
  if (ShowLetter)
    DrawImage(Smooth(), ImgHighlight, Left + TextWidth(NameEntry, GameFont) - 0.004f, 0.318f,
              TextWidth(Letter, GameFont) + 0.008f, 0.06f, 1, 0.6f);
  DrawText(Whole, Smooth(), GameFont, Left, 0.323f);
}

std::string LevelName(int32_t Index) {
  return Index >= 0 && Index < static_cast<int32_t>(Levels.size()) ? Levels[Index].Name : std::string();
}

// A result as the tables and the name screen write it: a time in SURVIVAL,
// points in the other modes.
// The results' right edge in the tables, inside the stone panel's stripes.
constexpr float TableRight = 0.85f;
// A table's rows as the pointer finds them: each reaches from just left of
// the names to just right of the results, and down to the next row's top.
constexpr float TableLeft = 0.17f;
constexpr float TableRowHeight = 0.07f;
float TableRowText(int32_t Place) { return 0.2f + 0.07f * static_cast<float>(Place + 1); }
float TableRowTop(int32_t Place) { return TableRowText(Place) - 0.01f; }

// The internet table's row at (X, Y) in screen fractions when it can be
// watched (a verified entry), else -1.
int32_t WatchableRowAt(float X, float Y) {
  if (GameMode < 0 || GameMode >= ScoreModeCount || LevelIndex < 0 || LevelIndex >= ScoreLevelCount ||
      X < TableLeft || X > TableRight + 0.03f)
    return -1;
  for (int32_t I = 0; I < ScorePlaceCount; ++I)
    if (Y >= TableRowTop(I) && Y < TableRowTop(I) + TableRowHeight)
      return InternetScores[GameMode][LevelIndex][I].Verified ? I : -1;
  return -1;
}

// The seal of a verified entry, just right of its result and centred on the
// line of text whose top is at Top (a line is 0.05 of the screen high).
void DrawSeal(float Top) {
  constexpr float W = static_cast<float>(SealPixels) / MenuDesignWidth;
  constexpr float H = static_cast<float>(SealPixels) / MenuDesignHeight;
  DrawImage(Smooth(), ImgSeal, TableRight + 0.008f, Top + 0.025f - H / 2, W, H, 1, 1);
}

void DrawScoreTable(const TScoreTables& Tables) {
  DrawTextCentred(ModeNames[GameMode] + "-" + LevelName(LevelIndex), Smooth(), GameFont, 0.5f, 0.2f);
  if (GameMode >= 0 && GameMode < ScoreModeCount && LevelIndex >= 0 && LevelIndex < ScoreLevelCount) {
    const TScoreTable& Table = Tables[GameMode][LevelIndex];
    for (int32_t I = 0; I < ScorePlaceCount; ++I) {
      // A place nobody has taken yet stays empty rather than showing "0".
      if (Table[I].Name.empty() && Table[I].Score == 0)
        continue;
      const float Top = TableRowText(I);
      DrawText(Table[I].Name, Smooth(), GameFont, 0.2f, Top);
      const std::string Result = ResultText(Table[I].Score);
      DrawText(Result, Smooth(), GameFont, TableRight - TextWidth(Result, GameFont), Top);
      if (Table[I].Verified)
        DrawSeal(Top);
    }
  }
  DrawCursor();
}

// The level's name centred by its drawn width within the name's frame;
// a name too long for it loses its end to "...".
constexpr float LevelNameWidth = 0.6f;

void DrawLevelName(const std::string& Name) {
  std::string Shown = Name;
  if (TextWidth(Shown, GameFont) > LevelNameWidth) {
    do
      Shown.pop_back();
    while (!Shown.empty() && TextWidth(Shown + "...", GameFont) > LevelNameWidth);
    Shown += "...";
  }
  DrawText(Shown, Smooth(), GameFont, 0.5f - TextWidth(Shown, GameFont) / 2, 0.8f);
}

int32_t OpenLevelCount() {
  int32_t Open = 0;
  for (int32_t I = 0; I < LevelCount(); ++I)
    Open += LevelOpen(I) ? 1 : 0;
  return Open;
}

// The arrows say the keys lead somewhere: only while another level is open.
void DrawLevelChoiceHints() {
  constexpr float W = MenuDesignWidth, H = MenuDesignHeight;
  constexpr float ArrowW = LevelArrowPixels / W, ArrowH = LevelArrowPixels / H, HintH = LevelHintPixels / H;
  constexpr float HintTop = 0.905f, KeysW = LevelHintKeysPixels / W, ClickW = LevelHintClickPixels / W;
  if (OpenLevelCount() > 1) {
    // Beside the preview (0.31 .. 0.71 across, 0.3 .. 0.7 down).
    DrawImage(Smooth(), ImgLevelArrowLeft, 0.2514f - ArrowW / 2, 0.5f - ArrowH / 2, ArrowW, ArrowH, 1, 1);
    DrawImage(Smooth(), ImgLevelArrowRight, 0.7686f - ArrowW / 2, 0.5f - ArrowH / 2, ArrowW, ArrowH, 1, 1);
    const float Left = 0.5f - (KeysW + ClickW) / 2;
    DrawImage(Smooth(), ImgLevelHintKeys, Left, HintTop, KeysW, HintH, 1, 1);
    DrawImage(Smooth(), ImgLevelHintClick, Left + KeysW, HintTop, ClickW, HintH, 1, 1);
  } else {
    DrawImage(Smooth(), ImgLevelHintClick, 0.5f - ClickW / 2, HintTop, ClickW, HintH, 1, 1);
  }
}

// The highest mode offered: all three in cheat mode or once every level is open.
int32_t HighestMode() {
  if (CheatMode)
    return gmTimeAttack;
  for (int32_t I = 0; I < LevelCount(); ++I)
    if (UnlockedLevels[I] == 0)
      return gmArcade;
  return gmTimeAttack;
}

} // namespace

void TeamScreen() {
  if (!Leaving && (Mouse.Left || ClockSince(LeaveClock) >= TeamShowMs))
    StartLeaving();
  if (ExitDue()) {
    SetGameState(gsTitle);
    return;
  }
  DrawScreen(ImgTeam, [] {}, false, false);
}

void TitleScreen() {
  if (!Leaving) {
    auto OverStart = [](float X, float Y) { return X >= 0.35f && X <= 0.65f && Y >= 0.5f && Y <= 0.5559006211f; };
    auto OverQuit = [](float X, float Y) { return X >= 0.435f && X <= 0.565f && Y >= 0.6f && Y <= 0.6498630137f; };
    StartHover = OverStart(MouseFX, MouseFY);
    QuitHover = OverQuit(MouseFX, MouseFY);
    // A click acts where it was made, wherever the mouse went after it.
    for (const auto& [X, Y] : LeftClicks())
      if (OverStart(X, Y) || OverQuit(X, Y)) {
        StartHover = OverStart(X, Y);
        QuitHover = OverQuit(X, Y);
        StartLeaving();
        break;
      }
  }
  if (ExitDue()) {
    ScoreServerNotAnswering = false;
    RoundNotSent = false;
    MenuMusicRestart = true;
    if (StartHover)
      SetGameState(gsModeSelect);
    if (QuitHover)
      Shutdown();
    return;
  }
  DrawScreen(
      ImgMenu,
      [] {
        DrawImage(Smooth(), StartHover ? ImgStartSelected : ImgStart, 0.35f, 0.5f, 0.3f, 0.0559006222f, 1, 1);
        DrawImage(Smooth(), QuitHover ? ImgQuitSelected : ImgQuit, 0.435f, 0.6f, 0.13f, 0.0498630144f, 1, 1);
        DrawCursor();
        // A darkness three screens wide centred on the mouse, over the cursor.
        DrawImage(Smooth(), ImgHalo, MouseFX - 1.5f, MouseFY - 1.5f, 3, 3, 1, 0.5f);
        DrawScoreServerNotice();
      },
      MenuMusicRestart, QuitHover);
}

void ModeSelectScreen() {
  const int32_t Highest = HighestMode();
  if (!Leaving) {
    // Only the height counts: a line reaches across the whole screen.
    auto LineAt = [Highest](float Y) {
      int32_t Line = -1;
      for (int32_t I = 0; I <= Highest; ++I)
        if (Y >= 0.393f + 0.12f * I && Y <= 0.45f + 0.12f * I)
          Line = I;
      return Line;
    };
    ModeHover = LineAt(MouseFY);
    // A click acts where it was made, wherever the mouse went after it.
    for (const auto& Click : LeftClicks())
      if (LineAt(Click.second) > -1) {
        ModeHover = LineAt(Click.second);
        StartLeaving();
        break;
      }
  }
  if (ExitDue()) {
    GameMode = static_cast<TGameMode>(ModeHover);
    SetGameState(gsLevelSelect);
    return;
  }
  DrawScreen(
      ImgGameSelect,
      [Highest] {
        for (int32_t I = 0; I <= Highest; ++I)
          DrawTextCentred(ModeNames[I], Smooth(), GameFont, 0.5f, 0.4f + 0.12f * I);
        if (ModeHover >= 0)
          DrawImage(Smooth(), ImgHighlight, 0, 0.393f + 0.12f * ModeHover, 1, 0.05f, 1, 0.5f);
        DrawCursor();
      },
      false, false);
}

void LevelSelectScreen() {
  const bool Empty = LevelCount() == 0;
  if (!Leaving) {
    const int32_t Right = KeySteps(KeyRight, RightKeyRepeat) + PadSteps(PadWayRight, PadRightRepeat);
    const int32_t Left = KeySteps(KeyLeft, LeftKeyRepeat) + PadSteps(PadWayLeft, PadLeftRepeat);
    if (!Empty && Right != Left) {
      // One picture decoded for the turn, however many levels it moved.
      for (int32_t Step = Right - Left; Step != 0; Step -= Step > 0 ? 1 : -1)
        LevelIndex = NextOpenLevel(LevelIndex, Step > 0 ? +1 : -1);
      LoadLevel(LevelIndex);
    }
    if (Mouse.Left)
      StartLeaving();
  }
  if (ExitDue()) {
    // Without a level there is no round to start: back to the title.
    SetGameState(Empty ? gsTitle : gsPlay);
    return;
  }
  DrawScreen(
      ImgLevelSelect,
      [Empty] {
        if (Empty) {
          DrawTextCentred("NO LEVELS FOUND", Smooth(), GameFont, 0.5f, 0.5f);
        } else {
          DrawImage(Smooth(), LevelBackground, 0.31f, 0.3f, 0.4f, 0.4f, 1, 1);
          DrawLevelName(CurrentLevel.Name);
          DrawLevelChoiceHints();
        }
        DrawCursor();
      },
      false, true); // the round start replaces the menu music with the level's
}

void LocalScoreScreen() {
  if (!Leaving && Mouse.Left)
    StartLeaving();
  if (ExitDue()) {
    ScoreServerNotAnswering = false;
    DownloadScores(GameMode, LevelIndex);
    SetGameState(ScoreServerOK ? gsOnlineScores : gsTitle);
    return;
  }
  // The music goes on into the internet table when the server answered last time.
  DrawScreen(
      ImgHiscore,
      [] {
        DrawScoreTable(LocalScores);
        DrawScoreServerNotice();
      },
      false, !ScoreServerOK);
}

void OnlineScoreScreen() {
  if (!Leaving) {
    WatchHover = WatchableRowAt(MouseFX, MouseFY);
    // A press on a verified row watches it, once: a button still held over
    // the row after a watch that could not play does not fetch again. A
    // press or the held button anywhere else leaves the table.
    std::vector<std::pair<float, float>> Presses = LeftPresses();
    if (Presses.empty() && (Mouse.Buttons & 1) && WatchableRowAt(MouseFX, MouseFY) < 0)
      Presses.emplace_back(MouseFX, MouseFY);
    for (const auto& [X, Y] : Presses) {
      const int32_t Row = WatchableRowAt(X, Y);
      if (Row < 0) {
        StartLeaving();
        break;
      }
      WatchHover = -1;
      if (Running && WatchInternetEntry(Row))
        return; // the table was entered again: no frame of this turn
      break;
    }
  }
  if (ExitDue()) {
    RoundNotSent = false;
    WatchNotice.clear();
    SetGameState(gsTitle);
    return;
  }
  DrawScreen(
      ImgHiscoreOnline,
      [] {
        if (WatchHover >= 0)
          DrawImage(Smooth(), ImgHighlight, TableLeft, TableRowTop(WatchHover), TableRight + 0.03f - TableLeft,
                    TableRowHeight, 1, 0.5f);
        DrawScoreTable(InternetScores);
        // One line below the tenth row: why a row did not play, else that
        // the player's round could not be sent.
        if (!WatchNotice.empty()) {
          DrawImage(Smooth(), ImgBlack, 0, 0.94f, 1, 0.07f, 1, 1);
          DrawTextCentred(WatchNotice, Smooth(), GameFont, 0.5f, 0.945f);
        } else
          DrawRoundNotSentNotice();
      },
      false, true);
}

void ResetPadNaming() {
  PadLetter = 0;
  PadNamingShown = false;
}

void NameEntryScreen() {
  if (!Leaving) {
    // Every press since the turn before, in the order typed; codes of 256
    // and above (the keypad, arrows, function keys) type nothing.
    for (const TSysInput& E : TurnInputs()) {
      const int32_t K = E.Button;
      if (E.Device != sdKeyboard || !E.Down || K >= 256 || Leaving) // nothing typed after Return counts
        continue;
      const std::string N = KeyName(K);
      if (N.size() == 1 && NameEntry.size() < NameEntryMax)
        NameEntry += N;
      // Backspace has no name of its own: every unnamed key but Return erases.
      if ((N == "DELETE" || (N == "UNKNOWN KEY" && K != 13)) && !NameEntry.empty())
        NameEntry.pop_back();
      if (K == 13)
        StartLeaving();
    }
    if (!Leaving)
      PadNaming();
  }
  if (ExitDue()) {
    PlayerName = NameEntry;
    SubmitScore(GameMode, LevelIndex, PlayerName, RoundResult(), LastRoundRecording(), RoundLengthMs());
    SetGameState(gsLocalScores);
    return;
  }
  DrawScreen(
      ImgWriteName,
      [] {
        DrawNameWithPadLetter();
        // The result the name goes with, in the slot below the name's.
        DrawTextCentred((GameMode == gmSurvival ? "TIME " : "SCORE ") + ResultText(RoundResult()), Smooth(), GameFont,
                        0.5f, 0.423f);
        DrawCursor();
      },
      false, false);
}
