// unt_Actions: what the player asks of a round in one turn, whatever device
// asked it. The shell fills the record once per turn (from the keys, the
// mouse and the pads, or from a recording); the round reads only this.
// Recordings keep these, so a round plays the same under any key bindings.
#pragma once

#include <cstdint>

// Full tilt of a stick's walk on one axis.
constexpr int32_t ActionStickFull = 32767;

struct TActions {
  // Walk at full push, each on its own: opposite ones cancel.
  bool Left = false, Right = false, Up = false, Down = false;
  // A stick's walk, on top of the four: -ActionStickFull..ActionStickFull
  // each, y grows downwards, never longer than full tilt.
  int16_t StickX = 0, StickY = 0;
  // The aim point in picture pixels (the round's screen size), y downwards;
  // outside the picture when the pointer is.
  int32_t AimX = 0, AimY = 0;
  bool Fire = false;       // held, or pressed since the turn before
  bool NextWeapon = false; // likewise
  bool Pause = false;      // asked this turn: the round keeps the key's repeat
  bool GiveUp = false;

  bool operator==(const TActions&) const = default;
};

// This turn's actions.
extern TActions Actions;

// Nothing asked: the record as a round starts it.
void ClearActions();
