#include "game/unt_Game.h"

#include "enemies/unt_Ennemy.h"
#include "enemies/unt_Level.h"
#include "game/unt_DataFiles.h"
#include "game/unt_Pad.h"
#include "log/Logger.h"
#include "platform/unt_Fonts.h"
#include "platform/unt_Globals.h"
#include "platform/wrp_Audio.h"
#include "platform/wrp_Graphics.h"
#include "platform/wrp_GameFolder.h"
#include "platform/wrp_Input.h"
#include "platform/wrp_Packer.h"
#include "platform/wrp_System.h"
#include "scores/unt_Hiscore.h"
#include "scores/wrp_Network.h"
#include "world/unt_Bonus.h"
#include "world/unt_Bullets.h"
#include "world/unt_Explosions.h"
#include "world/unt_Mist.h"
#include "world/unt_Player.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <vector>

namespace {

constexpr const char* GameCaption = "WYRDHOLLOW";

using THandler = void (*)();
// No screen for the reserved values 4 and 8: their turns draw nothing.
constexpr THandler Handlers[10] = {TeamScreen, TitleScreen,       ModeSelectScreen,  LevelSelectScreen, nullptr,
                                   PlayFrame,  LocalScoreScreen, OnlineScoreScreen, nullptr,           NameEntryScreen};

uint8_t Smooth() { return Settings.Smoothing ? 1 : 0; }

void DrawFullScreen(const TGfxImage& Img, float Opacity) { DrawImage(Smooth(), Img, 0, -0.01f, 1.0f, 1.01f, 1, Opacity); }

bool ChordHeld(const TKeyChord& Chord) {
  if (Chord.empty())
    return false;
  for (const std::vector<int32_t>& Group : Chord) {
    bool Any = false;
    for (int32_t Code : Group)
      Any = Any || KeyHeld(Code);
    if (!Any)
      return false;
  }
  return true;
}

// Image whose colour is blackened so only its alpha shape remains.
void Blacken(TGfxImage& Img) {
  if (!Img.RGB)
    return;
  std::fill_n(Img.RGB.get(), static_cast<size_t>(Img.Width) * Img.Height * 3, uint8_t{0});
  UploadTexture(Img);
}

void FillImage(TGfxImage& Img, uint8_t B, uint8_t G, uint8_t R) {
  CreateImage(32, 32, Img);
  for (int32_t I = 0; I < 32 * 32; ++I) {
    Img.RGB[I * 3 + 0] = B;
    Img.RGB[I * 3 + 1] = G;
    Img.RGB[I * 3 + 2] = R;
    Img.Alpha[I] = 255;
  }
  UploadTexture(Img);
}

void LoadShellImages() {
  LoadImage(DataCursor, DataCursorAlpha, ImgCursor);
  LoadImage(DataHalo, DataHalo, ImgHalo);
  Blacken(ImgHalo);
  FillImage(ImgBlack, 0, 0, 0);
  FillImage(ImgHighlight, 0, 0, 255);
  LoadImage(DataDeathMask, DataDeathMask, ImgDeathMask);
  Blacken(ImgDeathMask);
  LoadImage(DataMenu, "", ImgMenu);
  LoadImage(DataMenuStart, DataMenuStartAlpha, ImgStart);
  LoadImage(DataMenuStartSelected, DataMenuStartAlpha, ImgStartSelected);
  LoadImage(DataMenuQuit, DataMenuQuitAlpha, ImgQuit);
  LoadImage(DataMenuQuitSelected, DataMenuQuitAlpha, ImgQuitSelected);
  LoadImage(DataTeam, "", ImgTeam);
  LoadImage(DataGameSelect, "", ImgGameSelect);
  LoadImage(DataLevelSelect, "", ImgLevelSelect);
  LoadImage(DataHiscore, "", ImgHiscore);
  LoadImage(DataHiscoreOnline, "", ImgHiscoreOnline);
  LoadImage(DataWriteName, "", ImgWriteName);
  LoadImage(DataHealthBar, "", ImgHealthBar);
  LoadImage(DataHealthMinus, "", ImgHealthMinus);
  LoadImage(DataCrosshair, DataCrosshairAlpha, ImgCrosshair);
  LoadImage(DataLevelArrowLeft, DataLevelArrowLeftAlpha, ImgLevelArrowLeft);
  LoadImage(DataLevelArrowRight, DataLevelArrowRightAlpha, ImgLevelArrowRight);
  LoadImage(DataLevelHintKeys, DataLevelHintKeysAlpha, ImgLevelHintKeys);
  LoadImage(DataLevelHintClick, DataLevelHintClickAlpha, ImgLevelHintClick);
  LoadImage(DataSeal, DataSealAlpha, ImgSeal);
}

void FadeLoadingPicture(bool In) {
  for (int32_t N = 0; N < 20; ++N) {
    const int32_t I = In ? N : 19 - N;
    BeginFrame();
    ClearScreen(0, 0, 0);
    DrawFullScreen(ImgLoading, static_cast<float>(I) / 19.0f);
    EndFrame();
  }
}

// How long the list of pictures that could not be loaded stays, unless a key
// or a click dismisses it sooner.
constexpr uint32_t LoadFailuresShowMs = 8000;

// Alt (either) with F4 ends the game from any screen.
bool QuitKeysHeld() { return (KeyHeld(308) || KeyHeld(307)) && KeyHeld(285); }

// A key or a mouse button went down during the turn: what was held already
// when the list came up is no answer.
bool AnyPressThisTurn() {
  const std::vector<TSysInput>& Inputs = SysTurnInputs();
  return std::any_of(Inputs.begin(), Inputs.end(), [](const TSysInput& I) {
    return I.Down && (I.Device == sdKeyboard || I.Device == sdMouse);
  });
}

// Text cut into lines of at most Width characters, at blanks or after a "/"
// where it can be: the game's font fits some thirty characters across.
std::vector<std::string> Wrap(const std::string& Text, size_t Width) {
  std::vector<std::string> Lines;
  std::string Rest = Text;
  while (Rest.size() > Width) {
    size_t Cut = Rest.find_last_of(" /", Width);
    Cut = Cut == std::string::npos || Cut == 0 ? Width : Cut + 1;
    Lines.push_back(Rest.substr(0, Cut));
    Rest = Rest.substr(Cut);
    Rest.erase(0, Rest.find_first_not_of(' '));
  }
  if (!Rest.empty())
    Lines.push_back(Rest);
  return Lines;
}

void DrawLoadFailures(const TLoadFailures& F) {
  constexpr size_t Width = 30;
  constexpr float LineStep = 0.045f;
  BeginFrame();
  ClearScreen(0, 0, 0);
  DrawFullScreen(ImgLoading, 1);
  DrawFade(0.8f); // the text over the picture stays readable
  DrawTextCentred(F.Count == 1 ? "COULDN'T LOAD 1 PICTURE" : "COULDN'T LOAD " + std::to_string(F.Count) + " PICTURES",
                  Smooth(), GameFont, 0.5f, 0.2f);
  // The first failure with its reason, the next ones by name.
  float Y = 0.3f;
  for (size_t I = 0; I < F.First.size(); ++I) {
    const size_t Cut = F.First[I].find(" : ");
    std::vector<std::string> Lines = Wrap(F.First[I].substr(0, Cut), Width);
    if (I == 0 && Cut != std::string::npos)
      for (const std::string& L : Wrap(F.First[I].substr(Cut + 3), Width))
        Lines.push_back(L);
    for (const std::string& L : Lines) {
      DrawTextCentred(L, Smooth(), GameFont, 0.5f, Y);
      Y += LineStep;
    }
    Y += LineStep / 2;
  }
  if (F.Count > static_cast<int32_t>(F.First.size()))
    DrawTextCentred("AND " + std::to_string(F.Count - static_cast<int32_t>(F.First.size())) + " MORE", Smooth(),
                    GameFont, 0.5f, Y);
  DrawTextCentred("PRESS A KEY OR CLICK", Smooth(), GameFont, 0.5f, 0.9f);
  EndFrame();
}

// Standard error is where nobody who starts the game from the desktop looks:
// a window a person sees also shows what could not be loaded, over the
// loading picture, for a few seconds or until a key or a click. A scripted
// clock or a watched recording is never held up by it.
void ShowLoadFailures() {
  const TLoadFailures& F = LoadFailures();
  if (F.Count == 0 || !VideoVisible() || SysScriptedInput() || WatchingReplays())
    return;
  const uint32_t Start = SysRealTicks();
  TSysEvent Event;
  while (SysRealTicks() - Start < LoadFailuresShowMs) {
    SysPollEvent(Event);
    PollInput(piMouse);
    PollInput(piKeyboard);
    if (Event.Type == SYS_QUIT || QuitKeysHeld())
      Shutdown();
    const bool Dismissed = AnyPressThisTurn();
    SysEndTurn();
    if (Dismissed)
      break;
    DrawLoadFailures(F);
    SysDelay(30);
  }
  ClearLoadFailures();
}

const char* RendererName(uint8_t R) { return R == rdOpenGL ? "OpenGL" : R == rdSoftware ? "software" : "unknown"; }

[[noreturn]] void EndProgram(int32_t Code) {
  StopModules();
  SysExit(Code);
}

} // namespace

void StartModules(const std::string& ProgramPath) {
  // The archive is renamed and unpacked in the current folder: one game at a time there.
  if (!ClaimGameFolder(".", "wyrdhollow"))
    std::exit(ExitFolderBusy);
  OpenArchive();
  ResetHiscores();
  ScoreServerOK = NetInit(2);
  ReadServerFile();
  StartLog(ProgramPath);
  ResetShellGlobals();
  ResetRoundState();
  SeedRandomFromClock();
}

void StopModules() {
  StopLog();
  NetQuit();
  UnlockGameFolder();
}

void Initialise() {
  LoadSettings();
  ApplyReplaySettings();
  // The network's start says nothing of a server the player switched off:
  // the first round must not ask for a name that goes nowhere.
  if (!Settings.ScoreServerEnabled)
    ScoreServerOK = false;
  KeyUp = 273;
  KeyDown = 274;
  KeyRight = 275;
  KeyLeft = 276;
  KeyPause = 32;
  SysStartPacing(!WatchingReplays());
  if (!InitVideo(Settings.ScreenWidth, Settings.ScreenHeight, Settings.Fullscreen, Settings.Renderer, GameCaption)) {
    std::fprintf(stderr, "Wyrdhollow: cannot open the video mode %dx%d %s %s: %s\n", Settings.ScreenWidth,
                 Settings.ScreenHeight, Settings.Fullscreen ? "full-screen" : "windowed",
                 RendererName(Settings.Renderer), VideoError().c_str());
    Shutdown(1);
  }
  SetClipRect(0, 0, Settings.ScreenWidth, Settings.ScreenHeight);
  SysShowCursor(false);
  InitJoysticks();
  InitAudio(44100, 32, Settings.SoundOutput); // without sound the game runs silent
  MusicHandle = nullptr;

  ClearLoadFailures(); // the list shown is this start's
  LoadImage(DataLoading, "", ImgLoading);
  FadeLoadingPicture(true);
  LoadFont(DataFont, DataFontMask, GameFont);
  LoadShellImages();

  LoadMist();
  LoadPlayer();
  LoadBullets();
  LoadEnemyKinds();
  LoadExplosions();
  LoadBonuses();

  ModeNames = {"ARCADE", "SURVIVAL", "TIME ATTACK"};
  LoadLevels();
  LoadLocalScores();
  LoadProgress();
  GameMode = gmArcade;
  LevelIndex = 0;
  ShowLoadFailures();
  FadeLoadingPicture(false);
}

void MainLoop() {
  Running = true;
  // Each loop its own: a quit that ended an earlier loop in this process, or
  // a watched recording's loop inside this one, does not end this one.
  TSysEvent ShellEvent;
  while (Running) {
    SysPollEvent(ShellEvent); // with no event pending the record keeps the last one
    // Before the turn's clock is read: the time the window takes to change
    // is no time of the game's. The choice is the player's for this run;
    // "Wyrd.cfg" keeps the dialog's.
    if (SysTakeScreenToggles() % 2 != 0 && !ToggleFullscreen())
      std::fprintf(stderr, "Wyrdhollow: this display cannot switch between full screen and a window\n");
    PollInput(piMouse);
    PollInput(piKeyboard);
    PollInput(piJoysticks);
    ReplayTurnInput();
    if (ShellEvent.Type == SYS_QUIT)
      Running = false;
    if (QuitKeysHeld())
      Running = false;
    if (ChordHeld(CheatChord)) {
      ShowBanner("CHEAT MODE ACTIVATED");
      CheatMode = true;
    }
    MouseFX = static_cast<float>(static_cast<double>(Mouse.X) / Settings.ScreenWidth);
    MouseFY = static_cast<float>(static_cast<double>(Mouse.Y) / Settings.ScreenHeight);
    // The pad's pointer in the menus; a round reads the pad itself.
    if (GameState == gsPlay)
      ForgetPadPointer();
    else
      PadMenuPointer(FrameMs, GameState != gsNameEntry);
    FrameStartTick = static_cast<int32_t>(SysTicks());
    AdvanceGameClock();
    ++FpsCount;
    if (static_cast<int64_t>(FrameStartTick) - FpsLastTick >= 1000) {
      FpsLastTick = FrameStartTick;
      SetWindowCaption(std::string(GameCaption) + " (" + std::to_string(FpsCount) + " fps)");
      FpsCount = 0;
    }
    if (GameState < 10 && Handlers[GameState])
      Handlers[GameState]();
    // Inside the turn, so the wait counts in the turn's length.
    SysWaitForFrame(GameState == gsPlay, static_cast<uint32_t>(FrameStartTick));
    FinishTurn();
    ReplayTurnEnded();
  }
}

void FinishTurn() {
  SysEndTurn();
  FrameMs = static_cast<int32_t>(SysTicks() - static_cast<uint32_t>(FrameStartTick));
}

void SetGameState(TGameState State) {
  if (State == gsPlay)
    ReplayRoundStarting();
  else if (GameState == gsPlay)
    ReplayRoundLeaving();
  TimeScale = 1.0f;
  // Every screen, and so every round, starts its clock on a whole millisecond:
  // a recorded round replays without the carry of the screens before it.
  ClockCarry = 0;
  GameState = State;
  FrameStartTick = static_cast<int32_t>(SysTicks());
  switch (State) {
  case gsTeam:
    LoadMusic(DataMenuMusic, MusicHandle);
    PlayMusic(MusicHandle, 1);
    SetMusicVolume(255);
    Leaving = false;
    MenuMusicRestart = false;
    break;
  case gsTitle:
    // A pad plugged in since is found here.
    InitJoysticks();
    if (MenuMusicRestart) {
      if (MusicHandle)
        StopMusic();
      LoadMusic(DataMenuMusic, MusicHandle);
      PlayMusic(MusicHandle, 1);
      SetMusicVolume(255);
    }
    Leaving = false;
    break;
  case gsModeSelect:
  case gsLocalScores:
  case gsOnlineScores:
    Leaving = false;
    break;
  case gsLevelSelect:
    Leaving = false;
    LoadLevel(LevelIndex);
    break;
  case gsPlay:
    StartRound();
    break;
  case gsNameEntry:
    Leaving = false;
    NameEntry = PlayerName; // the name typed last time, to keep or change
    ResetPadNaming();
    break;
  default:
    break;
  }
  StateEntryClock = GameClock;
}

void ShowBanner(const std::string& Text) {
  BannerShown = true;
  BannerText = Text;
  BannerClock = GameClock;
}

void DrawBanner(int32_t Now) {
  if (!BannerShown)
    return;
  const int32_t E = Now - BannerClock;
  float Top;
  if (E < 1000)
    Top = 0.5f + (1000 - E) * 0.6f / 1000; // slides up from below the screen
  else if (E <= 3000)
    Top = 0.5f;
  else
    Top = 0.5f - (E - 3000) * 0.6f / 1000; // and on up and out
  if (E > 4000)
    BannerShown = false; // still drawn this turn
  DrawTextCentred(BannerText, Smooth(), GameFont, 0.5f, Top);
}

void DrawFade(float Opacity) {
  if (Opacity != 0)
    DrawFullScreen(ImgBlack, Opacity);
}

void Shutdown(int32_t ExitCode) {
  StopRecording();
  // Watching a recording opens levels only in memory: the player's progress stays as it was.
  if (!WatchingReplays())
    SaveProgress();
  CloseArchive();
  ShutdownVideo();
  ShutdownAudio();
  SysQuit();
  EndProgram(ExitCode);
}

