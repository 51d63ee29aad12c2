/*
 * Refreshes the shared Keyboard and Mouse once per turn, from scripted input when SysScriptedInput
 * gives one and from SDL otherwise, and counts the turn's presses from SysTurnInputs. KeyCount
 * stays 0 until the first keyboard poll, so KeyHeld and KeyHeldNow return false before then.
 */
#include "platform/wrp_Input.h"

#include "platform/unt_Globals.h"

#include <SDL.h>

#include <algorithm>

TKeyboardState Keyboard;
TMouseState Mouse;

namespace {
int32_t KeyCount = 0;
// SDL's held keys with the key places after them.
std::array<uint8_t, SysKeyCount> HeldKeys{};
} // namespace

void PollKeyboard() {
  if (TScriptedInput* In = SysScriptedInput()) {
    Keyboard.Keys = In->Keys.data();
    KeyCount = SysKeyCount;
    Keyboard.Modifiers = In->Modifiers;
    return;
  }
  int Count = 0;
  const uint8_t* Sdl = SDL_GetKeyState(&Count);
  // SDL may report more keys than fit before the key places; the clamp keeps the copy below
  // KeyPlaceW, which the loop below fills.
  Count = std::clamp(Count, 0, static_cast<int>(KeyPlaceW));
  std::copy_n(Sdl, Count, HeldKeys.begin());
  for (uint16_t K = KeyPlaceW; K <= KeyPlaceD; ++K)
    HeldKeys[K] = SysKeyPlaceHeld(K) ? 1 : 0;
  Keyboard.Keys = HeldKeys.data();
  KeyCount = SysKeyCount;
  Keyboard.Modifiers = static_cast<uint16_t>(SDL_GetModState());
}

void PollMouse() {
  int X = 0, Y = 0;
  uint8_t Buttons;
  if (TScriptedInput* In = SysScriptedInput()) {
    X = In->MouseX;
    Y = In->MouseY;
    Buttons = In->MouseButtons;
  } else {
    Buttons = SDL_GetMouseState(&X, &Y);
  }
  Mouse.X = X;
  Mouse.Y = Y;
  Mouse.Buttons = Buttons;
  // A press latched this turn counts even if already released, so a click between two polls is
  // still seen.
  Mouse.Left = (Buttons & 1) != 0 || Presses(sdMouse, mbLeft) > 0;
  Mouse.Middle = (Buttons & 2) != 0 || Presses(sdMouse, mbMiddle) > 0;
  Mouse.Right = (Buttons & 4) != 0 || Presses(sdMouse, mbRight) > 0;
}

void PollInput(uint8_t Devices) {
  // Zero, or bits beyond the three devices, polls nothing.
  if (Devices < 1 || Devices > 7)
    return;
  if (Devices & piKeyboard)
    PollKeyboard();
  if (Devices & piMouse)
    PollMouse();
  if (Devices & piJoysticks)
    PollJoysticks();
}

bool KeyHeldNow(int32_t Code) {
  return Keyboard.Keys && Code >= 0 && Code < KeyCount && Keyboard.Keys[Code] != 0 && !SysKeyOfToggle(Code);
}

bool KeyHeld(int32_t Code) { return KeyHeldNow(Code) || (Keyboard.Keys && KeyPresses(Code) > 0); }

int32_t Presses(uint8_t Device, uint16_t Button, uint8_t Pad) {
  int32_t N = 0;
  for (const TSysInput& E : SysTurnInputs())
    N += E.Down && E.Device == Device && E.Button == Button && E.Pad == Pad ? 1 : 0;
  return N;
}

const std::vector<TSysInput>& TurnInputs() { return SysTurnInputs(); }
