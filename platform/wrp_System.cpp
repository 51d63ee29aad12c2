#include "platform/wrp_System.h"

#include "platform/unt_Globals.h"

#include <SDL.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

namespace {

struct TScript {
  uint32_t StepMs = 0;
  uint32_t Now = 0;
  int32_t Turn = 0;
  size_t Reading = 0; // the next of this turn's Readings
  TInputScript Fill;
  TScriptedInput Input;
};

// The held state a turn starts from: what the script left in the turn before
// (or set before the first turn).
struct THeld {
  std::array<uint8_t, SysKeyCount> Keys{};
  uint8_t MouseButtons = 0;
  std::vector<std::vector<uint8_t>> PadButtons;
};

THeld HeldOf(const TScriptedInput& In) {
  THeld H;
  H.Keys = In.Keys;
  H.MouseButtons = In.MouseButtons;
  for (const TScriptedJoystick& J : In.Joysticks)
    H.PadButtons.push_back(J.Buttons);
  return H;
}

std::optional<TScript> Script;
// The keys at the W, A, S and D places, by the layer's scancodes (the X
// server's key codes of those places).
constexpr std::array<uint8_t, 4> PlaceScancodes = {25, 38, 39, 40};
std::array<bool, 4> PlaceHeld{};
// The source SysPushScript replaced: engaged while a pushed script runs.
std::optional<std::optional<TScript>> PushedSource;
TExitHandler ExitHandler = nullptr;
TTickObserver TickObserver = nullptr;
std::vector<TSysInput> TurnInputs;

// The full-screen toggle belongs to the window, not to the game: its keys are
// taken out of the input before any screen sees them, and the key stays
// unseen while it is held on, so a Return with Alt never carves a name.
int32_t ScreenToggles = 0;
std::array<bool, SysKeyCount> KeysOfToggle{};

SDL_Cursor* StandardCursor = nullptr;
SDL_Cursor* InvisibleCursor = nullptr;

bool TogglesScreen(uint16_t Key, bool AltHeld) {
  return Key == SDLK_F11 || (AltHeld && (Key == SDLK_RETURN || Key == SDLK_KP_ENTER));
}

// False when the press or release belongs to a full-screen toggle: it counts
// the toggle, and the key's release after it goes the same way.
bool KeepInput(const TSysInput& In, bool AltHeld) {
  if (In.Device != sdKeyboard || In.Button >= SysKeyCount)
    return true;
  if (In.Down && TogglesScreen(In.Button, AltHeld)) {
    ++ScreenToggles;
    KeysOfToggle[In.Button] = true;
    return false;
  }
  if (!In.Down && KeysOfToggle[In.Button]) {
    KeysOfToggle[In.Button] = false;
    return false;
  }
  KeysOfToggle[In.Button] = false; // a release lost with the focus: this press is the key's own
  return true;
}

// What one pass over SDL's queue found besides the presses and releases.
struct TPumped {
  bool Any = false;
  bool Quit = false;     // the window was closed
  bool WantsOut = false; // the window closed, Escape or Alt+F4 pressed
  bool EndsGame = false; // the window closed or Alt+F4 pressed
  uint8_t LastType = SYS_NOEVENT;
};

// The one place SDL's queue is read: presses and releases to Into, in order.
TPumped PumpSdl(std::vector<TSysInput>& Into) {
  TPumped P;
  SDL_Event E;
  while (SDL_PollEvent(&E)) {
    P.Any = true;
    P.LastType = E.type;
    TSysInput In;
    switch (E.type) {
    case SDL_QUIT:
      P.Quit = P.WantsOut = P.EndsGame = true;
      continue;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      In.Device = sdKeyboard;
      In.Button = static_cast<uint16_t>(E.key.keysym.sym);
      In.Down = E.type == SDL_KEYDOWN;
      for (size_t I = 0; I < PlaceScancodes.size(); ++I)
        if (E.key.keysym.scancode == PlaceScancodes[I]) {
          PlaceHeld[I] = In.Down;
          Into.push_back({sdKeyboard, 0, static_cast<uint16_t>(KeyPlaceW + I), In.Down, 0, 0});
        }
      if (In.Down && E.key.keysym.sym == SDLK_F4 && (E.key.keysym.mod & KMOD_ALT))
        P.WantsOut = P.EndsGame = true;
      if (In.Down && E.key.keysym.sym == SDLK_ESCAPE)
        P.WantsOut = true;
      if (!KeepInput(In, (E.key.keysym.mod & KMOD_ALT) != 0))
        continue;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      In.Device = sdMouse;
      In.Button = E.button.button;
      In.Down = E.type == SDL_MOUSEBUTTONDOWN;
      // The layer scales the picture into the window and gives picture
      // pixels; a click on the black bars left of or above it comes as a
      // 16-bit wrap of a negative position.
      In.X = static_cast<int16_t>(E.button.x);
      In.Y = static_cast<int16_t>(E.button.y);
      break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
      // Latched in the pad layout, whatever the device numbers its buttons.
      if (!JoyPadButton(E.jbutton.which, E.jbutton.button, In.Button))
        continue;
      In.Device = sdPad;
      In.Pad = E.jbutton.which;
      In.Down = E.type == SDL_JOYBUTTONDOWN;
      break;
    case SDL_JOYHATMOTION:
      // A raw pad's d-pad is a hat: its moves are presses of the d-pad's buttons.
      for (const TPadButtonChange& C : JoyHatChanges(E.jhat.which, E.jhat.hat, E.jhat.value))
        Into.push_back({sdPad, E.jhat.which, C.Button, C.Down, 0, 0});
      continue;
    default:
      continue;
    }
    Into.push_back(In);
  }
  return P;
}

// The presses and releases a script's held state implies beyond its events.
void AddImpliedInputs(TScriptedInput& In, THeld Before) {
  std::array<uint8_t, SysKeyCount>& Keys = Before.Keys;
  uint8_t& Buttons = Before.MouseButtons;
  std::vector<std::vector<uint8_t>>& Pads = Before.PadButtons;
  for (const TSysInput& E : In.Events) {
    if (E.Device == sdKeyboard && E.Button < SysKeyCount)
      Keys[E.Button] = E.Down;
    else if (E.Device == sdMouse && E.Button >= 1 && E.Button <= 8)
      Buttons = static_cast<uint8_t>(E.Down ? Buttons | (1u << (E.Button - 1)) : Buttons & ~(1u << (E.Button - 1)));
    else if (E.Device == sdPad && E.Pad < Pads.size() && E.Button < Pads[E.Pad].size())
      Pads[E.Pad][E.Button] = E.Down;
  }
  for (int32_t K = 0; K < SysKeyCount; ++K)
    if ((Keys[K] != 0) != (In.Keys[K] != 0))
      In.Events.push_back({sdKeyboard, 0, static_cast<uint16_t>(K), In.Keys[K] != 0, 0, 0});
  for (uint16_t B = 1; B <= 8; ++B) {
    const bool Was = (Buttons >> (B - 1)) & 1, Is = (In.MouseButtons >> (B - 1)) & 1;
    if (Was != Is)
      In.Events.push_back({sdMouse, 0, B, Is, In.MouseX, In.MouseY});
  }
  Pads.resize(In.Joysticks.size());
  for (size_t P = 0; P < In.Joysticks.size(); ++P) {
    const std::vector<uint8_t>& Now = In.Joysticks[P].Buttons;
    Pads[P].resize(Now.size());
    for (size_t B = 0; B < Now.size(); ++B)
      if ((Pads[P][B] & 1) != (Now[B] & 1))
        In.Events.push_back({sdPad, static_cast<uint8_t>(P), static_cast<uint16_t>(B), (Now[B] & 1) != 0, 0, 0});
  }
}

uint32_t ScriptedTicks(TScript& S) {
  const std::vector<uint32_t>& R = S.Input.Readings;
  if (R.empty())
    return S.Now;
  S.Now = R[std::min(S.Reading, R.size() - 1)];
  if (S.Reading < R.size())
    ++S.Reading;
  return S.Now;
}

// ---- Pacing ------------------------------------------------------------------------

using TClock = std::chrono::steady_clock;

struct TPacer {
  TSysPacing Pacing;
  bool HaveDue = false;
  TClock::time_point Due;
  // Whether vertical sync paces the rounds: judged on every run of frames.
  static constexpr size_t JudgedFrames = 60;
  int32_t Refresh = -1; // the display's, in Hz; 0 when SDL cannot tell; -1 not asked yet
  bool VsyncHolds = false;
  bool HaveLastRoundFrame = false;
  TClock::time_point LastRoundFrame;
  std::vector<double> Intervals; // ms between round frames, this run
};

TPacer Pacer;

// SDL 1.2 cannot tell the display's refresh; the SDL 2 library under the
// compatibility layer can, when it is the one loaded.
int32_t DisplayRefresh() {
  void* Sdl2 = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
  if (!Sdl2)
    return 0;
  struct TDisplayMode { // SDL 2's SDL_DisplayMode
    uint32_t Format;
    int W, H, RefreshRate;
    void* DriverData;
  } Mode{};
  using TGetMode = int (*)(int, TDisplayMode*);
  const auto GetMode = reinterpret_cast<TGetMode>(dlsym(Sdl2, "SDL_GetCurrentDisplayMode"));
  const int32_t Hz = GetMode && GetMode(0, &Mode) == 0 && Mode.RefreshRate > 0 ? Mode.RefreshRate : 0;
  dlclose(Sdl2);
  return Hz;
}

// Vertical sync holds when the frames of a round come no faster than the
// display refreshes: the median interval of a run of frames is at least the
// refresh period (less a little for the clock's jitter).
void JudgeVsync(TClock::time_point Now) {
  if (Pacer.HaveLastRoundFrame) {
    const double Ms = std::chrono::duration<double, std::milli>(Now - Pacer.LastRoundFrame).count();
    // A wait longer than a quarter second (a pause of the loop) says nothing.
    if (Ms < 250)
      Pacer.Intervals.push_back(Ms);
  }
  Pacer.HaveLastRoundFrame = true;
  Pacer.LastRoundFrame = Now;
  if (Pacer.Intervals.size() < TPacer::JudgedFrames)
    return;
  if (Pacer.Refresh < 0)
    Pacer.Refresh = DisplayRefresh();
  std::nth_element(Pacer.Intervals.begin(), Pacer.Intervals.begin() + TPacer::JudgedFrames / 2, Pacer.Intervals.end());
  const double Median = Pacer.Intervals[TPacer::JudgedFrames / 2];
  Pacer.VsyncHolds = Pacer.Refresh > 0 && Median >= 0.9 * 1000.0 / Pacer.Refresh;
  Pacer.Intervals.clear();
}

} // namespace

TSysPacing SysPacingFromEnvironment(const char* Value) {
  TSysPacing P;
  if (!Value || !*Value)
    return P;
  if (std::strcmp(Value, "none") == 0)
    return {false, 0, 0};
  char* End = nullptr;
  const long N = std::strtol(Value, &End, 10);
  if (*End != '\0' || N < 0 || N > 100000) {
    std::fprintf(stderr, "Wyrdhollow: WYRD_MAX_FPS=%s is neither a number of frames a second nor \"none\": ignored\n",
                 Value);
    return P;
  }
  const int32_t Cap = static_cast<int32_t>(N);
  return {false, Cap, Cap == 0 ? 0 : std::min(Cap, SysMenuFps)};
}

void SysStartPacing(bool AskVsync) {
  Pacer = TPacer();
  Pacer.Pacing = SysPacingFromEnvironment(std::getenv("WYRD_MAX_FPS"));
  // Asked before the video starts; a player's own setting of it wins.
  if (AskVsync && Pacer.Pacing.Vsync && !Script)
    setenv("SDL12COMPAT_SYNC_TO_VBLANK", "1", 0);
}

int32_t SysFrameCap(bool InRound) {
  if (!InRound)
    return Pacer.Pacing.MenuCap;
  return Pacer.Pacing.Vsync && Pacer.VsyncHolds ? 0 : Pacer.Pacing.RoundCap;
}

namespace {
// SDL's clock counts whole milliseconds: at a thousand turns a second and
// more, a turn of a round waits for the next one. Read straight from SDL, so
// no recording holds these readings.
void WaitForTheClockToMove(bool InRound, uint32_t TurnStartTick) {
  while (InRound && SDL_GetTicks() == TurnStartTick)
    SDL_Delay(1);
}
} // namespace

void SysWaitForFrame(bool InRound, uint32_t TurnStartTick) {
  if (Script)
    return;
  WaitForTheClockToMove(InRound, TurnStartTick);
  const TClock::time_point Now = TClock::now();
  if (InRound && Pacer.Pacing.Vsync)
    JudgeVsync(Now);
  else
    Pacer.HaveLastRoundFrame = false;
  const int32_t Cap = SysFrameCap(InRound);
  if (Cap <= 0) {
    Pacer.HaveDue = false;
    return;
  }
  const auto Period = std::chrono::nanoseconds(1'000'000'000 / Cap);
  if (!Pacer.HaveDue) {
    Pacer.HaveDue = true;
    Pacer.Due = Now;
    return;
  }
  Pacer.Due += Period;
  if (Now >= Pacer.Due) {
    // Behind by more than a frame (a slow frame, a blocking exchange): the
    // next frames are due from now, not in a hurried burst.
    if (Now - Pacer.Due > Period)
      Pacer.Due = Now;
    return;
  }
  std::this_thread::sleep_until(Pacer.Due);
}

void SysUseScript(uint32_t StepMs, TInputScript Fill) {
  Script.emplace();
  ScreenToggles = 0;
  KeysOfToggle.fill(false);
  Script->StepMs = StepMs;
  Script->Fill = std::move(Fill);
}

void SysSetScriptStep(uint32_t StepMs) {
  if (Script)
    Script->StepMs = StepMs;
}

void SysUseRealInput() { Script.reset(); }

void SysPushScript(uint32_t StepMs, TInputScript Fill) {
  PushedSource = std::move(Script);
  SysUseScript(StepMs, std::move(Fill));
}

void SysPopScript() {
  if (!PushedSource)
    return;
  Script = std::move(*PushedSource);
  PushedSource.reset();
}

TScriptedInput* SysScriptedInput() { return Script ? &Script->Input : nullptr; }

uint32_t SysTicks() {
  const uint32_t T = Script ? ScriptedTicks(*Script) : SDL_GetTicks();
  if (TickObserver)
    TickObserver(T);
  return T;
}

void SysObserveTicks(TTickObserver Observer) { TickObserver = Observer; }

namespace {
// A stand-in for SDL's clock in tests of pacing; nullopt while SDL's is read.
std::optional<uint32_t> FakeRealTicks;
} // namespace

uint32_t SysRealTicks() { return FakeRealTicks ? *FakeRealTicks : SDL_GetTicks(); }

void SysDelay(uint32_t Ms) {
  if (FakeRealTicks)
    *FakeRealTicks += Ms;
  else
    SDL_Delay(Ms);
}

void SysUseFakeRealTicks(bool On) { FakeRealTicks = On ? std::optional<uint32_t>(0) : std::nullopt; }

void SysMoveFakeRealTicks(uint32_t Ms) {
  if (FakeRealTicks)
    *FakeRealTicks += Ms;
}

bool SysRealQuitPending() {
  // The watcher's own presses: the script, not they, drives the game.
  std::vector<TSysInput> Dropped;
  return PumpSdl(Dropped).WantsOut;
}

bool SysRealInputs(std::vector<TSysInput>& Inputs) { return PumpSdl(Inputs).EndsGame; }

void SysUseDummyDrivers() {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

bool SysPollEvent(TSysEvent& Event) {
  if (Script) {
    TScriptedInput& In = Script->Input;
    In.Quit = false;
    In.Readings.clear();
    In.Events.clear();
    const THeld Before = HeldOf(In);
    if (Script->Fill)
      Script->Fill(Script->Turn, In);
    AddImpliedInputs(In, Before);
    // Alt as a key event would carry it: held from the turn before or by the
    // script's modifiers, then as the script's own Alt presses go.
    bool AltHeld = Before.Keys[SDLK_LALT] != 0 || Before.Keys[SDLK_RALT] != 0 || (In.Modifiers & KMOD_ALT) != 0;
    TurnInputs.clear();
    for (const TSysInput& E : In.Events) {
      if (E.Device == sdKeyboard && (E.Button == SDLK_LALT || E.Button == SDLK_RALT))
        AltHeld = E.Down;
      if (KeepInput(E, AltHeld))
        TurnInputs.push_back(E);
    }
    Script->Turn++;
    Script->Reading = 0;
    if (!In.Quit)
      return false;
    Event.Type = SYS_QUIT;
    return true;
  }
  // Drain the queue so held state is current every turn and every press
  // since the last turn is latched; keep a quit event if one was among them.
  TurnInputs.clear();
  const TPumped P = PumpSdl(TurnInputs);
  if (P.Any)
    Event.Type = P.Quit ? SYS_QUIT : P.LastType;
  return P.Any;
}

const std::vector<TSysInput>& SysTurnInputs() { return TurnInputs; }

bool SysKeyPlaceHeld(uint16_t Code) { return Code >= KeyPlaceW && Code <= KeyPlaceD && PlaceHeld[Code - KeyPlaceW]; }

int32_t SysTakeScreenToggles() { return std::exchange(ScreenToggles, 0); }

bool SysKeyOfToggle(int32_t Code) { return Code >= 0 && Code < SysKeyCount && KeysOfToggle[Code]; }

void SysEndTurn() {
  TurnInputs.clear();
  if (Script)
    Script->Now += Script->StepMs;
}

void SysShowCursor(bool Show) {
  // The SDL 1.2 layer reads a hidden cursor in a grabbed (full-screen) window as
  // relative motion alone, which a tablet, a virtual machine's or a remote
  // desktop's pointer never gives: the cursor is hidden by drawing it empty.
  if (!InvisibleCursor) {
    static const uint8_t Empty[8] = {};
    StandardCursor = SDL_GetCursor();
    InvisibleCursor = SDL_CreateCursor(const_cast<uint8_t*>(Empty), const_cast<uint8_t*>(Empty), 8, 8, 0, 0);
  }
  if (!InvisibleCursor || !StandardCursor) {
    SDL_ShowCursor(Show ? SDL_ENABLE : SDL_DISABLE);
    return;
  }
  SDL_SetCursor(Show ? StandardCursor : InvisibleCursor);
  SDL_ShowCursor(SDL_ENABLE);
}

void SysQuit() {
  if (InvisibleCursor) {
    if (StandardCursor)
      SDL_SetCursor(StandardCursor);
    SDL_FreeCursor(InvisibleCursor);
  }
  InvisibleCursor = StandardCursor = nullptr;
  SDL_Quit();
}

std::string BuildSetting(const char* Name, const char* BuildDefault) {
  const char* Value = std::getenv(Name);
  return Value ? std::string(Value) : std::string(BuildDefault);
}

void SysSetExitHandler(TExitHandler Handler) { ExitHandler = Handler; }

void SysExit(int32_t Code) {
  if (ExitHandler)
    ExitHandler(Code);
  std::exit(Code);
}
