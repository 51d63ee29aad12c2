// unt_Globals: the joysticks, opened once and refreshed on request.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

struct TJoyDevice {
  std::vector<std::array<bool, 2>> Axes;     // pushed towards the negative end, the positive end
  std::vector<std::array<int32_t, 2>> Balls; // motion since the last refresh
  std::vector<bool> Buttons;
  std::vector<uint8_t> Hats; // SDL's hat position bits
};

using TJoyStick = std::vector<TJoyDevice>;

extern TJoyStick Joysticks;

// Axis values within this distance of the centre count as neither direction.
constexpr int32_t JoyDeadZone = 3200;

void InitJoysticks();
void PollJoysticks();
