// unt_Explosions: the explosion kinds and the live explosions.
#pragma once

#include <cstdint>

void LoadExplosions();
