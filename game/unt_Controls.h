// unt_Controls: the bindings, the one place where the devices become a
// round's actions: the keys, the mouse and the pads. Called once per turn
// by the shell; a recording's playback gives the actions instead.
#pragma once

// This turn's actions from the devices, press-latched: a key or button
// pressed and released between two turns still acts for the turn that sees it.
void ReadRoundActions();
