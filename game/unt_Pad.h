// unt_Pad: the pads as the game reads them, every pad at once: the sticks
// with their dead zone, the buttons held and latched, the walking tilt, the
// aim of a round and the menus' pointer.
#pragma once

#include <cstdint>

// A stick's position as a fraction of full tilt: 0 inside the dead zone,
// growing from its edge to 1 at the rim; y grows downwards.
struct TPadStick {
  float X = 0, Y = 0;
  bool Pushed() const { return X != 0 || Y != 0; }
};

// The part of a stick's travel that counts as centred: worn sticks rest a
// little off centre.
constexpr float PadDeadZone = 0.25f;
// A trigger counts as pulled past this fraction of its travel (a removed
// raw pad's triggers read half way, so this stays above it).
constexpr float PadTriggerPulled = 0.6f;
// A stick pushed this far counts as a d-pad direction in the menus.
constexpr float PadStickStep = 0.5f;
// The aim point's distance from the player, in screen widths.
constexpr float PadAimDistance = 0.25f;
// The menus' pointer crosses the screen's width in this long at full tilt.
constexpr int32_t PadPointerCrossMs = 1000;

// A stick of the pad layout from its two axes' values, dead zone applied.
TPadStick PadStickFrom(int32_t X, int32_t Y);
TPadStick PadLeftStick();
TPadStick PadRightStick();
// Where the player walks: the left stick, or the d-pad at full tilt; never
// longer than 1.
TPadStick PadWalk();
// A button of the pad layout held now on any pad.
bool PadHeld(uint16_t Button);
// Its presses since the turn before, on any pad.
int32_t PadPresses(uint16_t Button);
// Held now or pressed since the turn before.
bool PadActs(uint16_t Button);
// A round's fire (right trigger or right shoulder) and weapon change (left
// shoulder or Y).
bool PadFire();
bool PadChangeWeapon();

// The aim in a round: the stick's direction while it is pushed, kept until
// the mouse moves. A round starts aiming with the mouse.
void ResetPadAim();
// Whether the pad aims this turn, and then its direction (length 1, y
// downwards); once per turn of a round.
bool PadAimDirection(float& Dx, float& Dy);

// The menus' pointer: the mouse puts it where it points when it moves, the
// left stick and d-pad move it from wherever it is; the pad's A is the left
// button there. Once per turn outside rounds, after MouseFX and MouseFY are
// the mouse's: they become the pointer's. Where the d-pad and stick have a
// use of their own (the name screen's letters) they leave the pointer alone:
// Moves false.
void PadMenuPointer(int32_t FrameMs, bool Moves);
// In a round the pointer is the mouse's; the menus after it start from it.
void ForgetPadPointer();
// The pad moved the menus' pointer since the mouse last moved: a click of
// the unmoved mouse then acts where the pointer is drawn, not where the
// system's hidden cursor stayed.
bool PadMovedPointer();
