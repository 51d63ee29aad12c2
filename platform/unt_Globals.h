// unt_Globals: the joysticks, opened once and refreshed on request.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// A pad's controls in one layout whatever the device: the game controller's
// (the order SDL 2 gives them and the scripted pads and recordings use).
constexpr size_t paLeftX = 0, paLeftY = 1, paRightX = 2, paRightY = 3, paTriggerLeft = 4, paTriggerRight = 5;
constexpr size_t PadAxisCount = 6;
constexpr uint16_t pbA = 0, pbB = 1, pbX = 2, pbY = 3, pbBack = 4, pbGuide = 5, pbStart = 6, pbLeftStick = 7,
                   pbRightStick = 8, pbLeftShoulder = 9, pbRightShoulder = 10, pbUp = 11, pbDown = 12, pbLeft = 13,
                   pbRight = 14;
constexpr size_t PadButtonCount = 15;

// How a device's controls map onto the pad layout.
constexpr uint8_t jlController = 0; // already in it (the compatibility layer's game-controller view)
constexpr uint8_t jlRaw = 1;        // a raw joystick, read as Linux's common pad driver numbers it

struct TJoyDevice {
  std::vector<std::array<bool, 2>> Axes;     // pushed towards the negative end, the positive end
  std::vector<std::array<int32_t, 2>> Balls; // motion since the last refresh
  std::vector<bool> Buttons;
  std::vector<uint8_t> Hats; // SDL's hat position bits
  // The same device in the pad layout: stick positions from -32768 to 32767
  // (y grows downwards), triggers from 0 (released) to 32767, and the
  // buttons with the d-pad as four of them.
  uint8_t Layout = jlController;
  std::array<int16_t, PadAxisCount> Sticks{};
  std::array<bool, PadButtonCount> PadButtons{};
};

using TJoyStick = std::vector<TJoyDevice>;

extern TJoyStick Joysticks;

// Axis values within this distance of the centre count as neither direction.
constexpr int32_t JoyDeadZone = 3200;

// Opens every joystick; called again, it closes them and lists the devices
// anew (a pad plugged in since). Under the SDL 2 compatibility layer the pads
// its controller database knows come in the game controller's layout; when
// it knows none, the raw joysticks are opened instead.
void InitJoysticks();
// Scripted input stands for the devices themselves: a pad the script drops
// is gone, one it adds is there.
void PollJoysticks();

// A button event of device Which in the pad layout; false when the button
// has no place in it.
bool JoyPadButton(int32_t Which, int32_t Button, uint16_t& PadButton);
// A hat event of device Which as the d-pad buttons it pressed and released.
struct TPadButtonChange {
  uint16_t Button;
  bool Down;
};
std::vector<TPadButtonChange> JoyHatChanges(int32_t Which, int32_t Hat, uint8_t Value);
