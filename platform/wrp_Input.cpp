#include "platform/wrp_Input.h"

#include "platform/unt_Globals.h"

#include <SDL.h>

TKeyboardState Keyboard;
TMouseState Mouse;

namespace {
int32_t KeyCount = 0;
}

void PollKeyboard() {
  if (TScriptedInput* In = SysScriptedInput()) {
    Keyboard.Keys = In->Keys.data();
    KeyCount = SysKeyCount;
    Keyboard.Modifiers = In->Modifiers;
    return;
  }
  int Count = 0;
  Keyboard.Keys = SDL_GetKeyState(&Count);
  KeyCount = Count;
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
  Mouse.Left = (Buttons & 1) != 0 || Presses(sdMouse, mbLeft) > 0;
  Mouse.Middle = (Buttons & 2) != 0 || Presses(sdMouse, mbMiddle) > 0;
  Mouse.Right = (Buttons & 4) != 0 || Presses(sdMouse, mbRight) > 0;
}

void PollInput(uint8_t Devices) {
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
