// unt_Player: the player's figure, its weapons and its effects.
#pragma once

#include <cstdint>

void LoadPlayer();
