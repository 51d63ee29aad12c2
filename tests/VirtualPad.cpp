#include "tests/VirtualPad.h"

#include <SDL2/SDL.h>

#include <dlfcn.h>

#include <cstring>
#include <vector>

namespace {

void* Sdl2 = nullptr;

// The entry points are taken from the library itself: the 1.2 layer's own
// functions have the same names and would be the ones linked.
template <typename T> T Entry(const char* Name) { return reinterpret_cast<T>(dlsym(Sdl2, Name)); }

struct TPad {
  int32_t Index = -1; // the virtual joystick's device index when attached
  SDL_Joystick* Handle = nullptr;
};
std::vector<TPad> Pads;

SDL_Joystick* HandleOf(int32_t Pad) {
  return Pad >= 0 && static_cast<size_t>(Pad) < Pads.size() ? Pads[static_cast<size_t>(Pad)].Handle : nullptr;
}

} // namespace

bool VirtualPadsStart(std::string& Error) {
  Sdl2 = dlopen("libSDL2-2.0.so.0", RTLD_NOW);
  if (!Sdl2) {
    Error = "no SDL 2 library";
    return false;
  }
  if (Entry<int (*)(Uint32)>("SDL_InitSubSystem")(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
    Error = std::string("SDL 2's joysticks: ") + Entry<const char* (*)()>("SDL_GetError")();
    return false;
  }
  return true;
}

int32_t VirtualPadAttach() {
  SDL_VirtualJoystickDesc D;
  std::memset(&D, 0, sizeof D);
  D.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  D.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  D.naxes = SDL_CONTROLLER_AXIS_MAX;
  D.nbuttons = SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1;
  // Every axis and button in the controller's layout: SDL 2 makes the
  // controller mapping from these.
  D.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
  D.button_mask = (1u << (SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1)) - 1;
  D.name = "Wyrdhollow test pad";
  const int Index = Entry<int (*)(const SDL_VirtualJoystickDesc*)>("SDL_JoystickAttachVirtualEx")(&D);
  if (Index < 0)
    return -1;
  TPad P;
  P.Index = Index;
  P.Handle = Entry<SDL_Joystick* (*)(int)>("SDL_JoystickOpen")(Index);
  Pads.push_back(P);
  return static_cast<int32_t>(Pads.size()) - 1;
}

void VirtualPadAxis(int32_t Pad, int32_t Axis, int16_t Value) {
  if (SDL_Joystick* J = HandleOf(Pad))
    Entry<int (*)(SDL_Joystick*, int, Sint16)>("SDL_JoystickSetVirtualAxis")(J, Axis, Value);
}

void VirtualPadButton(int32_t Pad, int32_t Button, bool Down) {
  if (SDL_Joystick* J = HandleOf(Pad))
    Entry<int (*)(SDL_Joystick*, int, Uint8)>("SDL_JoystickSetVirtualButton")(J, Button, Down ? 1 : 0);
}

void VirtualPadDetach(int32_t Pad) {
  if (!HandleOf(Pad))
    return;
  TPad& P = Pads[static_cast<size_t>(Pad)];
  Entry<void (*)(SDL_Joystick*)>("SDL_JoystickClose")(P.Handle);
  P.Handle = nullptr;
  Entry<int (*)(int)>("SDL_JoystickDetachVirtual")(P.Index);
}
