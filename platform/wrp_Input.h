// wrp_Input: held keyboard and mouse state, refreshed once per main-loop turn.
#pragma once

#include <cstdint>

struct TKeyboardState {
  const uint8_t* Keys = nullptr; // one byte per SDL key code, non-zero while held
  uint16_t Modifiers = 0;        // SDL's modifier bits
};

struct TMouseState {
  int32_t X = 0, Y = 0; // window pixels
  bool Left = false;
  bool Right = false;
  bool Middle = false;
};

extern TKeyboardState Keyboard;
extern TMouseState Mouse;

// Devices for PollInput, a set of bits; refreshed in this order.
constexpr uint8_t piKeyboard = 1;
constexpr uint8_t piMouse = 2;
constexpr uint8_t piJoysticks = 4;

void PollInput(uint8_t Devices);
void PollKeyboard();
void PollMouse();

// Held state of a key code, false for codes outside the key array and
// before the first keyboard refresh.
bool KeyHeld(int32_t Code);
