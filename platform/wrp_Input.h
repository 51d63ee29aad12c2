// wrp_Input: keyboard and mouse as one main-loop turn sees them, refreshed
// once per turn: the held state, and the presses latched from the event
// queue since the turn before, so a tap shorter than a turn is never lost.
#pragma once

#include "platform/wrp_System.h"

#include <cstdint>
#include <vector>

struct TKeyboardState {
  const uint8_t* Keys = nullptr; // one byte per SDL key code, non-zero while held
  uint16_t Modifiers = 0;        // SDL's modifier bits
};

struct TMouseState {
  int32_t X = 0, Y = 0; // window pixels
  // Held now, or pressed since the turn before: a click shorter than a turn
  // still counts as held for the one turn that sees it.
  bool Left = false;
  bool Right = false;
  bool Middle = false;
  uint8_t Buttons = 0; // held now, SDL's mask: bit 0 left, 1 middle, 2 right
};

extern TKeyboardState Keyboard;
extern TMouseState Mouse;

// Mouse buttons as SDL numbers them.
constexpr uint8_t mbLeft = 1;
constexpr uint8_t mbMiddle = 2;
constexpr uint8_t mbRight = 3;

// Devices for PollInput, a set of bits; refreshed in this order.
constexpr uint8_t piKeyboard = 1;
constexpr uint8_t piMouse = 2;
constexpr uint8_t piJoysticks = 4;

void PollInput(uint8_t Devices);
void PollKeyboard();
void PollMouse();

// A key as the turn sees it: held now, or pressed since the turn before.
// False for codes outside the key array and before the first refresh.
bool KeyHeld(int32_t Code);
// Held now by the keyboard's own state, latched presses aside.
bool KeyHeldNow(int32_t Code);
// Presses since the turn before, released since or not (SDL's key repeat is
// off: each is a real press). Pad buttons take the same latches (sdPad).
int32_t Presses(uint8_t Device, uint16_t Button, uint8_t Pad = 0);
inline int32_t KeyPresses(int32_t Code) {
  return Code >= 0 && Code < SysKeyCount ? Presses(sdKeyboard, static_cast<uint16_t>(Code)) : 0;
}
// The turn's presses and releases of every device, in the order they came.
const std::vector<TSysInput>& TurnInputs();
