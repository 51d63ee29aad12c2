// A pad SDL 2 believes in, for the tests: SDL 2's virtual joystick with the
// game controller's layout, in the one SDL 2 library of the process (the
// one the 1.2 compatibility layer loads). Its header stays apart from the
// 1.2 headers the game uses: the two declare the same names.
#pragma once

#include <cstdint>
#include <string>

// Loads SDL 2 and opens its joystick subsystem; false with a reason when
// the library or the virtual joystick is not there.
bool VirtualPadsStart(std::string& Error);
// Attaches one more pad; its number among the virtual pads, or -1.
int32_t VirtualPadAttach();
// The pad's axis (the game controller's order) or button to a value.
void VirtualPadAxis(int32_t Pad, int32_t Axis, int16_t Value);
void VirtualPadButton(int32_t Pad, int32_t Button, bool Down);
// Unplugs it.
void VirtualPadDetach(int32_t Pad);
