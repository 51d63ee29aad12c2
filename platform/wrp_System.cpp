#include "platform/wrp_System.h"

#include <SDL.h>

#include <cstdlib>
#include <optional>

namespace {

struct TScript {
  uint32_t StepMs = 0;
  uint32_t Now = 0;
  int32_t Turn = 0;
  TInputScript Fill;
  TScriptedInput Input;
};

std::optional<TScript> Script;
TExitHandler ExitHandler = nullptr;

} // namespace

void SysUseScript(uint32_t StepMs, TInputScript Fill) {
  Script.emplace();
  Script->StepMs = StepMs;
  Script->Fill = std::move(Fill);
}

void SysUseRealInput() { Script.reset(); }

TScriptedInput* SysScriptedInput() { return Script ? &Script->Input : nullptr; }

uint32_t SysTicks() {
  if (Script)
    return Script->Now;
  return SDL_GetTicks();
}

bool SysPollEvent(TSysEvent& Event) {
  if (Script) {
    TScriptedInput& In = Script->Input;
    In.Quit = false;
    if (Script->Fill)
      Script->Fill(Script->Turn, In);
    Script->Turn++;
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
