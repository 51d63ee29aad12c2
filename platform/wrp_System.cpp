#include "platform/wrp_System.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace {

struct TScript {
  uint32_t StepMs = 0;
  uint32_t Now = 0;
  int32_t Turn = 0;
  size_t Reading = 0; // the next of this turn's Readings
  TInputScript Fill;
  TScriptedInput Input;
};

std::optional<TScript> Script;
TExitHandler ExitHandler = nullptr;
TTickObserver TickObserver = nullptr;

uint32_t ScriptedTicks(TScript& S) {
  const std::vector<uint32_t>& R = S.Input.Readings;
  if (R.empty())
    return S.Now;
  S.Now = R[std::min(S.Reading, R.size() - 1)];
  if (S.Reading < R.size())
    ++S.Reading;
  return S.Now;
}

} // namespace

void SysUseScript(uint32_t StepMs, TInputScript Fill) {
  Script.emplace();
  Script->StepMs = StepMs;
  Script->Fill = std::move(Fill);
}

void SysSetScriptStep(uint32_t StepMs) {
  if (Script)
    Script->StepMs = StepMs;
}

void SysUseRealInput() { Script.reset(); }

TScriptedInput* SysScriptedInput() { return Script ? &Script->Input : nullptr; }

uint32_t SysTicks() {
  const uint32_t T = Script ? ScriptedTicks(*Script) : SDL_GetTicks();
  if (TickObserver)
    TickObserver(T);
  return T;
}

void SysObserveTicks(TTickObserver Observer) { TickObserver = Observer; }

uint32_t SysRealTicks() { return SDL_GetTicks(); }

void SysDelay(uint32_t Ms) { SDL_Delay(Ms); }

bool SysRealQuitPending() {
  SDL_Event E;
  bool Quit = false;
  while (SDL_PollEvent(&E)) {
    const bool Key = E.type == SDL_KEYDOWN;
    Quit = Quit || E.type == SDL_QUIT || (Key && E.key.keysym.sym == SDLK_ESCAPE) ||
           (Key && E.key.keysym.sym == SDLK_F4 && (E.key.keysym.mod & KMOD_ALT));
  }
  return Quit;
}

void SysUseDummyDrivers() {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

bool SysPollEvent(TSysEvent& Event) {
  if (Script) {
    TScriptedInput& In = Script->Input;
    In.Quit = false;
    In.Readings.clear();
    if (Script->Fill)
      Script->Fill(Script->Turn, In);
    Script->Turn++;
    Script->Reading = 0;
    if (!In.Quit)
      return false;
    Event.Type = SYS_QUIT;
    return true;
  }
  // Drain the queue so held key state is current every turn; keep a quit
  // event if one was among them.
  SDL_Event E;
  bool Any = false;
  bool Quit = false;
  while (SDL_PollEvent(&E)) {
    Any = true;
    Quit = Quit || E.type == SDL_QUIT;
    Event.Type = E.type;
  }
  if (Quit)
    Event.Type = SYS_QUIT;
  return Any;
}

void SysEndTurn() {
  if (Script)
    Script->Now += Script->StepMs;
}

void SysShowCursor(bool Show) { SDL_ShowCursor(Show ? SDL_ENABLE : SDL_DISABLE); }

void SysQuit() { SDL_Quit(); }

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
